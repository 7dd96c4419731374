// Fuzzes the terrain's raw heightmap loader: any file, of any size and sample form, loads exactly
// when its size fits, leaves the samples as they were otherwise, and the patch boxes that follow
// hold every sample of their meshes.
//
// Input: a mode byte (bits 0-2: the bytes per sample asked for, from 0 1 2 3 4 12 5 2; bit 3: the
// payload repeated to the size that form needs; bit 4: one byte more), a scale byte, the payload.
#include "FuzzEngine.h"
#include "FuzzFile.h"

#include "core/System.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    const int Resolution = 64;
    Terrain* terrain = nullptr;
    std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    World::Create();
    terrain = Terrain::Create(Resolution);
    terrain->SetScale(1, 100, 1);
    path = FuzzScratchPath("heightmap.raw");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1 << 20)) return 0;
    static const int forms[8] = {0, 1, 2, 3, 4, 12, 5, 2};
    const int count = Resolution * Resolution;
    int asked = forms[data[0] & 7];
    bool fill = (data[0] & 8) != 0, extra = (data[0] & 16) != 0;
    float scale = data[1] == 255 ? NAN : data[1] == 254 ? INFINITY : (int(data[1]) - 128) / 16.0f;
    std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
    if (fill)
    {
        size_t target = size_t(count) * size_t(asked == 0 ? 2 : asked);
        std::string repeated;
        while (!file.empty() && repeated.size() < target) repeated += file;
        repeated.resize(file.empty() ? 0 : target);
        file = repeated;
    }
    if (extra) file += 'x';
    FuzzWrite(path, reinterpret_cast<const uint8_t*>(file.data()), file.size());

    std::vector<uint16_t> before(terrain->heights, terrain->heights + count);
    bool loaded = terrain->LoadHeightmap(path, scale, asked);
    size_t n = file.size();
    int form = asked;
    if (form == 0)
    {
        for (int candidate : {2, 1, 3, 4, 12})
        {
            if (n == size_t(count) * size_t(candidate))
            {
                form = candidate;
                break;
            }
        }
    }
    bool fits = (form == 1 || form == 2 || form == 3 || form == 4 || form == 12) && n == size_t(count) * size_t(form);
    if (loaded != fits) __builtin_trap();
    if (!loaded)
    {
        if (std::memcmp(before.data(), terrain->heights, size_t(count) * 2) != 0) __builtin_trap();
        return 0;
    }
    if (form == 2 && std::memcmp(file.data(), terrain->heights, size_t(count) * 2) != 0) __builtin_trap();
    // Elevations stay within the height range wherever they are asked for.
    for (int i = 0; i + 9 < int(size); i += 8)
    {
        float x, z;
        std::memcpy(&x, data + i + 2, 4);
        std::memcpy(&z, data + i + 6, 4);
        float e = terrain->GetElevation(x, z);
        if (!(e >= 0 && e <= 100.001f)) __builtin_trap();
    }
    // The box pass that follows holds every sample of each patch's mesh, borders included.
    terrain->UpdatePatches(0, 0, Resolution - 1, Resolution - 1);
    TerrainPatch* patch = terrain->patches[0];
    uint16_t lo = 65535, hi = 0;
    for (int z = 0; z < Resolution; ++z)
    {
        for (int x = 0; x < Resolution; ++x)
        {
            lo = std::min(lo, terrain->heights[x + z * Resolution]);
            hi = std::max(hi, terrain->heights[x + z * Resolution]);
        }
    }
    AABB box = patch->GetAABB(Entity::LocalAABB);
    if (box.min.y != lo / 65535.0f || box.max.y != hi / 65535.0f || patch->dirty) __builtin_trap();
    return 0;
}

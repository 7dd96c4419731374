// Fuzzes vegetation layers over hostile vegetation maps, settings and queries, and the terrain's
// alpha-map writers: cells come from any 32-bit values, settings from any floats (NaN and
// infinities included), and instance queries, picks and visibility writes from any coordinates.
// Every query ends, lists only admitted instances on the terrain, and writes touch only the cell
// asked for, never one wrapped from the far edge.
//
// Input: a byte of layer count (1 + low two bits) and terrain scale choice, then 40 bytes of
// settings (ten floats: density, scale min and max, height and slope constraints, view distance,
// seed), then the vegetation map's cells repeated from the bytes that follow, which also give the
// queries: 24 bytes a box or a segment, 8 a visibility write, 20 an alpha write. A query may walk a
// quarter of a million grid points, legally: only the first few boxes and segments of an input
// run, so that one input stays within the fuzzer's time limit under the sanitizers.
#include "FuzzEngine.h"
#include "FuzzFile.h"

#include "core/System.h"
#include "entities/Model.h"
#include "physics/Shape.h"
#include "render/GraphicsDriver.h"
#include "scene/PickInfo.h"
#include "scene/World.h"
#include "terrain/Terrain.h"
#include "terrain/VegetationLayer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Morvantis;

namespace
{
    const int Resolution = 64;
    World* world = nullptr;

    float FloatAt(const uint8_t* data)
    {
        float f;
        std::memcpy(&f, data, 4);
        return f;
    }

    int IntAt(const uint8_t* data)
    {
        int i;
        std::memcpy(&i, data, 4);
        return i;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    world = World::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 41 || size > (1 << 16)) return 0;
    Terrain* terrain = Terrain::Create(Resolution);
    if (!terrain) __builtin_trap();
    const float scales[4][3] = {{1, 10, 1}, {2, 50, 3}, {0.5f, 1, 0.5f}, {4, 200, 4}};
    const float* scale = scales[(data[0] >> 2) & 3];
    terrain->SetScale(scale[0], scale[1], scale[2]);
    for (int z = 0; z < Resolution; ++z)
    {
        for (int x = 0; x < Resolution; ++x) terrain->heights[x + z * Resolution] = uint16_t((x * 977 + z * 131) & 0x3fff);
    }

    int count = 1 + (data[0] & 3);
    std::vector<VegetationLayer*> layers;
    Model* post = Model::Box(1, 2, 1);
    Shape* shape = Shape::Box(0, 1, 0, 0, 0, 0, 1, 2, 1);
    post->SetShape(shape);
    shape->Release();
    for (int i = 0; i < count; ++i)
    {
        VegetationLayer* layer = terrain->AddVegetationLayer();
        if (!layer) __builtin_trap();
        if (i != 1) layer->SetModel(post);
        const uint8_t* s = data + 1;
        layer->SetDensity(FloatAt(s));
        layer->SetScale(FloatAt(s + 4), FloatAt(s + 8));
        layer->SetHeightConstraints(FloatAt(s + 12), FloatAt(s + 16));
        layer->SetSlopeConstraints(FloatAt(s + 20), FloatAt(s + 24));
        layer->SetViewDistance(FloatAt(s + 28));
        // Any seed, wrapping past the largest int rather than overflowing.
        layer->SetSeed(int(uint32_t(IntAt(s + 32)) + uint32_t(i)));
        layer->SetCollisionType(i % 2 ? 0 : 2);
        layers.push_back(layer);
    }
    post->Release();

    // The map's cells, as a map file would bring them.
    const uint8_t* rest = data + 41;
    size_t left = size - 41;
    std::vector<int>& cells = terrain->vegetationdata;
    if (cells.size() != size_t(Resolution) * Resolution) __builtin_trap();
    if (left >= 4)
    {
        for (size_t c = 0; c < cells.size(); ++c) std::memcpy(&cells[c], rest + (c * 4) % (left - left % 4), 4);
    }

    std::vector<Mat4> found;
    int queries = 0;
    const int MaxQueries = 4;
    for (size_t at = 0; at + 24 <= left; at += 24)
    {
        const uint8_t* q = rest + at;
        Vec3 a(FloatAt(q), FloatAt(q + 4), FloatAt(q + 8)), b(FloatAt(q + 12), FloatAt(q + 16), FloatAt(q + 20));
        VegetationLayer* layer = layers[at / 24 % layers.size()];
        switch (q[0] & 3)
        {
        case 0:
        {
            if (++queries > MaxQueries) break;
            AABB box(a.x, a.y, a.z, b.x, b.y, b.z);
            found.clear();
            int listed = layer->GetInstancesInAABB(box, found, 0.1f);
            if (listed != int(found.size())) __builtin_trap();
            for (const Mat4& m : found)
            {
                if (!layer->Admits(m) || layer->CellAt(m.t.x, m.t.z) < 0) __builtin_trap();
            }
            layer->HasInstancesInAABB(box, 0.1f);
            break;
        }
        case 1:
        {
            if (++queries > MaxQueries) break;
            PickInfo pick;
            if (layer->Pick(a, b, pick, std::fabs(FloatAt(q + 2)) < 100 ? std::fabs(FloatAt(q + 2)) : 0, (q[1] & 1) != 0))
            {
                if (pick.entity != layer || !std::isfinite(pick.position.x) || !std::isfinite(pick.position.y))
                    __builtin_trap();
            }
            break;
        }
        case 2:
        {
            // Writes reach the one cell asked for, only inside the grid.
            std::vector<int> before = cells;
            int x = IntAt(q + 4), z = IntAt(q + 8);
            bool visible = (q[1] & 1) != 0;
            layer->SetVisibility(x, z, visible);
            bool inside = x >= 0 && z >= 0 && x < Resolution && z < Resolution;
            for (size_t c = 0; c < cells.size(); ++c)
            {
                if (cells[c] != before[c] && (!inside || c != size_t(z) * Resolution + size_t(x))) __builtin_trap();
            }
            if (inside && layer->GetVisibility(x, z) != visible) __builtin_trap();
            layer->SetVisibility(visible, a.x, a.z);
            layer->GetVisibility(b.x, b.z);
            layer->GetInstancePoint(a.x, b.z);
            layer->GetInstanceMatrix(IntAt(q + 12), IntAt(q + 16));
            break;
        }
        default:
        {
            // The alpha writers with hostile layers, texels and values.
            terrain->SetLayerAlpha(IntAt(q + 4) % 40 - 20, IntAt(q + 8), IntAt(q + 12), FloatAt(q + 16));
            terrain->SetLayerAlpha(IntAt(q + 4) % 40 - 20, IntAt(q + 8), IntAt(q + 12), a.x, a.y, a.z, b.x);
            terrain->SetLayerAlpha(int(q[1]) - 128, FloatAt(q + 16));
            break;
        }
        }
    }
    // A layer that goes takes its bit away and leaves the others theirs.
    VegetationLayer* first = layers[0];
    std::vector<int> before = cells;
    first->Release();
    // The bits above its own move down one place; the top layer's, now nobody's, is cleared.
    for (size_t c = 0; c < cells.size(); ++c)
    {
        uint32_t expected = (uint32_t(before[c]) >> 1) & ~(uint32_t(1) << (count - 1));
        if (uint32_t(cells[c]) != expected) __builtin_trap();
    }
    terrain->Release();
    return 0;
}

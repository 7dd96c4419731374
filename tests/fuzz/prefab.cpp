// Fuzzes prefab loading: the bytes choose up to three prefab files (versions, entity trees of
// pivots, brushes, collision brushes, lights, unknown kinds and prefab references to one another
// or to themselves, hostile counts and sizes) written by the test map writer, then load the first
// with chosen flags. Whatever the files, a load ends in an instance or null with an "Error: " line,
// never a crash or a loop without end. String references stay inside the table: an index outside
// it ends the process on purpose, which the map reader's own target covers.
#include "FuzzEngine.h"

#include "core/Asset.h"
#include "core/Driver.h"
#include "core/System.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/Prefab.h"
#include "scene/PrefabBase.h"
#include "scene/World.h"
#include "support/MapWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    const int Files = 3;

    std::string folder;
    int round = 0;
    // Made once: a world's octree takes long to build, and each round's entities leave it again.
    World* world = nullptr;

    std::string FileName(int k) { return folder + "/p" + std::to_string(round) + "_" + std::to_string(k) + ".pfb"; }

    MapEntity MakeEntity(FuzzChoices& c, int& index, int depth, int version)
    {
        MapEntity e;
        e.index = ++index;
        e.name = "e" + std::to_string(e.index);
        switch (c.Next(8))
        {
        case 0:
        case 1:
            break;
        case 2:
            e = MapBox(e.index, e.name);
            e.collisionmesh = c.Next(2);
            e.collisiontype = c.Next(2) ? 4 : 1;
            break;
        case 3:
            e.prefab = true;
            e.prefabpath = c.Next(4) ? FileName(c.Next(Files)) : "";
            break;
        case 4:
            e.classid = 6;
            break;
        case 5:
            e.classid = version >= 10 ? 99 : 1;
            break;
        case 6:
            e.classid = 7;
            break;
        default:
            e.collisionmesh = 1;
            break;
        }
        if (c.Next(16) == 0) e.kidcountoverride = 0x10000000 + c.Next(255);
        if (c.Next(16) == 0) e.recordsizeoverride = c.Next(2) ? -8 : 0x7fffff00;
        if (depth < 4)
        {
            int kids = c.Next(4);
            for (int k = 0; k < kids && index < 24; ++k) e.kids.push_back(MakeEntity(c, index, depth + 1, version));
        }
        return e;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    // Listener records start the sound driver: its null output, not a search for a device per round.
    setenv("ALSOFT_DRIVERS", "null", 0);
    char pattern[] = "/tmp/fuzz-prefab-XXXXXX";
    if (mkdtemp(pattern)) folder = pattern;
    world = World::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (folder.empty() || size > 4096) return 0;
    ++round;
    FuzzChoices c{data, size};
    const int versions[] = {3, 9, 10, 16, 20, 23, 25, 29, 31, 33, 34, 35, 39, 40};
    for (int k = 0; k < Files; ++k)
    {
        MapLayout layout;
        layout.version = versions[c.Next(int(sizeof(versions) / sizeof(versions[0])))];
        int tops = c.Next(3), index = 0;
        for (int t = 0; t < tops; ++t) layout.entities.push_back(MakeEntity(c, index, 0, layout.version));
        if (c.Next(16) == 0) layout.entitycountoverride = 0x7fffffff;
        std::string bytes = MapFileBytes(layout);
        // Now and then the file ends early.
        if (c.Next(8) == 0) bytes.resize(bytes.size() * size_t(c.Next(8)) / 8);
        std::ofstream(FileName(k), std::ios::binary) << bytes;
    }
    World::SetCurrent(world);
    const int flagchoices[] = {0, Asset::Unmanaged, Asset::CreateNew, Prefab::NoStartCall, Asset::Unmanaged | Asset::CreateNew};
    Entity* instance = Prefab::Load(FileName(0), flagchoices[c.Next(5)], 0);
    // A second load instances the cached prototype (or reads again after an unmanaged one).
    Entity* again = instance ? Prefab::Load(FileName(0), Prefab::NoStartCall, 0) : nullptr;
    if (instance) instance->Release();
    if (again) again->Release();

    // The instances gave their bases' references back: the cache's own is all the bases keep.
    FuzzReleasePrefabs(Files, FileName);
    return 0;
}

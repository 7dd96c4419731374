// Fuzzes sets of prefab files that reference one another: the bytes choose up to eight files, each a
// top entity with up to eight kids, every kid a pivot, a brush or a reference (repeated at will) to any
// file of the set, itself included. Fan-outs multiply: the entity budget (lowered here so that a round
// stays quick) must stop every load, cycles are refused, and whatever is loaded, from the cache or
// afresh, stays within the budget and is released whole.
#include "FuzzEngine.h"

#include "core/Asset.h"
#include "core/System.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/Map.h"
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

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    const int MaxFiles = 8;

    std::string folder;
    int round = 0;
    World* world = nullptr;

    std::string FileName(int k) { return folder + "/s" + std::to_string(round) + "_" + std::to_string(k) + ".pfb"; }

    int64_t Count(Entity* entity)
    {
        int64_t n = 1;
        for (Entity* kid : entity->kids) n += Count(kid);
        return n;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    char pattern[] = "/tmp/fuzz-prefabset-XXXXXX";
    if (mkdtemp(pattern)) folder = pattern;
    world = World::Create();
    Map::maxentities = 1000;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (folder.empty() || size > 1024) return 0;
    ++round;
    FuzzChoices c{data, size};
    int files = 2 + c.Next(MaxFiles - 1);
    for (int k = 0; k < files; ++k)
    {
        MapLayout layout;
        MapEntity top;
        top.index = 1;
        top.name = "top";
        int kids = c.Next(9), index = 1;
        for (int n = 0; n < kids; ++n)
        {
            MapEntity kid;
            switch (c.Next(4))
            {
            case 0:
                break;
            case 1:
                kid = MapBox(0, "");
                break;
            default:
                kid.prefab = true;
                kid.prefabpath = FileName(c.Next(files));
                break;
            }
            kid.index = ++index;
            kid.name = "k" + std::to_string(index);
            top.kids.push_back(kid);
        }
        layout.entities.push_back(top);
        std::ofstream(FileName(k), std::ios::binary) << MapFileBytes(layout);
    }
    World::SetCurrent(world);
    // The set from its first file, then one file again: from the cache, or afresh after a refusal.
    for (int k : {0, c.Next(files)})
    {
        Entity* instance = Prefab::Load(FileName(k), Prefab::NoStartCall, 0);
        if (!instance) continue;
        if (Count(instance) > Map::maxentities) __builtin_trap();
        instance->Release();
    }
    FuzzReleasePrefabs(files, FileName);
    return 0;
}

// Fuzzes the map reader: whatever the bytes, no count or size it did not check is allocated, no
// read leaves the stream, and a damaged file ends in a failed read, never a crash.
#include "FuzzEngine.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "navigation/NavMesh.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/Map.h"
#include "scene/World.h"

#include <cstdint>

using namespace Morvantis;

namespace
{
    // Made once: a world's octree takes long to build, and each input's entities leave it again.
    World* world = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    world = World::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    World::SetCurrent(world);
    BankStream* stream = FuzzStream(data, size);
    {
        Map map;
        map.stream = stream;
        map.path = "fuzz.map";
        map.Read(0);
        if (stream->GetPos() > stream->GetSize()) __builtin_trap();
        // The top-level entities go with their kids; the reader's holds go with it.
        for (Entity* entity : map.entities)
            if (!entity->GetParent() && entity->GetRefCount() > 1) entity->Release();
    }
    // So is a terrain, so that the next input's can be made (the terrain clears the world's slot),
    // and the navigation tiles, so that each input starts from an empty mesh.
    if (world->terrain) world->terrain->Release();
    if (world->navmesh) world->navmesh->ClearTiles();
    stream->Release();
    return 0;
}

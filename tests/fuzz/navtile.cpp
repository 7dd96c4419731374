// Fuzzes the navigation tile record of maps: the debug surfaces and the Detour data, read into a
// tile of a world's mesh, handed to the Detour mesh and queried, then as tile (32, 32)'s record in
// a map's navigation section, read by the map reader.
#include "FuzzEngine.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTile.h"
#include "render/GraphicsDriver.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "support/MapWriter.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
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
    NavMesh* mesh = world->navmesh;
    // A record read into tile (32, 32), added and queried.
    BankStream* stream = FuzzStream(data, size);
    NavTile* tile = mesh->tiles[32][32];
    tile->Deserialize(stream);
    if (stream->GetPos() > stream->GetSize()) __builtin_trap();
    tile->AddTile();
    std::vector<Vec3> points;
    mesh->FindPath(Vec3(3, 0, 8), Vec3(13, 0, 8), points);
    mesh->FindPath(Vec3(1, 0, 1), Vec3(15, 0, 15), points);
    tile->Free();
    tile->AddTile();
    stream->Release();

    // The same bytes as tile (32, 32)'s record in a map, the tiles before it empty.
    MapLayout layout;
    int side = NavMesh::TilesPerSide, flag = 1;
    layout.navigation.assign(reinterpret_cast<const char*>(&side), 4);
    layout.navigation.append(size_t(32 * NavMesh::TilesPerSide + 32) * 4, '\0');
    layout.navigation.append(reinterpret_cast<const char*>(&flag), 4);
    layout.navigation.append(reinterpret_cast<const char*>(data), size);
    std::string file = MapFileBytes(layout);
    stream = FuzzStream(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    {
        Map map;
        map.stream = stream;
        map.path = "fuzz.map";
        map.Read(0);
        if (stream->GetPos() > stream->GetSize()) __builtin_trap();
    }
    mesh->FindPath(Vec3(3, 0, 8), Vec3(13, 0, 8), points);
    mesh->ClearTiles();
    stream->Release();
    return 0;
}

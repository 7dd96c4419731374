// Fuzzes the navigation tile record of maps: the debug surfaces and the Detour data, read into a
// tile of a world's mesh, handed to the Detour mesh and queried, then the map section around it.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTile.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Morvantis;

namespace
{
    World* world = nullptr;

    BankStream* Memory(const uint8_t* data, size_t size, const std::string& prefix = "")
    {
        Bank* bank = Bank::Create(int(prefix.size() + size));
        if (!prefix.empty()) memcpy(bank->buf, prefix.data(), prefix.size());
        if (size > 0) memcpy(bank->buf + prefix.size(), data, size);
        return BankStream::Create(bank, true);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    GraphicsDriver::SetCurrent(new GraphicsDriver);
    world = World::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NavMesh* mesh = world->navmesh;
    // A record read into tile (32, 32), added and queried.
    BankStream* stream = Memory(data, size);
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

    // The same bytes as the first tile's entry of a map section.
    int side = 64, flag = 1;
    std::string prefix(reinterpret_cast<const char*>(&side), 4);
    prefix.append(reinterpret_cast<const char*>(&flag), 4);
    stream = Memory(data, size, prefix);
    mesh->Deserialize(stream);
    mesh->ClearTiles();
    stream->Release();
    return 0;
}

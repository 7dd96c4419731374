// Navigation meshes in C++: the settings a world's size gives, what the tiles gather, slopes,
// threaded and synchronous builds, cancelling, the incremental rebuild of moved geometry, tile
// records (and hostile ones), paths and crowd agents.
#include "NavigationTest.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "entities/Pivot.h"
#include "navigation/Agent.h"
#include "navigation/NavMesh.h"
#include "navigation/NavMeshDebugger.h"
#include "navigation/NavTile.h"
#include "scene/World.h"
#include "support/PlainDriver.h"

#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/Recast.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <chrono>
#include <functional>
#include <thread>

using namespace Morvantis;
using namespace NavigationTest;

namespace
{
    std::vector<std::string>* printed = nullptr;
    void Capture(const char* text)
    {
        if (printed) printed->push_back(text);
    }
    int addtilecalls = 0;
    void CountAddTile() { ++addtilecalls; }

    // A current world of size 1024 (tiles of 16 units, tile (32, 32) from (0, 0) to (16, 16)) whose
    // entities' collision surfaces are those the test makes.
    class Navigation : public testing::Test
    {
    protected:
        World* world = nullptr;
        NavMesh* mesh = nullptr;
        std::vector<std::string> lines;

        void SetUp() override
        {
            MorvantisTest::UsePlainGraphicsDriver();
            NavMesh::collisionsurface = &ShapeOf;
            world = World::Create();
            mesh = world->navmesh;
            printed = &lines;
            System::AddHook(1, reinterpret_cast<void*>(&Capture));
        }
        void TearDown() override
        {
            System::RemoveHook(1, reinterpret_cast<void*>(&Capture));
            printed = nullptr;
            world->Release();
            ReleaseShapes();
            NavMesh::collisionsurface = nullptr;
        }

        int Count(const std::string& prefix)
        {
            int n = 0;
            for (const std::string& line : lines) n += line.compare(0, prefix.size(), prefix) == 0;
            return n;
        }

        // Steps the world's placement (one rebuild step each) until no tile waits or builds; the
        // number of steps, or -1 after 2000.
        int Settle()
        {
            for (int i = 0; i < 2000; ++i)
            {
                world->UpdateOctree();
                if (mesh->queue.empty() && world->IsNavMeshReady()) return i;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return -1;
        }

        // A corridor along x in tile (32, 32): z from 6 to 10, x from 1 to 15.
        void Corridor()
        {
            Solid(Floor(1, 6, 15, 10));
            ASSERT_TRUE(mesh->BuildTile(32, 32));
            ASSERT_TRUE(Built(mesh, 32, 32));
        }

        // The tile's Detour data as bytes.
        std::string TileData(int x, int z)
        {
            const dtMeshTile* tile = mesh->detourmesh->getTileByRef(dtTileRef(mesh->tiles[x][z]->tileref));
            if (tile == nullptr) return "";
            return std::string(reinterpret_cast<const char*>(tile->data), size_t(tile->dataSize));
        }

        // What the build made of a tile: its header and vertices (the links that follow depend on
        // the order in which the neighbours joined).
        std::string TileBuild(int x, int z)
        {
            const dtMeshTile* tile = mesh->detourmesh->getTileByRef(dtTileRef(mesh->tiles[x][z]->tileref));
            if (tile == nullptr) return "";
            size_t size = sizeof(dtMeshHeader) + 12 * size_t(tile->header->vertCount);
            return std::to_string(tile->dataSize) + std::string(reinterpret_cast<const char*>(tile->data), size);
        }
    };

    // A ramp in tile (32, 32) rising along x at the angle, 8 units long and wide.
    Surface* Ramp(float degrees)
    {
        float a = degrees * float(M_PI) / 180, run = 8 * std::cos(a), rise = 8 * std::sin(a);
        Surface* s = Surface::Create();
        s->AddVertex(4, 0, 4);
        s->AddVertex(4 + run, rise, 4);
        s->AddVertex(4 + run, rise, 12);
        s->AddVertex(4, 0, 12);
        s->AddTriangle(0, 3, 2);
        s->AddTriangle(0, 2, 1);
        return s;
    }
}

TEST(NavMeshSettings, TheWorldsSizeGivesTheTilesAndCells)
{
    MorvantisTest::UsePlainGraphicsDriver();
    World* world = World::Create();
    NavMesh* mesh = world->navmesh;
    const rcConfig& c = *mesh->config;
    EXPECT_EQ(mesh->tilesize, 128);
    EXPECT_EQ(c.cs, 0.125f);
    EXPECT_EQ(c.ch, 0.125f);
    EXPECT_EQ(c.walkableHeight, 15);
    EXPECT_EQ(c.walkableClimb, 4);
    EXPECT_EQ(c.walkableRadius, 4);
    EXPECT_EQ(c.borderSize, 7);
    EXPECT_EQ(c.width, 142);
    EXPECT_EQ(c.height, 142);
    EXPECT_EQ(c.maxEdgeLen, 96);
    EXPECT_FLOAT_EQ(c.detailSampleDist, 0.75f);
    EXPECT_EQ(mesh->bounds.min.x, -512);
    EXPECT_EQ(mesh->bounds.max.z, 512);
    EXPECT_EQ(mesh->tiles[32][32]->box.min.x, 0);
    EXPECT_EQ(mesh->tiles[32][32]->box.max.z, 16);
    EXPECT_TRUE(mesh->IsReady());

    world->SetSize(2048);
    mesh = world->navmesh;
    EXPECT_EQ(mesh->tilesize, 256);
    EXPECT_EQ(mesh->config->ch, 0.25f);
    EXPECT_EQ(mesh->tiles[0][0]->box.min.x, -1024);
    EXPECT_EQ(mesh->tiles[0][0]->box.max.x, -1024 + 32);
    world->Release();
}

// Maps choose the world's size: a tiny or huge one still gives a mesh of whole, positive cells.
TEST(NavMeshSettings, ExtremeWorldSizesGiveWholeCells)
{
    MorvantisTest::UsePlainGraphicsDriver();
    World* world = World::Create();
    for (float size : {1.0f, 0.001f, 3.0e38f})
    {
        world->SetSize(size);
        NavMesh* mesh = world->navmesh;
        EXPECT_GE(mesh->tilesize, 1) << size;
        EXPECT_GT(mesh->config->ch, 0.0f) << size;
        EXPECT_GE(mesh->config->walkableHeight, 0) << size;
        EXPECT_GE(mesh->config->maxEdgeLen, 0) << size;
    }
    world->Release();
}

TEST_F(Navigation, SlopesAboveFortyFiveDegreesAreNotWalkable)
{
    struct Case
    {
        float degrees;
        bool walkable;
    };
    for (Case c : {Case{44, true}, Case{46, false}, Case{0, true}})
    {
        Entity* ramp = Solid(Ramp(c.degrees));
        ASSERT_TRUE(mesh->BuildTile(32, 32));
        EXPECT_EQ(Built(mesh, 32, 32), c.walkable) << c.degrees;
        EXPECT_EQ(mesh->tiles[32][32]->GetDataSize() > 0, c.walkable) << c.degrees;
        // Built tiles carry their debug surfaces.
        EXPECT_EQ(!mesh->tiles[32][32]->debugger->surfaces.empty(), c.walkable) << c.degrees;
        ramp->SetNavigationMode(false);
        mesh->ClearTiles();
    }
}

TEST_F(Navigation, NavigationModeOffLeavesOutTheWholeSubtree)
{
    Pivot* parent = Pivot::Create();
    Solid(Floor(1, 1, 15, 15), parent);
    ASSERT_TRUE(mesh->BuildTile(32, 32));
    EXPECT_FALSE(Built(mesh, 32, 32));
    parent->SetNavigationMode(true);
    ASSERT_TRUE(mesh->BuildTile(32, 32));
    EXPECT_TRUE(Built(mesh, 32, 32));
    // A neighbour within the agent's diameter sees the floor's edge triangles, one further does not.
    EXPECT_FALSE(mesh->tiles[34][32]->Prepare() && mesh->Gather(mesh->tiles[34][32]));
    mesh->tiles[34][32]->Free();
}

TEST_F(Navigation, PathsOnACorridorAndBetweenIslands)
{
    Corridor();
    std::vector<Vec3> points;
    ASSERT_TRUE(mesh->FindPath(Vec3(3, 0, 8), Vec3(13, 0, 8), points));
    ASSERT_EQ(points.size(), 2u);
    for (const Vec3& p : points) EXPECT_NEAR(p.y, 1, 0.2f);
    EXPECT_NEAR(points[0].x, 3, 0.01f);
    EXPECT_NEAR(points[1].x, 13, 0.01f);
    // The vector is appended to, not cleared.
    ASSERT_TRUE(mesh->FindPath(Vec3(3, 0, 8), Vec3(13, 0, 8), points));
    EXPECT_EQ(points.size(), 4u);

    // Two islands: no partial path, the vector untouched.
    Entity* second = Solid(Floor(1, 12, 15, 15.5f));
    (void)second;
    ASSERT_TRUE(mesh->BuildTile(32, 32));
    points.clear();
    EXPECT_TRUE(mesh->FindPath(Vec3(3, 0, 13.5f), Vec3(13, 0, 13.5f), points));
    points.clear();
    EXPECT_FALSE(mesh->FindPath(Vec3(3, 0, 8), Vec3(13, 0, 13.5f), points));
    EXPECT_TRUE(points.empty());
    // Nowhere near the mesh.
    EXPECT_FALSE(mesh->FindPath(Vec3(3, 0, 8), Vec3(100, 0, 100), points));
}

TEST_F(Navigation, ThreadedAndSynchronousBuildsMakeTheSameTiles)
{
    // A floor over four by four tiles round the origin, with a few boxes.
    Solid(Floor(-30, -30, 30, 30));
    Solid(Box(Vec3(-5, 0, -5), Vec3(5, 2, 5)));
    Solid(Box(Vec3(12, 0, -20), Vec3(14, 3, 20)));
    // The threaded build keeps the mesh's edge length of 96 cells.
    ASSERT_TRUE(world->BuildNavMesh(96));
    std::map<std::pair<int, int>, std::string> built;
    for (int x = 0; x < 64; ++x)
    {
        for (int z = 0; z < 64; ++z)
        {
            if (Built(mesh, x, z)) built[{x, z}] = TileBuild(x, z);
        }
    }
    EXPECT_EQ(built.size(), 16u);
    EXPECT_TRUE(world->IsNavMeshReady());

    mesh->ClearTiles();
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) ASSERT_FALSE(Built(mesh, x, z));
    ASSERT_TRUE(mesh->Build());
    int same = 0;
    for (int x = 0; x < 64; ++x)
    {
        for (int z = 0; z < 64; ++z)
        {
            auto found = built.find({x, z});
            ASSERT_EQ(Built(mesh, x, z), found != built.end()) << x << "," << z;
            if (found != built.end() && TileBuild(x, z) == found->second) ++same;
        }
    }
    EXPECT_EQ(same, 16);
    EXPECT_TRUE(mesh->building.empty());
}

namespace
{
    int progresscalls = 0;
    int CancelAfterHalf(float fraction)
    {
        ++progresscalls;
        return fraction < 0.5f ? 1 : 0;
    }
}

TEST_F(Navigation, CancellingTheThreadedBuildLeavesEveryTileEmpty)
{
    Solid(Floor(-30, -30, 30, 30));
    progresscalls = 0;
    EXPECT_FALSE(mesh->Build(&CancelAfterHalf));
    EXPECT_EQ(progresscalls, 2049);
    for (int x = 0; x < 64; ++x)
    {
        for (int z = 0; z < 64; ++z)
        {
            ASSERT_FALSE(Built(mesh, x, z));
            ASSERT_EQ(mesh->tiles[x][z]->thread, nullptr);
        }
    }
}

TEST_F(Navigation, EveryAddTileCallsTheHooksOnce)
{
    Corridor();
    // The corridor's own refresh is done first.
    ASSERT_GE(Settle(), 0);
    System::AddHook(5, reinterpret_cast<void*>(&CountAddTile));
    addtilecalls = 0;
    mesh->BuildTile(32, 32);
    EXPECT_EQ(addtilecalls, 1);
    mesh->ClearTiles();
    EXPECT_EQ(addtilecalls, 1 + 64 * 64);
    System::RemoveHook(5, reinterpret_cast<void*>(&CountAddTile));
}

TEST_F(Navigation, MovedAndRemovedGeometryRebuildsItsTiles)
{
    Solid(Floor(1, 6, 47, 10));
    Entity* wall = Solid(Box(Vec3(-0.5f, 0, 4), Vec3(0.5f, 3, 12)));
    wall->SetPosition(100, 0, 0);
    ASSERT_TRUE(world->BuildNavMesh());
    std::vector<Vec3> points;
    ASSERT_TRUE(mesh->FindPath(Vec3(3, 0, 8), Vec3(45, 0, 8), points));

    // The wall moves across the corridor: its new tile rebuilds within a bounded number of steps.
    wall->SetPosition(24, 0, 0);
    EXPECT_GE(Settle(), 0);
    EXPECT_FALSE(mesh->FindPath(Vec3(3, 0, 8), Vec3(45, 0, 8), points));
    // It moves on: the tiles it left are rebuilt without it.
    wall->SetPosition(40, 0, 30);
    EXPECT_GE(Settle(), 0);
    EXPECT_TRUE(mesh->FindPath(Vec3(3, 0, 8), Vec3(45, 0, 8), points));

    // A tile whose geometry is gone leaves the Detour mesh.
    ASSERT_TRUE(Built(mesh, 32, 32));
    for (auto& shape : Shapes()) shape.first->SetNavigationMode(false);
    EXPECT_GE(Settle(), 0);
    for (int x = 31; x <= 35; ++x) EXPECT_FALSE(Built(mesh, x, 32)) << x;
}

// A tile being rebuilt keeps its debug surfaces, as the Detour mesh keeps its tile, until the new
// build replaces them: a debug view of a mesh that is being refreshed shows it whole. A rebuild that
// finds nothing takes them out with the tile.
TEST_F(Navigation, ATileBeingRebuiltKeepsItsDebugSurfacesUntilItIsAddedAgain)
{
    Corridor();
    ASSERT_GE(Settle(), 0);
    NavTile* tile = mesh->tiles[32][32];
    ASSERT_FALSE(tile->GetDebugSurfaces().empty());
    // Inside the tile, also once widened by the agent: the tile alone is queued and started.
    mesh->InvalidateAABB(AABB(6, 0, 6, 10, 1, 10));
    ASSERT_EQ(mesh->queue.size(), 1u);
    mesh->UpdateTiles();
    EXPECT_TRUE(mesh->queue.empty());
    EXPECT_FALSE(tile->GetDebugSurfaces().empty());
    EXPECT_TRUE(Built(mesh, 32, 32));
    ASSERT_GE(Settle(), 0);
    EXPECT_FALSE(tile->GetDebugSurfaces().empty());

    for (auto& shape : Shapes()) shape.first->SetNavigationMode(false);
    ASSERT_GE(Settle(), 0);
    EXPECT_FALSE(Built(mesh, 32, 32));
    EXPECT_TRUE(tile->GetDebugSurfaces().empty());
}

// A full build takes the scene as it stands: what was placed or moved before it queues no tile
// after it (whose rebuild would drop the build's own edge settings), what moves after it does.
TEST_F(Navigation, WhatMovedBeforeABuildIsNotRebuiltAfterIt)
{
    Solid(Floor(1, 6, 15, 10));
    Entity* wall = Solid(Box(Vec3(-0.5f, 0, 4), Vec3(0.5f, 3, 12)));
    wall->SetPosition(8, 0, 0);
    ASSERT_TRUE(world->BuildNavMesh());
    System::AddHook(5, reinterpret_cast<void*>(&CountAddTile));
    addtilecalls = 0;
    world->UpdateOctree();
    EXPECT_TRUE(mesh->queue.empty());
    EXPECT_TRUE(mesh->building.empty());
    EXPECT_EQ(addtilecalls, 0);
    // A move after the build does rebuild: counted by the tiles added, since on a busy machine a
    // worker may finish within the placement step that starts it.
    wall->SetPosition(9, 0, 0);
    EXPECT_GE(Settle(), 0);
    EXPECT_GE(addtilecalls, 1);
    System::RemoveHook(5, reinterpret_cast<void*>(&CountAddTile));
}

TEST_F(Navigation, ATileRecordRoundTrips)
{
    Corridor();
    NavTile* tile = mesh->tiles[32][32];
    size_t surfaces = tile->debugger->surfaces.size();
    ASSERT_GT(surfaces, 0u);
    int size = tile->GetDataSize();
    Bank* bank = Bank::Create(0);
    BankStream* stream = BankStream::Create(bank);
    tile->Serialize(stream);
    std::string data = TileData(32, 32);
    mesh->ClearTiles();
    ASSERT_FALSE(Built(mesh, 32, 32));
    std::vector<Vec3> points;
    EXPECT_FALSE(mesh->FindPath(Vec3(3, 0, 8), Vec3(13, 0, 8), points));

    stream->Seek(0);
    tile->Deserialize(stream);
    EXPECT_EQ(tile->debugger->surfaces.size(), surfaces);
    EXPECT_TRUE(tile->AddTile());
    EXPECT_EQ(tile->GetDataSize(), size);
    EXPECT_TRUE(mesh->FindPath(Vec3(3, 0, 8), Vec3(13, 0, 8), points));
    EXPECT_EQ(Count("Error"), 0);
    stream->Release();
    bank->Release();
}

namespace
{
    std::string Int(int v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
}

TEST_F(Navigation, HostileTileRecordsLeaveAnEmptyTileAndAnError)
{
    Corridor();
    Bank* bank = Bank::Create(0);
    BankStream* out = BankStream::Create(bank);
    mesh->tiles[32][32]->Serialize(out);
    std::string good(bank->buf, size_t(bank->GetSize()));
    out->Release();
    bank->Release();
    std::string data = TileData(32, 32);
    std::string empty = Int(0) + Int(0);
    std::string detour = Int(0) + Int(int(data.size())) + data;

    auto patched = [&](size_t at, const std::string& bytes) {
        std::string d = data;
        d.replace(at, bytes.size(), bytes);
        return Int(0) + Int(int(d.size())) + d;
    };
    // Where the first vertex and the first polygon's detail triangle count lie in the Detour data.
    auto align4 = [](size_t n) { return (n + 3) & ~size_t(3); };
    dtMeshHeader header;
    std::memcpy(&header, data.data(), sizeof(header));
    const size_t firstvertex = align4(sizeof(dtMeshHeader));
    const size_t firstdetail = firstvertex + align4(12 * size_t(header.vertCount)) +
                               align4(sizeof(dtPoly) * size_t(header.polyCount)) +
                               align4(sizeof(dtLink) * size_t(header.maxLinkCount));
    const float nan = std::nanf("");
    const std::string nanbytes(reinterpret_cast<const char*>(&nan), 4);
    struct Case
    {
        const char* what;
        std::string record;
        int x;
        bool built;
        bool error;
    };
    const std::vector<Case> cases = {
        {"whole", good, 32, true, false},
        {"no data", empty, 32, false, false},
        {"detour only", detour, 32, true, false},
        {"truncated", good.substr(0, good.size() / 2), 32, false, true},
        {"nothing", "", 32, false, true},
        {"huge surface count", Int(1 << 30) + good.substr(4), 32, false, true},
        {"negative surface count", Int(-1) + good.substr(4), 32, false, true},
        {"oversized data", Int(0) + Int(int(data.size()) + 1000) + data, 32, false, true},
        {"data shorter than its header", Int(0) + Int(8) + data.substr(0, 8), 32, false, true},
        {"wrong magic", patched(0, "XXXX"), 32, false, true},
        {"wrong version", patched(4, Int(6)), 32, false, true},
        {"another tile", detour, 33, false, true},
        {"vertex out of range",
         Int(1) + Int(1) + Int(12) + std::string(12, '\0') + Int(6) + std::string("\0\0\0\0\5\0", 6) + Int(0), 32,
         false, true},
        {"odd vertex bytes", Int(1) + Int(1) + Int(10) + std::string(10, '\0') + Int(0) + Int(0), 32, false, true},
        {"polygon count", patched(36, Int(100000)), 32, false, true},
        {"vertex not a number", patched(firstvertex, nanbytes), 32, false, true},
        {"bounds not a number", patched(offsetof(dtMeshHeader, bmin), nanbytes), 32, false, true},
        {"detail mesh without triangles", patched(firstdetail + offsetof(dtPolyDetail, triCount), std::string(1, '\0')),
         32, false, true},
    };
    for (const Case& c : cases)
    {
        lines.clear();
        mesh->ClearTiles();
        Bank* in = Bank::Create(int(c.record.size()));
        if (!c.record.empty()) std::memcpy(in->buf, c.record.data(), c.record.size());
        BankStream* stream = BankStream::Create(in);
        NavTile* tile = mesh->tiles[c.x][32];
        tile->Deserialize(stream);
        tile->AddTile();
        EXPECT_EQ(Built(mesh, c.x, 32), c.built) << c.what;
        EXPECT_EQ(Count("Error: "), c.error ? 1 : 0) << c.what;
        if (!c.built)
        {
            EXPECT_TRUE(tile->debugger->surfaces.empty()) << c.what;
        }
        stream->Release();
        in->Release();
    }
}

TEST_F(Navigation, AgentsMoveThroughTheCrowd)
{
    Corridor();
    Agent* agent = new Agent(mesh, Vec3(3, 0, 8));
    ASSERT_NE(agent->index, -1);
    EXPECT_EQ(mesh->agents.back(), agent);
    // Refused beyond 1.01 radius across or 2.01 heights up.
    EXPECT_FALSE(agent->MoveTo(13, 0, 11));
    EXPECT_FALSE(agent->hastarget);
    EXPECT_FALSE(agent->MoveTo(13, 2.01f * 1.8f + 1, 8));
    EXPECT_TRUE(agent->MoveTo(13, 3.4f, 8));
    ASSERT_TRUE(agent->MoveTo(13, 0, 8));
    EXPECT_TRUE(agent->hastarget);
    agent->SetParameters(2, 4, true);
    EXPECT_EQ(mesh->crowd->getAgent(agent->index)->params.maxSpeed, 2);
    EXPECT_EQ(mesh->crowd->getAgent(agent->index)->params.updateFlags, 29 | DT_CROWD_OBSTACLE_AVOIDANCE);
    for (int i = 0; i < 60; ++i) mesh->Update(1.0f / 60);
    EXPECT_GT(agent->position.x, 3.5f);
    EXPECT_LT(agent->position.x, 13);

    // An unchanged position does not re-seat the crowd agent; a new one does and asks again.
    ASSERT_EQ(mesh->crowd->getAgent(agent->index)->targetState, DT_CROWDAGENT_TARGET_VALID);
    agent->SetPosition(agent->position.x, agent->position.y, agent->position.z);
    EXPECT_EQ(mesh->crowd->getAgent(agent->index)->targetState, DT_CROWDAGENT_TARGET_VALID);
    agent->SetPosition(5, 0, 8);
    EXPECT_EQ(mesh->crowd->getAgent(agent->index)->targetState, DT_CROWDAGENT_TARGET_REQUESTING);
    EXPECT_EQ(agent->position.x, 5);

    // Stop: a request to stand where it is, and no target.
    EXPECT_TRUE(agent->Stop());
    EXPECT_FALSE(agent->hastarget);

    // The 65th agent gets no crowd slot; the crowd steps past it.
    std::vector<Agent*> more;
    for (int i = 0; i < 64; ++i) more.push_back(new Agent(mesh, Vec3(2 + i * 0.15f, 0, 8)));
    EXPECT_NE(more[62]->index, -1);
    EXPECT_EQ(more[63]->index, -1);
    EXPECT_TRUE(more[63]->MoveTo(13, 0, 8));
    mesh->Update(1.0f / 60);
    EXPECT_EQ(more[63]->position.x, 0);
    for (Agent* a : more) delete a;
    delete agent;
    EXPECT_TRUE(mesh->agents.empty());

    // An agent that outlives its mesh does nothing.
    Agent* orphan = new Agent(mesh, Vec3(3, 0, 8));
    world->SetSize(2048);
    EXPECT_FALSE(orphan->MoveTo(3, 0, 8));
    orphan->SetPosition(1, 1, 1);
    delete orphan;
}

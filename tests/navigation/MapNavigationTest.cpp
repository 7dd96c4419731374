// The navigation section of maps: tiles built here and written with the tile's own record load into
// the world's mesh and give paths without a build, in C++ and through the player; a grid of
// another size clears the mesh; damaged sections end in one "Error: " line and an empty mesh.
#include "NavigationTest.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "navigation/NavMesh.h"
#include "navigation/NavMeshDebugger.h"
#include "navigation/NavTile.h"
#include "scene/Entity.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace NavigationTest;

namespace
{
    std::string Int(int v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

    // The section of the mesh as it stands: every built tile's record, the others empty.
    std::string Section(NavMesh* mesh)
    {
        std::string out = Int(NavMesh::TilesPerSide);
        for (int x = 0; x < NavMesh::TilesPerSide; ++x)
        {
            for (int z = 0; z < NavMesh::TilesPerSide; ++z)
            {
                if (!Built(mesh, x, z))
                {
                    out += Int(0);
                    continue;
                }
                Bank* bank = Bank::Create(0);
                BankStream* stream = BankStream::Create(bank);
                mesh->tiles[x][z]->Serialize(stream);
                out += Int(1) + std::string(bank->buf, size_t(bank->GetSize()));
                stream->Release();
                bank->Release();
            }
        }
        return out;
    }

    // Where tile (x, z)'s entry begins in a section of the mesh.
    size_t EntryAt(NavMesh* mesh, const std::string& section, int x, int z)
    {
        size_t at = 4;
        for (int i = 0; i < x * NavMesh::TilesPerSide + z; ++i)
        {
            int tx = i / NavMesh::TilesPerSide, tz = i % NavMesh::TilesPerSide;
            int flag = 0;
            std::memcpy(&flag, section.data() + at, 4);
            at += 4;
            if (flag < 1) continue;
            // The record: its surfaces, then its data.
            Bank* bank = Bank::Create(0);
            BankStream* stream = BankStream::Create(bank);
            mesh->tiles[tx][tz]->Serialize(stream);
            at += size_t(bank->GetSize());
            stream->Release();
            bank->Release();
        }
        return at;
    }

    // A floor from (1, 1) to (31, 15) across tiles (32, 32) and (33, 32), with a wall from z = 1 to
    // 11 at x = 16, so that the way from one end to the other goes round the wall's end.
    const Vec3 from(5, 0, 5), to(27, 0, 5);

    class MapNavigation : public testing::Test
    {
    protected:
        World* world = nullptr;
        NavMesh* mesh = nullptr;
        std::vector<Entity*> room;

        void SetUp() override
        {
            UsePlainGraphicsDriver();
            NavMesh::collisionsurface = &ShapeOf;
            world = World::Create();
            mesh = world->navmesh;
        }
        void TearDown() override
        {
            world->Release();
            ReleaseShapes();
            NavMesh::collisionsurface = nullptr;
        }

        // Builds the room's tiles and takes the room away again: only a map can bring them back.
        std::string BuiltSection(std::vector<Vec3>& path)
        {
            room.push_back(Solid(Floor(1, 1, 31, 15)));
            room.push_back(Solid(Box(Vec3(15, 0, 1), Vec3(17, 3, 11))));
            for (int x = 31; x <= 34; ++x)
                for (int z = 31; z <= 33; ++z) EXPECT_TRUE(mesh->BuildTile(x, z));
            EXPECT_TRUE(mesh->FindPath(from, to, path));
            std::string section = Section(mesh);
            for (Entity* e : room) e->Release();
            room.clear();
            mesh->ClearTiles();
            std::vector<Vec3> none;
            EXPECT_FALSE(mesh->FindPath(from, to, none));
            return section;
        }

        struct Loaded
        {
            bool ok;
            std::string output;
        };

        // Loads a version 40 map with the navigation section (and no entities) through the stream form.
        static Loaded Load(const std::string& navigation, int version = 40)
        {
            MapLayout layout;
            layout.version = version;
            layout.navigation = navigation;
            std::string bytes = MapFileBytes(layout);
            Bank* bank = Bank::Create(int(bytes.size()));
            bank->Poke(0, bytes.data(), int(bytes.size()));
            BankStream* stream = BankStream::Create(bank, true);
            testing::internal::CaptureStdout();
            bool ok = Map::Load(stream, nullptr, nullptr, 0, "test.map", 0);
            std::string output = testing::internal::GetCapturedStdout();
            stream->Release();
            return {ok, output};
        }

        int BuiltTiles()
        {
            int n = 0;
            for (int x = 0; x < NavMesh::TilesPerSide; ++x)
                for (int z = 0; z < NavMesh::TilesPerSide; ++z) n += Built(mesh, x, z);
            return n;
        }
    };
}

TEST_F(MapNavigation, ASectionLoadsItsTilesAndPathsNeedNoBuild)
{
    std::vector<Vec3> built;
    std::string section = BuiltSection(built);
    ASSERT_GE(built.size(), 3u);
    Loaded r = Load(section);
    EXPECT_TRUE(r.ok) << r.output;
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
    EXPECT_TRUE(Built(mesh, 32, 32));
    EXPECT_TRUE(Built(mesh, 33, 32));
    EXPECT_FALSE(Built(mesh, 40, 40));
    // Its debug surfaces, as many as the record counts.
    int surfaces = 0;
    std::memcpy(&surfaces, section.data() + EntryAt(mesh, section, 32, 32) + 4, 4);
    EXPECT_GT(surfaces, 0);
    EXPECT_EQ(mesh->tiles[32][32]->debugger->surfaces.size(), size_t(surfaces));
    // The same tiles give the same way round the wall.
    std::vector<Vec3> path;
    ASSERT_TRUE(mesh->FindPath(from, to, path));
    ASSERT_EQ(path.size(), built.size());
    for (size_t i = 0; i < path.size(); ++i) EXPECT_LT(path[i].DistanceToPoint(built[i]), 1e-3f) << i;
    bool round = false;
    for (const Vec3& p : path) round = round || p.z > 10;
    EXPECT_TRUE(round);

    // A record without a tile takes out the tile the mesh held: the way is cut.
    std::string without = section;
    size_t at = EntryAt(mesh, section, 33, 32), end = EntryAt(mesh, section, 33, 33);
    without.replace(at, end - at, Int(0));
    r = Load(without);
    EXPECT_TRUE(r.ok) << r.output;
    EXPECT_FALSE(Built(mesh, 33, 32));
    EXPECT_TRUE(Built(mesh, 32, 32));
    path.clear();
    EXPECT_FALSE(mesh->FindPath(from, to, path));

    // Maps before version 17 have no section; without a world there is no mesh to fill.
    mesh->ClearTiles();
    EXPECT_TRUE(Load(section, 16).ok);
    EXPECT_EQ(BuiltTiles(), 0);
    World::SetCurrent(nullptr);
    EXPECT_TRUE(Load(section).ok);
    World::SetCurrent(world);
    EXPECT_EQ(BuiltTiles(), 0);
    // Tiles per side 0 or less: nothing happens, whatever follows.
    ASSERT_TRUE(Load(section).ok);
    for (int side : {0, -64})
    {
        r = Load(Int(side) + "garbage");
        EXPECT_TRUE(r.ok) << r.output;
        EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
        EXPECT_TRUE(Built(mesh, 33, 32));
    }
}

// Tiles of another grid would land in the wrong places: the mesh is cleared and the records are
// not read.
TEST_F(MapNavigation, AnotherGridSizeClearsTheMesh)
{
    std::vector<Vec3> path;
    std::string section = BuiltSection(path);
    ASSERT_TRUE(Load(section).ok);
    ASSERT_GT(BuiltTiles(), 0);
    for (int side : {32, 65, 1})
    {
        ASSERT_TRUE(Load(section).ok);
        std::string other = Int(side) + section.substr(4);
        Loaded r = Load(other);
        EXPECT_TRUE(r.ok) << side << r.output;
        EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
        EXPECT_EQ(BuiltTiles(), 0) << side;
        path.clear();
        EXPECT_FALSE(mesh->FindPath(from, to, path));
    }
}

// A section cut short or holding a record that does not fit damages the map: one "Error: " line,
// a failed load and an empty mesh (half of one from a damaged file would mislead), never a crash.
TEST_F(MapNavigation, DamagedSectionsFailCleanlyAndLeaveNoTiles)
{
    std::vector<Vec3> path;
    std::string section = BuiltSection(path);
    ASSERT_TRUE(Load(section).ok);
    // The first tile with a record, in the section's order.
    int fx = -1, fz = -1;
    for (int i = 0; i < NavMesh::TilesPerSide * NavMesh::TilesPerSide && fx < 0; ++i)
    {
        if (Built(mesh, i / NavMesh::TilesPerSide, i % NavMesh::TilesPerSide))
        {
            fx = i / NavMesh::TilesPerSide;
            fz = i % NavMesh::TilesPerSide;
        }
    }
    ASSERT_GE(fx, 0);
    const std::string tile = "navigation tile " + std::to_string(fx) + ", " + std::to_string(fz) + ": ";
    // Its entry, and where the next begins (its data ends there).
    const size_t first = EntryAt(mesh, section, fx, fz), second = EntryAt(mesh, section, fx, fz + 1);
    // Tile (32, 32)'s record in the entry of tile (32, 33), which had none.
    ASSERT_TRUE(Built(mesh, 32, 32));
    ASSERT_FALSE(Built(mesh, 32, 33));
    const size_t own = EntryAt(mesh, section, 32, 32), next = EntryAt(mesh, section, 32, 33);
    std::string moved = section;
    moved.replace(next, 4, section.substr(own, next - own));
    std::string hugesurfaces = section;
    hugesurfaces.replace(first + 4, 4, Int(1 << 30));
    std::string hugedata = section.substr(0, first) + Int(1) + Int(0) + Int(0x7fffffff);
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"two bytes", section.substr(0, 2), "the navigation section beyond the end of the file."},
        {"flags cut short", section.substr(0, 100), "navigation tiles beyond the end of the file."},
        {"a record cut short", section.substr(0, second - 10), tile + "Navigation tile record is truncated."},
        {"a record for another tile", moved, "navigation tile 32, 33: Navigation tile data is for another tile."},
        {"a huge surface count", hugesurfaces, tile + "Navigation tile record has a bad surface count."},
        {"a huge data size", hugedata, tile + "Navigation tile record is truncated."},
        {"the last flag cut short", section.substr(0, section.size() - 2), "navigation tiles beyond the end of the file."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Load(section).ok);
        ASSERT_GT(BuiltTiles(), 0);
        Loaded r = Load(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find("Error: Map file \"test.map\" is damaged: " + c.error), std::string::npos)
            << r.output;
        size_t errors = 0;
        for (size_t at = r.output.find("Error: "); at != std::string::npos; at = r.output.find("Error: ", at + 1)) ++errors;
        EXPECT_EQ(errors, 1u) << r.output;
        EXPECT_EQ(BuiltTiles(), 0);
    }
}

// Through the player: a game whose room has no navigation mode of its own loads a map holding
// the room's tiles, and a walker finds its way round the wall without a build.
TEST_F(MapNavigation, AWalkerFollowsTheMapsTilesThroughThePlayer)
{
    std::vector<Vec3> path;
    std::string section = BuiltSection(path);
    GameRun run;
    // The shapes' debug surfaces use the engine's flat shader.
    CopyContent(run.game.Path());
    MapLayout layout;
    layout.navigation = section;
    WriteFile(run.game / "Maps/room.map", MapFileBytes(layout));
    run.Script(R"(
        world = World:Create()
        local function box(w, h, d, x, y, z)
            local e = Pivot:Create()
            e:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, w, h, d))
            e:SetCollisionType(Collision.Scene)
            e:SetPosition(x, y, z, true)
            return e
        end
        -- The room the map's tiles were built from, its navigation mode off.
        box(30, 1, 14, 16, -0.5, 8)
        box(2, 3, 10, 16, 1.5, 6)
        local walker = Pivot:Create()
        walker:SetPosition(5, 0, 5, true)
        walker:SetMass(1)
        walker:SetPhysicsMode(Entity.CharacterPhysics)
        print('---')
        print('before', walker:GoToPoint(27, 0, 5, 3, 10))
        print('loaded', Map:Load('Maps/room.map'))
        print('after', walker:GoToPoint(27, 0, 5, 6, 30))
        local widest, arrived = 0, nil
        for i = 1, 900 do
            Time:Step() world:Update()
            local p = walker:GetPosition(true)
            widest = math.max(widest, p.z)
            if p:DistanceToPoint(Vec3(27, 0, 5)) < 0.5 then arrived = i break end
        end
        print('arrived', arrived ~= nil, 'round', widest > 10)
    )");
    RunResult result = run.Run();
    EXPECT_EQ(result.status, 0) << result.output;
    std::string out = ScriptOutputLines(result.output), lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("Loading", 0) != 0) lines += line + "\n";
    }
    EXPECT_EQ(lines, "before\tfalse\nloaded\ttrue\tMaps/room.map\nafter\ttrue\narrived\ttrue\tround\ttrue\n")
        << result.output;
}

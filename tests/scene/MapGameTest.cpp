// Maps and prefabs loaded by games through the player: the script forms of Map:Load and
// Prefab:Load with their results and messages, the callback, scripted brushes that stay brushes, and
// the prefab cache, its flags and its failure texts.
#include "support/MapWriter.h"
#include "support/ScriptGame.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace MorvantisTest;

namespace
{
    // The expected texts begin after the '---' line, so nothing printed during setup enters the
    // comparisons. name() answers 'nil' for a nil entity, so a missing child or extra object shows
    // up in the compared text instead of stopping the script. world is a global because cases
    // search it and one releases it.
    const char* const prelude = R"(
        world = World:Create()
        function name(e) if e == nil then return 'nil' end local n = e:GetKeyValue('name', '?') return n end
        print('---')
    )";

    // Without the lines that loaders print for every asset, which the cases below do not look at.
    // Brushes draw their hulls with the engine's editor shaders: the game gets the engine's content.
    struct Game : ScriptGame
    {
        // Only lines about materials and shaders are dropped. "Loading map" and "Loading prefab"
        // lines stay in the output, since the cases count them to tell a file read from a cached
        // instance.
        Game()
            : ScriptGame(prelude, {"Loading material", "Deleting material", "Loading shader", "Deleting shader"}, true)
        {
        }

        // The name is relative to the game's folder, the same path the scripts then pass to Load.
        void File(const std::string& name, const MapLayout& layout) { WriteFile(run.game / name, MapFileBytes(layout)); }
    };

    // Other fields keep MapEntity's defaults. The index has to be distinct within one layout,
    // because script values refer to entities by it.
    MapEntity Named(int classid, int index, const std::string& name)
    {
        MapEntity e;
        e.classid = classid;
        e.index = index;
        e.name = name;
        return e;
    }

    // Each Start call leaves one line, which shows when it ran and with which speed. A speed of 1
    // means the class default was used; another number means a value stored in a map or prefab
    // replaced it.
    const char* const doorclass =
        "Script.speed = 1 --float\n"
        "function Script:Start() print('start', self.entity:GetKeyValue('name'), self.speed) end\n";

    // A door pivot with a script, a kid pivot and a parented static collision-mesh brush.
    MapLayout Door()
    {
        MapLayout layout;
        MapEntity door = Named(1, 1, "door");
        // 3 differs from the class default of 1, so "start door 3" proves that the stored value
        // was set before Start ran.
        door.scripts = {{"Scripts/Door.lua", {{"speed", 0, "3", 0}}}};
        MapEntity handle = Named(1, 2, "handle");
        MapEntity hull = MapBox(3, "hull");
        // The hull does not survive as an entity: the cases expect a loaded door to count one
        // child, the handle, though two kids are written here.
        hull.collisionmesh = 1;
        door.kids = {handle, hull};
        layout.entities = {door};
        return layout;
    }
}

TEST(MapGame, LoadFormsAndTheirResults)
{
    Game g;
    MapLayout layout;
    MapEntity a = Named(1, 1, "a"), b = Named(1, 2, "b"), c = Named(1, 3, "c");
    // Kids are written b then c, and the callback sees them in that order, but GetChild(0) is c:
    // each kid read goes in front of the earlier ones.
    a.kids = {b, c};
    a.scripts = {{"Scripts/Door.lua", {{"speed", 0, "2", 0}}}};
    layout.entities = {a};
    g.File("Maps/start.map", layout);
    // Four bytes that are not the map identifier, so loading stops there and the version is never
    // reached.
    WriteFile(g.run.game / "Maps/bad.map", "SCEX");
    std::string bytes = MapFileBytes(layout);
    // The version's low byte follows the four-byte identifier. The rest is a valid map, so the
    // version alone makes the load fail.
    bytes[4] = 41;
    WriteFile(g.run.game / "Maps/new.map", bytes);
    // The second argument is either flags, when a number, or a callback's name, followed by an
    // extra object and then flags. Flags of 0 leave out the start line; 4 silences the "Loading
    // map" line but not errors. Map.LoadScripts + 4 is 16 + 4 = 20: scripts start, quietly. A
    // callback name that matches no function does not fail the load.
    std::string out = g.Play(R"(
        function seen(e, extra) print('seen', name(e), name(extra)) end
        print(Map:Load('Maps/start.map'))
        print(Map:Load('Maps/start.map', 0))
        print(Map:Load('Maps/start.map', ''))
        print(Map:Load('Maps/start.map', 'seen', world:FindEntity('a'), Map.LoadScripts + 4))
        print(Map:Load('Maps/start.map', 'nosuchfunction', nil, 4))
        print(Map:Load('Maps/missing.map', 4))
        print(Map:Load('Maps/bad.map', 4))
        print(Map:Load('Maps/new.map', 4))
        print(Map.LoadScripts, Prefab.NoStartCall, Prefab.LoadScripts)
        local a = world:FindEntity('a')
        print(name(a:GetChild(0)), name(a:GetChild(1)))
    )", {{"Scripts/Door.lua", doorclass}});
    // Checked first, so that a player that failed shows its whole output rather than a puzzling
    // text mismatch.
    ASSERT_EQ(g.result.status, 0) << g.result.output;
    std::string game = g.run.game.Path();
    // Messages quote the full path, while results repeat the path as the script gave it, followed
    // by the callback's name if one was passed. In the fourth load the start line comes before the
    // seen lines: scripts start before the callback is called.
    EXPECT_EQ(out, "Loading map \"" + game + "/Maps/start.map\"...\n"
                   "start\ta\t2\n"
                   "true\tMaps/start.map\n"
                   "Loading map \"" + game + "/Maps/start.map\"...\n"
                   "true\tMaps/start.map\n"
                   "Loading map \"" + game + "/Maps/start.map\"...\n"
                   "start\ta\t2\n"
                   "true\tMaps/start.map\t\n"
                   "start\ta\t2\n"
                   "seen\ta\ta\n"
                   "seen\tb\ta\n"
                   "seen\tc\ta\n"
                   "true\tMaps/start.map\tseen\n"
                   "true\tMaps/start.map\tnosuchfunction\n"
                   "Error: Failed to read file \"" + game + "/Maps/missing.map\".\n"
                   "false\tMaps/missing.map\n"
                   "Error: Map file identifier not found.\n"
                   "false\tMaps/bad.map\n"
                   "Error: Map file version 41 not supported.  Update this project in the project manager to get "
                   "the latest executable, or recompile your game.\n"
                   "false\tMaps/new.map\n"
                   "16\t32\t16\n"
                   "c\tb\n");
}

TEST(MapGame, ScriptedBrushesStayAndStaticOnesMerge)
{
    Game g;
    MapLayout layout;
    MapEntity scripted = MapBox(1, "scripted");
    // No stored values, so the start line shows the class default, 1.
    scripted.scripts = {{"Scripts/Door.lua", {}}};
    MapEntity plain = MapBox(2, "plain");
    MapEntity other = MapBox(3, "other");
    other.position[0] = 1;
    layout.entities = {scripted, plain, other};
    g.File("Maps/brushes.map", layout);
    std::string out = g.Play(R"(
        function seen(e) print('seen', name(e), e:GetClassName()) end
        print(Map:Load('Maps/brushes.map', 'seen', nil, Map.LoadScripts + 4))
    )", {{"Scripts/Door.lua", doorclass}});
    ASSERT_EQ(g.result.status, 0) << g.result.output;
    // One seen line for three brushes: the callback gets the scripted brush and not the two that
    // merged.
    EXPECT_EQ(out, "start\tscripted\t1\nseen\tscripted\tBrush\ntrue\tMaps/brushes.map\tseen\n");
}

// With no world current the static brushes merge into models that nothing the game reaches holds:
// they go with the load, and the material they took from the faces is held no more.
TEST(MapGame, BrushesMergedWithNoWorldGoWithTheLoad)
{
    Game g;
    MapLayout layout;
    MapEntity plain = MapBox(1, "plain");
    MapEntity other = MapBox(2, "other");
    other.position[0] = 1;
    for (MapEntity* e : {&plain, &other})
        for (MapFace& face : e->faces) face.material = "Materials/white.mat";
    layout.entities = {plain, other};
    g.File("Maps/brushes.map", layout);
    WriteFile(g.run.game / "Materials/white.mat", "diffuse=1,1,1,1\nshader=Shaders/Model/default.shader\n");
    // The count is taken while the script already holds the material, so the difference is only
    // what the load left behind. Lua finalizes an object in one collection and frees it in a later
    // one, hence two collections before counting again.
    std::string out = g.Play(R"(
        local white = Material:Load('Materials/white.mat')
        local before = white:GetRefCount()
        world:Release()
        print(World:GetCurrent())
        print(Map:Load('Maps/brushes.map'))
        collectgarbage()
        collectgarbage()
        print('held', white:GetRefCount() - before)
    )");
    ASSERT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_NE(out.find("nil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("true\tMaps/brushes.map\nheld\t0\n"), std::string::npos) << out;
    // This looks through the whole output, not just the script's part, since a sanitizer's report
    // may come at any time, even as the player exits.
    EXPECT_EQ(g.result.output.find("Sanitizer"), std::string::npos) << g.result.output;
}

TEST(MapGame, PrefabsAreCachedAndInstanced)
{
    Game g;
    g.File("Prefabs/door.pfb", Door());
    // The second load adds no lines: the cached prefab is instanced, and NoStartCall holds back
    // Start. Adding 1 to the flags makes the third load read the file again, so the "Loading
    // prefab" line returns. Moving a to x = 5 must leave b at 0.
    std::string out = g.Play(R"(
        local a = Prefab:Load('Prefabs/door.pfb')
        print(name(a), a:CountChildren(), name(a:GetChild(0)))
        local b = Prefab:Load('Prefabs/door.pfb', Prefab.LoadScripts + Prefab.NoStartCall)
        print(name(b), b ~= a, b:CountChildren())
        local c = Prefab:Load('Prefabs/door.pfb', Map.LoadScripts + 1)
        print(name(c), c.script.speed)
        a:SetPosition(5, 0, 0)
        print(b:GetPosition().x)
    )", {{"Scripts/Door.lua", doorclass}});
    ASSERT_EQ(g.result.status, 0) << g.result.output;
    std::string path = g.run.game / "Prefabs/door.pfb";
    EXPECT_EQ(out, "Loading prefab \"" + path + "\"...\n"
                   "start\tdoor\t3\n"
                   "door\t1\thandle\n"
                   "door\ttrue\t1\n"
                   "Loading prefab \"" + path + "\"...\n"
                   "start\tdoor\t3\n"
                   "door\t3\n"
                   "0\n");
}

TEST(MapGame, PrefabInstancesHaveTheirOwnScriptValues)
{
    Game g;
    MapLayout layout;
    MapEntity door = Named(1, 1, "door");
    MapEntity handle = Named(1, 2, "handle");
    // An offset of 1 lets world positions tell the instances' handles apart: 10 + 1 = 11 under the
    // moved door, 0 + 1 = 1 under the other.
    handle.position[0] = 1;
    MapEntity hinge = Named(1, 3, "hinge");
    door.kids = {handle, hinge};
    // target is an entity reference, whose last number is the index in this file: 2, the handle.
    // offset is a plain value given as text.
    door.scripts = {{"Scripts/Swing.lua", {{"target", 1, "", 2}, {"offset", 0, "1,2,3", 0}}}};
    layout.entities = {door};
    g.File("Prefabs/door.pfb", layout);
    // The defaults are nil and a zero vector, so the handle and the 1 and 3 printed later must
    // come from the prefab's stored values.
    const char* swing = "Script.target = nil --entity\n"
                        "Script.offset = Vec3(0) --vec3\n";
    // a's offset is changed before b's is printed and before c is made. Both still show 1, so
    // instances share the vector neither with each other nor with the cached prefab.
    std::string out = g.Play(R"(
        local a = Prefab:Load('Prefabs/door.pfb')
        local b = Prefab:Load('Prefabs/door.pfb')
        a:SetPosition(10, 0, 0)
        -- Each instance's reference is its own handle, in the world.
        print(name(a.script.target), a.script.target:GetParent() == a, b.script.target:GetParent() == b)
        print(a.script.target:GetPosition(true).x, b.script.target:GetPosition(true).x)
        a.script.offset.x = 7
        print(a.script.offset.x, b.script.offset.x, b.script.offset.z)
        -- Instancing puts each kid copy in front: the prototype's order (last written first) reversed.
        print(a:CountChildren(), name(a:GetChild(0)), name(a:GetChild(1)))
        local c = Prefab:Load('Prefabs/door.pfb')
        print(c.script.offset.x, c.script.target:GetParent() == c)
    )", {{"Scripts/Swing.lua", swing}});
    ASSERT_EQ(g.result.status, 0) << g.result.output;
    std::string path = g.run.game / "Prefabs/door.pfb";
    EXPECT_EQ(out, "Loading prefab \"" + path + "\"...\n"
                   "handle\ttrue\ttrue\n"
                   "11\t1\n"
                   "7\t1\t3\n"
                   "2\thandle\thinge\n"
                   "1\ttrue\n");
}

TEST(MapGame, PrefabFailures)
{
    Game g;
    WriteFile(g.run.game / "Prefabs/garbage.pfb", "not a map");
    // A well-formed file with no entities: it passes the identifier check, then fails because
    // there is no root to return.
    MapLayout empty;
    g.File("Prefabs/empty.pfb", empty);
    // A prefab that holds itself, and a pair that hold each other.
    MapLayout loop;
    MapEntity root = Named(1, 1, "loop");
    MapEntity self = Named(1, 2, "self");
    self.prefab = true;
    self.prefabpath = "Prefabs/loop.pfb";
    root.kids = {self};
    loop.entities = {root};
    g.File("Prefabs/loop.pfb", loop);
    std::string out = g.Play(R"(
        print(Prefab:Load(''))
        print(Prefab:Load('Prefabs/missing.pfb'))
        print(Prefab:Load('Prefabs/garbage.pfb'))
        print(Prefab:Load('Prefabs/empty.pfb'))
        local l = Prefab:Load('Prefabs/loop.pfb')
        print(name(l), l:CountChildren())
    )");
    ASSERT_EQ(g.result.status, 0) << g.result.output;
    std::string game = g.run.game.Path();
    // A missing file fails before any "Loading prefab" line, and its error quotes the script's
    // path with no full stop; the later failures quote the full path. The loop is not a failed
    // load: the root comes back without the kid that refers to its own file.
    EXPECT_EQ(out, "nil\t\n"
                   "Error: Failed to load prefab \"Prefabs/missing.pfb\"\n"
                   "nil\tPrefabs/missing.pfb\n"
                   "Loading prefab \"" + game + "/Prefabs/garbage.pfb\"...\n"
                   "Error: Map file identifier not found.\n"
                   "Error: Failed to load prefab \"" + game + "/Prefabs/garbage.pfb\".\n"
                   "nil\tPrefabs/garbage.pfb\n"
                   "Loading prefab \"" + game + "/Prefabs/empty.pfb\"...\n"
                   "Error: Failed to load prefab \"" + game + "/Prefabs/empty.pfb\".\n"
                   "nil\tPrefabs/empty.pfb\n"
                   "Loading prefab \"" + game + "/Prefabs/loop.pfb\"...\n"
                   // Once, as the file is read: instances are made of what that read gave.
                   "Error: Prefab \"" + game + "/Prefabs/loop.pfb\" holds itself through its prefab references.\n"
                   "loop\t0\n");
}

TEST(MapGame, MapsPlacePrefabsAndStartThemOnce)
{
    Game g;
    g.File("Prefabs/door.pfb", Door());
    MapLayout layout;
    // The map's name replaces the prefab root's "door", so FindEntity must look for "frontdoor".
    MapEntity placed = Named(1, 5, "frontdoor");
    placed.prefab = true;
    placed.prefabpath = "Prefabs/door.pfb";
    placed.position[0] = 7;
    // The map's own values for the instance's script.
    placed.scripts = {{"Scripts/Door.lua", {{"speed", 0, "9", 0}}}};
    layout.entities = {placed};
    g.File("Maps/house.map", layout);
    // The flag 4 quiets the map's own loading line but not the prefab's.
    std::string out = g.Play(R"(
        function seen(e) print('seen', name(e), e:GetPosition(true).x) end
        print(Map:Load('Maps/house.map', 'seen', nil, Map.LoadScripts + 4))
        local kid = world:FindEntity('frontdoor'):GetChild(0)
        print(name(kid), kid:GetPosition(true).x)
    )", {{"Scripts/Door.lua", doorclass}});
    ASSERT_EQ(g.result.status, 0) << g.result.output;
    std::string path = g.run.game / "Prefabs/door.pfb";
    // One start line, with the map's 9: Start waits for the map's values instead of also running
    // with the prefab's 3. The callback gets the placed root but not its handle. The handle has no
    // offset of its own, so it stands at the root's x, 7.
    EXPECT_EQ(out, "Loading prefab \"" + path + "\"...\n"
                   "start\tfrontdoor\t9\n"
                   "seen\tfrontdoor\t7\n"
                   "true\tMaps/house.map\tseen\n"
                   "handle\t7\n");
}

// Map loads with scripts, through a probe with a Lua state: the loading lines, the first script of an
// entity with its property values converted by declared type, connections that fire, the named
// callback in reading order, and the fatal paths the format keeps.
#include "support/Harness.h"
#include "support/MapWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace MorvantisTest;

namespace
{
    // Each test builds a map in memory, has it written into a game folder with its Lua scripts,
    // and runs a probe program on a scenario script. ScriptedScene supplies the usual map and
    // RunMapWith does the writing and running, with RunMap as the form without extra scripts. The
    // scenario loads the map and prints what it finds, so the tests judge the load by the exit
    // status and by text found in the output. Most checks search for several lines joined
    // together, which also fixes their order.
    const char* const doorclass =
        "Script.speed = 1 --float\n"
        "Script.count = 0 --int\n"
        "Script.open = false --bool\n"
        "Script.label = '' --string\n"
        "Script.partner = nil --entity\n"
        "Script.other = 7 --float\n"
        "function Script:Open() print('door opens') end\n";
    // The default of 60 differs from the 100 the map stores, so the printed number tells whether
    // the map's value reached the script.
    const char* const lampclass =
        "Script.watts = 60 --float\n"
        "function Script:TurnOn() print('lamp on', self.watts) end\n";

    // A door (index 1) with its first script's values and a second script that is ignored, a lamp
    // (index 2) the door's "Opened" output turns on, and a kid pivot of the lamp.
    MapLayout ScriptedScene()
    {
        MapLayout layout;
        MapEntity door, lamp, kid;
        door.index = 1;
        door.name = "door";
        MapScript script{"Scripts/Door.lua", {}};
        // Apart from the undeclared one, these values differ from the defaults in the door class,
        // so a default left in place shows. The spaces around "count" must not keep it from
        // matching Script.count, and the partner is given by entity index, 2 being the lamp.
        script.properties = {{"speed", 0, "2.5", 0},     {" count ", 0, "12", 0}, {"open", 0, "1", 0},
                             {"label", 0, "front", 0},   {"partner", 1, "", 2},   {"undeclared", 0, "x", 0}};
        // If this second script were applied, "other" would read 99; the first test expects the
        // class default, 7.
        MapScript ignored{"Scripts/Lamp.lua", {{"other", 0, "99", 0}}};
        door.scripts = {script, ignored};
        door.connections = {{"Opened", 2, "TurnOn", {}}};
        lamp.index = 2;
        lamp.name = "lamp";
        lamp.scripts = {{"Scripts/Lamp.lua", {{"watts", 0, "100", 0}}}};
        kid.index = 3;
        kid.name = "bulb";
        lamp.kids = {kid};
        layout.entities = {door, lamp};
        return layout;
    }

    RunResult RunMapWith(const MapLayout& layout, const std::map<std::string, std::string>& scripts,
                         const std::string& scenario)
    {
        GameRun run;
        run.Script(doorclass, "Scripts/Door.lua");
        run.Script(lampclass, "Scripts/Lamp.lua");
        // The map's key is the path and its value the source, while Script takes the source first.
        for (const auto& script : scripts) run.Script(script.second, script.first);
        run.Script(scenario, "scenario.lua");
        WriteFile(run.game / "Maps/start.map", MapFileBytes(layout));
        // The probe is a program of its own, so the tests see nothing of its Lua state except the
        // output and the exit status.
        return RunProgram({ProbePath("MapProbe"), "scenario.lua"}, run.game.Path(), {{"HOME", run.home.Path()}});
    }

    RunResult RunMap(const MapLayout& layout, const std::string& scenario) { return RunMapWith(layout, {}, scenario); }
}

TEST(MapScripts, ValuesConnectionsAndCallback)
{
    RunResult r = RunMap(ScriptedScene(),
                      "function seen(entity, extra) print('seen', entityname(entity), extra) end\n"
                      "print(loadmap('Maps/start.map', 'seen'))\n"
                      "print(value('door', 'speed'), value('door', 'count'), value('door', 'open'))\n"
                      "print(value('door', 'label'), entityname(value('door', 'partner')), value('door', 'other'))\n"
                      "print(value('lamp', 'watts'))\n"
                      "fire('door', 'Opened')\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Loading map \""), std::string::npos) << r.output;
    // The names come before "true", so the callback has run for every entity by the time loadmap
    // returns. The bulb follows the lamp, its parent, and the second argument is nil.
    EXPECT_NE(r.output.find("seen\tdoor\tnil\nseen\tlamp\tnil\nseen\tbulb\tnil\ntrue\n"), std::string::npos) << r.output;
    // Firing "Opened" on the door must reach the lamp's TurnOn, which prints the stored 100.
    EXPECT_NE(r.output.find("2.5\t12\ttrue\nfront\tlamp\t7\n100\nlamp on\t100\n"), std::string::npos) << r.output;
}

TEST(MapScripts, AStartThatReleasesAnEntityLeavesNothingDangling)
{
    MapLayout layout = ScriptedScene();
    layout.entities[0].scripts[0].path = "Scripts/Releaser.lua";
    // Only the replaced script stays on the door. The property values it still carries are for
    // names Releaser.lua does not declare.
    layout.entities[0].scripts.resize(1);
    RunResult r = RunMapWith(layout, {{"Scripts/Releaser.lua", "function Script:Start() print('releasing') releaseentity('lamp') end\n"}},
                             "function seen(entity) print('seen', entityname(entity)) end\n"
                             "print(loadmap('Maps/start.map', 'seen'))\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("releasing\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("seen\tdoor\n"), std::string::npos) << r.output;
    // This holds only if the door's Start releases the lamp before the callback gets to it.
    EXPECT_EQ(r.output.find("seen\tlamp"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("true\n"), std::string::npos) << r.output;
}

TEST(MapScripts, QuietLoadsAndMissingFiles)
{
    RunResult r = RunMap(ScriptedScene(),
                      "print(loadmap('Maps/start.map', '', 4))\n"
                      "print(loadmap('Maps/missing.map', '', 4))\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Loading map"), std::string::npos) << r.output;
    // "true" directly followed by the error shows that the failing load prints no loading line
    // either. The folder part of the path differs between runs, so the message is matched in two
    // pieces.
    EXPECT_NE(r.output.find("true\nError: Failed to read file \""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/Maps/missing.map\".\nfalse\n"), std::string::npos) << r.output;
}

TEST(MapScripts, AScriptPathThatIsNoLuaFileDamagesTheMap)
{
    MapLayout layout = ScriptedScene();
    layout.entities[0].scripts[0].path = "Scripts/Door.txt";
    RunResult r = RunMap(layout, "print(loadmap('Maps/start.map'))\nprint('after')\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("is damaged: script \"Scripts/Door.txt\" is no Lua file.\n"), std::string::npos)
        << r.output;
    // The damage ends the load, not the program: loadmap returns false and the scenario goes on to
    // its next line.
    EXPECT_NE(r.output.find("\nfalse\nafter\n"), std::string::npos) << r.output;
}

TEST(MapScripts, ManyEntitiesKeepTheirScriptsPartnersAndConnections)
{
    // Enough records to grow the reader's lists many times over, their indices written out of order:
    // each entity's script data, its entity values by index and its connections stay its own.
    const int count = 300;
    MapLayout layout;
    // 37 and 300 share no factor, so i from 0 to 299 gives each index from 1 to 300 once, out of
    // order: 1, 38, 75 and so on.
    auto index = [](int i) { return (i * 37) % count + 1; };
    for (int i = 0; i < count; ++i)
    {
        MapEntity e;
        e.index = index(i);
        e.name = "e" + std::to_string(i + 1);
        MapScript script{"Scripts/Many.lua", {}};
        // Record i names record 299 - i as its partner, so e1 and e300 name each other. Half of
        // these references point to records that come later in the file.
        script.properties = {{"label", 0, "label" + std::to_string(i + 1), 0}, {"partner", 1, "", index(count - 1 - i)}};
        e.scripts = {script};
        e.connections = {{"Pinged", index(count - 1 - i), "Ping", {}}};
        layout.entities.push_back(e);
    }
    // The script gathers mismatches in a list and prints them on one line, so a failure names the
    // entities concerned. Partners are worked out as 301 - i, the same mirroring in names that
    // count from 1.
    RunResult r = RunMapWith(layout,
                             {{"Scripts/Many.lua", "Script.label = '' --string\n"
                                                   "Script.partner = nil --entity\n"
                                                   "function Script:Ping() print('ping', self.label) end\n"}},
                             "order = {}\n"
                             "function seen(entity) order[#order + 1] = entityname(entity) end\n"
                             "print(loadmap('Maps/start.map', 'seen'))\n"
                             "local wrong = {}\n"
                             "for i = 1, " + std::to_string(count) + " do\n"
                             "  local name, partner = 'e' .. i, 'e' .. (" + std::to_string(count + 1) + " - i)\n"
                             "  if order[i] ~= name then wrong[#wrong + 1] = 'order ' .. i end\n"
                             "  if value(name, 'label') ~= 'label' .. i then wrong[#wrong + 1] = 'label ' .. i end\n"
                             "  if entityname(value(name, 'partner')) ~= partner then wrong[#wrong + 1] = 'partner ' .. i end\n"
                             "end\n"
                             "print('seen', #order, 'wrong', table.concat(wrong, ' '))\n"
                             "fire('e1', 'Pinged')\n"
                             "fire('e150', 'Pinged')\n"
                             "fire('e300', 'Pinged')\n");
    ASSERT_EQ(r.status, 0) << r.output;
    // Nothing after "wrong" and its tab means no mismatch. Each ping prints the label of the
    // mirrored entity: e1 reaches e300, e150 reaches e151 and e300 reaches e1.
    EXPECT_NE(r.output.find("true\nseen\t300\twrong\t\nping\tlabel300\nping\tlabel151\nping\tlabel1\n"), std::string::npos)
        << r.output;
}

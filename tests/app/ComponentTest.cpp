// Script classes and flowgraph components, through a probe that drives them from a scenario script.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // Runs the scenario in a game folder holding the given script files; returns what it printed
    // after the scenario's own "Executing file" line.
    RunResult RunScenario(const std::map<std::string, std::string>& files, const std::string& scenario)
    {
        // Each run gets its own game folder, so nothing that one scenario loads, changes or
        // releases can reach the next.
        GameRun run;
        // The map goes from path to text, but Script takes the text first, so the pair is passed
        // the other way round.
        for (auto& file : files) run.Script(file.second, file.first);
        run.Script(scenario, "scenario.lua");
        // The scenario and the scripts it loads go by relative names, which resolve in the game
        // folder. HOME points into the run as well, so the user's own home folder plays no part.
        return RunProgram({ProbePath("ComponentProbe"), "scenario.lua"}, run.game.Path(),
                          {{"HOME", run.home.Path()}});
    }

    // Gives the text behind the first occurrence of the marker. A missing marker yields a note and
    // the whole output, so the comparison that follows fails with something readable.
    std::string After(const RunResult& r, const std::string& marker)
    {
        size_t at = r.output.find(marker);
        // The npos test has to come first: npos plus the marker's size would wrap round to a small
        // offset and return a plausible but wrong tail.
        return at == std::string::npos ? "(no " + marker + ")\n" + r.output : r.output.substr(at + marker.size());
    }

    // Each line is one case for the reader of type comments. The types expected below are
    // count=int, name=string, shared=table and speed=vec3: the first word counts, in lower case,
    // and a later line replaces an earlier one. Fields with no comment or an empty one, locals and
    // functions are not listed. The type comes from the comment and not from the value, as speed
    // is a vec3 that holds 6.
    const char* const doorclass =
        "Script.speed = 5 --float \"Speed\"\n"
        "Script.name = 'door' --String\n"
        "Script.count = 2 -- INT -- a second comment\n"
        "Script.shared = {} --table\n"
        "Script.nocomment = 1\n"
        "Script.empty = 1 --\n"
        "local hidden = 3 --float\n"
        "function Script:Open() return 'open' end --function\n"
        "Script.speed = 6 --vec3\n"
        "function Script:Cleanup() print('cleanup', self == Door) end\n";
}

// Two spellings of one path must give one class and two instances. The copy is shallow: a.speed =
// 10 leaves b and Door at 6, while a.shared.x = 1 shows up in both, because the nested table is
// the same one. Releasing a leaves the class alone; releasing b, the last instance, deletes it.
TEST(Components, ClassesLoadOnceAndHandOutCopies)
{
    RunResult r = RunScenario({{"Scripts/Door.lua", doorclass}},
                              "local a = loadcomponent('Scripts/Door.lua')\n"
                              "print('second')\n"
                              "local b = loadcomponent('scripts/DOOR.lua')\n"
                              "print(types(a))\n"
                              "print(a.speed, a.name, a.count, a:Open(), a.component ~= b.component)\n"
                              "a.speed = 10 a.shared.x = 1\n"
                              "print(b.speed, Door.speed, b.shared.x, Door.shared.x)\n"
                              "print(release(a))\n"
                              "print(release(b))\n"
                              "print(Door, componenttable[a.component], next(componenttable))\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // Despite its name this is the fixed tail of the script's absolute path, which the checks
    // below join to the text expected right after it.
    std::string cwd = "/Scripts/Door.lua";
    std::string out = After(r, "scenario.lua\"\n");
    // Paths are absolute: check the lines without the temporary folder.
    EXPECT_NE(out.find("Loading component \""), std::string::npos) << out;
    EXPECT_NE(out.find(cwd + "...\"\nExecuting file \""), std::string::npos) << out;
    // The match starts at the end of the "Executing file" line, so "second" following directly
    // proves that the second load printed nothing and ran nothing. The 0 from release(a) stands
    // before "Deleting script", which therefore belongs to release(b).
    EXPECT_NE(out.find(cwd + "\"\nsecond\ncount=int,name=string,shared=table,speed=vec3\n"
                             "6\tdoor\t2\topen\ttrue\n"
                             "6\t6\t1\t1\n0\nDeleting script \""),
              std::string::npos)
        << out;
    // The last instance takes the class with it: its Cleanup runs with the class table as self.
    EXPECT_NE(out.find(cwd + "\"\ncleanup\ttrue\n0\nnil\tnil\tnil\n"), std::string::npos) << out;
}

// Only the exit status and the end of the output are compared, since the text before may hold
// temporary paths. A missing file or a missing class table leaves the status at 0, whereas a
// syntax error in the class file ends the program with 1.
TEST(Components, LoadFailures)
{
    struct Case
    {
        std::string scenario;
        int status;
        std::string ending;
    };
    // In the first case the messages carry an empty path, and the last newline is print's own: an
    // empty line, where a nil would have shown as "nil".
    const Case cases[] = {
        {"print(loadcomponent('Scripts/Missing.lua'))", 0, "Loading component \"...\"\nFailed to load component \"\"\n\n"},
        // A class that a script took away fails the load; the game goes on.
        {"loadcomponent('Scripts/Door.lua') Door = nil print(loadcomponent('Scripts/Door.lua'), 'after')", 0,
         "Error: Script classname Door not found.\nnil\tafter\n"},
        {"loadcomponent('Scripts/Broken.lua')", 1, "unexpected symbol near '='\n"},
    };
    for (const Case& c : cases)
    {
        RunResult r = RunScenario({{"Scripts/Door.lua", doorclass}, {"Scripts/Broken.lua", "x = = 1\n"}}, c.scenario);
        EXPECT_EQ(r.status, c.status) << c.scenario << "\n" << r.output;
        // Without this check an output shorter than the ending would make the subtraction below
        // wrap round and substr throw. Being an ASSERT, it also leaves the test, so the remaining
        // cases do not run.
        ASSERT_GE(r.output.size(), c.ending.size()) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - c.ending.size()), c.ending) << c.scenario << "\n" << r.output;
    }
}

// The number given to argument is the zero-based parameter it fills, not the result to pick.
// Parameters left out below the highest one arrive as nil, and an output name must match in case.
TEST(Components, ConnectionsFireNewestFirstWithTheirArguments)
{
    // Many returns three values to show that only the first is passed on, and Nothing returns none
    // to show that this becomes nil.
    const char* sender = "function Script:Value() return self.value end\n"
                         "function Script:Many() return 1, 2, 3 end\n"
                         "function Script:Nothing() end\n";
    // The count from select includes nil arguments, so the output tells how many parameters were
    // passed as well as their values.
    const char* receiver = "function Script:Hit(...) print(self.label, select('#', ...), ...) end\n";
    RunResult r = RunScenario({{"Scripts/Sender.lua", sender}, {"Scripts/Receiver.lua", receiver}},
                              "local s = loadcomponent('Scripts/Sender.lua') s.value = 'v'\n"
                              "local a = loadcomponent('Scripts/Receiver.lua') a.label = 'A'\n"
                              "local b = loadcomponent('Scripts/Receiver.lua') b.label = 'B'\n"
                              "local ca = connect(s, 'out', a, 'Hit')\n"
                              "local cb = connect(s, 'out', b, 'Hit')\n"
                              "connect(s, 'other', a, 'Missing')\n"
                              "argument(cb, s, 'Value', 0)\n"
                              "argument(cb, s, 'Many', 2)\n"
                              "argument(ca, s, 'Nothing', 0)\n"
                              "argument(ca, s, 'Absent', 1)\n"
                              "print('fire') fire(s, 'out')\n"
                              "print('case') fire(s, 'OUT') fire(s, 'other') fire(s, 'none')\n"
                              "print('release') release(b) fire(s, 'out')\n"
                              "print('done')\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // B was connected last and fires first: Value fills parameter 0, parameter 1 is unset and Many
    // fills 2 with its first result, hence 3, v, nil, 1. The warning precedes A's line because
    // arguments are read before the call, and it returns at each firing. Between "case" and
    // "release" nothing is printed: OUT and none match no connection, and the target's absent
    // function Missing is passed over silently.
    EXPECT_EQ(After(r, "\nfire\n"),
              "B\t3\tv\tnil\t1\n"
              "Warning: Componentis missing function \"Absent\".\n"
              "A\t2\tnil\tnil\n"
              "case\n"
              "release\n"
              "Warning: Componentis missing function \"Absent\".\n"
              "A\t2\tnil\tnil\n"
              "done\n");
}

// An argument read from a component that went, before the output fired or while the arguments were
// being read, gives nil.
TEST(Components, ArgumentsOfAComponentThatWentGiveNil)
{
    const char* sender = "function Script:Value() return self.value end\n";
    // The global is cleared before the release, so only the first call releases the victim; the
    // second finds nil and still returns 'dropped'.
    const char* dropper =
        "function Script:Value() local o = victim victim = nil if o then release(o) end return 'dropped' end\n";
    const char* receiver = "function Script:Hit(...) print(self.label, select('#', ...), ...) end\n";
    RunResult r = RunScenario({{"Scripts/Sender.lua", sender},
                               {"Scripts/Dropper.lua", dropper},
                               {"Scripts/Receiver.lua", receiver}},
                              "local s = loadcomponent('Scripts/Sender.lua') s.value = 's'\n"
                              "local a = loadcomponent('Scripts/Receiver.lua') a.label = 'A'\n"
                              "local x = loadcomponent('Scripts/Sender.lua') x.value = 'x'\n"
                              "local c = connect(s, 'out', a, 'Hit')\n"
                              "argument(c, x, 'Value', 0) argument(c, s, 'Value', 1)\n"
                              "local d = loadcomponent('Scripts/Dropper.lua')\n"
                              "print('fire') fire(s, 'out')\n"
                              "release(x) fire(s, 'out')\n"
                              "local y = loadcomponent('Scripts/Sender.lua') y.value = 'y'\n"
                              "victim = y\n"
                              "local two = connect(s, 'two', a, 'Hit')\n"
                              "argument(two, d, 'Value', 0) argument(two, y, 'Value', 1) argument(two, y, 'Value', 2)\n"
                              "fire(s, 'two') fire(s, 'two')\n"
                              "print('done')\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // The first two lines are the output 'out' before and after x is released: parameter 0 turns
    // nil but the count stays 2. In 'two', reading parameter 0 releases y, so parameters 1 and 2,
    // read after it, are nil already in that same firing. The second firing finds y gone from the
    // start and gives the same line.
    EXPECT_EQ(After(r, "\nfire\n"), "A\t2\tx\ts\n"
                                       "A\t2\tnil\ts\n"
                                       "A\t3\tdropped\tnil\tnil\n"
                                       "A\t3\tdropped\tnil\tnil\n"
                                       "done\n");
}

// A target that goes while its source fires is not called; a connection made meanwhile waits for
// the next firing, and a firing from inside a firing walks its own output.
TEST(Components, TargetsThatGoWhileTheOutputFiresAreSkipped)
{
    // The label is printed before onhit runs, so the order of the lines is the order in which the
    // targets are called, even when a handler fires another output.
    const char* receiver = "function Script:Hit() print(self.label) if self.onhit then self.onhit() end end\n"
                           "function Script:Inner() print('inner', self.label) end\n";
    // C is connected last of the three and so is called first, while B and A are still waiting.
    // Its handler clears itself before anything else; otherwise the second firing would release B
    // again and connect D twice.
    RunResult r = RunScenario({{"Scripts/Sender.lua", "\n"}, {"Scripts/Receiver.lua", receiver}},
                              "local s = loadcomponent('Scripts/Sender.lua')\n"
                              "local r = {}\n"
                              "for _, label in ipairs({'A', 'B', 'C', 'D'}) do\n"
                              "  r[label] = loadcomponent('Scripts/Receiver.lua') r[label].label = label\n"
                              "end\n"
                              "connect(s, 'out', r.A, 'Hit') connect(s, 'out', r.B, 'Hit') connect(s, 'out', r.C, 'Hit')\n"
                              "connect(s, 'inner', r.A, 'Inner')\n"
                              "r.C.onhit = function()\n"
                              "  r.C.onhit = nil\n"
                              "  print('released', release(r.B))\n"
                              "  connect(s, 'out', r.D, 'Hit')\n"
                              "  fire(s, 'inner')\n"
                              "end\n"
                              "print('fire') fire(s, 'out')\n"
                              "print('again') fire(s, 'out')\n"
                              "print('done')\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // In the first firing C releases B, connects D and fires 'inner', which reaches A through
    // Inner. The outer walk then goes on, passes over B, leaves D out and calls A. In the second
    // firing D is the newest connection and comes first, followed by C and A.
    EXPECT_EQ(After(r, "\nfire\n"), "C\n"
                                       "released\t0\n"
                                       "inner\tA\n"
                                       "A\n"
                                       "again\n"
                                       "D\n"
                                       "C\n"
                                       "A\n"
                                       "done\n");
}

// The probe's setvalues writes one field for each kind of value. A component handed over as a
// value must come back as the same object that box.component holds, and the declared size must
// keep its 1.
TEST(Components, SetValueForms)
{
    // The %d format prints the integer as a whole number, however Lua holds it.
    RunResult r = RunScenario({{"Scripts/Box.lua", "Script.size = 1 --float\n"}},
                              "local box = loadcomponent('Scripts/Box.lua')\n"
                              "setvalues(box)\n"
                              "print(box.text, box.float, string.format('%d', box.int), box.flag, box.none,"
                              " box.self == box.component, box.size)\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // The marker needs the quote right behind the file name. The "Loading component" line has dots
    // there, so the first match is the "Executing file" line, after which only the scenario's own
    // output follows.
    EXPECT_EQ(After(r, "Box.lua\"\n"), "words\t1.5\t16777216\ttrue\tnil\ttrue\t1\n");
}

// The three calls all come from walk('visit'): two different entities with the same extra value,
// then one whose entity arrives as nil. The name 'nothing' has no global function behind it, which
// adds no call and raises no error.
TEST(Components, HookContainerCallsTheNamedGlobalForEachEntity)
{
    RunResult r = RunScenario({}, "seen = {}\n"
                                  "function visit(entity, extra) seen[#seen + 1] = {entity, extra} end\n"
                                  "walk('visit') walk('nothing')\n"
                                  "print(#seen, seen[1][1] ~= seen[2][1], seen[1][2] == seen[2][2], seen[3][1])\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(After(r, "scenario.lua\"\n"), "3\ttrue\ttrue\tnil\n");
}

// The table made for an entity is a shallow copy of the class, like a component's instance: it
// differs from Door, reads speed as 6 and shares the nested table. It has no component field,
// though.
TEST(Components, EntityScriptInstances)
{
    RunResult r = RunScenario({{"Scripts/Door.lua", doorclass}},
                              "local door = loadcomponent('Scripts/Door.lua')\n"
                              "local entity, same = entityscript(door)\n"
                              "local t = entityscripttable[entity]\n"
                              "print(same, t ~= Door, t.speed, t.shared == Door.shared, t.component)\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(After(r, "Door.lua\"\n"), "true\ttrue\t6\ttrue\tnil\n");
}

// Scripts fire their component's outputs through the bound class; the output text comes back.
TEST(Components, ScriptsCallOutputsThroughTheBinding)
{
    const char* receiver = "function Script:Hit(...) print(self.label, select('#', ...)) end\n";
    // Receiver is loaded last on purpose: its "Executing file" line is the marker below, so
    // nothing but printed results comes after it. The call with a Vec3 as self goes through pcall,
    // which turns the error into false and a message and lets the scenario reach its end.
    RunResult r = RunScenario({{"Scripts/Receiver.lua", receiver}, {"Scripts/Sender.lua", "\n"}},
                              "local s = loadcomponent('Scripts/Sender.lua')\n"
                              "local a = loadcomponent('Scripts/Receiver.lua') a.label = 'A'\n"
                              "connect(s, 'out', a, 'Hit')\n"
                              "print('class', s.component:GetClassName(), s.component:GetClass() == Object.ComponentClass)\n"
                              "print('fired', s.component:CallOutputs('out'))\n"
                              "print('none', s.component:CallOutputs('Out'))\n"
                              "print(pcall(Component.CallOutputs, Vec3(), 'out'))\n"
                              "print('done')\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // "A" stands above "fired" because CallOutputs runs while print's arguments are still being
    // evaluated. 'Out' differs in case from the connected 'out', so no target is called, yet the
    // text is still returned.
    EXPECT_EQ(After(r, "Receiver.lua\"\n"),
              "class\tComponent\ttrue\n"
              "A\t0\n"
              "fired\tout\n"
              "none\tOut\n"
              "false\tinvalid 'self' in function 'CallOutputs'\n"
              "done\n");
}

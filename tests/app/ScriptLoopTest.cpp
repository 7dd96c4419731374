// The main script and the script loop, end to end: which script runs, App:Start and App:Loop.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

// Both scripts are present and only App.Lua's line may appear, so the main script is chosen by
// file, not run as a second step after it.
TEST(ScriptLoop, AppLuaIsPreferredOverMainLua)
{
    GameRun run;
    run.Script("print('main ran')\n");
    run.Script("print('app ran')\n", "Scripts/App.Lua");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    // The newline in front pins the text to the start of a line.
    EXPECT_TRUE(Has(r, "\napp ran\n")) << r.output;
    EXPECT_FALSE(Has(r, "main ran")) << r.output;
}

// With neither script present the run ends with status 1, and the error names Main.lua, the
// fallback, rather than App.Lua.
TEST(ScriptLoop, MissingMainScriptNamesMainLua)
{
    GameRun run;
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Has(r, "\nError: Failed to execute script \"Scripts/Main.lua\".\n")) << r.output;
    // A failed start leaves no settings file behind.
    EXPECT_FALSE(FileExists(run.home / ".morvantis/morvantis.cfg"));
}

// Runs each small main script in a game of its own and compares the exit status, the exact printed
// text and whether the settings file was written.
TEST(ScriptLoop, StartAndLoopResultsDecideTheStatus)
{
    struct Case
    {
        std::string script;
        int status;
        std::string output;   // printed lines, one per loop call
    };
    // In the first case n reaches 3 on the third call: 'loop 3' is printed before 3 < 3 gives
    // false, so three lines are expected and no fourth call.
    const Case cases[] = {
        // No Start means true; the loop runs while it returns the boolean true.
        {"n = 0 function App:Loop() n = n + 1 print('loop ' .. n) return n < 3 end", 0, "loop 1\nloop 2\nloop 3\n"},
        {"function App:Start() print('start', self == App) return true end", 0, "start\ttrue\n"},
        {"function App:Start() return 1 end", 1, ""},
        {"function App:Start() return nil end", 1, ""},
        {"function App:Start() return false end", 1, ""},
        {"function App:Start() return 'yes' end", 1, ""},
        {"function App:Loop() print('once') return 1 end", 0, "once\n"},
        {"function App:Loop() print('once') end", 0, "once\n"},
        {"function App:Loop() print('once') return 'true' end", 0, "once\n"},
        // The table and its functions are looked up afresh on every call.
        {"function App:Loop() print('first') App.Loop = function() print('second') return false end return true end",
         0, "first\nsecond\n"},
        {"function App:Loop() print('first') App = {} return true end", 0, "first\n"},
        {"App = nil", 0, ""},
        // A main script that runs its own loop ends when it returns.
        {"for i = 1, 3 do print('own ' .. i) end", 0, "own 1\nown 2\nown 3\n"},
    };
    for (const Case& c : cases)
    {
        GameRun run;
        run.Script(c.script);
        RunResult r = run.Run();
        EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.output;
        // The "Executing file" line ends with this text, so whatever follows it was printed once
        // the main script had begun.
        size_t start = r.output.find("Scripts/Main.lua\"\n");
        // Without this stop, npos + 18 would wrap round to 17 and the comparison would read from
        // the wrong place.
        ASSERT_NE(start, std::string::npos) << r.output;
        // 18 is the length of the searched text: 16 for the path, one for the quote, one for the
        // newline. The rest must match to the end, so a refused Start may print nothing more.
        EXPECT_EQ(r.output.substr(start + 18), c.output) << c.script;
        // The settings file must exist after status 0 and be absent after status 1.
        EXPECT_EQ(FileExists(run.home / ".morvantis/morvantis.cfg"), c.status == 0) << c.script;
    }
}

TEST(ScriptLoop, StartupLinesComeBeforeTheScript)
{
    GameRun run;
    // next() gives nil only for an empty table, so the last value shows that componenttable starts
    // with no entries.
    run.Script("print(DEBUG, type(componenttable), type(scriptbasetable), type(entityscripttable),"
               " type(posteffectscripttable), next(componenttable))\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    // The missing Error.lua is reported but does not fail the run. Comparing the whole output also
    // fixes the order and rules out extra lines.
    std::string expected = "Initializing Lua...\nWarning: Lua sandboxing disabled.\nExecuting file \"" +
                           run.game.Path() + "/Scripts/Error.lua\"\nError: Failed to read file \"" +
                           run.game.Path() + "/Scripts/Error.lua\".\nExecuting file \"" + run.game.Path() +
                           "/Scripts/Main.lua\"\nfalse\ttable\ttable\ttable\ttable\tnil\n";
    EXPECT_EQ(r.output, expected);
}

TEST(ScriptLoop, ErrorLuaRunsBeforeTheMainScript)
{
    GameRun run;
    // The global fromerror survives into the main script, while DEBUG is false again by the time
    // that script runs.
    run.Script("fromerror = 'yes' DEBUG = true\n", "Scripts/Error.lua");
    run.Script("print(fromerror, DEBUG)\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nyes\tfalse\n")) << r.output;
}

TEST(ScriptLoop, ResetFromARunningScriptIsRefused)
{
    GameRun run;
    // Reset is tried both in the main chunk and inside App:Loop; kept and App must outlive each
    // refusal.
    run.Script("kept = 'still here' Interpreter:Reset() print(kept, type(App))\n"
               "function App:Loop() Interpreter:Reset() print('loop', kept) return false end\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nWarning: Interpreter::Reset refused while a script is running.\nstill here\ttable\n"
                       "Warning: Interpreter::Reset refused while a script is running.\nloop\tstill here\n"))
        << r.output;
    // A second initialization would move the last match past the first.
    EXPECT_EQ(r.output.find("Initializing Lua..."), r.output.rfind("Initializing Lua...")) << r.output;
}

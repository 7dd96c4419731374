// The Interpreter's stack discipline, value text and lazy state, through a probe program.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // The probe's output after the start-up lines of the Lua state.
    RunResult RunProbe(const std::string& mode, const std::string& errorscript = "", const std::string& code = "")
    {
        // Each probe gets a new game folder, so no script or global carries over from one mode to
        // the next.
        GameRun run;
        run.Script("ran = true\n", "good.lua");
        // The second "=" is a deliberate syntax error; the "evaluate" mode's expected message
        // names it.
        run.Script("ran = = true\n", "bad.lua");
        if (!errorscript.empty()) run.Script(errorscript, "Scripts/Error.lua");
        std::vector<std::string> argv = {ProbePath("InterpreterProbe"), mode};
        // Empty code is left out of the arguments altogether, not passed as an empty string.
        if (!code.empty()) argv.push_back(code);
        RunResult r = RunProgram(argv, run.game.Path(), {{"HOME", run.home.Path()}});
        // The marker is 12 characters long, newline included, so the cut starts at the line after
        // it. Output without the marker stays whole, which the "lazy" test needs, as it checks the
        // very first line.
        size_t at = r.output.find("Error.lua\".\n");
        if (at != std::string::npos) r.output = r.output.substr(at + 12);
        return r;
    }
}

TEST(Interpreter, ValueText)
{
    RunResult r = RunProbe("values");
    EXPECT_EQ(r.status, 0) << r.output;
    // The text 'a\nb' appears twice: once quoted with its newline turned into a space, once raw.
    // 16777217 is 2^24 + 1, which a single-precision float cannot hold, so it comes back as
    // 16777216.
    EXPECT_EQ(r.output, "1.5: 1.5\n"
                        "'10': 10\n"
                        "'a\\nb': \"a b\"\n"
                        "'a\\nb': a\nb\n"
                        "{1, 2}: {1=1,2=2}\n"
                        "{{}}: {1={}}\n"
                        "{{1}}: {1={1=1}}\n"
                        "{x = 's'}: {x=\"s\"}\n"
                        "{}: {}\n"
                        "print: [CFunction]\n"
                        "function() end: [Function]\n"
                        "nil: nil\n"
                        "true: true\n"
                        "false: false\n"
                        "coroutine.create(function() end): [Thread]\n"
                        "newproxy(): <userdata>\n"
                        "PushCObject: [LightUserData]\n"
                        "ToObject of a light userdata: null\n"
                        "PushInt 16777217: 16777216\n"
                        "PushObject null: nil\n");
}

TEST(Interpreter, StackHelpersAndTheStackSizeError)
{
    RunResult r = RunProbe("stack");
    EXPECT_EQ(r.status, 1) << r.output;
    // The failed EvaluateString prints its message but leaves nothing behind: the size is 1 before
    // and after it. The stack size error is fatal, hence status 1.
    EXPECT_EQ(r.output, "size: 3\n"
                        "ToString: three 2.5\n"
                        "ToNumber: 2.500000\n"
                        "ToBool beyond the stack: false\n"
                        "after Pop(0): 3\n"
                        "after Pop(): 2\n"
                        "after SetStackSize(1): 1\n"
                        "Lua:[string \"\"]:1: unexpected symbol near '<eof>'\n"
                        "EvaluateString: false\n"
                        "size after: 1\n"
                        "field: v\n"
                        "Error: Stack size error.\n");
}

TEST(Interpreter, StateIsMadeOnFirstUseAndResetForgetsEverything)
{
    RunResult r = RunProbe("lazy", "fromerror = 1\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // The first 35 characters are the 33 of the first line with its newline, then "In" from the
    // next line. They show that nothing is printed, and no state made, before CollectGarbage
    // returns.
    EXPECT_EQ(r.output.substr(0, 35), "state after CollectGarbage: none\nIn") << r.output;
    EXPECT_NE(r.output.find("state after PushBool: made\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("global after Reset: nil\nstack after Reset: 0\nbuiltin: print componenttable _VERSION \n"),
              std::string::npos)
        << r.output;
}

TEST(Interpreter, ResetDuringAScriptCallIsRefused)
{
    RunResult r = RunProbe("script", "", "kept = 'still here' reset() print(kept, DEBUG)");
    EXPECT_EQ(r.status, 0) << r.output;
    // "kept" is set before reset() and printed after it, so the refusal leaves both the globals
    // and the running script intact.
    EXPECT_EQ(r.output, "Warning: Interpreter::Reset refused while a script is running.\nstill here\tfalse\nstack: 0\n");
}

TEST(Interpreter, FatalErrorsDuringAScriptCall)
{
    struct Case
    {
        std::string code, printed;
    };
    // Text starting with "Lua Error: " is printed as it is, and other text gets "Error: " in
    // front. The third case differs from that prefix only at the "s", so matching on "Lua Error"
    // alone would fail it.
    for (const Case& c : {Case{"fatal('boom')", "Error: boom\n"}, Case{"fatal('Lua Error: as is')", "Lua Error: as is\n"},
                          Case{"fatal('Lua Errors are not reports')", "Error: Lua Errors are not reports\n"}})
    {
        RunResult r = RunProbe("script", "", c.code);
        EXPECT_EQ(r.status, 1) << r.output;
        // The whole output is compared: the "stack: 0" line that ends a normal run in this mode
        // must not follow, as the error ends the process inside the call.
        EXPECT_EQ(r.output, c.printed);
    }
}

TEST(Interpreter, ObjectTableEntriesFollowTheFlagAndTheObject)
{
    RunResult r = RunProbe("objecttable");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "entries\t2\nentries\t1\nentries\t0\nError: Object table not found.\n");
}

TEST(Interpreter, EvaluateCompilesWithoutRunning)
{
    RunResult r = RunProbe("evaluate");
    EXPECT_EQ(r.status, 1) << r.output;
    // "ran" stays nil although good.lua would set it, which shows it was compiled but not run. A
    // missing file yields false without a message, a malformed one prints its syntax error first.
    EXPECT_EQ(r.output, "good: true\nmissing: false\nLua:[string \"\"]:1: unexpected symbol near '='\nbad: false\n"
                        "ran: nil\nfunction at the bottom: passed\nError: Assert failed.\n");
    // An empty stack has no function at its bottom, whatever lies above its top.
    RunResult empty = RunProbe("emptycheck");
    EXPECT_EQ(empty.status, 1) << empty.output;
    EXPECT_EQ(empty.output, "Error: Assert failed.\n");
}

// An engine call holds deletion until it returns, but the calls that run a whole script (dofile,
// import, Interpreter:ExecuteFile and ExecuteString) and Lua's catchers (pcall, xpcall,
// coroutine.resume and the functions of coroutine.wrap) run their code as the script would without
// them: a game whose loop runs inside one frees what it releases at once, as it goes, instead of
// when the loop ends. With the sandbox off and on.
#include "support/Harness.h"
#include "support/ScriptCases.h"

#include <gtest/gtest.h>

#include <string>

using namespace MorvantisTest;

namespace
{
    struct Runner
    {
        const char* name;
        const char* call;   // runs the loop of Scripts/Loop.lua: that file run with RunNow set, or Loop
    };

    // Makes and releases pivots one at a time; each must be gone from the world as its release
    // returns, and an error raised and caught inside changes nothing.
    const char* const Loop = R"(local function loop()
    local before = world:CountEntities()
    local freed = 0
    for i = 1, 50 do
        local p = Pivot:Create()
        p:Release()
        pcall(p.Release, p)
        if world:CountEntities() == before then freed = freed + 1 end
    end
    print('freed at once', freed)
end
Loop = loop
if RunNow then
    RunNow = false
    loop()
end
)";

    const Runner Runners[] = {
        {"Directly", "Loop()"},
        {"Dofile", "RunNow = true dofile('Scripts/Loop.lua')"},
        {"Import", "RunNow = true import('Scripts/Loop.lua')"},
        {"ExecuteFile", "RunNow = true Interpreter:ExecuteFile('Scripts/Loop.lua')"},
        {"ExecuteString", "Interpreter:ExecuteString('Loop()')"},
        {"Pcall", "print(pcall(Loop))"},
        {"Xpcall", "print(xpcall(Loop, print))"},
        {"CoroutineResume", "print(coroutine.resume(coroutine.create(Loop)))"},
        {"CoroutineWrap", "coroutine.wrap(Loop)()"},
        {"PcallInsideExecuteString", "Interpreter:ExecuteString('print(pcall(Loop))')"},
    };

    class ReleasesInScriptRunners : public testing::TestWithParam<Runner>
    {
    };

    std::string RunnerName(const testing::TestParamInfo<Runner>& info) { return info.param.name; }
    void PrintTo(const Runner& r, std::ostream* out) { *out << r.name; }
}

TEST_P(ReleasesInScriptRunners, WhatTheScriptReleasesGoesAtOnce)
{
    for (const char* sandbox : {"0", "1"})
    {
        SCOPED_TRACE(std::string("sandbox ") + sandbox);
        std::string main = std::string("world = World:Create()\nPivot:Create()\ndofile('Scripts/Loop.lua')\n") +
                           GetParam().call + "\nprint('went on', world:CountEntities())\n";
        RunResult r = RunScripts({{"Scripts/Loop.lua", Loop}}, main, {"+sandbox", sandbox}, 60);
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        ExpectInOrder(r, {"freed at once\t50\n", "went on\t1\n"}, {"Lua Error", "Sanitizer", "runtime error"});
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, ReleasesInScriptRunners, testing::ValuesIn(Runners), RunnerName);

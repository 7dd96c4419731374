// The debugger link's breakpoint table and the call-stack text outside any script call.
#include "app/Interpreter.h"
#include "network/TestPeer.h"
#include "support/Harness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <thread>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    struct BreakpointTable : ::testing::Test
    {
        void SetUp() override { Interpreter::breakpoints.clear(); }
        void TearDown() override { Interpreter::breakpoints.clear(); }
    };
}

TEST_F(BreakpointTable, StoresForwardSlashesAndMatchesLowerCaseSourcesOneLineLater)
{
    Interpreter::SetBreakpoint("scripts\\game\\main.lua", 9);
    Interpreter::SetBreakpoint("Scripts/Capital.lua", 9);
    ASSERT_EQ(Interpreter::breakpoints.size(), 1u);
    EXPECT_EQ(Interpreter::breakpoints[9], (std::set<std::string>{"Scripts/Capital.lua", "scripts/game/main.lua"}));

    struct Case
    {
        const char* source;
        int line;
        bool hit;
    };
    const Case cases[] = {
        {"scripts/game/main.lua", 10, true},      // stored lines are zero-based
        {"Scripts\\Game\\Main.lua", 10, true},    // the source is lowered and its slashes turned
        {"scripts/game/main.lua", 9, false},
        {"scripts/game/main.lua", 11, false},
        {"Scripts/Capital.lua", 10, false},       // a name sent with capitals never matches
        {"other.lua", 10, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Interpreter::IsBreakpoint(c.source, c.line), c.hit) << c.source << ":" << c.line;
}

TEST_F(BreakpointTable, RemovingTheLastNameOfALineRemovesTheLine)
{
    Interpreter::SetBreakpoint("a.lua", 3);
    Interpreter::SetBreakpoint("b.lua", 3);
    Interpreter::RemoveBreakpoint("missing.lua", 3);    // nothing there: nothing changes
    Interpreter::RemoveBreakpoint("a.lua", 7);
    EXPECT_EQ(Interpreter::breakpoints[3].size(), 2u);
    Interpreter::RemoveBreakpoint("a.lua", 3);
    Interpreter::RemoveBreakpoint("b.lua", 3);
    EXPECT_TRUE(Interpreter::breakpoints.empty());
}

TEST_F(BreakpointTable, LoadsPairsOfLinesAndIgnoresANameWithoutNumbers)
{
    TempFolder dir;
    WriteFile(dir / "points.txt", "a.lua\r\n1,2,0x10\r\nsub\\b.lua\n5\nlast.lua");
    EXPECT_TRUE(Interpreter::LoadBreakpoints(dir / "points.txt"));
    std::map<int, std::set<std::string>> expected = {
        {1, {"a.lua"}}, {2, {"a.lua"}}, {16, {"a.lua"}}, {5, {"sub/b.lua"}}};
    EXPECT_EQ(Interpreter::breakpoints, expected);
    EXPECT_FALSE(Interpreter::LoadBreakpoints(dir / "missing.txt"));
}

TEST(DebuggerLink, CallStackOutsideScriptsHoldsOnlyTheGlobals)
{
    TempFolder dir;
    Interpreter::GetStackSize();    // makes the state
    Interpreter::Throwing::ExecuteString("shown = {1, \"a\\nb\"}\nhidden = function() end\n");
    int size = Interpreter::GetStackSize();
    std::string text = Interpreter::GetCallStack();
    EXPECT_EQ(Interpreter::GetStackSize(), size);
    EXPECT_EQ(Interpreter::CountStackLevels(), 0);
    // Lua's table order decides which of the two lines comes first.
    std::string a = "\n\tGlobals {\n\tshown={1=1,2=\"a b\"}\n\tDEBUG=false\n\t}}";
    std::string b = "\n\tGlobals {\n\tDEBUG=false\n\tshown={1=1,2=\"a b\"}\n\t}}";
    EXPECT_TRUE(text == a || text == b) << text;
}

TEST(DebuggerLink, UnconnectedLinkDisconnectsAtOnceAndPausesNever)
{
    EXPECT_FALSE(Interpreter::IsConnected());
    EXPECT_TRUE(Interpreter::Disconnect(5000));
    Interpreter::DebugBreak(true);      // returns at once without a debugger
    EXPECT_FALSE(Interpreter::Connect("no-such-host.invalid", 7777, 0));
    EXPECT_FALSE(Interpreter::IsConnected());
}

namespace
{
    std::string deepstack;

    int KeepCallStack(lua_State*)
    {
        deepstack = Interpreter::GetCallStack();
        return 0;
    }
}

TEST(DebuggerLink, CallStackOfADeepRecursionListsEveryLevel)
{
    Interpreter::GetStackSize();
    lua_register(Interpreter::L, "keepcallstack", KeepCallStack);
    Interpreter::Throwing::ExecuteString("local function r(n) if n == 0 then keepcallstack() else r(n - 1) end end\nr(499)\n");
    // The main chunk, 500 calls of r and the C function: levels 501 down to 0.
    EXPECT_EQ(deepstack.compare(0, 11, "Level501 {\n"), 0) << deepstack.substr(0, 40);
    EXPECT_NE(deepstack.find(std::string(501, '\t') + "Level0 {\n"), std::string::npos);
    EXPECT_NE(deepstack.find(std::string(500, '\t') + "\tname: r\n"), std::string::npos);
    EXPECT_EQ(Interpreter::CountStackLevels(), 0);
    lua_pushnil(Interpreter::L);
    lua_setglobal(Interpreter::L, "keepcallstack");
}

namespace
{
    // A listening debugger served on its own thread while the link waits on the main thread.
    struct BackgroundDebugger
    {
        TestPeer peer{true};
        std::atomic<bool> stop{false};
        std::thread pump;

        void Start()
        {
            stop = false;
            pump = std::thread([this] {
                while (!stop)
                {
                    peer.Pump();
                    struct timespec pause = {0, 1000000};
                    nanosleep(&pause, nullptr);
                }
            });
        }
        void Stop()
        {
            stop = true;
            if (pump.joinable()) pump.join();
        }
        ~BackgroundDebugger() { Stop(); }
    };
}

TEST(DebuggerLink, DisconnectAndResetEachEndTheConnection)
{
    BackgroundDebugger debugger;
    debugger.Start();
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", debugger.peer.Port(), 5000));
    EXPECT_TRUE(Interpreter::IsConnected());
    EXPECT_TRUE(Interpreter::Disconnect(5000));     // the debugger answers the graceful disconnect
    EXPECT_FALSE(Interpreter::IsConnected());

    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", debugger.peer.Port(), 5000));
    debugger.Stop();
    // The link's own polls carry its side of the handshake out.
    ASSERT_TRUE(WaitFor([&] { return debugger.peer.connected.size() == 2; },
                        [&] { debugger.peer.Pump(); Interpreter::DebugBreak(false); }));
    // A reset replaces the client, which drops the connection at once.
    Interpreter::Reset();
    EXPECT_FALSE(Interpreter::IsConnected());
    EXPECT_TRUE(WaitFor([&] { return debugger.peer.disconnected.size() == 2; }, [&] { debugger.peer.Pump(); }));
}

TEST(DebuggerLink, DisconnectFromASilentDebuggerGivesUpAndDropsTheLink)
{
    BackgroundDebugger debugger;
    debugger.Start();
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", debugger.peer.Port(), 5000));
    debugger.Stop();    // nobody answers from now on
    EXPECT_FALSE(Interpreter::Disconnect(200));
    // Dropped at once: a later pause must not wait for a debugger that is gone.
    EXPECT_FALSE(Interpreter::IsConnected());
    Interpreter::DebugBreak(true);
}

// The script boundary (app/ScriptBoundary.h): a C++ exception thrown inside a C function or
// hook that Lua calls becomes a Lua error, raised once the handler is over; and end to end, a
// bound call that runs out of memory under an address-space limit is an error a script can catch,
// or the Lua error report when it does not.
#include "ScriptState.h"
#include "support/Harness.h"

#include "app/ScriptBoundary.h"
#include "core/Object.h"
#include "core/System.h"

#include <gtest/gtest.h>

#include <exception>
#include <lua.hpp>
#include <new>
#include <stdexcept>
#include <vector>

using namespace MorvantisTest;
using Morvantis::ScriptFunction;
using Morvantis::ScriptHook;
namespace ScriptBoundary = Morvantis::ScriptBoundary;

namespace
{
    int ThrowsBadAlloc(lua_State*) { throw std::bad_alloc(); }

    int ThrowsLengthError(lua_State*)
    {
        std::vector<int> list;
        list.reserve(list.max_size() + 1);
        return 0;
    }

    int ThrowsWithoutText(lua_State*) { throw std::runtime_error(""); }

    int ThrowsCString(lua_State*) { Morvantis::System::ThrowError(); }

    int ThrowsNumber(lua_State*) { throw 42; }

    // Leaves a value on the stack first: the error replaces it.
    int ThrowsAfterAPush(lua_State* L)
    {
        lua_pushliteral(L, "left behind");
        throw std::bad_alloc();
    }

    // Its upvalue and a checked argument: both the closure's that Lua called.
    int AddsToItsUpvalue(lua_State* L)
    {
        lua_pushnumber(L, lua_tonumber(L, lua_upvalueindex(1)) + luaL_checknumber(L, 1));
        return 1;
    }

    void ThrowingHook(lua_State*, lua_Debug*) { throw std::bad_alloc(); }

    // Counts its deletions.
    struct Counted : Morvantis::Object
    {
        static int deleted;
        ~Counted() override { ++deleted; }
    };
    int Counted::deleted = 0;

    // Releases an object while deferred deletion is suspended, and throws before resuming it.
    int ThrowsWhileCollectionIsSuspended(lua_State*)
    {
        Morvantis::System::GCSuspend();
        (new Counted)->Release();
        throw std::bad_alloc();
    }

    // Releases an object while deferred deletion is suspended, and raises a Lua error past the
    // suspension: the longjmp skips its end, as a Lua error raised through C++ frames did.
    int RaisesWhileCollectionIsSuspended(lua_State* L)
    {
        Morvantis::System::GCSuspend();
        (new Counted)->Release();
        return luaL_error(L, "raised");
    }

    void SetGlobal(lua_State* L, const char* name, ScriptFunction function)
    {
        ScriptBoundary::Push(L, function);
        lua_setglobal(L, name);
    }
}

TEST(ScriptBoundary, ExceptionsBecomeLuaErrors)
{
    ScriptState s;
    lua_State* L = s.L();
    SetGlobal(L, "badalloc", ScriptFunction::Of<ThrowsBadAlloc>());
    SetGlobal(L, "lengtherror", ScriptFunction::Of<ThrowsLengthError>());
    SetGlobal(L, "notext", ScriptFunction::Of<ThrowsWithoutText>());
    SetGlobal(L, "cstring", ScriptFunction::Of<ThrowsCString>());
    SetGlobal(L, "number", ScriptFunction::Of<ThrowsNumber>());
    SetGlobal(L, "afterapush", ScriptFunction::Of<ThrowsAfterAPush>());
    struct Case
    {
        const char* call;
        const char* result;
    } cases[] = {
        // Without a position, as Lua's own memory error.
        {"pcall(badalloc)", "false, not enough memory"},
        {"pcall(afterapush)", "false, not enough memory"},
        {"pcall(lengtherror)", "false, vector::reserve"},
        {"pcall(cstring)", "false, an error!"},
        {"pcall(notext)", "false, unknown C++ exception"},
        {"pcall(number)", "false, unknown C++ exception"},
        // Through a Lua function, a method call and a coroutine.
        {"pcall(function() local t = {} t.f = badalloc t:f() end)", "false, not enough memory"},
        {"coroutine.resume(coroutine.create(function() badalloc() end))", "false, not enough memory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // Many times: an exception whose handler never ended would stay alive and counted.
        for (int n = 0; n < 1000; ++n) ASSERT_EQ(s.Eval(c.call), c.result);
        EXPECT_FALSE(std::current_exception());
        EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    // Uncaught, it is the error of the chunk; the state goes on.
    EXPECT_EQ(s.Run("badalloc()"), "not enough memory");
    EXPECT_EQ(s.Eval("1 + 1"), "2");
    EXPECT_EQ(lua_gettop(L), 0);
}

// Deferred deletion suspended inside the call and never resumed would keep every later release
// queued for the rest of the game.
TEST(ScriptBoundary, AnExceptionEndsTheSuspensionsItUnwound)
{
    ScriptState s;
    SetGlobal(s.L(), "suspends", ScriptFunction::Of<ThrowsWhileCollectionIsSuspended>());
    const int depth = Morvantis::System::gcdepth;
    Counted::deleted = 0;
    Morvantis::System::GCSuspend();
    EXPECT_EQ(s.Eval("pcall(suspends)"), "false, not enough memory");
    // The caller's own suspension stays: the object waits for it.
    EXPECT_EQ(Morvantis::System::gcdepth, depth + 1);
    EXPECT_EQ(Counted::deleted, 0);
    Morvantis::System::GCResume();
    EXPECT_EQ(Counted::deleted, 1);
    EXPECT_EQ(s.Eval("pcall(suspends)"), "false, not enough memory");
    EXPECT_EQ(Morvantis::System::gcdepth, depth);
    EXPECT_EQ(Counted::deleted, 2);
}

// A suspension that a Lua error left open ends at the next call from the script (the outermost
// entry of its span), and at the end of the span whatever happens; the script's own suspensions
// stay. The jump out of the call also skips the end of the call's own hold on deletion.
TEST(ScriptBoundary, TheNextCallFromTheScriptEndsWhatALuaErrorLeftSuspended)
{
    ScriptState s;
    SetGlobal(s.L(), "raises", ScriptFunction::Of<RaisesWhileCollectionIsSuspended>());
    const int depth = Morvantis::System::gcdepth;
    Counted::deleted = 0;
    {
        ScriptBoundary::ScriptCall span;
        EXPECT_EQ(s.Eval("pcall(raises)"), "false, raised");
        EXPECT_EQ(Morvantis::System::gcdepth, depth + 2);
        EXPECT_EQ(Counted::deleted, 0);
        EXPECT_EQ(s.Eval("String:Left('abc', 1)"), "a, abc");
        EXPECT_EQ(Morvantis::System::gcdepth, depth);
        EXPECT_EQ(Counted::deleted, 1);
        // The script's own suspension is kept by its later calls.
        s.Run("System:GCSuspend()");
        EXPECT_EQ(s.Eval("pcall(raises)"), "false, raised");
        EXPECT_EQ(s.Eval("String:Left('abc', 1)"), "a, abc");
        EXPECT_EQ(Morvantis::System::gcdepth, depth + 1);
        EXPECT_EQ(Counted::deleted, 1);
        s.Run("System:GCResume()");
        EXPECT_EQ(Morvantis::System::gcdepth, depth);
        EXPECT_EQ(Counted::deleted, 2);
        // Left open by the last call of the span.
        EXPECT_EQ(s.Eval("pcall(raises)"), "false, raised");
        EXPECT_EQ(Morvantis::System::gcdepth, depth + 2);
    }
    EXPECT_EQ(Morvantis::System::gcdepth, depth);
    EXPECT_EQ(Counted::deleted, 3);
}

TEST(ScriptBoundary, TheClosureIsTheOneLuaCalled)
{
    ScriptState s;
    lua_State* L = s.L();
    lua_pushnumber(L, 40);
    ScriptBoundary::Push(L, ScriptFunction::Of<AddsToItsUpvalue>(), 1);
    lua_setglobal(L, "add");
    EXPECT_EQ(s.Eval("add(2)"), "42");
    EXPECT_EQ(WithoutPosition(s.Run("add('x')")), "bad argument #1 to 'add' (number expected, got string)");
    // The generated wrappers name their function as before.
    EXPECT_EQ(WithoutPosition(s.Run("String:Left({}, 1)")),
              "error in function 'Left'.\n     argument #2 is 'table'; 'string' expected.\n");
}

TEST(ScriptBoundary, AHookThatThrowsRaisesTheError)
{
    ScriptState s;
    lua_State* L = s.L();
    ScriptBoundary::SetHook(L, ScriptHook::Of<ThrowingHook>(), LUA_MASKCOUNT, 1000);
    std::string result = s.Eval("pcall(function() local n = 0 while true do n = n + 1 end end)");
    ScriptBoundary::SetHook(L, ScriptHook(), 0, 0);
    EXPECT_EQ(result, "false, not enough memory");
    EXPECT_FALSE(std::current_exception());
    EXPECT_EQ(s.Eval("1 + 1"), "2");
}

namespace
{
    // Runs Main.lua in the player with its address space limited to 800,000 KiB, the limit set for
    // the child only. The software renderer reserves address space for each of its threads, and
    // under the limit its own context creation may abort: one thread leaves room to spare.
    RunResult RunLimited(GameRun& run, const std::string& main)
    {
        run.Script(main);
        return RunProgram({"/bin/sh", "-c", "ulimit -v 800000; exec \"$0\"", PlayerPath()}, run.game.Path(),
                          {{"HOME", run.home.Path()}, {"LP_NUM_THREADS", "1"}}, 120);
    }
}

// Bound calls whose engine code throws std::bad_alloc: a script's pcall catches "not enough
// memory", as for Lua's own allocations, and uncaught it is the Lua error report. Not under
// AddressSanitizer, which reserves far more address space than the limit.
TEST(ScriptBoundary, RunningOutOfMemoryInABoundCallIsAScriptError)
{
    struct Case
    {
        const char* name;
        const char* setup;
        const char* exhausts;   // fails inside the engine's C++ code
    } cases[] = {
        // The text grows past the limit inside String::Replace: 16 replacements of 32 MiB each.
        {"String:Replace", "local s, big = string.rep('x', 16), 'y' for _ = 1, 25 do big = big .. big end",
         "String:Replace(s, 'x', big)"},
        // Each emitter's particles are allocated by Emitter::Reset; all are kept until one fails.
        {"Emitter:Create", "local kept = {}", "for i = 1, 1000 do kept[i] = Emitter:Create(100000) end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameRun caught;
        RunResult r = RunLimited(caught, std::string(c.setup) + "\nprint('caught', pcall(function() " + c.exhausts +
                                             " end))\nprint('went on')\n");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("caught\tfalse\tnot enough memory\nwent on\n"), std::string::npos) << r.output;

        GameRun uncaught;
        r = RunLimited(uncaught, std::string("print('printed before')\n") + c.setup + "\n" + c.exhausts +
                                     "\nprint('not reached')\n");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("printed before\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Lua Error: not enough memory\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
    }
}

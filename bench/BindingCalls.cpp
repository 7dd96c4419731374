// Cost of the generated binding against the plain Lua API: a script calling v:Length() and a + b
// on Vec3 in a loop, beside the same work done by minimal C functions reached the same way (a
// method through __index, an operator through __add). Each benchmark reports the ratio.
// Targets: MethodLength ≤ 3, OperatorAdd ≤ 4.
#include "binding/Binding.h"
#include "math/Vec3.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <lua.hpp>
#include <new>
#include <stdexcept>
#include <string>
#include <tolua++.h>

using Morvantis::Vec3;

namespace
{
    const char* const PlainType = "PlainVec3";

    // A plain full userdata that holds a Vec3 itself.
    Vec3* ToPlain(lua_State* L, int index)
    {
        return static_cast<Vec3*>(luaL_checkudata(L, index, PlainType));
    }

    void PushPlain(lua_State* L, const Vec3& v)
    {
        new (lua_newuserdata(L, sizeof(Vec3))) Vec3(v);
        luaL_getmetatable(L, PlainType);
        lua_setmetatable(L, -2);
    }

    int PlainLength(lua_State* L)
    {
        lua_pushnumber(L, ToPlain(L, 1)->Length());
        return 1;
    }

    int PlainAdd(lua_State* L)
    {
        PushPlain(L, *ToPlain(L, 1) + *ToPlain(L, 2));
        return 1;
    }

    int PlainCollect(lua_State* L)
    {
        ToPlain(L, 1)->~Vec3();
        return 0;
    }

    int PlainNew(lua_State* L)
    {
        PushPlain(L, Vec3(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3))));
        return 1;
    }

    struct Scripts
    {
        lua_State* L = luaL_newstate();

        Scripts()
        {
            luaL_openlibs(L);
            tolua_open(L);
            tolua_binding_open(L);
            luaL_newmetatable(L, PlainType);
            lua_newtable(L);
            lua_pushcfunction(L, PlainLength);
            lua_setfield(L, -2, "Length");
            lua_setfield(L, -2, "__index");
            lua_pushcfunction(L, PlainAdd);
            lua_setfield(L, -2, "__add");
            lua_pushcfunction(L, PlainCollect);
            lua_setfield(L, -2, "__gc");
            lua_pop(L, 1);
            lua_register(L, "PlainVec3", PlainNew);
            Run(R"(
                function MethodLoop(v, n) local s = 0 for _ = 1, n do s = s + v:Length() end return s end
                function DirectLoop(v, n) local f, s = Vec3.Length, 0 for _ = 1, n do s = s + f(v) end return s end
                function AddLoop(a, b, n) local c for _ = 1, n do c = a + b end return c end
                function DirectAddLoop(a, b, n) local f, c = rawget(Vec3, ".add"), nil for _ = 1, n do c = f(a, b) end return c end
            )");
        }

        ~Scripts() { lua_close(L); }

        void Run(const char* source)
        {
            if (luaL_dostring(L, source) != 0) throw std::runtime_error(lua_tostring(L, -1));
        }

        // Seconds that calling the global loop function with the two values and n takes.
        double Time(const char* loop, const char* first, const char* second, int n)
        {
            std::string call = std::string("return ") + loop + "(" + first + (second ? std::string(", ") + second : "") + ", " +
                               std::to_string(n) + ")";
            auto start = std::chrono::steady_clock::now();
            Run(call.c_str());
            lua_gc(L, LUA_GCCOLLECT, 0);
            auto end = std::chrono::steady_clock::now();
            lua_settop(L, 0);
            return std::chrono::duration<double>(end - start).count();
        }
    };

    const int Calls = 100000;

    // One iteration: the bound form, then the plain one; the ratio of their totals is reported.
    void Compare(benchmark::State& state, const char* bound, const char* plain, bool binary)
    {
        Scripts s;
        s.Run("bound1 = Vec3(1, 2, 3) bound2 = Vec3(4, 5, 6) plain1 = PlainVec3(1, 2, 3) plain2 = PlainVec3(4, 5, 6)");
        double boundtime = 0, plaintime = 0;
        for (auto _ : state)
        {
            double b = s.Time(bound, "bound1", binary ? "bound2" : nullptr, Calls);
            double p = s.Time(plain, "plain1", binary ? "plain2" : nullptr, Calls);
            boundtime += b;
            plaintime += p;
            state.SetIterationTime(b);
        }
        double iterations = double(state.iterations()) * Calls;
        state.counters["bound_ns"] = boundtime / iterations * 1e9;
        state.counters["plain_ns"] = plaintime / iterations * 1e9;
        state.counters["ratio"] = boundtime / plaintime;
    }

    void MethodLength(benchmark::State& state) { Compare(state, "MethodLoop", "MethodLoop", false); }
    void MethodLengthWithoutLookup(benchmark::State& state) { Compare(state, "DirectLoop", "MethodLoop", false); }
    void OperatorAdd(benchmark::State& state) { Compare(state, "AddLoop", "AddLoop", true); }
    void OperatorAddWithoutDispatch(benchmark::State& state) { Compare(state, "DirectAddLoop", "AddLoop", true); }
}

// v:Length() and a + b as scripts write them; the two others call the wrappers directly, leaving
// out tolua++'s method lookup and operator dispatch, to show where the time goes.
BENCHMARK(MethodLength)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MethodLengthWithoutLookup)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorAdd)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorAddWithoutDispatch)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Cost of the generated binding against the plain Lua API: a script calling v:Length() and a + b
// on Vec3 in a loop, beside the same work done by minimal C functions reached the same way (a
// method through __index, an operator through __add). Each benchmark reports the ratio. Two more
// rows time what the script boundary adds to results that Lua's collector takes or that hand the
// script a reference: a pivot's e:GetPosition() (a new Vec3 for the collector) against a plain
// method that pushes a new userdata, and Pivot:Create():Release() against a plain maker and release
// of a small object; the engine's pivot does far more than the plain one, so these ratios show
// the boundary's part only beside the same rows of an older build.
// Targets: MethodLength ≤ 3, OperatorAdd ≤ 4, ValueGetter ≤ 8, MakerRelease ≤ 11.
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

    // A plain entity: a userdata whose GetPosition pushes a new plain vector.
    const char* const PlainEntityType = "PlainEntity";

    int PlainGetPosition(lua_State* L)
    {
        Vec3* position = static_cast<Vec3*>(luaL_checkudata(L, 1, PlainEntityType));
        PushPlain(L, *position);
        return 1;
    }

    // A plain maker: Create makes a small object on the heap behind a userdata, Release frees it.
    const char* const PlainObjectType = "PlainObject";

    struct PlainObject
    {
        int references = 1;
        Vec3 position;
    };

    int PlainCreate(lua_State* L)
    {
        PlainObject** slot = static_cast<PlainObject**>(lua_newuserdata(L, sizeof(PlainObject*)));
        *slot = nullptr;
        luaL_getmetatable(L, PlainObjectType);
        lua_setmetatable(L, -2);
        *slot = new PlainObject;
        return 1;
    }

    int PlainRelease(lua_State* L)
    {
        PlainObject** slot = static_cast<PlainObject**>(luaL_checkudata(L, 1, PlainObjectType));
        int left = *slot ? --(*slot)->references : 0;
        if (*slot && left == 0)
        {
            delete *slot;
            *slot = nullptr;
        }
        lua_pushnumber(L, left);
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
            PlainMethod(PlainEntityType, "GetPosition", PlainGetPosition);
            new (lua_newuserdata(L, sizeof(Vec3))) Vec3(1, 2, 3);
            luaL_getmetatable(L, PlainEntityType);
            lua_setmetatable(L, -2);
            lua_setglobal(L, "plainentity");
            PlainMethod(PlainObjectType, "Release", PlainRelease);
            lua_newtable(L);
            lua_pushcfunction(L, PlainCreate);
            lua_setfield(L, -2, "Create");
            lua_setglobal(L, "PlainPivot");
            Run(R"(
                function MethodLoop(v, n) local s = 0 for _ = 1, n do s = s + v:Length() end return s end
                function DirectLoop(v, n) local f, s = Vec3.Length, 0 for _ = 1, n do s = s + f(v) end return s end
                function AddLoop(a, b, n) local c for _ = 1, n do c = a + b end return c end
                function DirectAddLoop(a, b, n) local f, c = rawget(Vec3, ".add"), nil for _ = 1, n do c = f(a, b) end return c end
                function GetterLoop(e, n) local p for _ = 1, n do p = e:GetPosition() end return p end
                function MakerLoop(maker, n) for _ = 1, n do maker:Create():Release() end end
            )");
        }

        ~Scripts() { lua_close(L); }

        // A plain type's metatable whose one method is reached through __index, as a bound class's are.
        void PlainMethod(const char* type, const char* name, lua_CFunction method)
        {
            luaL_newmetatable(L, type);
            lua_newtable(L);
            lua_pushcfunction(L, method);
            lua_setfield(L, -2, name);
            lua_setfield(L, -2, "__index");
            lua_pop(L, 1);
        }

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

    // One iteration: the bound form, then the plain one; the ratio of their totals is reported. The
    // loops take the values named: the bound ones, or the plain ones.
    void Compare(benchmark::State& state, const char* bound, const char* plain, const char* boundvalue,
                 const char* plainvalue, bool binary)
    {
        Scripts s;
        s.Run("bound1 = Vec3(1, 2, 3) bound2 = Vec3(4, 5, 6) plain1 = PlainVec3(1, 2, 3) plain2 = PlainVec3(4, 5, 6)");
        s.Run("world = World:Create() entity = Pivot:Create() entity:SetPosition(1, 2, 3)");
        double boundtime = 0, plaintime = 0;
        for (auto _ : state)
        {
            double b = s.Time(bound, boundvalue, binary ? "bound2" : nullptr, Calls);
            double p = s.Time(plain, plainvalue, binary ? "plain2" : nullptr, Calls);
            boundtime += b;
            plaintime += p;
            state.SetIterationTime(b);
        }
        double iterations = double(state.iterations()) * Calls;
        state.counters["bound_ns"] = boundtime / iterations * 1e9;
        state.counters["plain_ns"] = plaintime / iterations * 1e9;
        state.counters["ratio"] = boundtime / plaintime;
    }

    void MethodLength(benchmark::State& state) { Compare(state, "MethodLoop", "MethodLoop", "bound1", "plain1", false); }
    void MethodLengthWithoutLookup(benchmark::State& state)
    {
        Compare(state, "DirectLoop", "MethodLoop", "bound1", "plain1", false);
    }
    void OperatorAdd(benchmark::State& state) { Compare(state, "AddLoop", "AddLoop", "bound1", "plain1", true); }
    void OperatorAddWithoutDispatch(benchmark::State& state)
    {
        Compare(state, "DirectAddLoop", "AddLoop", "bound1", "plain1", true);
    }
    void ValueGetter(benchmark::State& state) { Compare(state, "GetterLoop", "GetterLoop", "entity", "plainentity", false); }
    void MakerRelease(benchmark::State& state) { Compare(state, "MakerLoop", "MakerLoop", "Pivot", "PlainPivot", false); }
}

// v:Length() and a + b as scripts write them; the two others call the wrappers directly, leaving
// out tolua++'s method lookup and operator dispatch, to show where the time goes.
BENCHMARK(MethodLength)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MethodLengthWithoutLookup)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorAdd)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorAddWithoutDispatch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ValueGetter)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MakerRelease)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

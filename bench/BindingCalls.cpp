// Cost of the generated binding against the plain Lua API: a script calling v:Length() and a + b
// on Vec3 in a loop, beside the same work done by minimal C functions reached the same way (a
// method through __index, an operator through __add). Each benchmark reports the ratio. Two more
// rows time what the script boundary adds to results that Lua's collector takes or that hand the
// script a reference: a pivot's e:GetPosition() (a new Vec3 for the collector) against a plain
// method that pushes a new userdata, and Pivot:Create():Release() against a plain maker and release
// of a small object; the engine's pivot does far more than the plain one, so these ratios show
// the boundary's part only beside the same rows of an older build. The last two: e:GetParent()
// hands back an object the script already has a value for, against a plain method that finds the
// parent's userdata in a table keyed by address (what any binding must do to give an object one
// value); e:SetKeyValue("name", "value") against a plain method that checks two strings and stores
// them in a small map.
// Targets: MethodLength ≤ 3, OperatorAdd ≤ 4, ValueGetter ≤ 8, MakerRelease ≤ 11, ObjectGetter ≤ 9, TextArguments ≤ 6.
// ObjectGetter's and TextArguments' targets leave about a fifth above the medians measured on a busy
// machine (7.5 and 4.9), which move by that much from run to run.
//
// MORVANTIS_BINDING_LOOP="ROW N [FORM [PAD]]" (ROW a benchmark's name, N a count, FORM bound or
// plain, PAD bytes taken from the heap first) runs only that row's loop once with N calls and skips
// the benchmarks: tools/callgrind-binding.sh counts instructions per call that way, over several
// heap layouts (tables keyed by addresses collide differently in each).
#include "binding/Binding.h"
#include "math/Vec3.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <tolua++.h>
#include <vector>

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

    // A plain node: a userdata that knows its parent's address; GetParent finds the parent's
    // userdata in the table of values by address (its upvalue), as a binding hands back an object
    // that already has one.
    const char* const PlainNodeType = "PlainNode";

    struct PlainNode
    {
        PlainNode* parent = nullptr;
    };

    int PlainGetParent(lua_State* L)
    {
        PlainNode* node = static_cast<PlainNode*>(luaL_checkudata(L, 1, PlainNodeType));
        if (!node->parent)
        {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlightuserdata(L, node->parent);
        lua_rawget(L, lua_upvalueindex(1));
        return 1;
    }

    // A plain holder of key values: a userdata with a small map, set from two checked strings.
    const char* const PlainKeysType = "PlainKeys";

    using PlainKeys = std::map<std::string, std::string>;

    int PlainSetKeyValue(lua_State* L)
    {
        PlainKeys* keys = static_cast<PlainKeys*>(luaL_checkudata(L, 1, PlainKeysType));
        const char* key = luaL_checkstring(L, 2);
        const char* value = luaL_checkstring(L, 3);
        // No Lua error past the checks: the strings are made only now.
        (*keys)[key] = value;
        return 0;
    }

    int PlainKeysCollect(lua_State* L)
    {
        static_cast<PlainKeys*>(luaL_checkudata(L, 1, PlainKeysType))->~PlainKeys();
        return 0;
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
            PlainNodes();
            PlainMethod(PlainKeysType, "SetKeyValue", PlainSetKeyValue);
            luaL_getmetatable(L, PlainKeysType);
            lua_pushcfunction(L, PlainKeysCollect);
            lua_setfield(L, -2, "__gc");
            lua_pop(L, 1);
            new (lua_newuserdata(L, sizeof(PlainKeys))) PlainKeys();
            luaL_getmetatable(L, PlainKeysType);
            lua_setmetatable(L, -2);
            lua_setglobal(L, "plainkeys");
            Run(R"(
                function MethodLoop(v, n) local s = 0 for _ = 1, n do s = s + v:Length() end return s end
                function DirectLoop(v, n) local f, s = Vec3.Length, 0 for _ = 1, n do s = s + f(v) end return s end
                function AddLoop(a, b, n) local c for _ = 1, n do c = a + b end return c end
                function DirectAddLoop(a, b, n) local f, c = rawget(Vec3, ".add"), nil for _ = 1, n do c = f(a, b) end return c end
                function GetterLoop(e, n) local p for _ = 1, n do p = e:GetPosition() end return p end
                function MakerLoop(maker, n) for _ = 1, n do maker:Create():Release() end end
                function ParentLoop(e, n) local p for _ = 1, n do p = e:GetParent() end return p end
                function KeyLoop(e, n) for _ = 1, n do e:SetKeyValue("name", "value") end end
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

        // Globals plainparent and plainchild, the child's parent the other; their values by address
        // in a weak table, GetParent's upvalue.
        void PlainNodes()
        {
            luaL_newmetatable(L, PlainNodeType);
            lua_newtable(L);
            lua_newtable(L);
            lua_newtable(L);
            lua_pushliteral(L, "v");
            lua_setfield(L, -2, "__mode");
            lua_setmetatable(L, -2);
            int values = lua_gettop(L);
            PlainNode* parent = MakeNode(values, "plainparent");
            MakeNode(values, "plainchild")->parent = parent;
            lua_pushcclosure(L, PlainGetParent, 1);
            lua_setfield(L, -2, "GetParent");
            lua_setfield(L, -2, "__index");
            lua_pop(L, 1);
        }

        PlainNode* MakeNode(int values, const char* global)
        {
            PlainNode* node = new (lua_newuserdata(L, sizeof(PlainNode))) PlainNode();
            luaL_getmetatable(L, PlainNodeType);
            lua_setmetatable(L, -2);
            lua_pushlightuserdata(L, node);
            lua_pushvalue(L, -2);
            lua_rawset(L, values);
            lua_setglobal(L, global);
            return node;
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

    // A row: the loop function for each form, and the global values each takes (a second one for
    // operators).
    struct Row
    {
        const char* name;
        const char* bound;
        const char* plain;
        const char* boundvalue;
        const char* plainvalue;
        bool binary;
    };

    // v:Length() and a + b as scripts write them; the two "Without" rows call the wrappers directly,
    // leaving out tolua++'s method lookup and operator dispatch, to show where the time goes.
    const Row Rows[] = {
        {"MethodLength", "MethodLoop", "MethodLoop", "bound1", "plain1", false},
        {"MethodLengthWithoutLookup", "DirectLoop", "MethodLoop", "bound1", "plain1", false},
        {"OperatorAdd", "AddLoop", "AddLoop", "bound1", "plain1", true},
        {"OperatorAddWithoutDispatch", "DirectAddLoop", "AddLoop", "bound1", "plain1", true},
        {"ValueGetter", "GetterLoop", "GetterLoop", "entity", "plainentity", false},
        {"MakerRelease", "MakerLoop", "MakerLoop", "Pivot", "PlainPivot", false},
        {"ObjectGetter", "ParentLoop", "ParentLoop", "child", "plainchild", false},
        {"TextArguments", "KeyLoop", "KeyLoop", "entity", "plainkeys", false},
    };

    // The values the loops take, in a state of their own with a world.
    void Prepare(Scripts& s)
    {
        s.Run("bound1 = Vec3(1, 2, 3) bound2 = Vec3(4, 5, 6) plain1 = PlainVec3(1, 2, 3) plain2 = PlainVec3(4, 5, 6)");
        s.Run("world = World:Create() entity = Pivot:Create() entity:SetPosition(1, 2, 3)");
        s.Run("parent = Pivot:Create() child = Pivot:Create() child:SetParent(parent)");
    }

    // One iteration: the bound form, then the plain one; the ratio of their totals is reported.
    void Compare(benchmark::State& state, const Row& row)
    {
        Scripts s;
        Prepare(s);
        double boundtime = 0, plaintime = 0;
        for (auto _ : state)
        {
            double b = s.Time(row.bound, row.boundvalue, row.binary ? "bound2" : nullptr, Calls);
            double p = s.Time(row.plain, row.plainvalue, row.binary ? "plain2" : nullptr, Calls);
            boundtime += b;
            plaintime += p;
            state.SetIterationTime(b);
        }
        double iterations = double(state.iterations()) * Calls;
        state.counters["bound_ns"] = boundtime / iterations * 1e9;
        state.counters["plain_ns"] = plaintime / iterations * 1e9;
        state.counters["ratio"] = boundtime / plaintime;
    }

    // MORVANTIS_BINDING_LOOP's run: one loop of one row, the bound form unless "plain" follows.
    int RunLoop(const char* request)
    {
        char name[64] = "", form[16] = "";
        int n = 0, pad = 0;
        if (std::sscanf(request, "%63s %d %15s %d", name, &n, form, &pad) < 2 || n < 0 || pad < 0 || pad > 65536)
        {
            std::fprintf(stderr, "Error: MORVANTIS_BINDING_LOOP is \"ROW N [bound|plain [PAD]]\"\n");
            return 2;
        }
        bool plain = std::strcmp(form, "plain") == 0;
        for (const Row& row : Rows)
        {
            if (std::strcmp(row.name, name) != 0) continue;
            std::vector<char> padding(pad);
            Scripts s;
            Prepare(s);
            s.Time(plain ? row.plain : row.bound, plain ? row.plainvalue : row.boundvalue,
                   row.binary ? (plain ? "plain2" : "bound2") : nullptr, n);
            return 0;
        }
        std::fprintf(stderr, "Error: no row named %s\n", name);
        return 2;
    }
}

int main(int argc, char** argv)
{
    if (const char* request = std::getenv("MORVANTIS_BINDING_LOOP")) return RunLoop(request);
    for (const Row& row : Rows)
        benchmark::RegisterBenchmark(row.name, Compare, row)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The quick forms of the value types' arithmetic answer exactly as the generated wrappers behind
// them: same results and classes, same errors, same object cache and ownership.
#include "ScriptState.h"

#include "binding/ObjectCache.h"
#include "core/Object.h"

#include <gtest/gtest.h>
#include <lua.hpp>

using namespace MorvantisTest;

namespace
{
    // The first upvalue of a C function (the debug library leaves those alone).
    int Wrapper(lua_State* L)
    {
        lua_settop(L, 1);
        if (!lua_getupvalue(L, 1, 1)) lua_pushnil(L);
        return 1;
    }

    // Q(class, event, a, b) runs the class's registered form and the generated wrapper it stands in
    // front of (its first upvalue) on the same operands, each as "type:components" or the error.
    const char* const Helpers = R"(
        function Text(ok, v)
            if not ok then return 'error: ' .. tostring(v) end
            local t = tolua.type(v)
            if t == 'Mat4' or t == 'dMat4' then return t .. ':' .. Text(true, v.i) .. Text(true, v.t) end
            if t == 'Mat3' then return t .. ':' .. Text(true, v[0]) .. Text(true, v[2]) end
            if v.w then return t .. ':' .. v.x .. ',' .. v.y .. ',' .. v.z .. ',' .. v.w end
            return t .. ':' .. v.x .. ',' .. v.y .. ',' .. v.z
        end
        function Q(class, event, a, b)
            local quick = rawget(class, event)
            local wrapper = Wrapper(quick)
            local q, w = Text(pcall(quick, a, b)), Text(pcall(wrapper, a, b))
            if q ~= w then return 'quick ' .. q .. ' wrapper ' .. w end
            return q
        end
    )";
}

TEST(ValueOperators, QuickFormsAnswerAsTheWrappers)
{
    ScriptState s;
    lua_register(s.L(), "Wrapper", Wrapper);
    ASSERT_EQ(s.Run(Helpers), "");
    struct
    {
        const char* expression;
        const char* value;
    } cases[] = {
        {"Q(Vec3, '.add', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:1.5,3,5"},
        {"Q(Vec3, '.sub', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:0.5,1,1"},
        {"Q(Vec3, '.mul', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:0.5,2,6"},
        {"Q(Vec3, '.div', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:2,2,1.5"},
        {"Q(Vec3, '.add', Vec3(1, 2, 3), 1)", "Vec3:2,3,4"},
        {"Q(Vec3, '.add', Vec3(1, 2, 3), '1')", "Vec3:2,3,4"},
        {"Q(Vec3, '.add', Vec3(1, 2, 3), dVec3(1, 1, 1))", "dVec3:2,3,4"},
        {"Q(Vec3, '.mul', Vec3(1, 2, 3), 2)", "Vec3:2,4,6"},
        {"Q(Vec3, '.div', Vec3(1, 2, 4), 2)", "Vec3:0.5,1,2"},
        {"Q(Vec3, '.sub', Vec3(1, 2, 3), 1)", "Vec3:0,1,2"},
        {"Q(Vec3, '.add', Vec3(), Vec4())",
         "error: error in function '.add'.\n     argument #2 is 'Vec4'; 'const Vec3' expected.\n"},
        {"Q(Vec3, '.add', Vec3(), nil)",
         "error: error in function '.add'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"Q(Vec3, '.add', Vec4(), Vec3())", "error: invalid 'self' in function 'operator+'"},
        {"Q(Vec3, '.add', {}, Vec3())", "error: error in function '.add'.\n     argument #1 is 'table'; 'Vec3' expected.\n"},
        {"Q(Vec3, '.add', newproxy(false), Vec3())",
         "error: error in function '.add'.\n     argument #1 is 'userdata'; 'Vec3' expected.\n"},
        {"Q(Vec3, '.add', Vec3(), Vec3(), 1)", "Vec3:0,0,0"},
        {"Q(dVec3, '.add', dVec3(1, 2, 3), dVec3(0.1, 0.2, 0.3))", "dVec3:1.1,2.2,3.3"},
        {"Q(dVec3, '.sub', dVec3(1, 2, 3), dVec3(1, 1, 1))", "dVec3:0,1,2"},
        {"Q(dVec3, '.mul', dVec3(1, 2, 3), dVec3(2, 2, 2))", "dVec3:2,4,6"},
        {"Q(dVec3, '.div', dVec3(1, 2, 3), dVec3(2, 2, 2))", "dVec3:0.5,1,1.5"},
        {"Q(dVec3, '.add', dVec3(1, 2, 3), Vec3(1, 1, 1))", "dVec3:2,3,4"},
        {"Q(dVec3, '.mul', dVec3(1, 2, 3), 2)", "dVec3:2,4,6"},
        {"Q(Vec4, '.add', Vec4(1, 2, 3, 4), Vec4(1))", "Vec4:2,3,4,5"},
        {"Q(Vec4, '.add', Vec4(1, 2, 3, 4), 1)",
         "error: error in function '.add'.\n     argument #2 is 'number'; 'const Vec4' expected.\n"},
        {"Q(dVec4, '.add', dVec4(1, 2, 3, 4), dVec4(1))", "dVec4:2,3,4,5"},
        {"Q(Mat3, '.mul', Mat3(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,9)), Mat3(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,9)))",
         "Mat3:Vec3:30,36,42Vec3:102,126,150"},
        {"Q(Mat4, '.mul', Mat4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16), Mat4(2))", "Mat4:Vec4:2,4,6,8Vec4:13,14,15,16"},
        {"Q(Mat4, '.mul', Mat4(), Vec3(1, 2, 3))", "Vec3:1,2,3"},
        {"Q(dMat4, '.mul', dMat4(), dMat4())", "dMat4:dVec4:1,0,0,0dVec4:0,0,0,1"},
        {"Q(dMat4, '.mul', dMat4(), dVec3(1, 2, 3))", "dVec3:1,2,3"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;
}

// The result is the value cached for its address, owned by Lua (it cannot be taken again) and
// deleted by the collector; a value whose object is gone still gets the wrapper's error.
TEST(ValueOperators, ResultsJoinTheCacheAndLuaOwnsThem)
{
    ScriptState s;
    const struct
    {
        const char* expression;
        const char* value;
    } cases[] = {
        {"(function() local c = Vec3(1, 2, 3) + Vec3(1) return rawequal(tolua.cast(c, 'Vec3'), c) end)()", "true"},
        {"(function() local c = Mat4() * Mat4() return rawequal(tolua.cast(c, 'Object'), c) end)()", "true"},
        {"tolua.takeownership(Vec3(1, 2, 3) + Vec3(1))", "false"},
        {"tolua.takeownership(dMat4() * dMat4())", "false"},
        {"(function() local c = Vec3(1, 2, 3) - Vec3(1) c.x = 7 return (c + c).x end)()", "14"},
        {"(function() for _ = 1, 20000 do local c = Vec3(1) + Vec3(2) end collectgarbage() return 'done' end)()", "done"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;

    // An object that left the engine: its value points at nothing, the wrapper names the fault.
    ASSERT_EQ(s.Run("gone = Vec3:new(1, 2, 3)"), "");
    lua_getglobal(s.L(), "gone");
    auto object = static_cast<Morvantis::Object*>(*static_cast<void**>(lua_touserdata(s.L(), -1)));
    lua_pop(s.L(), 1);
    Morvantis::ObjectCache::Forget(s.L(), object);
    delete object;
    EXPECT_EQ(s.Eval("select(2, pcall(function() return gone + Vec3() end))"),
              "invalid 'self' in function 'operator+'");
    EXPECT_EQ(s.Eval("select(2, pcall(function() return gone - 1 end))"), "invalid 'self' in function 'operator-'");
}

// Lua's own operator event on the class serves two values of the class without tolua++'s
// dispatch, answering as the class's entry does; mixed operands, odd argument counts and a class
// entry that a script replaced go the long way, as before.
TEST(ValueOperators, OperatorEventsAnswerAsTheClassEntries)
{
    ScriptState s;
    ASSERT_EQ(s.Run(R"(
        function T(v) return tolua.type(v) .. ':' .. v.x .. ',' .. v.y .. ',' .. v.z end
        function E(op, a, b)
            local ok, v
            if op == '+' then ok, v = pcall(function() return a + b end)
            elseif op == '-' then ok, v = pcall(function() return a - b end)
            elseif op == '*' then ok, v = pcall(function() return a * b end)
            else ok, v = pcall(function() return a / b end) end
            if not ok then return 'error: ' .. tostring(v) end
            return T(v)
        end
    )"),
              "");
    const struct
    {
        const char* expression;
        const char* value;
    } cases[] = {
        {"E('+', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:1.5,3,5"},
        {"E('-', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:0.5,1,1"},
        {"E('*', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:0.5,2,6"},
        {"E('/', Vec3(1, 2, 3), Vec3(0.5, 1, 2))", "Vec3:2,2,1.5"},
        {"E('+', dVec3(1, 2, 3), dVec3(1, 1, 1))", "dVec3:2,3,4"},
        {"E('+', Vec3(1, 2, 3), 1)", "Vec3:2,3,4"},
        {"E('+', Vec3(1, 2, 3), dVec3(1, 1, 1))", "dVec3:2,3,4"},
        {"E('*', Mat4(), Vec3(1, 2, 3))", "Vec3:1,2,3"},
        {"E('+', Vec3(), Vec4())", "error: error in function '.add'.\n     argument #2 is 'Vec4'; 'const Vec3' expected.\n"},
        // Called by hand with one argument or three: tolua++'s event sees exactly two.
        {"select(2, pcall(getmetatable(Vec3()).__add, Vec3(1, 2, 3)))",
         "error in function '.add'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"T(getmetatable(Vec3()).__add(Vec3(1, 2, 3), Vec3(1), Vec3(5)))", "Vec3:2,3,4"},
        // A class entry replaced by a script is what the operator calls.
        {"(function() local saved = rawget(Vec3, '.add') rawset(Vec3, '.add', function() return 'mine' end) "
         "local r = Vec3() + Vec3() rawset(Vec3, '.add', saved) return r end)()",
         "mine"},
        {"E('+', Vec3(1), Vec3(2))", "Vec3:3,3,3"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;
}

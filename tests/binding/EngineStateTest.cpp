// The binding in the engine's own Lua state: released objects leave tolua++'s caches, field handles
// keep their owner, the Interpreter stack functions check their indices, streams their buffers.
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "binding/ObjectCache.h"
#include "core/System.h"
#include "math/Vec3.h"
#include "support/Harness.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Runs a chunk in the engine's state under a protected call: "" or the error text (without the
    // position Lua puts before it), or the first result as text when want is set.
    // Runs the chunk as the engine runs script code: in a span of its own.
    std::string RunInEngine(const std::string& source, bool want = false)
    {
        Morvantis::ScriptBoundary::ScriptCall span;
        Interpreter::GetStackSize();
        lua_State* L = Interpreter::L;
        int top = lua_gettop(L);
        std::string text;
        if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        {
            text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            if (text.compare(0, 5, "test:") == 0) text = text.substr(text.find(' ') + 1);
        }
        else if (want)
            text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : lua_typename(L, lua_type(L, -1));
        lua_settop(L, top);
        return text;
    }
}

TEST(EngineState, ReleasedObjectsLeaveTheScriptCaches)
{
    struct Case
    {
        const char* script;
        const char* result;
    } cases[] = {
        // A released object's value no longer reaches it.
        {"local v = Vec3:new(1, 2, 3) v:Release() return v:Length()", "invalid 'self' in function 'Length'"},
        {"local v = Vec3:new(1, 2, 3) v:Release() return v.x", "invalid 'self' in accessing variable 'x'"},
        // Passed as an argument, it is refused as nil is: the wrapper would read through it.
        {"local b = Vec3:new(1) b:Release() return Vec3(1, 2, 3):Cross(b)", "error in function 'Cross'.\n     argument #2 is 'Vec3'; 'value' expected.\n"},
        {"local b = Vec3:new(1) b:Release() return Vec3(1, 2, 3) + b", "error in function '.add'.\n     argument #2 is 'Vec3'; 'value' expected.\n"},
        {"local b = Vec3:new(1) b:Release() return Mat4() * b", "error in function '.mul'.\n     argument #2 is 'Vec3'; 'value' expected.\n"},
        {"local b = Vec4:new(1) b:Release() local m = Mat4() m.i = b", "invalid type in variable assignment.\n     value is 'Vec4'; 'value' expected.\n"},
        // A value that Lua's collector owns is not the script's to release: the collector frees it once.
        {"local v = Vec3(1, 2, 3) return v:Release()", "Object released more often than it was acquired."},
        {"local v = Vec3(1, 2, 3) pcall(v.Release, v) collectgarbage() return v.z", "3"},
        // Handles into a released matrix go with it.
        {"local m = Mat4:new() local r = m.t m:Release() return r.x", "invalid 'self' in accessing variable 'x'"},
        // A script cannot retype the address of a released object.
        {"local v, w = Vec3(), Vec3:new() v:SetUserData(w) local p = v:GetUserData() w:Release() return tostring(tolua.cast(p, 'Vec3'))", "nil"},
        // A released stream's value is gone too.
        {"local s = FileSystem:WriteFile('/dev/null') s:Release() return s:GetPos()", "invalid 'self' in function 'GetPos'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunInEngine(c.script, true), c.result) << c.script;
}

TEST(EngineState, AnObjectPushedAfterItsReleaseGetsAFreshValue)
{
    // While collection is suspended the released object waits in the queue, still at its address.
    Vec3* v = new Vec3(1, 2, 3);
    Interpreter::GetStackSize();
    lua_State* L = Interpreter::L;
    Morvantis::ObjectCache::Push(L, v, "Vec3");
    lua_setglobal(L, "first");
    ASSERT_EQ(RunInEngine("first.note = 'old'"), "");
    System::GCSuspend();
    v->Release();
    Morvantis::ObjectCache::Push(L, v, "Vec3");
    lua_setglobal(L, "second");
    EXPECT_EQ(RunInEngine("return tostring(rawequal(first, second))", true), "false");
    EXPECT_EQ(RunInEngine("return second.note", true), "nil");
    EXPECT_EQ(RunInEngine("return first.note", true), "old");
    EXPECT_EQ(RunInEngine("return first:Length()"), "invalid 'self' in function 'Length'");
    RunInEngine("second = nil first = nil");
    System::GCResume();
}

TEST(EngineState, FieldHandlesKeepTheirOwner)
{
    EXPECT_EQ(RunInEngine(R"(
        local m = Mat4()
        local watch = setmetatable({m}, {__mode = "v"})
        local row = m.t
        m = nil
        collectgarbage() collectgarbage()
        if watch[1] == nil then return "owner collected under its handle" end
        row.x = 5
        if watch[1].t.x ~= 5 then return "handle does not reach the owner" end
        row = nil
        -- Lua 5.1 needs a few cycles: the handle is finalized first, then the owner.
        for _ = 1, 4 do collectgarbage() end
        return watch[1] == nil and "ok" or "owner kept after its handle went"
    )", true), "ok");
    EXPECT_EQ(RunInEngine(R"(
        local corner = AABB(0, 0, 0, 1, 1, 1).max
        collectgarbage() collectgarbage()
        local other = AABB(5, 5, 5, 6, 6, 6)
        return corner.x .. "," .. other.max.x
    )", true), "1,6");
}

TEST(EngineState, InterpreterStackFunctionsCheckTheirIndices)
{
    struct Case
    {
        const char* script;
        const char* result;
    } cases[] = {
        // The frame of a call holds the module table and the call's arguments.
        {"return Interpreter:PushValue(3)", "invalid stack index 3 in function 'PushValue'"},
        {"return Interpreter:PushValue(0)", "invalid stack index 0 in function 'PushValue'"},
        {"return Interpreter:PushValue(-3)", "invalid stack index -3 in function 'PushValue'"},
        {"return Interpreter:Remove(-10002)", "invalid stack index -10002 in function 'Remove'"},
        {"return Interpreter:IsTable(99)", "invalid stack index 99 in function 'IsTable'"},
        {"return Interpreter:ToObject(-10000)", "invalid stack index -10000 in function 'ToObject'"},
        {"return Interpreter:GetField('x', 5)", "invalid stack index 5 in function 'GetField'"},
        {"return Interpreter:SetTable(-4)", "invalid stack index -4 in function 'SetTable'"},
        {"return Interpreter:Pop(3)", "invalid count 3 in function 'Pop'"},
        {"return Interpreter:Pop(-1)", "invalid count -1 in function 'Pop'"},
        {"return Interpreter:SetStackSize(-1)", "invalid stack size -1 in function 'SetStackSize'"},
        {"return Interpreter:Invoke(5, 0, 0)", "invalid count 5 in function 'Invoke'"},
        {"return Interpreter:Invoke(0, -2, 0)", "invalid count -2 in function 'Invoke'"},
        {"return Interpreter:Invoke(0, 0, 9)", "invalid stack index 9 in function 'Invoke'"},
        {"return coroutine.wrap(function() Interpreter:PushInt(1) end)()",
         "test:1: invalid state in function 'PushInt': only the main script state has this stack"},
        {"return Interpreter:PushVec3(nil)", "error in function 'PushVec3'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        // Valid indices and counts work as before; pushes leave nothing the script sees.
        {"return select('#', Interpreter:PushAABB(AABB(0, 0, 0, 1, 1, 1)))", "0"},
        // An object of a class without a collector of its own, handed to Lua's collector.
        {"local m = Material:Create() Interpreter:PushObject(m, true) m:Release() return tostring(m:GetRefCount())", "1"},
        {"return Interpreter:PushString('t')", "t"},
        {"return tostring(Interpreter:IsTable(1))", "true"},
        {"return tostring(Interpreter:IsNumber(-1))", "true"},
        {"Interpreter:Pop(0) return tostring(Interpreter:GetStackSize())", "1"},
        {"return Interpreter:GetField('x', 1)", "x"},
        {"Interpreter:SetStackSize(1) return 'ok'", "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunInEngine(c.script, true), c.result) << c.script;
}

TEST(EngineState, StreamsStayInsideTheBuffersBlock)
{
    TempFolder dir;
    std::string path = dir / "s.bin";
    WriteFile(path, "abcdefgh");
    struct Case
    {
        const char* script;
        const char* result;
    } cases[] = {
        {"s:Read(newproxy(false), 0) return 'ok'", "ok"},
        {"s:Read(newproxy(false), 4)", "size 4 exceeds the 0 bytes of the buffer in function 'Read'"},
        {"s:Write(newproxy(false), 1)", "size 1 exceeds the 0 bytes of the buffer in function 'Write'"},
        {"s:Read(Vec3(1, 2, 3), 8)", "size 8 exceeds the 0 bytes of the buffer in function 'Read'"},
        {"s:Read(nil, 1)", "size 1 exceeds the 0 bytes of the buffer in function 'Read'"},
        {"local o = Vec3() o:SetUserData(newproxy(false)) s:Read(o:GetUserData(), 2)",
         "size 2 exceeds the 0 bytes of the buffer in function 'Read'"},
        {"s:Read({}, 1)", "error in function 'Read'.\n     argument #2 is 'table'; 'userdata' expected.\n"},
        {"return tostring(s:GetPos())", "0"},
    };
    for (const Case& c : cases)
    {
        std::string script = "local s = FileSystem:OpenFile('" + path + "') local ok, e = pcall(function() ";
        script += c.script;
        script += " end) s:Release() if not ok then error(e, 0) end return e";
        EXPECT_EQ(RunInEngine(script, true), c.result) << c.script;
    }
}

// The Interpreter module as scripts reach it (Host.pkg): the engine's stack operations, with every
// index, count and calling state checked before the stack is touched.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/ObjectCache.h"

using Morvantis::ObjectCache;

namespace
{
    // The engine's state, when the calling state is it; a script error otherwise.
    lua_State* MainState(lua_State* L, const char* function)
    {
        // A coroutine has a lua_State and a stack of its own, while the engine's calls take no
        // state and work on Interpreter::L. Without this test a check would measure one stack and
        // the operation would change another.
        if (L != Morvantis::Interpreter::L)
            luaL_error(L, "invalid state in function '%s': only the main script state has this stack", function);
        return L;
    }

    // Accepts 1 to size from the bottom and -1 to -size from the top: with three values 3 and -3
    // pass, while 0, 4 and -4 are errors. The registry's pseudo-index lies far below -size, so it
    // is refused too.
    void CheckIndex(lua_State* L, int index, const char* function)
    {
        int size = lua_gettop(MainState(L, function));
        if (index == 0 || index > size || index < -size)
            luaL_error(L, "invalid stack index %d in function '%s'", index, function);
    }

    // A count of values taken from the top: from 0 to the stack size.
    void CheckCount(lua_State* L, int count, const char* function)
    {
        if (count < 0 || count > lua_gettop(MainState(L, function)))
            luaL_error(L, "invalid count %d in function '%s'", count, function);
    }

    // Lua does not grow its stack on a push, so a push without a free slot would write past its
    // end. lua_checkstack only reserves room and leaves the top where it is. The state is checked
    // on the way, which is why the push functions have no test of their own for it.
    void CheckRoom(lua_State* L, int count, const char* function)
    {
        if (!lua_checkstack(MainState(L, function), count)) luaL_error(L, "stack overflow in function '%s'", function);
    }

    // True when Lua's collector already owns the object at that address.
    bool IsOwnedByLua(lua_State* L, void* address)
    {
        // tolua++ keeps an entry under the address of each object that Lua must free, so any value
        // but nil means owned. Both pops leave the stack as it was found.
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        bool owned = false;
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, address);
            lua_rawget(L, -2);
            owned = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return owned;
    }
}

namespace Interpreter
{
    void Pop(lua_State* L, int n)
    {
        CheckCount(L, n, "Pop");
        Morvantis::Interpreter::Pop(n);
    }

    // Reserving a slot adds no value, so a negative index still means the same element when the
    // engine reads it.
    void PushValue(lua_State* L, int index)
    {
        CheckIndex(L, index, "PushValue");
        CheckRoom(L, 1, "PushValue");
        Morvantis::Interpreter::PushValue(index);
    }

    void Remove(lua_State* L, int index)
    {
        CheckIndex(L, index, "Remove");
        Morvantis::Interpreter::Remove(index);
    }

    void PushFloat(lua_State* L, float number)
    {
        CheckRoom(L, 1, "PushFloat");
        Morvantis::Interpreter::PushFloat(number);
    }

    void PushInt(lua_State* L, int number)
    {
        CheckRoom(L, 1, "PushInt");
        Morvantis::Interpreter::PushInt(number);
    }

    // A size above the stack's is the engine's own fatal error.
    void SetStackSize(lua_State* L, int size)
    {
        // Called for its error alone, as a size has no index or count check to bring the state
        // test along.
        MainState(L, "SetStackSize");
        if (size < 0) luaL_error(L, "invalid stack size %d in function 'SetStackSize'", size);
        Morvantis::Interpreter::SetStackSize(size);
    }

    // The function and its arguments must be on the stack, and the handler (when not 0) too.
    bool Invoke(lua_State* L, int nargs, int nresults, int errfunc)
    {
        // The function takes a slot besides its arguments, hence >= here: with three values on the
        // stack nargs may be 2 at most.
        if (nargs < 0 || nargs >= lua_gettop(MainState(L, "Invoke")))
            luaL_error(L, "invalid count %d in function 'Invoke'", nargs);
        // LUA_MULTRET is -1, so -1 passes and -2 is an error.
        if (nresults < LUA_MULTRET) luaL_error(L, "invalid count %d in function 'Invoke'", nresults);
        // 0 stands for no handler, and CheckIndex would refuse it.
        if (errfunc != 0) CheckIndex(L, errfunc, "Invoke");
        // With LUA_MULTRET the number of results is not known beforehand, so no room is asked for
        // here.
        if (nresults > 0) CheckRoom(L, nresults, "Invoke");
        return Morvantis::Interpreter::Throwing::Invoke(nargs, nresults, errfunc);
    }

    bool ExecuteFile(const std::string& path, unsigned long source)
    {
        // The guard has a name so that it lasts until the return, or until an exception leaves; an
        // unnamed temporary would end at the semicolon, before the file runs.
        Morvantis::ScriptBoundary::LiftedHold lifted;
        return Morvantis::Interpreter::Throwing::ExecuteFile(path, source);
    }

    bool ExecuteString(const std::string& source)
    {
        Morvantis::ScriptBoundary::LiftedHold lifted;
        return Morvantis::Interpreter::Throwing::ExecuteString(source);
    }

    std::string GetField(lua_State* L, const char* name, int index)
    {
        // The checks come before the string is built: luaL_error may leave by a long jump, which
        // would skip the string's destructor.
        CheckIndex(L, index, "GetField");
        CheckRoom(L, 1, "GetField");
        std::string text = name ? name : "";
        Morvantis::Interpreter::Throwing::GetField(text, index);
        return text;
    }

    // The value is taken from the top.
    std::string SetField(lua_State* L, const char* name, int index)
    {
        // An index that passes proves that the stack is not empty, so there is a value on the top
        // to take and no count check is needed.
        CheckIndex(L, index, "SetField");
        std::string text = name ? name : "";
        Morvantis::Interpreter::Throwing::SetField(text, index);
        return text;
    }

    // The key and the value are taken from the top.
    void SetTable(lua_State* L, int index)
    {
        CheckIndex(L, index, "SetTable");
        // The index check proves one value only, and this call takes two.
        CheckCount(L, 2, "SetTable");
        Morvantis::Interpreter::Throwing::SetTable(index);
    }

    void GetTable(lua_State* L, int index)
    {
        CheckIndex(L, index, "GetTable");
        Morvantis::Interpreter::Throwing::GetTable(index);
    }

    std::string GetGlobal(lua_State* L, const char* name)
    {
        CheckRoom(L, 1, "GetGlobal");
        std::string text = name ? name : "";
        Morvantis::Interpreter::Throwing::GetGlobal(text);
        return text;
    }

    // A null text is pushed as an empty string, not as nil. The text ends at its first zero byte,
    // as it comes in as a plain C string.
    std::string PushString(lua_State* L, const char* text)
    {
        CheckRoom(L, 1, "PushString");
        std::string pushed = text ? text : "";
        Morvantis::Interpreter::Throwing::PushString(pushed);
        return pushed;
    }

    std::string SetGlobal(lua_State* L, const char* name)
    {
        // There is no index here whose check would prove that a value is on the stack, so the
        // count is checked instead.
        CheckCount(L, 1, "SetGlobal");
        std::string text = name ? name : "";
        Morvantis::Interpreter::Throwing::SetGlobal(text);
        return text;
    }

    // An index outside the stack is a script error here and in the other type tests, not a false.
    bool IsString(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsString");
        return Morvantis::Interpreter::IsString(index);
    }

    std::string ToString(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToString");
        return Morvantis::Interpreter::ToString(index);
    }

    bool IsNumber(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsNumber");
        return Morvantis::Interpreter::IsNumber(index);
    }

    // The result is a float, so whole numbers above 16777216 can lose their last digit: 16777217
    // comes back as 16777216.
    float ToNumber(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToNumber");
        return Morvantis::Interpreter::ToNumber(index);
    }

    // Reads the object's handle at stack index 2 as well as the pointer, so it must be called with
    // the script's arguments still in place and the object second.
    void PushObject(lua_State* L, Object* object, bool gc)
    {
        CheckRoom(L, 1, "PushObject");
        // A handle's object lives inside its owner: Lua may never free it. Any other object that
        // Lua comes to own gets a reference of Lua's own, so its collection cannot free an object
        // that the engine still holds.
        if (gc && ObjectCache::IsField(L, 2)) gc = false;
        // Comes after the handle test, so that a handle, which Lua will not own, is not held to
        // the count.
        if (gc && object && object->GetRefCount() <= 0)
            luaL_error(L, "Object reference count error in function 'PushObject'");
        // Worked out before the push, which may itself record the ownership. One collection gives
        // back one reference: an object at count 1 goes to 2 on its first owned push and stays at
        // 2 on a second.
        bool added = gc && object && !IsOwnedByLua(L, object);
        if (added) object->AddRef();
        try
        {
            Morvantis::Interpreter::Throwing::PushObject(object, gc);
        }
        catch (...)
        {
            // Lua could not take it: its reference goes again.
            if (added) object->Release();
            // Passed on, so that the caller still learns that nothing was pushed.
            throw;
        }
    }

    // No reference is taken here, so the push does not by itself keep the object alive.
    void PushCObject(lua_State* L, Object* object)
    {
        CheckRoom(L, 1, "PushCObject");
        Morvantis::Interpreter::PushCObject(object);
    }

    bool IsObject(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsObject");
        return Morvantis::Interpreter::IsObject(index);
    }

    Object* ToObject(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToObject");
        return Morvantis::Interpreter::ToObject(index);
    }

    bool IsFunction(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsFunction");
        return Morvantis::Interpreter::IsFunction(index);
    }

    bool IsTable(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsTable");
        return Morvantis::Interpreter::IsTable(index);
    }

    bool IsBool(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsBool");
        return Morvantis::Interpreter::IsBool(index);
    }

    bool ToBool(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToBool");
        return Morvantis::Interpreter::ToBool(index);
    }

    // The slot is not all that this needs: a new table allocates, so it can still fail for want of
    // memory, unlike a number, a bool or nil.
    void NewTable(lua_State* L)
    {
        CheckRoom(L, 1, "NewTable");
        Morvantis::Interpreter::Throwing::NewTable();
    }

    void PushVec2(lua_State* L, const Vec2& v)
    {
        CheckRoom(L, 1, "PushVec2");
        Morvantis::Interpreter::Throwing::PushVec2(v);
    }

    void PushVec3(lua_State* L, const Vec3& v)
    {
        CheckRoom(L, 1, "PushVec3");
        Morvantis::Interpreter::Throwing::PushVec3(v);
    }

    void PushVec4(lua_State* L, const Vec4& v)
    {
        CheckRoom(L, 1, "PushVec4");
        Morvantis::Interpreter::Throwing::PushVec4(v);
    }

    void PushMat3(lua_State* L, const Mat3& m)
    {
        CheckRoom(L, 1, "PushMat3");
        Morvantis::Interpreter::Throwing::PushMat3(m);
    }

    void PushMat4(lua_State* L, const Mat4& m)
    {
        CheckRoom(L, 1, "PushMat4");
        Morvantis::Interpreter::Throwing::PushMat4(m);
    }

    void PushAABB(lua_State* L, const AABB& box)
    {
        CheckRoom(L, 1, "PushAABB");
        Morvantis::Interpreter::Throwing::PushAABB(box);
    }

    void PushBool(lua_State* L, bool value)
    {
        CheckRoom(L, 1, "PushBool");
        Morvantis::Interpreter::PushBool(value);
    }

    // nil takes up a slot like any other value, so it needs room too.
    void PushNull(lua_State* L)
    {
        CheckRoom(L, 1, "PushNull");
        Morvantis::Interpreter::PushNull();
    }
}

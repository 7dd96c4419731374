// The hand-written binding's argument reading (untyped pointers, value arguments, stream buffers)
// and function registration. The rest of it: the host table in binding/HostBinding.cpp, self checks
// and ownership in binding/ScriptOwnership.cpp, accessors in binding/ScriptAccessors.cpp and the
// constants in binding/ScriptConstants.cpp.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/ScriptChecks.h"
#include "binding/ValueOperators.h"

#include <cstdlib>

// tolua++ maps each of its metatables to its type name in the registry.
bool IsBoundValue(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index)) return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool bound = lua_isstring(L, -1);
    lua_pop(L, 1);
    return bound;
}

namespace
{
    // The memory that the buffer argument (stack index 2) owns: the block of a plain full userdata.
    // A light userdata or a bound object has no block that the binding could measure.
    void* BufferBlock(lua_State* L, size_t& length)
    {
        length = 0;
        if (lua_type(L, 2) != LUA_TUSERDATA || IsBoundValue(L, 2)) return nullptr;
        length = lua_objlen(L, 2);
        return lua_touserdata(L, 2);
    }

    // A size beyond the buffer's block is a script error; a negative one is the stream's to refuse.
    void* CheckedBuffer(lua_State* L, int size, const char* function)
    {
        size_t length;
        void* block = BufferBlock(L, length);
        if (size > 0 && static_cast<size_t>(size) > length)
            luaL_error(L, "size %d exceeds the %d bytes of the buffer in function '%s'", size, int(length), function);
        return block;
    }
}

namespace
{
    // The blocks of the value arguments that the latest checks passed: the checks that follow may
    // run a finalizer that deletes one's object, which ScriptSelf then finds gone. A ring: the
    // checks of calls nested in a finalizer write past an outer call's few.
    const int CheckedValues = 32;
    const void* checkedvalues[CheckedValues];
    int nextchecked = 0;
}

int ScriptValueMissing(lua_State* L, int narg, tolua_Error* error)
{
    if (tolua_isvaluenil(L, narg, error)) return 1;
    if (lua_type(L, narg) != LUA_TUSERDATA || lua_objlen(L, narg) < sizeof(void*)) return 0;
    void* block = lua_touserdata(L, narg);
    if (*static_cast<void**>(block) != nullptr)
    {
        checkedvalues[nextchecked] = block;
        nextchecked = (nextchecked + 1) % CheckedValues;
        return 0;
    }
    error->index = narg;
    error->array = 0;
    error->type = "value";
    return 1;
}

void ScriptCheckValuesKept(lua_State* L)
{
    for (int narg = 2, top = lua_gettop(L); narg <= top; ++narg)
    {
        // Any userdata may stand here (a proxy of no size among them): only a value's is read.
        if (lua_type(L, narg) != LUA_TUSERDATA || lua_objlen(L, narg) < sizeof(void*)) continue;
        void* block = lua_touserdata(L, narg);
        if (*static_cast<void**>(block) != nullptr) continue;
        for (const void* checked : checkedvalues)
            if (checked == block) luaL_error(L, "argument #%d's object went while the call read its arguments", narg);
    }
}

void* ScriptUserdata(lua_State* L, int narg, void* def)
{
    if (lua_gettop(L) < std::abs(narg)) return def;
    if (lua_type(L, narg) == LUA_TUSERDATA && !IsBoundValue(L, narg)) return lua_touserdata(L, narg);
    return tolua_touserdata(L, narg, def);
}

void Read(Stream* stream, lua_State* L, void*, int size)
{
    void* block = CheckedBuffer(L, size, "Read");
    CheckStreamRead(L, stream, size);
    stream->Read(block, size);
}

void Write(Stream* stream, lua_State* L, void*, int size)
{
    void* block = CheckedBuffer(L, size, "Write");
    CheckStreamWrite(L, stream, size);
    stream->Write(block, size);
}

void DeclareScriptFunction(lua_State* L, const char* name, ScriptFunction function)
{
    Morvantis::ScriptBoundary::RegisterFunction(L, name, function);
    Morvantis::ValueOperators::Install(L, name);
}

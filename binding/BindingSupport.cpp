// The hand-written binding's argument reading (untyped pointers, value arguments, stream buffers)
// and function registration. The rest of it: the host table in binding/HostBinding.cpp, self checks
// and ownership in binding/ScriptOwnership.cpp, accessors in binding/ScriptAccessors.cpp and the
// constants in binding/ScriptConstants.cpp.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/ObjectCache.h"
#include "binding/ScriptChecks.h"
#include "binding/ValueOperators.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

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

int ScriptIsUsertype(lua_State* L, int narg, const char* type, int def, tolua_Error* error)
{
    if (def && lua_gettop(L) < std::abs(narg)) return 1;
    int index = narg < 0 ? lua_gettop(L) + narg + 1 : narg;
    int kind = lua_type(L, index);
    if (kind == LUA_TUSERDATA)
    {
        if (Morvantis::ObjectCache::IsUserdataOfType(L, index, type)) return 1;
    }
    else if (kind == LUA_TNIL)
        return 1;
    // A table made by tolua.inherit stands for its instance, which takes its place, as in tolua++.
    else if (kind == LUA_TTABLE)
    {
        Morvantis::ObjectCache::PushName(L, Morvantis::ObjectCache::InstanceName);
        lua_gettable(L, index);
        if (lua_isuserdata(L, -1)) lua_replace(L, index);
        else lua_pop(L, 1);
        if (Morvantis::ObjectCache::IsOfType(L, index, type)) return 1;
    }
    error->index = narg;
    error->array = 0;
    error->type = type;
    return 0;
}

int ScriptValueMissing(lua_State* L, int narg, tolua_Error* error)
{
    if (tolua_isvaluenil(L, narg, error)) return 1;
    if (lua_type(L, narg) != LUA_TUSERDATA || lua_objlen(L, narg) < sizeof(void*)) return 0;
    if (*static_cast<void**>(lua_touserdata(L, narg)) != nullptr) return 0;
    error->index = narg;
    error->array = 0;
    error->type = "value";
    return 1;
}

namespace
{
    // The error of an argument whose object went, as the boundary raises it (its text copied there).
    class ArgumentGone : public std::exception
    {
    public:
        explicit ArgumentGone(int narg) { std::snprintf(text, sizeof(text), "argument #%d's object is gone", narg); }
        const char* what() const noexcept override { return text; }

    private:
        char text[64];
    };
}

void* ScriptArgument(lua_State* L, int narg)
{
    // The checks took a table of tolua.inherit's for its instance, and no light userdata.
    if (lua_type(L, narg) != LUA_TUSERDATA || lua_objlen(L, narg) < sizeof(void*)) return nullptr;
    void* object = *static_cast<void**>(lua_touserdata(L, narg));
    if (!object && IsBoundValue(L, narg)) throw ArgumentGone(narg);
    return object;
}

void ScriptArgumentsStand(lua_State* L, int first)
{
    for (int narg = first, top = lua_gettop(L); narg <= top; ++narg)
    {
        // Any userdata may stand here (a proxy of no size among them): only a bound value's is read.
        if (lua_type(L, narg) != LUA_TUSERDATA || lua_objlen(L, narg) < sizeof(void*)) continue;
        if (*static_cast<void**>(lua_touserdata(L, narg)) != nullptr || !IsBoundValue(L, narg)) continue;
        luaL_error(L, "argument #%d's object is gone", narg);
    }
}

std::string ScriptText(lua_State* L, int narg, const char* def)
{
    // A string (the usual text) is read as it is; only a number needs writing out.
    if (narg > 0 && lua_type(L, narg) == LUA_TSTRING)
    {
        const char* text = lua_tostring(L, narg);
        return text;
    }
    if (lua_gettop(L) < std::abs(narg)) return def ? def : "";
    // Lua's own conversion of a number would allocate, and with its allocation a finalizer could
    // run between the call's checks and the engine.
    return Morvantis::Interpreter::TextOf(L, narg);
}

const char* ScriptKeptText(lua_State* L, int narg)
{
    const char* text = lua_tostring(L, narg);
    return text ? text : "";
}

int ScriptIsString(lua_State* L, int narg, int def, tolua_Error* error)
{
    if (!tolua_isstring(L, narg, def, error)) return 0;
    // The wrapper keeps a pointer into the string: a number becomes one here, among the checks.
    const char* text = lua_tolstring(L, narg, nullptr);
    return text || lua_isnoneornil(L, narg);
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

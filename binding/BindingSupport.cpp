// The hand-written pieces of the script binding, where a generated wrapper would be unsafe.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/ObjectCache.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

using Morvantis::ObjectCache;

namespace
{
    // True when the value at index is a userdata that tolua++ made for an engine object or value:
    // tolua++ maps each of its metatables to its type name in the registry.
    bool IsBoundValue(lua_State* L, int index)
    {
        if (!lua_getmetatable(L, index)) return false;
        lua_rawget(L, LUA_REGISTRYINDEX);
        bool bound = lua_isstring(L, -1);
        lua_pop(L, 1);
        return bound;
    }

    // The memory that the buffer argument (stack index 2) owns: the block of a plain full userdata.
    // A light userdata or a bound object has no block that the binding could measure.
    void* BufferBlock(lua_State* L, size_t& length)
    {
        length = 0;
        if (lua_type(L, 2) != LUA_TUSERDATA || IsBoundValue(L, 2)) return nullptr;
        length = lua_objlen(L, 2);
        return lua_touserdata(L, 2);
    }

    // Calling a class table runs its ".call" keeping every result: tolua++'s own handler keeps only
    // the first and would drop the texts and numbers that constructors hand back.
    int CallClass(lua_State* L)
    {
        if (lua_istable(L, 1))
        {
            lua_pushliteral(L, ".call");
            lua_rawget(L, 1);
            if (lua_isfunction(L, -1))
            {
                lua_insert(L, 1);
                lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
                return lua_gettop(L);
            }
        }
        tolua_error(L, "Attempt to call a non-callable object.", nullptr);
        return 0;
    }

    void SetEvent(lua_State* L, const char* type, const char* event, lua_CFunction function)
    {
        luaL_getmetatable(L, type);
        lua_pushstring(L, event);
        lua_pushcfunction(L, function);
        lua_rawset(L, -3);
        lua_pop(L, 1);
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

void Read(Stream* stream, lua_State* L, void*, int size)
{
    stream->Read(CheckedBuffer(L, size, "Read"), size);
}

void Write(Stream* stream, lua_State* L, void*, int size)
{
    stream->Write(CheckedBuffer(L, size, "Write"), size);
}

#define MORVANTIS_DEFINE_CLASS_ID_GETTER(name) \
    int tolua_get_Object_##name(lua_State* L) \
    { \
        tolua_pushnumber(L, lua_Number(Morvantis::name)); \
        return 1; \
    }
MORVANTIS_CLASS_IDS(MORVANTIS_DEFINE_CLASS_ID_GETTER)

#define MORVANTIS_DEFINE_FIELD_GETTER(owner, field, type) \
    int tolua_get_##owner##_##field(lua_State* L) \
    { \
        owner* self = static_cast<owner*>(tolua_tousertype(L, 1, nullptr)); \
        if (!self) tolua_error(L, "invalid 'self' in accessing variable '" #field "'", nullptr); \
        ObjectCache::PushField(L, 1, &self->field, #type); \
        return 1; \
    }
MORVANTIS_VALUE_FIELDS(MORVANTIS_DEFINE_FIELD_GETTER)

void DeclareScriptType(lua_State* L, const char* name, ScriptCollector int64collector)
{
    (tolua_usertype)(L, name);
    char constname[128];
    std::snprintf(constname, sizeof(constname), "const %s", name);
    SetEvent(L, name, "__call", CallClass);
    SetEvent(L, constname, "__call", CallClass);
    if (std::strcmp(name, "int64_t") == 0) SetEvent(L, name, ".collector", int64collector);
}

// What tolua++ remembers of engine objects in a Lua state: one Lua value per pushed address.
#include "binding/ObjectCache.h"

#include "app/Interpreter.h"
#include "core/Object.h"

#include <initializer_list>
#include <lua.hpp>
#include <tolua++.h>

namespace Morvantis
{
    namespace
    {
        // Registry tables of the field handles, both with weak keys: handle -> owner (the entry keeps
        // the owner while the handle lives) and owner -> set of its handles.
        const char* const FieldOwners = "Morvantis.fieldowners";
        const char* const FieldHandles = "Morvantis.fieldhandles";
        const char* const WeakKeys = "Morvantis.weakkeys";

        // Pushes a new table whose keys are weak.
        void NewWeakTable(lua_State* L)
        {
            lua_newtable(L);
            lua_getfield(L, LUA_REGISTRYINDEX, WeakKeys);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushliteral(L, "k");
                lua_setfield(L, -2, "__mode");
                lua_pushvalue(L, -1);
                lua_setfield(L, LUA_REGISTRYINDEX, WeakKeys);
            }
            lua_setmetatable(L, -2);
        }

        // Pushes the registry table of that name, made on first use.
        void PushRegistryTable(lua_State* L, const char* name)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, name);
            if (lua_istable(L, -1)) return;
            lua_pop(L, 1);
            NewWeakTable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, LUA_REGISTRYINDEX, name);
        }

        // table[address] = nil, for a table at the absolute index t (nothing when it is no table).
        void ClearAddress(lua_State* L, int t, void* address)
        {
            if (!lua_istable(L, t)) return;
            lua_pushlightuserdata(L, address);
            lua_pushnil(L);
            lua_rawset(L, t);
        }

        void ForgetReleased(Object* object)
        {
            ObjectCache::Forget(Interpreter::L, object);
        }

        // Every engine object released to 0 leaves the engine state's caches.
        const bool installed = (Object::releasefunction = ForgetReleased, true);

        // Points the tolua++ userdata at the absolute index u at nothing; gives the address it held.
        void* Detach(lua_State* L, int u)
        {
            void** slot = static_cast<void**>(lua_touserdata(L, u));
            void* address = *slot;
            *slot = nullptr;
            return address;
        }
    }

    void ObjectCache::Forget(lua_State* L, void* object)
    {
        if (!L || !object) return;
        int top = lua_gettop(L);
        // Object classes share the cache of their root, Object; class-less types use the registry's.
        luaL_getmetatable(L, "Object");
        if (lua_istable(L, -1)) lua_getfield(L, -1, "tolua_ubox");
        else lua_pushnil(L);
        int objectcache = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
        int registrycache = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        int owned = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, FieldHandles);
        int handles = lua_gettop(L);

        for (int cache : {objectcache, registrycache})
        {
            if (!lua_istable(L, cache)) continue;
            lua_pushlightuserdata(L, object);
            lua_rawget(L, cache);
            int value = lua_gettop(L);
            if (lua_isuserdata(L, value) && !lua_islightuserdata(L, value))
            {
                Detach(L, value);
                // The handles into the object go with it.
                if (lua_istable(L, handles))
                {
                    lua_pushvalue(L, value);
                    lua_rawget(L, handles);
                    if (lua_istable(L, -1))
                    {
                        int set = lua_gettop(L);
                        lua_pushnil(L);
                        while (lua_next(L, set))
                        {
                            void* field = Detach(L, -2);
                            ClearAddress(L, objectcache, field);
                            ClearAddress(L, registrycache, field);
                            lua_pop(L, 1);
                        }
                    }
                }
            }
            lua_settop(L, value - 1);
            ClearAddress(L, cache, object);
        }
        // Whatever Lua owned at this address is gone: its collector must not run for it.
        ClearAddress(L, owned, object);
        lua_settop(L, top);
    }

    bool ObjectCache::IsField(lua_State* L, int index)
    {
        index = index < 0 ? lua_gettop(L) + index + 1 : index;
        lua_getfield(L, LUA_REGISTRYINDEX, FieldOwners);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        lua_pushvalue(L, index);
        lua_rawget(L, -2);
        bool field = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return field;
    }

    void ObjectCache::PushField(lua_State* L, int owner, void* field, const char* type)
    {
        owner = owner < 0 ? lua_gettop(L) + owner + 1 : owner;
        tolua_pushusertype(L, field, type);
        int handle = lua_gettop(L);

        PushRegistryTable(L, FieldOwners);
        lua_pushvalue(L, handle);
        lua_pushvalue(L, owner);
        lua_rawset(L, -3);
        lua_pop(L, 1);

        PushRegistryTable(L, FieldHandles);
        lua_pushvalue(L, owner);
        lua_rawget(L, -2);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            NewWeakTable(L);
            lua_pushvalue(L, owner);
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_pushvalue(L, handle);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_settop(L, handle);
    }
}

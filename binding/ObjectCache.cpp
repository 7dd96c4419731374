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

    namespace
    {
        // The userdata that Collect is running the collector for.
        const void* collecting = nullptr;

        // The type name of a bound value's metatable, or null.
        const char* TypeName(lua_State* L, int index)
        {
            if (!lua_getmetatable(L, index)) return nullptr;
            lua_rawget(L, LUA_REGISTRYINDEX);
            const char* name = lua_tostring(L, -1);
            lua_pop(L, 1);
            return name;
        }

        // True when the metatable at index mt is the one at owner or derives from it.
        bool IsA(lua_State* L, int mt, int owner)
        {
            if (lua_rawequal(L, mt, owner)) return true;
            lua_pushvalue(L, owner);
            lua_rawget(L, LUA_REGISTRYINDEX);
            const char* base = lua_tostring(L, -1);
            bool found = false;
            if (base)
            {
                lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
                lua_pushvalue(L, mt);
                lua_rawget(L, -2);
                if (lua_istable(L, -1))
                {
                    lua_getfield(L, -1, base);
                    found = lua_toboolean(L, -1);
                    lua_pop(L, 1);
                }
                lua_pop(L, 2);
            }
            lua_pop(L, 1);
            return found;
        }
    }

    int ObjectCache::Collect(lua_State* L)
    {
        if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) < sizeof(void*) || !lua_getmetatable(L, 1)) return 0;
        int mt = lua_gettop(L);
        void** block = static_cast<void**>(lua_touserdata(L, 1));
        void* object = *block;
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        int owned = lua_gettop(L);
        if (!object || !lua_istable(L, owned)) return 0;
        lua_pushlightuserdata(L, object);
        lua_rawget(L, owned);
        if (!lua_istable(L, -1) || !IsA(L, mt, lua_gettop(L))) return 0;
        // Lua's ownership ends before the collector runs, so nothing can collect the object twice.
        ClearAddress(L, owned, object);
        lua_getfield(L, mt, ".collector");
        if (lua_isfunction(L, -1))
        {
            const void* outer = collecting;
            collecting = block;
            lua_pushvalue(L, 1);
            lua_call(L, 1, 0);
            collecting = outer;
        }
        // Engine objects leave the caches when released to 0; other types were deleted outright.
        lua_getmetatable(L, 1);
        const char* type = TypeName(L, 1);
        bool engineobject = false;
        if (type)
        {
            luaL_getmetatable(L, "Object");
            engineobject = lua_istable(L, -1) && IsA(L, lua_gettop(L) - 1, lua_gettop(L));
        }
        if (!engineobject && *block == object) Forget(L, object);
        return 0;
    }

    void* ObjectCache::Collected(lua_State* L)
    {
        if (!collecting || lua_type(L, 1) != LUA_TUSERDATA || lua_touserdata(L, 1) != collecting) return nullptr;
        return *static_cast<void**>(lua_touserdata(L, 1));
    }

    bool ObjectCache::ReleaseField(lua_State* L, int index)
    {
        index = index < 0 ? lua_gettop(L) + index + 1 : index;
        if (lua_type(L, index) != LUA_TUSERDATA || !IsField(L, index)) return false;
        int top = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, FieldOwners);
        int owners = lua_gettop(L);
        lua_pushvalue(L, index);
        lua_rawget(L, owners);
        int owner = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, FieldHandles);
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, owner);
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, index);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
        }
        lua_pushvalue(L, index);
        lua_pushnil(L);
        lua_rawset(L, owners);
        // The address stays the owner's: only this value leaves the caches.
        void* field = Detach(L, index);
        luaL_getmetatable(L, "Object");
        if (lua_istable(L, -1)) lua_getfield(L, -1, "tolua_ubox");
        else lua_pushnil(L);
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
        for (int cache : {lua_gettop(L) - 1, lua_gettop(L)})
        {
            if (!lua_istable(L, cache)) continue;
            lua_pushlightuserdata(L, field);
            lua_rawget(L, cache);
            bool same = lua_rawequal(L, -1, index);
            lua_pop(L, 1);
            if (same) ClearAddress(L, cache, field);
        }
        lua_settop(L, top);
        return true;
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

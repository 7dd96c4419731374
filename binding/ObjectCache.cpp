// What tolua++ remembers of engine objects in a Lua state: one Lua value per pushed address.
#include "binding/ObjectCache.h"

#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/Object.h"
#include "core/System.h"
#include "scene/Entity.h"

#include <initializer_list>
#include <lua.hpp>
#include <tolua++.h>

// Counts a reference as the script's (binding/ScriptOwnership.cpp).
void ScriptHoldReference(Morvantis::Object* object);

namespace Morvantis
{
    namespace
    {
        // Registry tables of the field handles, both with weak keys: handle -> owner (the entry keeps
        // the owner while the handle lives) and owner -> set of its handles.
        // Keyed by the addresses of these names: a light userdata key costs no string hashing on
        // the collector's path.
        const char FieldOwners[] = "Morvantis.fieldowners";
        const char FieldHandles[] = "Morvantis.fieldhandles";
        const char WeakKeys[] = "Morvantis.weakkeys";

        void GetRegistry(lua_State* L, const char* key)
        {
            lua_pushlightuserdata(L, const_cast<char*>(key));
            lua_rawget(L, LUA_REGISTRYINDEX);
        }

        // tolua++'s registry tables and the keys it reads from metatables, reached through light
        // userdata keys after the first use in a state.
        const char ToluaGc[] = "tolua_gc";
        const char ToluaUbox[] = "tolua_ubox";
        const char Collector[] = ".collector";

        // Pushes the string name, kept in the registry so that it is not hashed again.
        void PushKey(lua_State* L, const char* name);

        // Pushes the registry's table of that name (nil when there is none yet).
        void GetToluaTable(lua_State* L, const char* name)
        {
            GetRegistry(L, name);
            if (!lua_isnil(L, -1)) return;
            lua_pop(L, 1);
            PushKey(L, name);
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (!lua_istable(L, -1)) return;
            lua_pushlightuserdata(L, const_cast<char*>(name));
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }

        // Pushes t[name] for the table at the absolute index t, raw.
        void GetRaw(lua_State* L, int t, const char* name)
        {
            PushKey(L, name);
            lua_rawget(L, t);
        }

        // Sets the registry entry of key to the value on the top, which it pops.
        void SetRegistry(lua_State* L, const char* key)
        {
            lua_pushlightuserdata(L, const_cast<char*>(key));
            lua_insert(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }

        // The key strings live under the address of their text plus one, apart from the tables.
        void PushKey(lua_State* L, const char* name)
        {
            lua_pushlightuserdata(L, const_cast<char*>(name + 1));
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_isstring(L, -1)) return;
            lua_pop(L, 1);
            lua_pushstring(L, name);
            lua_pushlightuserdata(L, const_cast<char*>(name + 1));
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }

        // Pushes a new table whose keys are weak.
        void NewWeakTable(lua_State* L)
        {
            lua_newtable(L);
            GetRegistry(L, WeakKeys);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushliteral(L, "k");
                lua_setfield(L, -2, "__mode");
                lua_pushvalue(L, -1);
                SetRegistry(L, WeakKeys);
            }
            lua_setmetatable(L, -2);
        }

        // Pushes the registry table of that name, made on first use.
        void PushRegistryTable(lua_State* L, const char* name)
        {
            GetRegistry(L, name);
            if (lua_istable(L, -1)) return;
            lua_pop(L, 1);
            NewWeakTable(L);
            lua_pushvalue(L, -1);
            SetRegistry(L, name);
        }

        // table[address] = nil, for a table at the absolute index t (nothing when it is no table), only
        // where the address is present: this runs on release paths, where nothing may allocate.
        void ClearAddress(lua_State* L, int t, void* address)
        {
            if (!lua_istable(L, t)) return;
            lua_pushlightuserdata(L, address);
            ScriptBoundary::ClearPresent(L, t);
        }

        // table[address] = nil for an entry known to be there: nothing is inserted, nor allocated.
        void ClearHeld(lua_State* L, int t, void* address)
        {
            lua_pushlightuserdata(L, address);
            lua_pushnil(L);
            lua_rawset(L, t);
        }

        // True when the keys and tables that Forget reads are in the registry already: it then
        // makes nothing, and raises nothing.
        bool Anchored(lua_State* L)
        {
            bool anchored;
            lua_pushlightuserdata(L, const_cast<char*>(ToluaUbox + 1));
            lua_rawget(L, LUA_REGISTRYINDEX);
            anchored = lua_isstring(L, -1);
            lua_pop(L, 1);
            for (const char* name : {ToluaUbox, ToluaGc})
            {
                GetRegistry(L, name);
                anchored = anchored && lua_istable(L, -1);
                lua_pop(L, 1);
            }
            return anchored;
        }

        // The object whose collector Collect is running, and whether its release reached 0 there:
        // Collect then forgets the one value itself, which costs far less than a search.
        const void* releasing = nullptr;
        bool released = false;

        void ForgetReleased(Object* object)
        {
            if (object == releasing)
            {
                released = true;
                return;
            }
            // An entity stays usable until it is really deleted: a walk defers that, and its
            // removal function runs first (Entity::BeforeDelete, which tells ForgetDeleted).
            if (dynamic_cast<Entity*>(object)) return;
            ObjectCache::Forget(Interpreter::L, object);
        }

        void ForgetDeleted(Object* object)
        {
            ObjectCache::Forget(Interpreter::L, object);
        }

        // Every engine object released to 0 leaves the engine state's caches, an entity when it is deleted.
        const bool installed = (Object::releasefunction = ForgetReleased, Object::deletefunction = ForgetDeleted, true);

        // Points the tolua++ userdata at the absolute index u at nothing; gives the address it held.
        void* Detach(lua_State* L, int u)
        {
            void** slot = static_cast<void**>(lua_touserdata(L, u));
            void* address = *slot;
            *slot = nullptr;
            return address;
        }
    }

    namespace
    {
        // The state that Prepare anchored Forget's keys in: they stay there for its life.
        lua_State* prepared = nullptr;
    }

    void ObjectCache::Prepare(lua_State* L)
    {
        int top = lua_gettop(L);
        GetToluaTable(L, ToluaUbox);
        GetToluaTable(L, ToluaGc);
        PushKey(L, Collector);
        lua_settop(L, top);
        if (Anchored(L)) prepared = L;
    }

    void ObjectCache::Closing(lua_State* L)
    {
        if (prepared == L) prepared = nullptr;
    }

    void ObjectCache::Forget(lua_State* L, void* object)
    {
        if (!L || !object) return;
        // On a release path: with the keys made beforehand (Prepare) it allocates nothing; in a state
        // without them it runs protected, and a failure leaves the cache entry to Push's check.
        if (L != prepared && !Anchored(L))
        {
            ScriptBoundary::TryProtected(L, 0, 0, [object](lua_State* L) { ForgetIn(L, object); });
            return;
        }
        ForgetIn(L, object);
    }

    void ObjectCache::ForgetIn(lua_State* L, void* object)
    {
        int top = lua_gettop(L);
        // Object classes share the cache of their root, Object; class-less types use the registry's.
        luaL_getmetatable(L, "Object");
        if (lua_istable(L, -1)) GetRaw(L, lua_gettop(L), ToluaUbox);
        else lua_pushnil(L);
        int objectcache = lua_gettop(L);
        GetToluaTable(L, ToluaUbox);
        int registrycache = lua_gettop(L);
        GetToluaTable(L, ToluaGc);
        int owned = lua_gettop(L);
        GetRegistry(L, FieldHandles);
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
            bool present = !lua_isnil(L, value);
            lua_settop(L, value - 1);
            if (present) ClearHeld(L, cache, object);
        }
        // Whatever Lua owned at this address is gone: its collector must not run for it.
        ClearAddress(L, owned, object);
        lua_settop(L, top);
    }

    namespace
    {
        // The userdata that Collect is running the collector for, and whether that collector took
        // its object.
        const void* collecting = nullptr;
        bool claimed = false;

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

    namespace
    {
        // table[address] = nil when it holds the value at index v (nothing when it is no table).
        void ClearIfHolds(lua_State* L, int t, void* address, int v)
        {
            if (!lua_istable(L, t)) return;
            lua_pushlightuserdata(L, address);
            lua_rawget(L, t);
            bool holds = lua_rawequal(L, -1, v);
            lua_pop(L, 1);
            if (holds) ClearHeld(L, t, address);
        }

        // The value at the absolute index v, whose object is gone, leaves the caches, points at
        // nothing, and so do the handles into it.
        void ForgetValue(lua_State* L, int v, void* object)
        {
            int top = lua_gettop(L);
            lua_getmetatable(L, v);
            GetRaw(L, lua_gettop(L), ToluaUbox);
            // Values of a class with a cache of its own never sit in the registry's.
            if (lua_istable(L, -1)) ClearIfHolds(L, lua_gettop(L), object, v);
            else
            {
                GetToluaTable(L, ToluaUbox);
                ClearIfHolds(L, lua_gettop(L), object, v);
            }
            GetRegistry(L, FieldHandles);
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, v);
                lua_rawget(L, -2);
                if (lua_istable(L, -1))
                {
                    int set = lua_gettop(L);
                    lua_pushnil(L);
                    while (lua_next(L, set))
                    {
                        lua_pop(L, 1);
                        lua_getmetatable(L, -1);
                        GetRaw(L, lua_gettop(L), ToluaUbox);
                        void* field = *static_cast<void**>(lua_touserdata(L, -3));
                        ClearIfHolds(L, lua_gettop(L), field, lua_gettop(L) - 2);
                        lua_pop(L, 2);
                        Detach(L, lua_gettop(L));
                    }
                }
            }
            Detach(L, v);
            lua_settop(L, top);
        }
    }

    int ObjectCache::Collect(lua_State* L)
    {
        if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) < sizeof(void*) || !lua_getmetatable(L, 1)) return 0;
        int mt = lua_gettop(L);
        void** block = static_cast<void**>(lua_touserdata(L, 1));
        void* object = *block;
        GetToluaTable(L, ToluaGc);
        int owned = lua_gettop(L);
        if (!object || !lua_istable(L, owned)) return 0;
        lua_pushlightuserdata(L, object);
        lua_rawget(L, owned);
        int owner = lua_gettop(L);
        if (!lua_istable(L, owner) || !IsA(L, mt, owner)) return 0;
        // Lua's ownership ends before the collector runs, so nothing can collect the object twice.
        ClearHeld(L, owned, object);
        GetRaw(L, mt, Collector);
        if (!lua_isfunction(L, -1)) return 0;
        const void* outercollecting = collecting;
        const void* outerreleasing = releasing;
        bool outerreleased = released;
        bool outerclaimed = claimed;
        collecting = block;
        releasing = object;
        released = false;
        claimed = false;
        lua_pushvalue(L, 1);
        // Protected, so that the state set above is set back on every path: a script may have put
        // a function of its own in the class's place, the C stack may end here, memory may run out.
        // A collector raises nothing, and what it met is let go.
        ScriptBoundary::CallLettingErrorsGo(L, 1);
        bool gone = released;
        bool taken = claimed;
        collecting = outercollecting;
        releasing = outerreleasing;
        released = outerreleased;
        claimed = outerclaimed;
        // A collector that left the object alone (one of another class's, moved here) ends
        // nothing: Lua owns the object again, or it would never be freed.
        if (!taken && *block == object)
        {
            lua_pushlightuserdata(L, object);
            lua_pushvalue(L, owner);
            lua_rawset(L, owned);
            return 0;
        }
        // An engine object released to 0 is gone; a count held elsewhere keeps it. Other types
        // were deleted outright.
        if (!gone && *block == object)
        {
            luaL_getmetatable(L, "Object");
            gone = !(lua_istable(L, -1) && IsA(L, mt, lua_gettop(L)));
        }
        if (gone && *block == object) ForgetValue(L, 1, object);
        return 0;
    }

    void* ObjectCache::Collecting(lua_State* L)
    {
        if (!collecting || lua_type(L, 1) != LUA_TUSERDATA || lua_touserdata(L, 1) != collecting) return nullptr;
        return *static_cast<void**>(lua_touserdata(L, 1));
    }

    void* ObjectCache::Collected(lua_State* L)
    {
        void* object = Collecting(L);
        if (object) claimed = true;
        return object;
    }

    void ObjectCache::Push(lua_State* L, void* object, const char* type)
    {
        if (object)
        {
            int top = lua_gettop(L);
            luaL_getmetatable(L, type);
            if (lua_istable(L, -1)) GetRaw(L, top + 1, ToluaUbox);
            else lua_pushnil(L);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                GetToluaTable(L, ToluaUbox);
            }
            int cache = lua_gettop(L);
            if (lua_istable(L, cache))
            {
                lua_pushlightuserdata(L, object);
                lua_rawget(L, cache);
                bool genuine = lua_isnil(L, -1);
                if (!genuine && lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void*) &&
                    *static_cast<void**>(lua_touserdata(L, -1)) == object && lua_getmetatable(L, -1))
                {
                    lua_rawget(L, LUA_REGISTRYINDEX);
                    genuine = lua_isstring(L, -1);
                }
                if (!genuine) ClearAddress(L, cache, object);
            }
            lua_settop(L, top);
        }
        tolua_pushusertype(L, object, type);
    }

    bool ObjectCache::PushObject(lua_State* L, Object* object, void* value, const char* type, Made made)
    {
        // Deletion waits until the push is over: the object's memory stays whole whatever the
        // script code in the middle releases.
        System::GCSuspension held;
        bool before = object->GetRefCount() > 0;
        Push(L, value, type);
        // An entity released to 0 before the push (one that a walk still lists) stays usable until
        // its deletion; anything else at 0 is gone for the script: one that the call made, one
        // that script code in the push released, any other object (its value went at its release).
        bool pushed = object->GetRefCount() > 0 ||
                      (made == Made::No && !before && dynamic_cast<Entity*>(object));
        if (pushed && made == Made::Counted) ScriptHoldReference(object);
        if (!pushed)
        {
            // Released while it was pushed: an entity's value goes at its deletion, another's went at
            // its release, which may have come before the push cached the new value.
            lua_pop(L, 1);
            lua_pushnil(L);
            if (!dynamic_cast<Entity*>(object)) Forget(L, object);
        }
        held.Resume();
        // What the resumed collection deleted (the removal functions it ran may release the object
        // too) is nil as well.
        return pushed && !NilIfGone(L);
    }

    bool ObjectCache::NilIfGone(lua_State* L)
    {
        if (lua_type(L, -1) != LUA_TUSERDATA || *static_cast<void**>(lua_touserdata(L, -1))) return false;
        lua_pop(L, 1);
        lua_pushnil(L);
        return true;
    }

    bool ObjectCache::ReleaseField(lua_State* L, int index)
    {
        index = index < 0 ? lua_gettop(L) + index + 1 : index;
        if (lua_type(L, index) != LUA_TUSERDATA || !IsField(L, index)) return false;
        int top = lua_gettop(L);
        GetRegistry(L, FieldOwners);
        int owners = lua_gettop(L);
        lua_pushvalue(L, index);
        lua_rawget(L, owners);
        int owner = lua_gettop(L);
        GetRegistry(L, FieldHandles);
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
        if (lua_istable(L, -1)) GetRaw(L, lua_gettop(L), ToluaUbox);
        else lua_pushnil(L);
        GetToluaTable(L, ToluaUbox);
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
        GetRegistry(L, FieldOwners);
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
        Push(L, field, type);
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

// What tolua++ remembers of engine objects in a Lua state: one Lua value per pushed address.
#include "binding/ObjectCache.h"

#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/Object.h"
#include "core/System.h"
#include "scene/Entity.h"

#include <cstring>
#include <initializer_list>
#include <lua.hpp>
#include <tolua++.h>

// Counts a reference as the script's (binding/ScriptOwnership.cpp).
void ScriptHoldReference(Morvantis::Object* object);

namespace Morvantis
{
    namespace
    {
        // The engine's records of the handles it made, in the registry under light userdata keys
        // (the addresses of these names), where no script reaches them: the sandbox has no
        // registry, no class table holds them, debug.getlocal hands over no frame's temporaries
        // (app/Interpreter.cpp), and the allocations that may run a finalizer come while none of
        // them is on the stack. tolua++ makes a handle cache per class tree in the class tables
        // (tolua_ubox), where a script could empty or swap entries and have a second handle made
        // for an object that the first outlives: Prepare moves them here.
        // - ObjectHandles: engine objects (the Object tree): address -> handle, weak values.
        // - OtherHandles: the class-less types (int64_t, Morvantis::Plane, ...), the same.
        // - HandleCaches: class metatable -> the cache of its tree.
        // - FieldOwners: field handle -> the value it belongs to (its owner's, for a handle into a
        //   handle), weak keys: the entry keeps that value while the handle lives.
        // - FieldHandles: value -> the set of handles that belong to it, weak keys.
        const char ObjectHandles[] = "Morvantis.objecthandles";
        const char OtherHandles[] = "Morvantis.otherhandles";
        const char HandleCaches[] = "Morvantis.handlecaches";
        const char FieldOwners[] = "Morvantis.fieldowners";
        const char FieldHandles[] = "Morvantis.fieldhandles";
        const char WeakKeys[] = "Morvantis.weakkeys";
        const char WeakValues[] = "Morvantis.weakvalues";

        void GetRegistry(lua_State* L, const char* key)
        {
            lua_pushlightuserdata(L, const_cast<char*>(key));
            lua_rawget(L, LUA_REGISTRYINDEX);
        }

        // tolua++'s registry table of what Lua owns and the key it reads from metatables, reached
        // through light userdata keys after the first use in a state.
        const char ToluaGc[] = "tolua_gc";
        const char ToluaUbox[] = "tolua_ubox";
        const char ToluaSuper[] = "tolua_super";
        const char Collector[] = ".collector";
        // The keys of the tables that tolua++ makes for arrays: the owner's address, and its handle
        // (the engine's own key).
        const char ArraySelf[] = ".self";
        const char ArrayHandle[] = ".handle";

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

        // Pushes tolua++'s table of ancestries, under its light key once Prepare put it there (a
        // look-up by address, where the name would be hashed); allocates nothing either way.
        void PushSuper(lua_State* L)
        {
            GetRegistry(L, ToluaSuper);
            if (!lua_isnil(L, -1)) return;
            lua_pop(L, 1);
            lua_getfield(L, LUA_REGISTRYINDEX, ToluaSuper);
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

        // Pushes a new table whose keys (or values: mode "v") are weak.
        void NewWeakTable(lua_State* L, const char* mode = "k")
        {
            lua_newtable(L);
            const char* key = mode[0] == 'k' ? WeakKeys : WeakValues;
            GetRegistry(L, key);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushstring(L, mode);
                lua_setfield(L, -2, "__mode");
                lua_pushvalue(L, -1);
                SetRegistry(L, key);
            }
            lua_setmetatable(L, -2);
        }

        // Makes the registry table of that name where there is none yet.
        void MakeRegistryTable(lua_State* L, const char* name, const char* mode = "k")
        {
            GetRegistry(L, name);
            bool made = lua_istable(L, -1);
            lua_pop(L, 1);
            if (made) return;
            NewWeakTable(L, mode);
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

        // True when the tables that Forget reads are in the registry already: it then makes nothing,
        // and raises nothing.
        bool Anchored(lua_State* L)
        {
            bool anchored = true;
            for (const char* name : {ObjectHandles, OtherHandles, FieldHandles, ToluaGc})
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

        // Moves tolua++'s handle caches out of the class tables (and the registry's, of the
        // class-less types) into the engine's own records; nothing is left for a script to find.
        void MoveCaches(lua_State* L)
        {
            int top = lua_gettop(L);
            NewWeakTable(L);
            int caches = lua_gettop(L);
            luaL_getmetatable(L, "Object");
            if (lua_istable(L, -1)) GetRaw(L, lua_gettop(L), ToluaUbox);
            else lua_pushnil(L);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                NewWeakTable(L, "v");
            }
            SetRegistry(L, ObjectHandles);
            PushKey(L, ToluaUbox);
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                NewWeakTable(L, "v");
            }
            SetRegistry(L, OtherHandles);
            // Every type's metatable is in the registry under its name: its cache goes.
            lua_pushnil(L);
            while (lua_next(L, LUA_REGISTRYINDEX))
            {
                if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
                {
                    int mt = lua_gettop(L);
                    GetRaw(L, mt, ToluaUbox);
                    if (lua_istable(L, -1))
                    {
                        lua_pushvalue(L, mt);
                        lua_insert(L, -2);
                        lua_rawset(L, caches);
                        PushKey(L, ToluaUbox);
                        lua_pushnil(L);
                        lua_rawset(L, mt);  // an existing key: the walk goes on
                    }
                    else
                        lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
            lua_pushvalue(L, caches);
            SetRegistry(L, HandleCaches);
            PushKey(L, ToluaUbox);
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
            lua_settop(L, top);
        }

        // Pushes the cache of the class tree whose metatable is at the absolute index mt.
        void PushCacheOf(lua_State* L, int mt)
        {
            GetRegistry(L, HandleCaches);
            lua_pushvalue(L, mt);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (lua_istable(L, -1)) return;
            lua_pop(L, 1);
            GetRegistry(L, OtherHandles);
        }

        // True when the value at the absolute index v is the type's registered metatable at mt, or
        // one of the types that type derives from (tolua++'s ancestry).
        bool TypeDerives(lua_State* L, int mt, int basemt)
        {
            if (lua_rawequal(L, mt, basemt)) return true;
            PushSuper(L);
            lua_pushvalue(L, mt);
            lua_rawget(L, -2);
            bool derives = false;
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, basemt);
                lua_rawget(L, LUA_REGISTRYINDEX);
                if (lua_isstring(L, -1))
                {
                    lua_rawget(L, -2);
                    derives = lua_toboolean(L, -1);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 2);
            return derives;
        }

        // Pushes the value cached for object in the tree of the metatable at mt, typed at least as
        // that type (a value of a base type becomes one of the derived type, as tolua++ does);
        // false, with nothing pushed, where the cache holds none that points at the object.
        // Allocates nothing.
        bool PushCached(lua_State* L, int mt, void* object)
        {
            PushCacheOf(L, mt);
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            int value = lua_gettop(L);
            if (lua_type(L, value) != LUA_TUSERDATA || lua_objlen(L, value) < sizeof(void*) ||
                *static_cast<void**>(lua_touserdata(L, value)) != object || !lua_getmetatable(L, value))
            {
                lua_settop(L, value - 1);
                return false;
            }
            // The pushed type derives from the value's: the value takes it. Any other (a base, an
            // unrelated type) leaves the value as it is.
            if (!lua_rawequal(L, -1, mt) && !TypeDerives(L, lua_gettop(L), mt) && TypeDerives(L, mt, lua_gettop(L)))
            {
                lua_pushvalue(L, mt);
                lua_setmetatable(L, value);
            }
            lua_settop(L, value);
            return true;
        }

        // Pushes the value cached for object (false), or a new one typed as the metatable at mt,
        // not cached yet (true). No cache is on the stack while its block is made: the allocation
        // may run a script's finalizer, which may push the object itself; its value then stays the
        // only one, and the new one, which no script has seen, points at nothing.
        bool PushNewOrCached(lua_State* L, int mt, void* object)
        {
            if (PushCached(L, mt, object)) return false;
            unsigned long before = ObjectCache::cachings;
            void** block = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
            *block = object;
            lua_pushvalue(L, mt);
            lua_setmetatable(L, -2);
            lua_pushvalue(L, TOLUA_NOPEER);
            lua_setfenv(L, -2);
            // The cache had no value of the object's before: only a value cached since (by script
            // code that the allocation ran) can be there now.
            if (ObjectCache::cachings == before || !PushCached(L, mt, object)) return true;
            *block = nullptr;
            lua_remove(L, -2);
            return false;
        }

        // Caches the value on the top as the one of object, in the tree of the metatable at mt.
        // Only the cache's growth allocates: a failure leaves the value unreachable.
        void CacheValue(lua_State* L, int mt, void* object)
        {
            ++ObjectCache::cachings;
            PushCacheOf(L, mt);
            lua_pushlightuserdata(L, object);
            lua_pushvalue(L, -3);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }

    namespace
    {
        // The state that Prepare anchored Forget's tables in: they stay there for its life.
        lua_State* prepared = nullptr;
    }

    void ObjectCache::Prepare(lua_State* L)
    {
        int top = lua_gettop(L);
        GetRegistry(L, HandleCaches);
        bool moved = lua_istable(L, -1);
        lua_settop(L, top);
        if (!moved) MoveCaches(L);
        GetToluaTable(L, ToluaGc);
        GetToluaTable(L, ToluaSuper);
        PushKey(L, Collector);
        PushKey(L, InstanceName);
        PushKey(L, ArraySelf);
        PushKey(L, ArrayHandle);
        MakeRegistryTable(L, FieldOwners);
        MakeRegistryTable(L, FieldHandles);
        lua_settop(L, top);
        if (Anchored(L)) prepared = L;
    }

    void ObjectCache::PushName(lua_State* L, const char* name) { PushKey(L, name); }

    const char ObjectCache::InstanceName[] = ".c_instance";

    unsigned long ObjectCache::cachings = 0;

    void ObjectCache::Closing(lua_State* L)
    {
        if (prepared == L) prepared = nullptr;
    }

    void ObjectCache::Forget(lua_State* L, void* object)
    {
        if (!L || !object) return;
        // On a release path: with the tables made beforehand (Prepare) it allocates nothing; in a
        // state without them it runs protected, and a failure leaves the cache entry to Push's check.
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
        GetRegistry(L, ObjectHandles);
        int objectcache = lua_gettop(L);
        GetRegistry(L, OtherHandles);
        int othercache = lua_gettop(L);
        GetToluaTable(L, ToluaGc);
        int owned = lua_gettop(L);
        GetRegistry(L, FieldHandles);
        int handles = lua_gettop(L);

        for (int cache : {objectcache, othercache})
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
                            ClearAddress(L, othercache, field);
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
            PushCacheOf(L, lua_gettop(L));
            ClearIfHolds(L, lua_gettop(L), object, v);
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
                        PushCacheOf(L, lua_gettop(L));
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
        // The table of what Lua owns stays a temporary of this frame while the collector, which may
        // be a script's function, runs: debug.getlocal hands back no temporaries.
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
            GetToluaTable(L, ToluaGc);
            lua_pushlightuserdata(L, object);
            lua_pushvalue(L, owner);
            lua_rawset(L, -3);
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
        // tolua_pushusertype's work, with the engine's own cache: one value per address and tree,
        // typed as the most derived type it was pushed as.
        if (!object)
        {
            lua_pushnil(L);
            return;
        }
        int top = lua_gettop(L);
        luaL_getmetatable(L, type);
        int mt = top + 1;
        // A type that the binding does not know gets nil, where tolua++ pushed nothing.
        if (!lua_istable(L, mt))
        {
            lua_settop(L, top);
            lua_pushnil(L);
            return;
        }
        if (PushNewOrCached(L, mt, object)) CacheValue(L, mt, object);
        lua_remove(L, mt);
    }

    bool ObjectCache::IsOfType(lua_State* L, int index, const char* type)
    {
        return lua_type(L, index) == LUA_TUSERDATA && IsUserdataOfType(L, index, type);
    }

    bool ObjectCache::IsUserdataOfType(lua_State* L, int index, const char* type)
    {
        if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
        // tolua++ maps each metatable to its type name in the registry, and keeps each class's
        // ancestors in tolua_super[metatable][name]; the names are the registry's keys, so reading
        // them makes no string.
        if (!lua_getmetatable(L, index)) return false;
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* name = lua_tostring(L, -1);
        bool is = name && std::strcmp(name, type) == 0;
        lua_pop(L, 1);
        if (is) return true;
        PushSuper(L);
        if (lua_istable(L, -1))
        {
            lua_getmetatable(L, index);
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
            {
                lua_pushstring(L, type);
                lua_rawget(L, -2);
                is = lua_toboolean(L, -1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return is;
    }

    void* ObjectCache::ArrayOwner(lua_State* L, const char* type)
    {
        if (!lua_istable(L, 1)) return nullptr;
        int top = lua_gettop(L);
        PushKey(L, ArraySelf);
        lua_rawget(L, 1);
        void* address = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
        lua_settop(L, top);
        if (!address) return nullptr;
        GetRegistry(L, ObjectHandles);
        if (!lua_istable(L, -1))
        {
            lua_settop(L, top);
            return nullptr;
        }
        lua_pushlightuserdata(L, address);
        lua_rawget(L, -2);
        int handle = lua_gettop(L);
        bool owned = lua_type(L, handle) == LUA_TUSERDATA && lua_objlen(L, handle) >= sizeof(void*) &&
                     *static_cast<void**>(lua_touserdata(L, handle)) == address && IsOfType(L, handle, type);
        if (owned)
        {
            PushKey(L, ArrayHandle);
            lua_pushvalue(L, handle);
            lua_rawset(L, 1);
        }
        lua_settop(L, top);
        return owned ? address : nullptr;
    }

    void ObjectCache::PushCachedObject(lua_State* L, void* object)
    {
        GetRegistry(L, ObjectHandles);
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            lua_remove(L, -2);
        }
        else
        {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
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
        GetRegistry(L, ObjectHandles);
        GetRegistry(L, OtherHandles);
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
        int bottom = lua_gettop(L);
        // A table made by tolua.inherit stands for its instance, whose value the owner's deletion finds.
        if (lua_istable(L, owner))
        {
            PushKey(L, InstanceName);
            lua_rawget(L, owner);
            owner = lua_gettop(L);
        }
        // A handle into a handle belongs to what that one belongs to: the owner's deletion finds both.
        GetRegistry(L, FieldOwners);
        lua_pushvalue(L, owner);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            lua_pushvalue(L, owner);
        }
        lua_remove(L, -2);
        int root = lua_gettop(L);
        // The set of the root's handles is made before anything is recorded, and before any record
        // table is on the stack: making it may run a finalizer.
        GetRegistry(L, FieldHandles);
        lua_pushvalue(L, root);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        bool newset = !lua_istable(L, -1);
        if (newset)
        {
            lua_pop(L, 1);
            NewWeakTable(L);
        }
        int set = lua_gettop(L);
        luaL_getmetatable(L, type);
        int mt = lua_gettop(L);
        bool fresh = lua_istable(L, mt) && PushNewOrCached(L, mt, field);
        int handle = lua_gettop(L);
        // Script code that the allocations ran may have released the owner: its value points at
        // nothing then, and its deletion (held back while the call runs) would not find this
        // handle. The script gets nil.
        bool stands = lua_istable(L, mt) && lua_type(L, handle) == LUA_TUSERDATA &&
                      *static_cast<void**>(lua_touserdata(L, handle)) == field;
        for (int value : {owner, root})
            stands = stands && lua_type(L, value) == LUA_TUSERDATA && lua_objlen(L, value) >= sizeof(void*) &&
                     *static_cast<void**>(lua_touserdata(L, value));
        if (!stands)
        {
            lua_settop(L, bottom);
            lua_pushnil(L);
            return;
        }
        // The handle is recorded as its owner's before it is cached: until then nothing reaches it,
        // so a failure of the tables' growth on the way (the only allocations left) leaves no
        // handle that the owner's deletion would not find.
        GetRegistry(L, FieldOwners);
        lua_pushvalue(L, handle);
        lua_pushvalue(L, root);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        if (newset)
        {
            GetRegistry(L, FieldHandles);
            lua_pushvalue(L, root);
            lua_pushvalue(L, set);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        lua_pushvalue(L, handle);
        lua_pushboolean(L, 1);
        lua_rawset(L, set);
        if (fresh) CacheValue(L, mt, field);
        lua_pushvalue(L, handle);
        lua_replace(L, bottom + 1);
        lua_settop(L, bottom + 1);
    }
}

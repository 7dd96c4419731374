// Whose a bound value is: methods' and accessors' instances checked against their class, the
// references scripts hold and give back, collectors, events' sources, and the tolua table's helpers
// (cast, ownership, peers) in forms that cannot retype or free memory wrongly; the types' events
// are guarded as they are declared.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/ObjectCache.h"
#include "binding/ValueOperators.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using Morvantis::ObjectCache;

namespace
{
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

    void SetEvent(lua_State* L, const char* type, const char* event, ScriptFunction function)
    {
        luaL_getmetatable(L, type);
        lua_pushstring(L, event);
        Morvantis::ScriptBoundary::Push(L, function);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

namespace
{
    // The type name that the value at index carries, or null (the registry keeps the text alive).
    const char* TypeOf(lua_State* L, int index)
    {
        if (!lua_getmetatable(L, index)) return nullptr;
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* name = lua_tostring(L, -1);
        lua_pop(L, 1);
        return name;
    }

    // A type name without its "const " prefix.
    const char* Plain(const char* type)
    {
        return std::strncmp(type, "const ", 6) == 0 ? type + 6 : type;
    }

    // True when type is base, or base is among the ancestors that tolua++ recorded for it.
    bool Derives(lua_State* L, const char* type, const char* base)
    {
        if (std::strcmp(type, base) == 0) return true;
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        luaL_getmetatable(L, type);
        lua_rawget(L, -2);
        bool found = false;
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, base);
            found = lua_toboolean(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        return found;
    }

    bool IsRegistered(lua_State* L, const char* type)
    {
        luaL_getmetatable(L, type);
        bool registered = lua_istable(L, -1);
        lua_pop(L, 1);
        return registered;
    }

    // tolua.cast(value, type) retypes a value only as its object's own class or one of its bases
    // ("const " and "Morvantis::" forms included): any other type would let a script read and
    // write past the object. A light userdata is retyped only when it is the address of an object
    // that a script value holds.
    int Cast(lua_State* L)
    {
        const char* wanted = lua_tostring(L, 2);
        int value = 1;
        if (wanted && lua_islightuserdata(L, 1))
        {
            ObjectCache::PushCachedObject(L, lua_touserdata(L, 1));
            value = lua_gettop(L);
        }
        if (!wanted || lua_type(L, value) != LUA_TUSERDATA || !IsBoundValue(L, value))
        {
            lua_pushnil(L);
            return 1;
        }
        void* address = *static_cast<void**>(lua_touserdata(L, value));
        std::string type = TypeOf(L, value);
        if (address && (Derives(L, type.c_str(), "Object") || type.compare(0, 11, "Morvantis::") == 0))
        {
            std::string own = static_cast<Morvantis::Object*>(address)->GetClassName();
            if (IsRegistered(L, own.c_str())) type = own;
        }
        std::string target = wanted;
        if (target.compare(0, 6, "const ") == 0) target = target.substr(6);
        if (target.compare(0, 11, "Morvantis::") == 0) target = target.substr(11);
        if (address && IsRegistered(L, wanted) && Derives(L, type.c_str(), target.c_str()))
        {
            // An engine object stays whole through the push, and a script's finalizer that releases
            // it meanwhile gets the script nil.
            if (Derives(L, Plain(type.c_str()), "Object"))
                ObjectCache::PushObject(L, static_cast<Morvantis::Object*>(address), address, wanted, ObjectCache::Made::No);
            else
                ScriptPushUsertype(L, address, wanted);
            if (lua_isnil(L, -1)) return 1;
            // A class and its class-less name ("AABB", "Morvantis::AABB") keep separate caches: the
            // value retyped across them is a second value for the address, which must keep the
            // first (the one Lua may own) alive.
            if (!lua_rawequal(L, -1, value))
            {
                lua_pop(L, 1);
                ObjectCache::PushField(L, value, address, wanted);
            }
        }
        else
            lua_pushnil(L);
        return 1;
    }

    // tolua++'s collector looks up the ancestry of a value's type whenever that type differs from
    // the one the value was owned as (a retyped value); a type without one would crash it.
    void GiveAncestry(lua_State* L, const char* type)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
        luaL_getmetatable(L, type);
        lua_rawget(L, -2);
        bool present = lua_istable(L, -1);
        lua_pop(L, 1);
        if (!present && lua_istable(L, -1))
        {
            luaL_getmetatable(L, type);
            lua_newtable(L);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }

    // tolua.takeownership(value) hands a value to Lua's collector only when its class has a
    // collector of its own and it is no handle into another value; otherwise it answers false.
    int TakeOwnership(lua_State* L)
    {
        bool taken = false;
        if (lua_type(L, 1) == LUA_TUSERDATA && IsBoundValue(L, 1) && !ObjectCache::IsField(L, 1))
        {
            lua_getmetatable(L, 1);
            lua_getfield(L, -1, ".collector");
            bool collectable = lua_isfunction(L, -1);
            lua_pop(L, 2);
            if (collectable)
            {
                // A full collection first, so that no address about to be freed is taken again.
                lua_gc(L, LUA_GCCOLLECT, 0);
                void* address = *static_cast<void**>(lua_touserdata(L, 1));
                // An engine object that Lua comes to own gets Lua's own reference (see PushObject);
                // one released to 0 is only waiting for its deletion.
                const char* type = TypeOf(L, 1);
                bool engineobject = type && Derives(L, Plain(type), "Object");
                if (engineobject && address && static_cast<Object*>(address)->GetRefCount() <= 0) address = nullptr;
                taken = address && tolua_register_gc(L, 1) != 0;
                if (taken && engineobject) static_cast<Object*>(address)->AddRef();
            }
        }
        lua_pushboolean(L, taken);
        return 1;
    }
}

namespace
{
    // The tolua table's helpers take bound values only (tolua++'s own read through whatever they
    // are given): a plain or light userdata, or a table where a value belongs, is an error.
    void CheckBound(lua_State* L, int index, const char* function)
    {
        if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) || !IsBoundValue(L, index))
            luaL_error(L, "bad argument #%d to '%s' (engine value expected)", index, function);
    }

    int ReleaseOwnership(lua_State* L)
    {
        CheckBound(L, 1, "releaseownership");
        void* address = *static_cast<void**>(lua_touserdata(L, 1));
        bool released = false;
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        if (address && lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, address);
            lua_rawget(L, -2);
            released = !lua_isnil(L, -1);
            lua_pop(L, 1);
            lua_pushlightuserdata(L, address);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        // Lua's reference to an engine object becomes the script's, to give back with Release.
        const char* type = TypeOf(L, 1);
        if (released && type && Derives(L, Plain(type), "Object")) ScriptHoldReference(static_cast<Object*>(address));
        lua_pushboolean(L, released);
        return 1;
    }

    int SetPeer(lua_State* L)
    {
        CheckBound(L, 1, "setpeer");
        if (lua_isnoneornil(L, 2))
        {
            lua_settop(L, 1);
            lua_pushvalue(L, LUA_REGISTRYINDEX);  // tolua++'s mark for no peer
        }
        else
        {
            luaL_checktype(L, 2, LUA_TTABLE);
            lua_settop(L, 2);
        }
        lua_setfenv(L, 1);
        return 0;
    }

    int GetPeer(lua_State* L)
    {
        CheckBound(L, 1, "getpeer");
        lua_getfenv(L, 1);
        if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) lua_pushnil(L);
        return 1;
    }

    int Inherit(lua_State* L)
    {
        luaL_checktype(L, 1, LUA_TTABLE);
        CheckBound(L, 2, "inherit");
        lua_pushliteral(L, ".c_instance");
        lua_pushvalue(L, 2);
        lua_rawset(L, 1);
        return 0;
    }
    // The instance that argument 1 stands for: itself, or the instance of a table made by
    // tolua.inherit (pushed; the count of values pushed is returned in pushed).
    int InstanceIndex(lua_State* L, int& pushed)
    {
        pushed = 0;
        if (!lua_istable(L, 1)) return 1;
        // The name kept by the state: pushing it allocates nothing, so no finalizer runs here.
        ObjectCache::PushName(L, ObjectCache::InstanceName);
        lua_rawget(L, 1);
        pushed = 1;
        return lua_gettop(L);
    }

    bool IsInstance(lua_State* L, int index)
    {
        return lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) >= sizeof(void*) && IsBoundValue(L, index);
    }

}

namespace
{
    // The instance that a method's first check found of its class, for the ScriptSelf that follows
    // in the same wrapper: read once, so it never answers for a later call.
    const void* checkedblock = nullptr;
    const char* checkedtype = nullptr;
}

void* ScriptSelf(lua_State* L, const char* type)
{
    // The checks before may have run a finalizer: an argument whose object went since its check
    // would reach the engine as a reference to nothing. Its own value points at nothing then, as
    // self's does (null here).
    if (lua_gettop(L) >= 2) ScriptArgumentsStand(L, 2);
    const void* checked = checkedblock;
    checkedblock = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_touserdata(L, 1) == checked &&
        (type == checkedtype || std::strcmp(type, checkedtype) == 0))
        return *static_cast<void**>(lua_touserdata(L, 1));
    int pushed;
    int index = InstanceIndex(L, pushed);
    void* self = nullptr;
    if (lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) >= sizeof(void*))
    {
        const char* found = TypeOf(L, index);
        if (found && (std::strcmp(Plain(found), Plain(type)) == 0 || Derives(L, Plain(found), Plain(type))))
            self = *static_cast<void**>(lua_touserdata(L, index));
    }
    lua_pop(L, pushed);
    return self;
}

int ScriptIsSelf(lua_State* L, const char* type, tolua_Error* error)
{
    checkedblock = nullptr;
    // The usual instance, a value of the class itself, is taken without ScriptIsUsertype's other
    // cases: this runs at every method call.
    bool usual = lua_type(L, 1) == LUA_TUSERDATA && ObjectCache::IsUserdataOfType(L, 1, type);
    if (usual || ScriptIsUsertype(L, 1, type, 0, error))
    {
        if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*))
        {
            checkedblock = lua_touserdata(L, 1);
            checkedtype = type;
        }
        return 1;
    }
    // A value of another class passes here, to meet ScriptSelf's refusal and the wrapper's own
    // "invalid 'self'" error; anything else keeps the failed check's record.
    int pushed;
    bool instance = IsInstance(L, InstanceIndex(L, pushed));
    lua_pop(L, pushed);
    return instance ? 1 : 0;
}

void* ScriptCollected(lua_State* L, const char* type)
{
    if (!ObjectCache::Collecting(L)) return nullptr;
    const char* found = TypeOf(L, 1);
    if (!found || !(std::strcmp(Plain(found), Plain(type)) == 0 || Derives(L, Plain(found), Plain(type)))) return nullptr;
    return ObjectCache::Collected(L);
}

void ScriptPushUsertype(lua_State* L, void* value, const char* type)
{
    ObjectCache::Push(L, value, type);
}

namespace
{
    // A lent or made object's push, protected: one that runs out of memory lets the object go again,
    // so that nothing the script never received stays in the world or holds a count.
    void PushMadeObject(lua_State* L, Object* made, void* value, const char* type, bool counted)
    {
        // Held from here: the protected call's own set-up may run a finalizer too.
        Morvantis::System::GCSuspension held;
        try
        {
            Morvantis::ScriptBoundary::Throwing::Protected(L, 0, 1, [made, value, type, counted](lua_State* L) {
                ObjectCache::PushObject(L, made, value, type, counted ? ObjectCache::Made::Counted : ObjectCache::Made::Lent);
            });
        }
        catch (...)
        {
            // Released to 0 during the push, it only waits for its deletion: this finds 0 and ends.
            made->Release();
            throw;
        }
        held.Resume();
        // Deleted as the hold ended (a release that the push's script code queued): nil.
        ObjectCache::NilIfGone(L);
    }
}

void ScriptPushMade(lua_State* L, Object* object, void* value, const char* type)
{
    // Counted as the script's only where the push handed it over alive.
    PushMadeObject(L, object, value, type, true);
}

void ScriptPushCollected(lua_State* L, void* value, const char* type)
{
    Morvantis::ScriptBoundary::Throwing::Protected(L, 0, 1, [value, type](lua_State* L) {
        ObjectCache::Push(L, value, type);
        tolua_register_gc(L, lua_gettop(L));
    });
}

void ScriptPushText(lua_State* L, const std::string& text)
{
    // tolua++ hands back the texts a call was given: such a text is the argument's own string, pushed
    // again, which allocates nothing, so that a call whose work is done cannot fail in its results.
    const char* pushed = text.c_str();
    size_t size = std::strlen(pushed);
    for (int index = 1, top = lua_gettop(L); index <= top; ++index)
    {
        if (lua_type(L, index) != LUA_TSTRING) continue;
        size_t length;
        const char* argument = lua_tolstring(L, index, &length);
        if (length == size && std::memcmp(argument, pushed, size) == 0)
        {
            lua_pushvalue(L, index);
            return;
        }
    }
    Morvantis::ScriptBoundary::Throwing::Protected(L, 0, 1, [pushed](lua_State* L) { lua_pushstring(L, pushed); });
}

void ScriptPushTextAfterMade(lua_State* L, const std::string& text, Object* made)
{
    try
    {
        ScriptPushText(L, text);
    }
    catch (...)
    {
        if (made)
        {
            if (made->scriptreferences > 0) --made->scriptreferences;
            made->Release();
        }
        throw;
    }
}

void ScriptForgetValue(lua_State* L, void* value) { ObjectCache::Forget(L, value); }

void ScriptPushLent(lua_State* L, Object* made, void* value, const char* type)
{
    // Made by the call and held by its owner: let go again when Lua cannot take it.
    PushMadeObject(L, made, value, type, false);
}

void ScriptPushObjectResult(lua_State* L, Object* object, void* value, const char* type)
{
    if (object) ObjectCache::PushObject(L, object, value, type, ObjectCache::Made::No);
    else lua_pushnil(L);
}

void ScriptHoldReference(Object* object)
{
    // Saturates: a script then holds fewer than it was handed, never more.
    if (object->scriptreferences < INT32_MAX) ++object->scriptreferences;
    object->creationhanded = true;
}

int tolua_binding_Object_Release00(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsSelf(L, "Object", &error) || !tolua_isnoobj(L, 2, &error))
        tolua_error(L, "#ferror in function 'Release'.", &error);
    Object* self = static_cast<Object*>(ScriptSelf(L, "Object"));
    if (!self) tolua_error(L, "invalid 'self' in function 'Release'", nullptr);
    if (ObjectCache::ReleaseField(L, 1))
    {
        tolua_pushnumber(L, 0);
        return 1;
    }
    // The rest of the count is held by the engine (an owner that uses the object later), or by
    // Lua's collector.
    if (self->scriptreferences <= 0) tolua_error(L, "Object released more often than it was acquired.", nullptr);
    --self->scriptreferences;
    tolua_pushnumber(L, lua_Number(self->Release()));
    return 1;
}

int tolua_binding_Object_AddRef00(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsSelf(L, "Object", &error) || !tolua_isnoobj(L, 2, &error))
        tolua_error(L, "#ferror in function 'AddRef'.", &error);
    Object* self = static_cast<Object*>(ScriptSelf(L, "Object"));
    if (!self) tolua_error(L, "invalid 'self' in function 'AddRef'", nullptr);
    if (ObjectCache::IsField(L, 1))
    {
        tolua_pushnumber(L, lua_Number(self->GetRefCount()));
        return 1;
    }
    // An entity released to 0 stays usable until its deletion, which no reference can call off.
    if (self->GetRefCount() <= 0 || self->scriptreferences == INT32_MAX)
        tolua_error(L, "Object reference count error.", nullptr);
    ++self->scriptreferences;
    tolua_pushnumber(L, lua_Number(self->AddRef()));
    return 1;
}

namespace
{
    // An event's source: an object (nil for none), never a handle into another value, nor an
    // event, which could close a cycle of counted references that nothing would ever free.
    bool CheckSource(lua_State* L, int index, tolua_Error* error)
    {
        if (!ScriptIsUsertype(L, index, "Object", 1, error)) return false;
        const char* type = lua_type(L, index) == LUA_TUSERDATA ? TypeOf(L, index) : nullptr;
        // Nor an entity released to 0, which only waits for its deletion: no reference can keep it.
        Object* object = static_cast<Object*>(ScriptArgument(L, index));
        if (type && (ObjectCache::IsField(L, index) || Derives(L, Plain(type), "Event") || (object && object->GetRefCount() <= 0)))
        {
            error->index = index;
            error->array = 0;
            error->type = "Object";
            return false;
        }
        return true;
    }

    int NewEvent(lua_State* L, bool collected)
    {
        tolua_Error error;
        if (!tolua_isusertable(L, 1, "Event", 0, &error) || !tolua_isnumber(L, 2, 1, &error) ||
            !CheckSource(L, 3, &error) || !tolua_isnumber(L, 4, 1, &error) || !tolua_isnumber(L, 5, 1, &error) ||
            !tolua_isnumber(L, 6, 1, &error) || !tolua_isnumber(L, 7, 1, &error) || !tolua_isnoobj(L, 8, &error))
            tolua_error(L, "#ferror in function 'new'.", &error);
        Object* source = static_cast<Object*>(ScriptArgument(L, 3));
        Event* event = new Event(ScriptInteger<int>(L, 2, 0), source,
                                 ScriptInteger<int>(L, 4, 0), float(tolua_tonumber(L, 5, 0)),
                                 float(tolua_tonumber(L, 6, 0)), float(tolua_tonumber(L, 7, 0)));
        if (collected)
        {
            ScriptPushUsertype(L, event, "Event");
            tolua_register_gc(L, lua_gettop(L));
        }
        else
            ScriptPushReference(L, event, "Event");
        return 1;
    }
}

int tolua_binding_Event_new00(lua_State* L)
{
    return NewEvent(L, false);
}

int tolua_binding_Event_new00_local(lua_State* L)
{
    return NewEvent(L, true);
}

int tolua_set_Event_source_ptr(lua_State* L)
{
    Event* self = static_cast<Event*>(ScriptSelf(L, "Event"));
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'source'", nullptr);
    tolua_Error error;
    if (!CheckSource(L, 2, &error)) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    self->SetSource(static_cast<Object*>(ScriptArgument(L, 2)));
    return 0;
}

namespace
{
    // tolua++'s events read their arguments at fixed relative positions; called by a script (they
    // sit in the class tables) with fewer or more, they would read past the stack. The guard hands
    // them exactly the count that Lua's own call gives: the table or value, the key, and for
    // __newindex the value.
    int GuardedEvent(lua_State* L)
    {
        lua_settop(L, int(lua_tointeger(L, lua_upvalueindex(2))));
        // tolua++'s events (__gc aside, which is not guarded) use no upvalues: called in this
        // frame, they see the arguments as Lua would have passed them.
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    }

    // Pushes the guard of the C function at index for that count of arguments. Every class's two
    // metatables hold the same few events: their guards are made once a state and shared, which
    // spares some 1,600 closures at each start.
    void PushGuard(lua_State* L, int function, int count)
    {
        static const char guards[2] = {0, 0};
        const void* key = &guards[count == 3 ? 1 : 0];
        lua_pushlightuserdata(L, const_cast<void*>(key));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlightuserdata(L, const_cast<void*>(key));
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        int cache = lua_gettop(L);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(lua_tocfunction(L, function)));
        lua_rawget(L, cache);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            lua_pushvalue(L, function);
            lua_pushinteger(L, count);
            Morvantis::ScriptBoundary::Push(L, ScriptFunction::Of<GuardedEvent>(), 2);
            lua_pushlightuserdata(L, reinterpret_cast<void*>(lua_tocfunction(L, function)));
            lua_pushvalue(L, -2);
            lua_rawset(L, cache);
        }
        lua_remove(L, cache);
    }

    void GuardEvents(lua_State* L, int mt)
    {
        if (!lua_istable(L, mt)) return;
        lua_pushnil(L);
        while (lua_next(L, mt))
        {
            const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            bool event = key && std::strncmp(key, "__", 2) == 0 && std::strcmp(key, "__gc") != 0 &&
                         std::strcmp(key, "__call") != 0 && std::strcmp(key, "__mode") != 0;
            if (event && lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != ScriptFunction::Of<GuardedEvent>().Get() &&
                !Morvantis::ValueOperators::IsQuickEvent(lua_tocfunction(L, -1)))
            {
                lua_pushvalue(L, -2);
                PushGuard(L, lua_gettop(L) - 1, std::strcmp(key, "__newindex") == 0 ? 3 : 2);
                lua_rawset(L, mt);  // an existing key: the walk goes on
            }
            lua_pop(L, 1);
        }
    }

    void GuardTypeEvents(lua_State* L, const char* type)
    {
        luaL_getmetatable(L, type);
        GuardEvents(L, lua_gettop(L));
        lua_pop(L, 1);
    }
}

void ScriptPrepareHandles(lua_State* L) { ObjectCache::Prepare(L); }

void* ScriptArraySelf(lua_State* L, const char* type) { return ObjectCache::ArrayOwner(L, type); }

void ScriptCollectTypeGarbage(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
}

void DeclareScriptType(lua_State* L, const char* name, ScriptFunction int64collector,
                       ScriptFunction planecollector, ScriptFunction aabbcollector)
{
    (tolua_usertype)(L, name);
    char constname[128];
    std::snprintf(constname, sizeof(constname), "const %s", name);
    SetEvent(L, name, "__call", ScriptFunction::Of<CallClass>());
    SetEvent(L, constname, "__call", ScriptFunction::Of<CallClass>());
    SetEvent(L, name, "__gc", ScriptFunction::OfCollector<ObjectCache::Collect>());
    SetEvent(L, constname, "__gc", ScriptFunction::OfCollector<ObjectCache::Collect>());
    GuardTypeEvents(L, name);
    GuardTypeEvents(L, constname);
    // The common class is one table, made by tolua_open: guarded with the first type of a state.
    static const char commonclassguarded = 0;
    lua_pushlightuserdata(L, const_cast<char*>(&commonclassguarded));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1))
    {
        GuardTypeEvents(L, "tolua_commonclass");
        lua_pushlightuserdata(L, const_cast<char*>(&commonclassguarded));
        lua_pushboolean(L, 1);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 1);
    GiveAncestry(L, constname);
    if (std::strcmp(name, "int64_t") == 0) SetEvent(L, name, ".collector", int64collector);
    if (std::strcmp(name, "Morvantis::Plane") == 0) SetEvent(L, name, ".collector", planecollector);
    if (std::strcmp(name, "Morvantis::AABB") == 0) SetEvent(L, name, ".collector", aabbcollector);
    if (std::strcmp(name, "Object") == 0)
    {
        lua_getglobal(L, "tolua");
        if (lua_istable(L, -1))
        {
            Morvantis::ScriptBoundary::SetFunctions(L, -1,
                                                    {{"cast", ScriptFunction::Of<Cast>()},
                                                     {"takeownership", ScriptFunction::Of<TakeOwnership>()},
                                                     {"releaseownership", ScriptFunction::Of<ReleaseOwnership>()},
                                                     {"setpeer", ScriptFunction::Of<SetPeer>()},
                                                     {"getpeer", ScriptFunction::Of<GetPeer>()},
                                                     {"inherit", ScriptFunction::Of<Inherit>()}});
        }
        lua_pop(L, 1);
    }
}

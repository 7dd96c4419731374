// Constants and read-only variables: the class ids, a setter that refuses assignments to what is
// read-only, and class tables that read and guard the constants of their bases.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"

#define MORVANTIS_DEFINE_CLASS_ID_GETTER(name) \
    int tolua_get_Object_##name(lua_State* L) \
    { \
        tolua_pushnumber(L, lua_Number(Morvantis::name)); \
        return 1; \
    }
MORVANTIS_CLASS_IDS(MORVANTIS_DEFINE_CLASS_ID_GETTER)

namespace
{
    // A read-only variable's setter; the upvalue is the variable's name.
    int ReadOnlyVariable(lua_State* L)
    {
        return luaL_error(L, "'%s' is read-only and cannot be assigned", lua_tostring(L, lua_upvalueindex(1)));
    }
}

void DeclareScriptVariable(lua_State* L, const char* name, ScriptFunction get, ScriptFunction set)
{
    Morvantis::ScriptBoundary::RegisterVariable(L, name, get, set);
    if (set) return;
    lua_pushliteral(L, ".set");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushliteral(L, ".set");
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushstring(L, name);
    lua_pushstring(L, name);
    Morvantis::ScriptBoundary::Push(L, ScriptFunction::Of<ReadOnlyVariable>(), 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace
{
    // tolua++'s own index and assignment events of class tables and instances.
    lua_CFunction classindex = nullptr;
    lua_CFunction classnewindex = nullptr;

    // Pushes the entry key of the accessor table side (".get", ".set") of the class table at
    // table; nil where either is missing.
    void PushAccessor(lua_State* L, int table, const char* side, int key)
    {
        lua_pushstring(L, side);
        lua_rawget(L, table);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }

    // Pushes the getter of the constant key of class table base, or returns false and pushes nothing.
    bool PushConstantGetter(lua_State* L, int base, int key)
    {
        PushAccessor(L, base, ".set", key);
        bool constant = lua_tocfunction(L, -1) == ScriptFunction::Of<ReadOnlyVariable>().Get();
        lua_pop(L, 1);
        if (!constant) return false;
        PushAccessor(L, base, ".get", key);
        if (lua_iscfunction(L, -1)) return true;
        lua_pop(L, 1);
        return false;
    }

    // Pushes the getter of the constant key of the nearest base of the class table at index that has
    // one, or returns false. A base is another class: tolua++ maps each class's table to its type name.
    bool PushBaseConstantGetter(lua_State* L, int table, int key)
    {
        int top = lua_gettop(L);
        lua_pushvalue(L, table);
        for (int depth = 0; depth < 64 && lua_getmetatable(L, -1); ++depth)
        {
            bool same = lua_rawequal(L, -1, -2);
            lua_remove(L, -2);
            int base = lua_gettop(L);
            lua_pushvalue(L, base);
            lua_rawget(L, LUA_REGISTRYINDEX);
            bool isclass = lua_isstring(L, -1) && !same;
            lua_pop(L, 1);
            if (!isclass) break;
            if (PushConstantGetter(L, base, key))
            {
                lua_remove(L, base);
                return true;
            }
        }
        lua_settop(L, top);
        return false;
    }

    // A class table reads the constants of its bases (Model.ModelClass), where tolua++ finds them
    // only through instances; its own members come first. Lua hands an event exactly its key and
    // table, a script calling one may not: tolua++'s events read what Lua would have passed.
    int ClassIndex(lua_State* L)
    {
        lua_settop(L, 2);
        if (lua_type(L, 1) != LUA_TTABLE || lua_type(L, 2) != LUA_TSTRING) return classindex(L);
        int results = classindex(L);
        if (results > 0 && !lua_isnil(L, -1)) return results;
        lua_settop(L, 2);
        if (!PushBaseConstantGetter(L, 1, 2)) return 0;
        lua_call(L, 0, 1);
        return 1;
    }

    // ... and refuses assignments to them, as to its own.
    int ClassNewIndex(lua_State* L)
    {
        lua_settop(L, 3);
        if (lua_type(L, 1) == LUA_TTABLE && lua_type(L, 2) == LUA_TSTRING)
        {
            PushAccessor(L, 1, ".set", 2);
            bool own = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!own && PushBaseConstantGetter(L, 1, 2))
            {
                // The same words as an assignment to the class's own constant, without a place.
                lua_pushfstring(L, "'%s' is read-only and cannot be assigned", lua_tostring(L, 2));
                return lua_error(L);
            }
        }
        return classnewindex(L);
    }

    // tolua++'s own C function behind the event at index, which may be wrapped in a guard holding
    // it as its first upvalue (binding/ScriptOwnership.cpp).
    lua_CFunction EventFunction(lua_State* L, int index)
    {
        if (!lua_iscfunction(L, index)) return nullptr;
        if (!lua_getupvalue(L, index, 1)) return lua_tocfunction(L, index);
        lua_CFunction function = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        return function;
    }

    // Sets the event named key of every table in the registry whose event is the value at old to
    // the value at own.
    void ReplaceEvent(lua_State* L, const char* key, int old, int own)
    {
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX))
        {
            if (lua_istable(L, -1))
            {
                lua_pushstring(L, key);
                lua_rawget(L, -2);
                bool replace = lua_rawequal(L, -1, old);
                lua_pop(L, 1);
                if (replace)
                {
                    lua_pushstring(L, key);
                    lua_pushvalue(L, own);
                    lua_rawset(L, -3);  // an existing key: the walk goes on
                }
            }
            lua_pop(L, 1);
        }
    }
}

void ScriptInheritConstants(lua_State* L)
{
    int top = lua_gettop(L);
    // Every class metatable has the common class's events, made by tolua_open.
    luaL_getmetatable(L, "tolua_commonclass");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    int oldindex = lua_gettop(L);
    lua_pushliteral(L, "__newindex");
    lua_rawget(L, -3);
    int oldnewindex = lua_gettop(L);
    lua_CFunction index = EventFunction(L, oldindex);
    lua_CFunction newindex = EventFunction(L, oldnewindex);
    if (!index || !newindex || lua_tocfunction(L, oldindex) == ScriptFunction::Of<ClassIndex>().Get())
    {
        lua_settop(L, top);
        return;
    }
    classindex = index;
    classnewindex = newindex;
    // One closure of each for every class: the events they replace are garbage once collected.
    Morvantis::ScriptBoundary::Push(L, ScriptFunction::Of<ClassIndex>());
    ReplaceEvent(L, "__index", oldindex, lua_gettop(L));
    Morvantis::ScriptBoundary::Push(L, ScriptFunction::Of<ClassNewIndex>());
    ReplaceEvent(L, "__newindex", oldnewindex, lua_gettop(L));
    lua_settop(L, top);
}

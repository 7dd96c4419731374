// Constants and read-only variables: the class ids, a setter that refuses assignments to what is
// read-only, and each class table's copy of its bases' constants.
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

void DeclareScriptVariable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    (tolua_variable)(L, name, get, set);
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
    lua_pushcclosure(L, ReadOnlyVariable, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace
{
    // The accessor table name of the class table at index, pushed; made when missing.
    void PushAccessors(lua_State* L, int table, const char* side)
    {
        lua_pushstring(L, side);
        lua_rawget(L, table);
        if (lua_istable(L, -1)) return;
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, side);
        lua_pushvalue(L, -2);
        lua_rawset(L, table);
    }

    // Copies the constants of the class table base into the class table table, where table holds
    // nothing of that name itself: its own functions, variables and constants come first.
    void CopyConstants(lua_State* L, int base, int table)
    {
        lua_pushliteral(L, ".set");
        lua_rawget(L, base);
        int baseset = lua_gettop(L);
        lua_pushliteral(L, ".get");
        lua_rawget(L, base);
        int baseget = lua_gettop(L);
        if (!lua_istable(L, baseset) || !lua_istable(L, baseget))
        {
            lua_settop(L, baseset - 1);
            return;
        }
        PushAccessors(L, table, ".get");
        int get = lua_gettop(L);
        PushAccessors(L, table, ".set");
        int set = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, baseset))
        {
            // Constants are the variables whose setter refuses every assignment.
            bool constant = lua_type(L, -2) == LUA_TSTRING && lua_tocfunction(L, -1) == ReadOnlyVariable;
            if (constant)
            {
                lua_pushvalue(L, -2);
                lua_rawget(L, table);
                lua_pushvalue(L, -3);
                lua_rawget(L, get);
                bool hidden = !lua_isnil(L, -1) || !lua_isnil(L, -2);
                lua_pop(L, 2);
                if (!hidden)
                {
                    lua_pushvalue(L, -2);
                    lua_pushvalue(L, -2);
                    lua_rawset(L, set);
                    lua_pushvalue(L, -2);
                    lua_pushvalue(L, -1);
                    lua_rawget(L, baseget);
                    lua_rawset(L, get);
                }
            }
            lua_pop(L, 1);
        }
        lua_settop(L, baseset - 1);
    }

    // Gives the class table at index the constants of its bases, the nearest base done first so
    // that what it hides stays hidden further down. done marks the tables already given theirs.
    void InheritConstants(lua_State* L, int table, int done)
    {
        lua_pushvalue(L, table);
        lua_rawget(L, done);
        bool seen = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (seen) return;
        lua_pushvalue(L, table);
        lua_pushboolean(L, 1);
        lua_rawset(L, done);
        if (!lua_getmetatable(L, table)) return;
        int base = lua_gettop(L);
        // A base is another class: tolua++ maps each class's table to its type name.
        lua_pushvalue(L, base);
        lua_rawget(L, LUA_REGISTRYINDEX);
        bool isclass = lua_isstring(L, -1) && !lua_rawequal(L, base, table);
        lua_pop(L, 1);
        if (isclass)
        {
            InheritConstants(L, base, done);
            CopyConstants(L, base, table);
        }
        lua_settop(L, base - 1);
    }
}

void ScriptInheritConstants(lua_State* L)
{
    int top = lua_gettop(L);
    lua_newtable(L);
    int done = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX))
    {
        // A class table is the metatable registered under its own global name.
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
        {
            luaL_getmetatable(L, lua_tostring(L, -2));
            bool isclass = lua_rawequal(L, -1, -2);
            lua_pop(L, 1);
            if (isclass) InheritConstants(L, lua_gettop(L), done);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

/* A Lua C module built against the shared Lua library, as modules outside the player are: its
   table is made by whichever Lua its calls reach, and filled by the player's. */
#include <lauxlib.h>
#include <lua.h>

static int Twice(lua_State* L)
{
    lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
    return 1;
}

static int Empty(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

int luaopen_morvantis_module(lua_State* L)
{
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, Twice);
    lua_setfield(L, -2, "twice");
    lua_pushcfunction(L, Empty);
    lua_setfield(L, -2, "empty");
    return 1;
}

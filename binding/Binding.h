// Registration of the scripting API into a Lua state (the generated package "binding").
#pragma once

struct lua_State;

// Installs every bound class table with its functions, variables and constants, and the global
// function import; leaves the stack as it found it and returns 1. Call it right after tolua_open.
int tolua_binding_open(lua_State* L);
// The same in the form of a Lua module opener.
int luaopen_binding(lua_State* L);

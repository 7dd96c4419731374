// Runs Scripts/Main.lua with a few script functions of the debugger link bound by hand.
#include "app/Interpreter.h"
#include "core/Debug.h"

#include <lua.hpp>

using namespace Morvantis;

namespace
{
    int Connect(lua_State* L)
    {
        // Absent or nil arguments take the defaults, so a bare Connect() uses "localhost", 7777
        // and 5000; a value of the wrong type raises a Lua error.
        lua_pushboolean(L, Interpreter::Connect(luaL_optstring(L, 1, "localhost"), luaL_optinteger(L, 2, 7777),
                                                luaL_optinteger(L, 3, 5000)));
        return 1;
    }
    int Disconnect(lua_State* L)
    {
        lua_pushboolean(L, Interpreter::Disconnect(luaL_optinteger(L, 1, 5000)));
        return 1;
    }
    int IsConnected(lua_State* L)
    {
        lua_pushboolean(L, Interpreter::IsConnected());
        return 1;
    }
    int Error(lua_State* L)
    {
        // Must not return, as the function has no value to give back to Lua.
        Debug::Error(luaL_checkstring(L, 1));
    }
}

int main()
{
    // Makes sure the state exists before L is copied from it.
    Interpreter::GetStackSize();
    lua_State* L = Interpreter::L;
    // The null pair ends the list for luaL_register.
    const luaL_Reg link[] = {{"Connect", Connect}, {"Disconnect", Disconnect}, {"IsConnected", IsConnected}, {nullptr, nullptr}};
    const luaL_Reg debug[] = {{"Error", Error}, {nullptr, nullptr}};
    luaL_register(L, "Interpreter", link);
    luaL_register(L, "Debug", debug);
    // luaL_register leaves each library table on the stack, so both are cleared before the script
    // starts.
    lua_settop(L, 0);
    Interpreter::builtinglobals["Interpreter"] = true;
    Interpreter::builtinglobals["Debug"] = true;
    Interpreter::ExecuteFile("Scripts/Main.lua");
    return 0;
}

// Hand-written pieces of the platform package.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/PlatformBinding.h"

int tolua_get_Leaderboard_Time(lua_State* L)
{
    tolua_pushnumber(L, lua_Number(Leaderboard::Time));
    return 1;
}

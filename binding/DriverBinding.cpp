// The drivers' SetCurrent as scripts reach it. The engine's SetCurrent(null) drops the current
// driver with no one left to free it (or its context), and the next use makes a default one; a
// script holds no driver it could free, so nil leaves the current driver, as the sound driver's own
// SetCurrent does. Checks, errors and the rest are the generated wrappers'.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/DriverBinding.h"
#include "binding/BindingSupport.h"
#include "binding/GraphicsBinding.h"

namespace
{
    template <class Driver> int SetCurrentDriver(lua_State* L, const char* type)
    {
        tolua_Error error;
        if (!tolua_isusertable(L, 1, type, 0, &error) || !ScriptIsUsertype(L, 2, type, 0, &error) ||
            !tolua_isnoobj(L, 3, &error))
            tolua_error(L, "#ferror in function 'SetCurrent'.", &error);
        if (Driver* driver = static_cast<Driver*>(ScriptArgument(L, 2))) Driver::SetCurrent(driver);
        return 0;
    }
}

int tolua_binding_NetworkDriver_SetCurrent00(lua_State* L) { return SetCurrentDriver<NetworkDriver>(L, "NetworkDriver"); }

int tolua_binding_PhysicsDriver_SetCurrent00(lua_State* L) { return SetCurrentDriver<PhysicsDriver>(L, "PhysicsDriver"); }

int tolua_binding_GraphicsDriver_SetCurrent00(lua_State* L)
{
    return SetCurrentDriver<GraphicsDriver>(L, "GraphicsDriver");
}

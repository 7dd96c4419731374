// Map:Load's function-name form by hand: tolua++ takes any number for a string, so Map:Load(path, 0)
// would load with a callback named "0" and the default flags. Here the function-name form, tried
// first, takes only a second argument that is a string which does not read as a number; anything
// else goes to the flags form, whose error ends the chain.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/MapBinding.h"

// The flags form: path, flags, source; pushes the result and the path.
int tolua_binding_Map_Load00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!tolua_isusertable(tolua_S, 1, "Map", 0, &tolua_err) || !tolua_iscppstring(tolua_S, 2, 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 3, 1, &tolua_err) || !tolua_isnumber(tolua_S, 4, 1, &tolua_err) ||
        !tolua_isnoobj(tolua_S, 5, &tolua_err))
    {
        // Raises before anything owning lives in this frame.
        tolua_error(tolua_S, "#ferror in function 'Load'.", &tolua_err);
        return 0;
    }
    const std::string path = ScriptText(tolua_S, 2, 0);
    int flags = ScriptInteger<int>(tolua_S, 3, Map::LoadScripts);
    unsigned long source = ScriptInteger<unsigned long>(tolua_S, 4, 0);
    bool ok = Map::Load(path, flags, source);
    tolua_pushboolean(tolua_S, ok);
    ScriptPushText(tolua_S, path);
    return 2;
}

// The function-name form, registered last and so tried first: path, function name, extra, flags,
// source; pushes the result, the path and the name.

int tolua_binding_Map_Load01(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    bool named = lua_type(tolua_S, 3) == LUA_TSTRING && !lua_isnumber(tolua_S, 3);
    if (!named || !tolua_isusertable(tolua_S, 1, "Map", 0, &tolua_err) || !tolua_iscppstring(tolua_S, 2, 0, &tolua_err) ||
        !ScriptIsUsertype(tolua_S, 4, "Object", 1, &tolua_err) || !tolua_isnumber(tolua_S, 5, 1, &tolua_err) ||
        !tolua_isnumber(tolua_S, 6, 1, &tolua_err) || !tolua_isnoobj(tolua_S, 7, &tolua_err))
    {
        return tolua_binding_Map_Load00(tolua_S);
    }
    const std::string path = ScriptText(tolua_S, 2, 0);
    const std::string function = ScriptText(tolua_S, 3, 0);
    Morvantis::Object* extra = static_cast<Morvantis::Object*>(ScriptArgument(tolua_S, 4));
    int flags = ScriptInteger<int>(tolua_S, 5, Map::LoadScripts);
    unsigned long source = ScriptInteger<unsigned long>(tolua_S, 6, 0);
    bool ok = Map::Load(path, function, extra, flags, source);
    tolua_pushboolean(tolua_S, ok);
    ScriptPushText(tolua_S, path);
    ScriptPushText(tolua_S, function);
    return 3;
}

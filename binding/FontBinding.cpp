// Font:Load by hand: the generated stream form lets nil through to the engine, which would read
// from no stream. Here nil in the first argument is a path, as nil is wherever a text is taken (a
// mistyped path variable): the path form loads the empty path, which fails with its error line.
// Both forms keep the generated checks, defaults, results and overload chain otherwise.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"

// The path form: path, size, style, charset, flags, source; pushes the font (or nil) and the path.
int tolua_binding_Font_Load00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!tolua_isusertable(tolua_S, 1, "Font", 0, &tolua_err) || !tolua_iscppstring(tolua_S, 2, 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 3, 0, &tolua_err) || !tolua_isnumber(tolua_S, 4, 1, &tolua_err) ||
        !tolua_isnumber(tolua_S, 5, 1, &tolua_err) || !tolua_isnumber(tolua_S, 6, 1, &tolua_err) ||
        !tolua_isnumber(tolua_S, 7, 1, &tolua_err) || !tolua_isnoobj(tolua_S, 8, &tolua_err))
    {
        // Raises before anything owning lives in this frame.
        tolua_error(tolua_S, "#ferror in function 'Load'.", &tolua_err);
        return 0;
    }
    const std::string path = ScriptText(tolua_S, 2, 0);
    int size = ScriptInteger<int>(tolua_S, 3, 0);
    int style = ScriptInteger<int>(tolua_S, 4, Font::Smooth);
    int charset = ScriptInteger<int>(tolua_S, 5, Font::English);
    int flags = ScriptInteger<int>(tolua_S, 6, 0);
    unsigned long source = ScriptInteger<unsigned long>(tolua_S, 7, 0);
    Font* font = Font::Load(path, size, style, charset, flags, source);
    ScriptPushReference(tolua_S, font, "Font");
    ScriptPushTextAfterMade(tolua_S, path, font);
    return 2;
}

// The stream form, registered last and so tried first: stream, size, style, charset, flags.
int tolua_binding_Font_Load01(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (tolua_isusertable(tolua_S, 1, "Font", 0, &tolua_err) && lua_isnil(tolua_S, 2)) return tolua_binding_Font_Load00(tolua_S);
    if (tolua_isusertable(tolua_S, 1, "Font", 0, &tolua_err) && ScriptValueMissing(tolua_S, 2, &tolua_err))
    {
        // A released stream is no path: refused here.
        tolua_err.type = "Stream";
        tolua_error(tolua_S, "#ferror in function 'Load'.", &tolua_err);
        return 0;
    }
    if (!tolua_isusertable(tolua_S, 1, "Font", 0, &tolua_err) || !ScriptIsUsertype(tolua_S, 2, "Stream", 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 3, 0, &tolua_err) || !tolua_isnumber(tolua_S, 4, 1, &tolua_err) ||
        !tolua_isnumber(tolua_S, 5, 1, &tolua_err) || !tolua_isnumber(tolua_S, 6, 1, &tolua_err) ||
        !tolua_isnoobj(tolua_S, 7, &tolua_err))
    {
        return tolua_binding_Font_Load00(tolua_S);
    }
    Stream* stream = static_cast<Stream*>(ScriptArgument(tolua_S, 2));
    int size = ScriptInteger<int>(tolua_S, 3, 0);
    int style = ScriptInteger<int>(tolua_S, 4, Font::Smooth);
    int charset = ScriptInteger<int>(tolua_S, 5, Font::English);
    int flags = ScriptInteger<int>(tolua_S, 6, 0);
    ScriptPushReference(tolua_S, Font::Load(stream, size, style, charset, flags), "Font");
    return 1;
}

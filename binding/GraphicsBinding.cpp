// Hand-written texture wrappers: raw pixels pass between scripts and the GPU as strings whose
// length is checked against the level's size; the script's own strings are never written.
#include "binding/GraphicsBinding.h"

#include "core/String.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

namespace
{
    // The texture and the level arguments of both wrappers; raises the wrapper rule's errors.
    Texture* Arguments(lua_State* L, const char* name, int& level, int& frame, int& face)
    {
        tolua_Error error;
        if (!tolua_isusertype(L, 1, "Texture", 0, &error) || !tolua_isstring(L, 2, 0, &error) ||
            !tolua_isnumber(L, 3, 1, &error) || !tolua_isnumber(L, 4, 1, &error) || !tolua_isnumber(L, 5, 1, &error) ||
            !tolua_isnoobj(L, 6, &error))
        {
            lua_pushfstring(L, "#ferror in function '%s'.", name);
            tolua_error(L, lua_tostring(L, -1), &error);
        }
        Texture* self = static_cast<Texture*>(tolua_tousertype(L, 1, nullptr));
        if (!self)
        {
            lua_pushfstring(L, "invalid 'self' in function '%s'", name);
            tolua_error(L, lua_tostring(L, -1), nullptr);
        }
        level = int(tolua_tonumber(L, 3, 0));
        frame = int(tolua_tonumber(L, 4, 0));
        face = int(tolua_tonumber(L, 5, 0));
        return self;
    }

    // The level's bytes; a script error when the string is shorter.
    size_t CheckLength(lua_State* L, Texture* self, int level, const char* name)
    {
        size_t length = 0;
        lua_tolstring(L, 2, &length);
        int needed = self->GetMipmapSize(level);
        if (needed < 0 || length < size_t(needed))
        {
            luaL_error(L, "Texture:%s needs a string of %d bytes for level %d, got %d.", name, needed, level,
                       int(length));
        }
        return size_t(needed);
    }
}

int tolua_binding_Texture_GetPixels00(lua_State* L)
{
    int level = 0, frame = 0, face = 0;
    Texture* self = Arguments(L, "GetPixels", level, frame, face);
    size_t size = CheckLength(L, self, level, "GetPixels");
    // Lua owns the block, so nothing leaks if a later call raises.
    void* block = lua_newuserdata(L, size > 0 ? size : 1);
    self->GetPixels(block, level, frame, face);
    lua_pushlstring(L, static_cast<const char*>(block), size);
    return 1;
}

int tolua_binding_Texture_SetPixels00(lua_State* L)
{
    int level = 0, frame = 0, face = 0;
    Texture* self = Arguments(L, "SetPixels", level, frame, face);
    CheckLength(L, self, level, "SetPixels");
    self->SetPixels(lua_tostring(L, 2), level, frame, face);
    return 0;
}

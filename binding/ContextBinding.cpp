// Render-target wrappers by hand. tolua++ lets nil through for every object argument; where the
// engine needs the object (the window of Context.Create, the context of Context.SetCurrent, the
// texture of DrawImage, the destination of Blit) nil is the wrapper's argument error here. The
// texture setters and Blit refuse a context, and Create a window that has one, with a script
// error. Checks, defaults, results and overload
// chains are otherwise the generated ones.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/GraphicsBinding.h"

namespace
{
    // The argument error of a required object argument that is nil or gone; false when present.
    bool MissingObject(lua_State* L, int narg, const char* type, tolua_Error* error)
    {
        if (!ScriptValueMissing(L, narg, error)) return false;
        error->type = type;
        return true;
    }
}

int tolua_binding_Buffer_SetColorTexture00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!ScriptIsUsertype(tolua_S, 1, "Buffer", 0, &tolua_err) || !ScriptIsUsertype(tolua_S, 2, "Texture", 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 3, 1, &tolua_err) || !tolua_isnumber(tolua_S, 4, 1, &tolua_err) ||
        !tolua_isnumber(tolua_S, 5, 1, &tolua_err) || !tolua_isnoobj(tolua_S, 6, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'SetColorTexture'.", &tolua_err);
        return 0;
    }
    Buffer* self = static_cast<Buffer*>(tolua_tousertype(tolua_S, 1, 0));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'SetColorTexture'", nullptr);
    if (self->backbuffer) luaL_error(tolua_S, "Can't call SetColor() for a graphics context");
    Texture* texture = static_cast<Texture*>(ScriptArgument(tolua_S, 2));
    int index = ScriptInteger<int>(tolua_S, 3, 0);
    int cubeface = ScriptInteger<int>(tolua_S, 4, 0);
    int miplevel = ScriptInteger<int>(tolua_S, 5, 0);
    tolua_pushboolean(tolua_S, self->SetColorTexture(texture, index, cubeface, miplevel));
    return 1;
}

int tolua_binding_Buffer_SetDepthTexture00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!ScriptIsUsertype(tolua_S, 1, "Buffer", 0, &tolua_err) || !ScriptIsUsertype(tolua_S, 2, "Texture", 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 3, 1, &tolua_err) || !tolua_isnoobj(tolua_S, 4, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'SetDepthTexture'.", &tolua_err);
        return 0;
    }
    Buffer* self = static_cast<Buffer*>(tolua_tousertype(tolua_S, 1, 0));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'SetDepthTexture'", nullptr);
    if (self->backbuffer) luaL_error(tolua_S, "Can't call SetDepth() for a graphics context");
    Texture* texture = static_cast<Texture*>(ScriptArgument(tolua_S, 2));
    int cubeface = ScriptInteger<int>(tolua_S, 3, 0);
    tolua_pushboolean(tolua_S, self->SetDepthTexture(texture, cubeface));
    return 1;
}

int tolua_binding_Buffer_Blit00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!ScriptIsUsertype(tolua_S, 1, "Buffer", 0, &tolua_err) || MissingObject(tolua_S, 2, "Buffer", &tolua_err) ||
        !ScriptIsUsertype(tolua_S, 2, "Buffer", 0, &tolua_err) || !tolua_isnumber(tolua_S, 3, 0, &tolua_err) ||
        !tolua_isnoobj(tolua_S, 4, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'Blit'.", &tolua_err);
        return 0;
    }
    Buffer* self = static_cast<Buffer*>(tolua_tousertype(tolua_S, 1, 0));
    Buffer* destination = static_cast<Buffer*>(ScriptArgument(tolua_S, 2));
    int mask = ScriptInteger<int>(tolua_S, 3, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'Blit'", nullptr);
    // A context's own blit is fatal in the engine.
    if (self->backbuffer) luaL_error(tolua_S, "Backbuffer can not be blit to other buffers.");
    self->Blit(destination, mask);
    return 0;
}

int tolua_binding_Context_Create00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!tolua_isusertable(tolua_S, 1, "Context", 0, &tolua_err) || MissingObject(tolua_S, 2, "Window", &tolua_err) ||
        !ScriptIsUsertype(tolua_S, 2, "Window", 0, &tolua_err) || !tolua_isnumber(tolua_S, 3, 1, &tolua_err) ||
        !tolua_isnoobj(tolua_S, 4, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'Create'.", &tolua_err);
        return 0;
    }
    Window* window = static_cast<Window*>(ScriptArgument(tolua_S, 2));
    int multisample = ScriptInteger<int>(tolua_S, 3, 0);
    // A second context on one window is fatal in the engine.
    if (window->context) luaL_error(tolua_S, "Window already has a context.");
    // The new context is current: one that Lua cannot take goes again, and the context and buffer
    // that were current before it are so again.
    Context* previous = Context::GetCurrent();
    Buffer* buffer = Buffer::GetCurrent();
    Context* made = Context::Create(window, multisample);
    try
    {
        ScriptPushReference(tolua_S, made, "Context");
    }
    catch (...)
    {
        if (previous) Context::SetCurrent(previous);
        if (buffer && buffer != previous) Buffer::SetCurrent(buffer);
        throw;
    }
    return 1;
}

int tolua_binding_Context_SetCurrent00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!tolua_isusertable(tolua_S, 1, "Context", 0, &tolua_err) || MissingObject(tolua_S, 2, "Context", &tolua_err) ||
        !ScriptIsUsertype(tolua_S, 2, "Context", 0, &tolua_err) || !tolua_isnoobj(tolua_S, 3, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'SetCurrent'.", &tolua_err);
        return 0;
    }
    Context::SetCurrent(static_cast<Context*>(ScriptArgument(tolua_S, 2)));
    return 0;
}

// DrawImage (texture, x, y, width, height): the form tried last, whose error ends the chain.
int tolua_binding_Context_DrawImage00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!ScriptIsUsertype(tolua_S, 1, "Context", 0, &tolua_err) || MissingObject(tolua_S, 2, "Texture", &tolua_err) ||
        !ScriptIsUsertype(tolua_S, 2, "Texture", 0, &tolua_err) || !tolua_isnumber(tolua_S, 3, 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 4, 0, &tolua_err) || !tolua_isnumber(tolua_S, 5, 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 6, 0, &tolua_err) || !tolua_isnoobj(tolua_S, 7, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'DrawImage'.", &tolua_err);
        return 0;
    }
    Context* self = static_cast<Context*>(tolua_tousertype(tolua_S, 1, 0));
    Texture* texture = static_cast<Texture*>(ScriptArgument(tolua_S, 2));
    float x = float(tolua_tonumber(tolua_S, 3, 0));
    float y = float(tolua_tonumber(tolua_S, 4, 0));
    float width = float(tolua_tonumber(tolua_S, 5, 0));
    float height = float(tolua_tonumber(tolua_S, 6, 0));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'DrawImage'", nullptr);
    self->DrawImage(texture, x, y, width, height);
    return 0;
}

// DrawImage (texture, x, y), tried first.
int tolua_binding_Context_DrawImage01(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!ScriptIsUsertype(tolua_S, 1, "Context", 0, &tolua_err) || ScriptValueMissing(tolua_S, 2, &tolua_err) ||
        !ScriptIsUsertype(tolua_S, 2, "Texture", 0, &tolua_err) || !tolua_isnumber(tolua_S, 3, 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 4, 0, &tolua_err) || !tolua_isnoobj(tolua_S, 5, &tolua_err))
    {
        return tolua_binding_Context_DrawImage00(tolua_S);
    }
    Context* self = static_cast<Context*>(tolua_tousertype(tolua_S, 1, 0));
    Texture* texture = static_cast<Texture*>(ScriptArgument(tolua_S, 2));
    float x = float(tolua_tonumber(tolua_S, 3, 0));
    float y = float(tolua_tonumber(tolua_S, 4, 0));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'DrawImage'", nullptr);
    self->DrawImage(texture, x, y);
    return 0;
}

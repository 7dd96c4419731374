// The engine names of the window, driver and texture packages, and their hand-written wrappers.
#pragma once

#include "graphics/Texture.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/Color.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/Window.h"

struct lua_State;

using Morvantis::Blend;
using Morvantis::Buffer;
using Morvantis::Color;
using Morvantis::Context;
using Morvantis::Driver;
using Morvantis::GraphicsDriver;
using Morvantis::Shader;
using Morvantis::Texture;
using Morvantis::Window;

// A class name for scripts only: no such driver exists.
class OpenGLES2GraphicsDriver : public Morvantis::GraphicsDriver
{
};

#define TOLUA_DISABLE_tolua_binding_Texture_GetPixels00
#define TOLUA_DISABLE_tolua_binding_Texture_SetPixels00
int tolua_binding_Texture_GetPixels00(lua_State* L);
int tolua_binding_Texture_SetPixels00(lua_State* L);

// Render-target wrappers by hand (binding/ContextBinding.cpp): nil where an object is required is
// an argument error, and a context refuses the texture setters.
#define TOLUA_DISABLE_tolua_binding_Buffer_SetColorTexture00
#define TOLUA_DISABLE_tolua_binding_Buffer_SetDepthTexture00
#define TOLUA_DISABLE_tolua_binding_Buffer_Blit00
#define TOLUA_DISABLE_tolua_binding_Context_Create00
#define TOLUA_DISABLE_tolua_binding_Context_SetCurrent00
#define TOLUA_DISABLE_tolua_binding_Context_DrawImage00
#define TOLUA_DISABLE_tolua_binding_Context_DrawImage01
int tolua_binding_Buffer_SetColorTexture00(lua_State* L);
int tolua_binding_Buffer_SetDepthTexture00(lua_State* L);
int tolua_binding_Buffer_Blit00(lua_State* L);
int tolua_binding_Context_Create00(lua_State* L);
int tolua_binding_Context_SetCurrent00(lua_State* L);
int tolua_binding_Context_DrawImage00(lua_State* L);
int tolua_binding_Context_DrawImage01(lua_State* L);

// The engine names of the window, driver and texture packages, and their hand-written wrappers.
#pragma once

#include "graphics/Texture.h"
#include "render/Blend.h"
#include "render/Color.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/Window.h"

struct lua_State;

using Morvantis::Blend;
using Morvantis::Color;
using Morvantis::Driver;
using Morvantis::GraphicsDriver;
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

// The engine names of the window, driver and texture packages, and their hand-written wrappers.
#pragma once

#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "scene/PickInfo.h"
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
using Morvantis::Material;
using Morvantis::PickInfo;
using Morvantis::Shader;
using Morvantis::Surface;
using Morvantis::Texture;
using Morvantis::Mat4;
using Morvantis::Vec2;
using Morvantis::Vec3;
using Morvantis::Vec4;
using Morvantis::Window;

// A class name for scripts only: no such driver exists.
class OpenGLES2GraphicsDriver : public Morvantis::GraphicsDriver
{
};

// The graphics driver's SetCurrent: nil leaves the current driver (binding/DriverBinding.cpp).
#define TOLUA_DISABLE_tolua_binding_GraphicsDriver_SetCurrent00
int tolua_binding_GraphicsDriver_SetCurrent00(lua_State* L);

#define TOLUA_DISABLE_tolua_binding_Texture_GetPixels00
#define TOLUA_DISABLE_tolua_binding_Texture_SetPixels00
int tolua_binding_Texture_GetPixels00(lua_State* L);
int tolua_binding_Texture_SetPixels00(lua_State* L);

// Render-target wrappers by hand (binding/ContextBinding.cpp): nil where an object is required is
// an argument error, a context refuses the texture setters, and a new context that Lua cannot take
// leaves the current context as it was.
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

// Surface forms that the engine has no operation for: the shorter AddVertex forms fill the missing
// attributes with zeros (colour white), the short Pick is a line pick, and Add checks its target.
// A vertex past what a surface can number is a script error, as in the longer forms.
void Add(Surface* self, Surface& target, const Mat4& mat);
bool Pick(Surface* self, const Vec3& p0, const Vec3& p1, PickInfo& pick);
bool Pick(Surface* self, const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest);
int AddVertex(Surface* self, lua_State* L, const Vec3& position);
int AddVertex(Surface* self, lua_State* L, const Vec3& position, const Vec3& normal);
int AddVertex(Surface* self, lua_State* L, const Vec3& position, const Vec3& normal, const Vec2& texcoords0);
int AddVertex(Surface* self, lua_State* L, const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
              const Vec2& texcoords1);

// Shader:SetFloat, SetVec2, SetVec3 and SetVec4: the single forms and the one-float array forms.
#define TOLUA_DISABLE_tolua_binding_Shader_SetFloat00
#define TOLUA_DISABLE_tolua_binding_Shader_SetFloat01
#define TOLUA_DISABLE_tolua_binding_Shader_SetVec200
#define TOLUA_DISABLE_tolua_binding_Shader_SetVec201
#define TOLUA_DISABLE_tolua_binding_Shader_SetVec300
#define TOLUA_DISABLE_tolua_binding_Shader_SetVec301
#define TOLUA_DISABLE_tolua_binding_Shader_SetVec400
#define TOLUA_DISABLE_tolua_binding_Shader_SetVec401
int tolua_binding_Shader_SetFloat00(lua_State* L);
int tolua_binding_Shader_SetFloat01(lua_State* L);
int tolua_binding_Shader_SetVec200(lua_State* L);
int tolua_binding_Shader_SetVec201(lua_State* L);
int tolua_binding_Shader_SetVec300(lua_State* L);
int tolua_binding_Shader_SetVec301(lua_State* L);
int tolua_binding_Shader_SetVec400(lua_State* L);
int tolua_binding_Shader_SetVec401(lua_State* L);

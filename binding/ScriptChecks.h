// Script forms of engine calls whose arguments or call order would end the process: each checks
// what the engine would find fatal first and raises the engine's own message as a script error,
// then makes the call. Engine code calling the same functions keeps the fatal error.
#pragma once

#include "core/Stream.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "scene/Entity.h"

struct lua_State;

// The hierarchy refuses a parent that would close a loop.
void SetParent(Morvantis::Entity* self, lua_State* L, Morvantis::Entity* parent, bool global);
void CheckParent(lua_State* L, Morvantis::Entity* self, Morvantis::Entity* parent);
Morvantis::Entity* GetChild(Morvantis::Entity* self, lua_State* L, int index);
void SetPhysicsMode(Morvantis::Entity* self, lua_State* L, int mode);
Morvantis::Surface* GetSurface(Morvantis::Model* self, lua_State* L, int index);

// Material texture slots 0 to 31.
Morvantis::Texture* GetTexture(Morvantis::Material* self, lua_State* L, int index);

// Vertices, indices and triangles by number.
void CheckVertexRoom(lua_State* L, Morvantis::Surface* self);
int AddVertex(Morvantis::Surface* self, lua_State* L, float x, float y, float z, float nx, float ny, float nz, float u0,
              float v0, float u1, float v1, float r, float g, float b, float a);
int AddVertex(Morvantis::Surface* self, lua_State* L, const Morvantis::Vec3& position, const Morvantis::Vec3& normal,
              const Morvantis::Vec2& texcoords0, const Morvantis::Vec2& texcoords1, const Morvantis::Vec4& color);
int AddTriangle(Morvantis::Surface* self, lua_State* L, int a, int b, int c);
int AddIndice(Morvantis::Surface* self, lua_State* L, int vertex);
void SetVertexPosition(Morvantis::Surface* self, lua_State* L, int index, float x, float y, float z);
void SetVertexPosition(Morvantis::Surface* self, lua_State* L, int index, const Morvantis::Vec3& position);
void SetVertexNormal(Morvantis::Surface* self, lua_State* L, int index, float x, float y, float z);
void SetVertexNormal(Morvantis::Surface* self, lua_State* L, int index, const Morvantis::Vec3& normal);
void SetVertexTexCoords(Morvantis::Surface* self, lua_State* L, int index, float x, float y, int texcoordset);
void SetVertexTexCoords(Morvantis::Surface* self, lua_State* L, int index, const Morvantis::Vec2& texcoords,
                        int texcoordset);
void SetVertexColor(Morvantis::Surface* self, lua_State* L, int index, float r, float g, float b, float a);
void SetVertexColor(Morvantis::Surface* self, lua_State* L, int index, const Morvantis::Vec4& color);
void SetVertexTangent(Morvantis::Surface* self, lua_State* L, int index, float x, float y, float z);
void SetVertexBinormal(Morvantis::Surface* self, lua_State* L, int index, float x, float y, float z);
Morvantis::Vec3 GetVertexPosition(Morvantis::Surface* self, lua_State* L, int index);
Morvantis::Vec3 GetVertexNormal(Morvantis::Surface* self, lua_State* L, int index);
Morvantis::Vec3 GetVertexBinormal(Morvantis::Surface* self, lua_State* L, int index);
Morvantis::Vec3 GetVertexTangent(Morvantis::Surface* self, lua_State* L, int index);
Morvantis::Vec2 GetVertexTexCoords(Morvantis::Surface* self, lua_State* L, int index, int texcoordset);
Morvantis::Vec4 GetVertexColor(Morvantis::Surface* self, lua_State* L, int index);
int GetTriangleVertex(Morvantis::Surface* self, lua_State* L, int triangle, int corner);
Morvantis::Vec3 GetTriangleNormal(Morvantis::Surface* self, lua_State* L, int triangle);
int GetIndiceVertex(Morvantis::Surface* self, lua_State* L, int position);

// Streams: positions and sizes that the stream would find fatal, and writes to a stream opened
// for reading.
void Seek(Morvantis::Stream* self, lua_State* L, int pos);
unsigned char ReadUChar(Morvantis::Stream* self, lua_State* L);
void WriteUChar(Morvantis::Stream* self, lua_State* L, int value);
void WriteUShort(Morvantis::Stream* self, lua_State* L, int value);
void WriteInt(Morvantis::Stream* self, lua_State* L, int value);
void WriteFloat(Morvantis::Stream* self, lua_State* L, float value);
void WriteDouble(Morvantis::Stream* self, lua_State* L, double value);
// Functions with a text argument, which the wrapper rule hands back as a further result, are
// written by hand: the check comes before the text becomes a C++ string.
// World:Create makes its world current: one that Lua cannot take goes again, and the world that was
// current before it is so again.
#define TOLUA_DISABLE_tolua_binding_World_Create00
int tolua_binding_World_Create00(lua_State* L);
#define TOLUA_DISABLE_tolua_binding_import00
#define TOLUA_DISABLE_tolua_binding_Material_SetTexture00
#define TOLUA_DISABLE_tolua_binding_Material_SetTexture01
#define TOLUA_DISABLE_tolua_binding_Stream_WriteString00
#define TOLUA_DISABLE_tolua_binding_Stream_WriteLine00
int tolua_binding_import00(lua_State* L);
int tolua_binding_Material_SetTexture00(lua_State* L);
int tolua_binding_Material_SetTexture01(lua_State* L);
int tolua_binding_Stream_WriteString00(lua_State* L);
int tolua_binding_Stream_WriteLine00(lua_State* L);

// The check of Stream:Read and Stream:Write (binding/BindingSupport.cpp) before the bytes move.
void CheckStreamRead(lua_State* L, Morvantis::Stream* self, int64_t size);
void CheckStreamWrite(lua_State* L, Morvantis::Stream* self, int64_t size);

// Script forms of engine calls whose arguments or call order would end the process: the check
// comes first and raises the engine's own message as a script error; no C++ object that owns
// memory is alive when it does.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/ScriptChecks.h"

#include "binding/BindingSupport.h"
#include "core/FileSystem.h"
#include "core/System.h"

#include <climits>
#include <cstring>

using Morvantis::Entity;
using Morvantis::Event;
using Morvantis::Material;
using Morvantis::Model;
using Morvantis::Stream;
using Morvantis::Surface;
using Morvantis::Texture;
using Morvantis::Vec2;
using Morvantis::Vec3;
using Morvantis::Vec4;

namespace
{
    // Suspensions that scripts made and have not resumed yet.
    int& scriptsuspensions = Morvantis::ScriptBoundary::scriptsuspensions;

    // The most vertices one surface numbers: its positions must stay within 32-bit offsets.
    const int MaxVertices = INT_MAX / 12;

    void CheckVertex(lua_State* L, Surface* self, int v)
    {
        if (v < 0 || v >= self->CountVertices()) luaL_error(L, "Invalid vertex indice.");
    }

    void CheckTriangle(lua_State* L, Surface* self, int triangle, int corner)
    {
        if (triangle < 0 || triangle >= self->CountTriangles() || corner < 0 || corner > 2)
            luaL_error(L, "Invalid vertex indice.");
    }

    void CheckTextureSlot(lua_State* L, int index)
    {
        if (unsigned(index) > 31) luaL_error(L, "Texture index out of range.");
    }

    void CheckRead(lua_State* L, Stream* self, int64_t size)
    {
        if (const char* fault = self->ReadFault(size)) luaL_error(L, "%s", fault);
    }

    void CheckWrite(lua_State* L, Stream* self, int64_t size)
    {
        if (const char* fault = self->WriteFault(size)) luaL_error(L, "%s", fault);
    }
}

namespace EventQueue
{
    Event Wait(lua_State* L)
    {
        if (!Morvantis::EventQueue::Peek()) luaL_error(L, "Event queue error.");
        return Morvantis::EventQueue::Wait();
    }
}

namespace System
{
    void GCSuspend(lua_State*)
    {
        ++scriptsuspensions;
        Morvantis::System::GCSuspend();
    }

    void GCResume(lua_State* L)
    {
        if (scriptsuspensions == 0) luaL_error(L, "System garbage collection depth error.");
        --scriptsuspensions;
        Morvantis::System::GCResume();
    }
}

namespace Interpreter
{
    void CheckError(lua_State* L)
    {
        if (lua_gettop(L) == 0 || !lua_isfunction(L, 1)) luaL_error(L, "Assert failed.");
    }
}

int tolua_binding_import00(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsString(L, 1, 0, &error) || !tolua_isnoobj(L, 2, &error))
        tolua_error(L, "#ferror in function 'import'.", &error);
    // Nil passed the check as the empty path, as in every generated wrapper.
    const char* path = ScriptKeptText(L, 1);
    // An empty path (a script's nil) names no file, not the working folder RealPath makes of it.
    if (!*path) luaL_error(L, "Failed to import file \"\".");
    bool imported;
    {
        // The path the message names is kept in Lua: the C++ strings are gone before it is raised,
        // and the push runs protected while they live.
        std::string real = Morvantis::FileSystem::RealPath(path);
        ScriptPushText(L, real);
        Morvantis::ScriptBoundary::LiftedHold lifted;
        imported = Morvantis::Interpreter::Throwing::ImportFile(real);
    }
    if (!imported) luaL_error(L, "Failed to import file \"%s\".", lua_tostring(L, -1));
    lua_pop(L, 1);
    tolua_pushboolean(L, true);
    lua_pushstring(L, path);
    return 2;
}

void CheckParent(lua_State* L, Entity* self, Entity* parent)
{
    if (parent == self) luaL_error(L, "Cannot parent an entity to itself.");
    // Free for an entity without kids; the walk it takes otherwise is not taken again by SetParent.
    if (self->ClosesLoop(parent)) luaL_error(L, "Cannot parent an entity to its own subhierarchy.");
}

void SetParent(Entity* self, lua_State* L, Entity* parent, bool global)
{
    CheckParent(L, self, parent);
    self->SetParent(parent, global);
}

Entity* GetChild(Entity* self, lua_State* L, int index)
{
    // An entity without kids answers nil for any index that is not negative.
    int count = self->CountChildren();
    if (index < 0 || (count > 0 && index >= count)) luaL_error(L, "Child index out of range.");
    return self->GetChild(index);
}

void SetPhysicsMode(Entity* self, lua_State* L, int mode)
{
    if (mode < 0 || mode > 3) luaL_error(L, "Invalid physics mode.");
    self->SetPhysicsMode(mode);
}

Surface* GetSurface(Model* self, lua_State* L, int index)
{
    if (index < 0 || index >= self->CountSurfaces()) luaL_error(L, "Surface index out of range.");
    return self->GetSurface(index);
}

// SetTexture (texture, index): the form tried last, whose error ends the chain.
int tolua_binding_Material_SetTexture00(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsSelf(L, "Material", &error) || !ScriptIsUsertype(L, 2, "Texture", 0, &error) ||
        !tolua_isnumber(L, 3, 1, &error) || !tolua_isnoobj(L, 4, &error))
        tolua_error(L, "#ferror in function 'SetTexture'.", &error);
    Material* self = static_cast<Material*>(ScriptSelf(L, "Material"));
    if (!self) tolua_error(L, "invalid 'self' in function 'SetTexture'", nullptr);
    Texture* texture = static_cast<Texture*>(ScriptArgument(L, 2));
    int index = ScriptInteger<int>(L, 3, 0);
    CheckTextureSlot(L, index);
    self->SetTexture(texture, index);
    return 0;
}

// SetTexture (path, index), tried first; the path is handed back.
int tolua_binding_Material_SetTexture01(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsSelf(L, "Material", &error) || !ScriptIsString(L, 2, 0, &error) ||
        !tolua_isnumber(L, 3, 0, &error) || !tolua_isnoobj(L, 4, &error))
        return tolua_binding_Material_SetTexture00(L);
    Material* self = static_cast<Material*>(ScriptSelf(L, "Material"));
    if (!self) tolua_error(L, "invalid 'self' in function 'SetTexture'", nullptr);
    int index = ScriptInteger<int>(L, 3, 0);
    CheckTextureSlot(L, index);
    // Nil passed the check as the empty path, as in every generated wrapper.
    const char* path = ScriptKeptText(L, 2);
    tolua_pushboolean(L, self->SetTexture(std::string(path), index));
    lua_pushstring(L, path);
    return 2;
}

Texture* GetTexture(Material* self, lua_State* L, int index)
{
    CheckTextureSlot(L, index);
    return self->GetTexture(index);
}

void CheckVertexRoom(lua_State* L, Surface* self)
{
    if (self->CountVertices() >= MaxVertices) luaL_error(L, "Invalid vertex indice.");
}

int AddVertex(Surface* self, lua_State* L, float x, float y, float z, float nx, float ny, float nz, float u0, float v0,
              float u1, float v1, float r, float g, float b, float a)
{
    CheckVertexRoom(L, self);
    return self->AddVertex(x, y, z, nx, ny, nz, u0, v0, u1, v1, r, g, b, a);
}

int AddVertex(Surface* self, lua_State* L, const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
              const Vec2& texcoords1, const Vec4& color)
{
    CheckVertexRoom(L, self);
    return self->AddVertex(position, normal, texcoords0, texcoords1, color);
}

int AddTriangle(Surface* self, lua_State* L, int a, int b, int c)
{
    // All three corners are checked before any is added: a refused triangle leaves no part behind.
    for (int v : {a, b, c}) CheckVertex(L, self, v);
    return self->AddTriangle(a, b, c);
}

int AddIndice(Surface* self, lua_State* L, int vertex)
{
    CheckVertex(L, self, vertex);
    return self->AddIndice(vertex);
}

void SetVertexPosition(Surface* self, lua_State* L, int index, float x, float y, float z)
{
    CheckVertex(L, self, index);
    self->SetVertexPosition(index, x, y, z);
}

void SetVertexPosition(Surface* self, lua_State* L, int index, const Vec3& position)
{
    CheckVertex(L, self, index);
    self->SetVertexPosition(index, position);
}

void SetVertexNormal(Surface* self, lua_State* L, int index, float x, float y, float z)
{
    CheckVertex(L, self, index);
    self->SetVertexNormal(index, x, y, z);
}

void SetVertexNormal(Surface* self, lua_State* L, int index, const Vec3& normal)
{
    CheckVertex(L, self, index);
    self->SetVertexNormal(index, normal);
}

void SetVertexTexCoords(Surface* self, lua_State* L, int index, float x, float y, int texcoordset)
{
    CheckVertex(L, self, index);
    self->SetVertexTexCoords(index, x, y, texcoordset);
}

void SetVertexTexCoords(Surface* self, lua_State* L, int index, const Vec2& texcoords, int texcoordset)
{
    CheckVertex(L, self, index);
    self->SetVertexTexCoords(index, texcoords, texcoordset);
}

void SetVertexColor(Surface* self, lua_State* L, int index, float r, float g, float b, float a)
{
    CheckVertex(L, self, index);
    self->SetVertexColor(index, r, g, b, a);
}

void SetVertexColor(Surface* self, lua_State* L, int index, const Vec4& color)
{
    CheckVertex(L, self, index);
    self->SetVertexColor(index, color);
}

void SetVertexTangent(Surface* self, lua_State* L, int index, float x, float y, float z)
{
    CheckVertex(L, self, index);
    self->SetVertexTangent(index, x, y, z);
}

void SetVertexBinormal(Surface* self, lua_State* L, int index, float x, float y, float z)
{
    CheckVertex(L, self, index);
    self->SetVertexBinormal(index, x, y, z);
}

Vec3 GetVertexPosition(Surface* self, lua_State* L, int index)
{
    // A surface without vertices answers the origin for any number.
    if (self->positionarray) CheckVertex(L, self, index);
    return self->GetVertexPosition(index);
}

Vec3 GetVertexNormal(Surface* self, lua_State* L, int index)
{
    CheckVertex(L, self, index);
    return self->GetVertexNormal(index);
}

Vec3 GetVertexBinormal(Surface* self, lua_State* L, int index)
{
    CheckVertex(L, self, index);
    return self->GetVertexBinormal(index);
}

Vec3 GetVertexTangent(Surface* self, lua_State* L, int index)
{
    CheckVertex(L, self, index);
    return self->GetVertexTangent(index);
}

Vec2 GetVertexTexCoords(Surface* self, lua_State* L, int index, int texcoordset)
{
    CheckVertex(L, self, index);
    return self->GetVertexTexCoords(index, texcoordset);
}

Vec4 GetVertexColor(Surface* self, lua_State* L, int index)
{
    CheckVertex(L, self, index);
    return self->GetVertexColor(index);
}

int GetTriangleVertex(Surface* self, lua_State* L, int triangle, int corner)
{
    CheckTriangle(L, self, triangle, corner);
    return self->GetTriangleVertex(triangle, corner);
}

Vec3 GetTriangleNormal(Surface* self, lua_State* L, int triangle)
{
    CheckTriangle(L, self, triangle, 0);
    return self->GetTriangleNormal(triangle);
}

int GetIndiceVertex(Surface* self, lua_State* L, int position)
{
    // A surface without an index array answers 0 for any position.
    if (self->indicearray && (position < 0 || position >= self->CountIndices()))
        luaL_error(L, "Invalid vertex indice.");
    return self->GetIndiceVertex(position);
}

void Seek(Stream* self, lua_State* L, int pos)
{
    if (const char* fault = self->SeekFault(pos)) luaL_error(L, "%s", fault);
    self->Seek(pos);
}

unsigned char ReadUChar(Stream* self, lua_State* L)
{
    CheckRead(L, self, 1);
    return self->ReadUChar();
}

void WriteUChar(Stream* self, lua_State* L, int value)
{
    CheckWrite(L, self, 1);
    self->WriteUChar((unsigned char)value);
}

void WriteUShort(Stream* self, lua_State* L, int value)
{
    CheckWrite(L, self, 2);
    self->WriteUShort((unsigned short)value);
}

void WriteInt(Stream* self, lua_State* L, int value)
{
    CheckWrite(L, self, 4);
    self->WriteInt(value);
}

void WriteFloat(Stream* self, lua_State* L, float value)
{
    CheckWrite(L, self, 4);
    self->WriteFloat(value);
}

void WriteDouble(Stream* self, lua_State* L, double value)
{
    CheckWrite(L, self, 8);
    self->WriteDouble(value);
}

namespace
{
    // WriteString and WriteLine: the text and what follows it (its zero, or its line end) are
    // checked together; the text is handed back.
    int WriteText(lua_State* L, const char* name, int extra)
    {
        tolua_Error error;
        if (!ScriptIsSelf(L, "Stream", &error) || !ScriptIsString(L, 2, 0, &error) || !tolua_isnoobj(L, 3, &error))
        {
            lua_pushfstring(L, "#ferror in function '%s'.", name);
            tolua_error(L, lua_tostring(L, -1), &error);
        }
        Stream* self = static_cast<Stream*>(ScriptSelf(L, "Stream"));
        if (!self)
        {
            lua_pushfstring(L, "invalid 'self' in function '%s'", name);
            tolua_error(L, lua_tostring(L, -1), nullptr);
        }
        // tolua++ hands a text over up to its first zero, as every text argument; nil passed the
        // check as the empty text.
        const char* text = ScriptKeptText(L, 2);
        CheckWrite(L, self, int64_t(std::strlen(text)) + extra);
        if (extra == 1)
            self->WriteString(text);
        else
            self->WriteLine(text);
        lua_pushstring(L, text);
        return 1;
    }
}

int tolua_binding_Stream_WriteString00(lua_State* L) { return WriteText(L, "WriteString", 1); }

int tolua_binding_Stream_WriteLine00(lua_State* L) { return WriteText(L, "WriteLine", 2); }

void CheckStreamRead(lua_State* L, Stream* self, int64_t size) { CheckRead(L, self, size); }

void CheckStreamWrite(lua_State* L, Stream* self, int64_t size) { CheckWrite(L, self, size); }

int tolua_binding_World_Create00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!tolua_isusertable(tolua_S, 1, "World", 0, &tolua_err) || !tolua_isnoobj(tolua_S, 2, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'Create'.", &tolua_err);
        return 0;
    }
    Morvantis::World* previous = Morvantis::World::GetCurrent();
    Morvantis::World* made = Morvantis::World::Create();
    try
    {
        ScriptPushReference(tolua_S, made, "World");
    }
    catch (...)
    {
        Morvantis::World::SetCurrent(previous);
        throw;
    }
    return 1;
}

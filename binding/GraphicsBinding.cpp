// Hand-written texture wrappers: raw pixels pass between scripts and the GPU as strings whose
// length is checked against the level's size; the script's own strings are never written.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/GraphicsBinding.h"
#include "binding/ScriptChecks.h"

#include "core/String.h"

#include <cstdint>

namespace
{
    // The texture and the level arguments of both wrappers; raises the wrapper rule's errors.
    Texture* Arguments(lua_State* L, const char* name, int& level, int& frame, int& face)
    {
        tolua_Error error;
        if (!ScriptIsUsertype(L, 1, "Texture", 0, &error) || !ScriptIsString(L, 2, 0, &error) ||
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
        level = ScriptInteger<int>(L, 3, 0);
        frame = ScriptInteger<int>(L, 4, 0);
        face = ScriptInteger<int>(L, 5, 0);
        return self;
    }

    // The level's bytes; a script error when the string is shorter. Nil passed the check as an
    // empty string, as it does in every generated wrapper.
    size_t CheckLength(lua_State* L, Texture* self, int level, const char* name)
    {
        size_t length = lua_isstring(L, 2) ? lua_objlen(L, 2) : 0;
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
    // The driver's read-back of a format it cannot read is fatal: the script hears of it instead.
    if (!self->CanReadPixels())
        luaL_error(L, "Texture:GetPixels cannot read back pixel format %d.", self->GetFormat());
    // Lua owns the block, so nothing leaks if a later call raises. A finalizer that its allocation
    // runs may release the texture, whose deletion waits for the call's end.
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
    self->SetPixels(ScriptKeptText(L, 2), level, frame, face);
    return 0;
}

void Add(Surface* self, Surface& target, const Mat4& mat) { self->Add(&target, mat); }

bool Pick(Surface* self, const Vec3& p0, const Vec3& p1, PickInfo& pick)
{
    return self->Pick(p0, p1, &pick, Vec3(0, 0, 0), false);
}

bool Pick(Surface* self, const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest)
{
    return self->Pick(p0, p1, &pick, radius, closest);
}

// The full form (binding/ScriptChecks.cpp) checks that the surface can number one more vertex.
int AddVertex(Surface* self, lua_State* L, const Vec3& position)
{
    return AddVertex(self, L, position, Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), Vec4(1, 1, 1, 1));
}

int AddVertex(Surface* self, lua_State* L, const Vec3& position, const Vec3& normal)
{
    return AddVertex(self, L, position, normal, Vec2(0, 0), Vec2(0, 0), Vec4(1, 1, 1, 1));
}

int AddVertex(Surface* self, lua_State* L, const Vec3& position, const Vec3& normal, const Vec2& texcoords0)
{
    return AddVertex(self, L, position, normal, texcoords0, Vec2(0, 0), Vec4(1, 1, 1, 1));
}

int AddVertex(Surface* self, lua_State* L, const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
              const Vec2& texcoords1)
{
    return AddVertex(self, L, position, normal, texcoords0, texcoords1, Vec4(1, 1, 1, 1));
}

namespace
{
    // The shader of argument 1, or the "invalid 'self'" error.
    Shader* ShaderSelf(lua_State* L, const char* name)
    {
        Shader* self = static_cast<Shader*>(tolua_tousertype(L, 1, nullptr));
        if (!self)
        {
            lua_pushfstring(L, "invalid 'self' in function '%s'", name);
            tolua_error(L, lua_tostring(L, -1), nullptr);
        }
        return self;
    }

    // The single forms: (name, value) -> boolean, name. typename is the value's class, or null for a number.
    template <typename Value>
    int SingleForm(lua_State* L, const char* function, const char* type,
                   bool (Shader::*set)(const std::string&, const Value&), Value (*read)(lua_State*))
    {
        tolua_Error error;
        bool valueok = type ? !ScriptValueMissing(L, 3, &error) && ScriptIsUsertype(L, 3, type, 0, &error)
                            : tolua_isnumber(L, 3, 0, &error);
        if (!ScriptIsUsertype(L, 1, "Shader", 0, &error) || !tolua_iscppstring(L, 2, 0, &error) || !valueok ||
            !tolua_isnoobj(L, 4, &error))
        {
            lua_pushfstring(L, "#ferror in function '%s'.", function);
            tolua_error(L, lua_tostring(L, -1), &error);
            return 0;
        }
        Shader* self = ShaderSelf(L, function);
        Value value = read(L);
        bool result;
        {
            std::string name = ScriptText(L, 2, nullptr);
            result = (self->*set)(name, value);
        }
        lua_pushboolean(L, result);
        ScriptPushText(L, ScriptText(L, 2, nullptr));
        return 2;
    }

    // The array forms: (name, number, count) -> boolean, name, number. The number is a buffer of one
    // float, so only a count whose elements fit in it (a float array with count 1) may be sent.
    int ArrayForm(lua_State* L, const char* function, int width,
                  bool (Shader::*set)(const std::string&, const float*, int), int (*single)(lua_State*))
    {
        tolua_Error error;
        if (!ScriptIsUsertype(L, 1, "Shader", 0, &error) || !tolua_iscppstring(L, 2, 0, &error) ||
            !tolua_isnumber(L, 3, 0, &error) || !tolua_isnumber(L, 4, 0, &error) || !tolua_isnoobj(L, 5, &error))
        {
            return single(L);
        }
        Shader* self = ShaderSelf(L, function);
        int count = ScriptInteger<int>(L, 4, 0);
        if (int64_t(count) * width > 1)
        {
            luaL_error(L, "Shader:%s with a count sends %d floats from one value; only a count of 1 of a float fits.",
                       function, int(int64_t(count) * width > 1000000 ? 1000000 : int64_t(count) * width));
        }
        float value = float(tolua_tonumber(L, 3, 0));
        bool result;
        {
            std::string name = ScriptText(L, 2, nullptr);
            result = (self->*set)(name, &value, count);
        }
        lua_pushboolean(L, result);
        ScriptPushText(L, ScriptText(L, 2, nullptr));
        lua_pushnumber(L, value);
        return 3;
    }

    float ReadFloat(lua_State* L) { return float(tolua_tonumber(L, 3, 0)); }
    template <typename Value>
    Value ReadValue(lua_State* L)
    {
        return *static_cast<Value*>(ScriptArgument(L, 3));
    }

    bool SetFloatOne(Shader* self, const std::string& name, const float& value) { return self->SetFloat(name, value); }
}

int tolua_binding_Shader_SetFloat00(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsUsertype(L, 1, "Shader", 0, &error) || !tolua_iscppstring(L, 2, 0, &error) ||
        !tolua_isnumber(L, 3, 0, &error) || !tolua_isnoobj(L, 4, &error))
    {
        tolua_error(L, "#ferror in function 'SetFloat'.", &error);
        return 0;
    }
    Shader* self = ShaderSelf(L, "SetFloat");
    float value = ReadFloat(L);
    bool result;
    {
        std::string name = ScriptText(L, 2, nullptr);
        result = SetFloatOne(self, name, value);
    }
    lua_pushboolean(L, result);
    ScriptPushText(L, ScriptText(L, 2, nullptr));
    return 2;
}

int tolua_binding_Shader_SetFloat01(lua_State* L)
{
    return ArrayForm(L, "SetFloat", 1, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetFloat),
                     tolua_binding_Shader_SetFloat00);
}

int tolua_binding_Shader_SetVec200(lua_State* L)
{
    return SingleForm<Vec2>(L, "SetVec2", "Vec2",
                            static_cast<bool (Shader::*)(const std::string&, const Vec2&)>(&Shader::SetVec2),
                            ReadValue<Vec2>);
}

int tolua_binding_Shader_SetVec201(lua_State* L)
{
    return ArrayForm(L, "SetVec2", 2, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetVec2),
                     tolua_binding_Shader_SetVec200);
}

int tolua_binding_Shader_SetVec300(lua_State* L)
{
    return SingleForm<Vec3>(L, "SetVec3", "Vec3",
                            static_cast<bool (Shader::*)(const std::string&, const Vec3&)>(&Shader::SetVec3),
                            ReadValue<Vec3>);
}

int tolua_binding_Shader_SetVec301(lua_State* L)
{
    return ArrayForm(L, "SetVec3", 3, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetVec3),
                     tolua_binding_Shader_SetVec300);
}

int tolua_binding_Shader_SetVec400(lua_State* L)
{
    return SingleForm<Vec4>(L, "SetVec4", "Vec4",
                            static_cast<bool (Shader::*)(const std::string&, const Vec4&)>(&Shader::SetVec4),
                            ReadValue<Vec4>);
}

int tolua_binding_Shader_SetVec401(lua_State* L)
{
    return ArrayForm(L, "SetVec4", 4, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetVec4),
                     tolua_binding_Shader_SetVec400);
}

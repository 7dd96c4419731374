// The hand-written pieces of the script binding, where a generated wrapper would be unsafe.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/ObjectCache.h"
#include "binding/ScriptChecks.h"
#include "binding/ValueOperators.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

using Morvantis::ObjectCache;

namespace
{
    // True when the value at index is a userdata that tolua++ made for an engine object or value:
    // tolua++ maps each of its metatables to its type name in the registry.
    bool IsBoundValue(lua_State* L, int index)
    {
        if (!lua_getmetatable(L, index)) return false;
        lua_rawget(L, LUA_REGISTRYINDEX);
        bool bound = lua_isstring(L, -1);
        lua_pop(L, 1);
        return bound;
    }

    // The memory that the buffer argument (stack index 2) owns: the block of a plain full userdata.
    // A light userdata or a bound object has no block that the binding could measure.
    void* BufferBlock(lua_State* L, size_t& length)
    {
        length = 0;
        if (lua_type(L, 2) != LUA_TUSERDATA || IsBoundValue(L, 2)) return nullptr;
        length = lua_objlen(L, 2);
        return lua_touserdata(L, 2);
    }

    // Calling a class table runs its ".call" keeping every result: tolua++'s own handler keeps only
    // the first and would drop the texts and numbers that constructors hand back.
    int CallClass(lua_State* L)
    {
        if (lua_istable(L, 1))
        {
            lua_pushliteral(L, ".call");
            lua_rawget(L, 1);
            if (lua_isfunction(L, -1))
            {
                lua_insert(L, 1);
                lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
                return lua_gettop(L);
            }
        }
        tolua_error(L, "Attempt to call a non-callable object.", nullptr);
        return 0;
    }

    void SetEvent(lua_State* L, const char* type, const char* event, lua_CFunction function)
    {
        luaL_getmetatable(L, type);
        lua_pushstring(L, event);
        lua_pushcfunction(L, function);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }

    // A size beyond the buffer's block is a script error; a negative one is the stream's to refuse.
    void* CheckedBuffer(lua_State* L, int size, const char* function)
    {
        size_t length;
        void* block = BufferBlock(L, length);
        if (size > 0 && static_cast<size_t>(size) > length)
            luaL_error(L, "size %d exceeds the %d bytes of the buffer in function '%s'", size, int(length), function);
        return block;
    }
}

namespace
{
    // The engine's state, when the calling state is it; a script error otherwise.
    lua_State* MainState(lua_State* L, const char* function)
    {
        if (L != Morvantis::Interpreter::L)
            luaL_error(L, "invalid state in function '%s': only the main script state has this stack", function);
        return L;
    }

    void CheckIndex(lua_State* L, int index, const char* function)
    {
        int size = lua_gettop(MainState(L, function));
        if (index == 0 || index > size || index < -size)
            luaL_error(L, "invalid stack index %d in function '%s'", index, function);
    }

    // A count of values taken from the top: from 0 to the stack size.
    void CheckCount(lua_State* L, int count, const char* function)
    {
        if (count < 0 || count > lua_gettop(MainState(L, function)))
            luaL_error(L, "invalid count %d in function '%s'", count, function);
    }

    void CheckRoom(lua_State* L, int count, const char* function)
    {
        if (!lua_checkstack(MainState(L, function), count)) luaL_error(L, "stack overflow in function '%s'", function);
    }

    // True when Lua's collector already owns the object at that address.
    bool IsOwnedByLua(lua_State* L, void* address)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        bool owned = false;
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, address);
            lua_rawget(L, -2);
            owned = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return owned;
    }
}

namespace Interpreter
{
    void Pop(lua_State* L, int n)
    {
        CheckCount(L, n, "Pop");
        Morvantis::Interpreter::Pop(n);
    }

    void PushValue(lua_State* L, int index)
    {
        CheckIndex(L, index, "PushValue");
        CheckRoom(L, 1, "PushValue");
        Morvantis::Interpreter::PushValue(index);
    }

    void Remove(lua_State* L, int index)
    {
        CheckIndex(L, index, "Remove");
        Morvantis::Interpreter::Remove(index);
    }

    void PushFloat(lua_State* L, float number)
    {
        CheckRoom(L, 1, "PushFloat");
        Morvantis::Interpreter::PushFloat(number);
    }

    void PushInt(lua_State* L, int number)
    {
        CheckRoom(L, 1, "PushInt");
        Morvantis::Interpreter::PushInt(number);
    }

    // A size above the stack's is the engine's own fatal error.
    void SetStackSize(lua_State* L, int size)
    {
        MainState(L, "SetStackSize");
        if (size < 0) luaL_error(L, "invalid stack size %d in function 'SetStackSize'", size);
        Morvantis::Interpreter::SetStackSize(size);
    }

    // The function and its arguments must be on the stack, and the handler (when not 0) too.
    bool Invoke(lua_State* L, int nargs, int nresults, int errfunc)
    {
        if (nargs < 0 || nargs >= lua_gettop(MainState(L, "Invoke")))
            luaL_error(L, "invalid count %d in function 'Invoke'", nargs);
        if (nresults < LUA_MULTRET) luaL_error(L, "invalid count %d in function 'Invoke'", nresults);
        if (errfunc != 0) CheckIndex(L, errfunc, "Invoke");
        if (nresults > 0) CheckRoom(L, nresults, "Invoke");
        return Morvantis::Interpreter::Invoke(nargs, nresults, errfunc);
    }

    std::string GetField(lua_State* L, const char* name, int index)
    {
        CheckIndex(L, index, "GetField");
        CheckRoom(L, 1, "GetField");
        std::string text = name ? name : "";
        Morvantis::Interpreter::GetField(text, index);
        return text;
    }

    // The value is taken from the top.
    std::string SetField(lua_State* L, const char* name, int index)
    {
        CheckIndex(L, index, "SetField");
        std::string text = name ? name : "";
        Morvantis::Interpreter::SetField(text, index);
        return text;
    }

    // The key and the value are taken from the top.
    void SetTable(lua_State* L, int index)
    {
        CheckIndex(L, index, "SetTable");
        CheckCount(L, 2, "SetTable");
        Morvantis::Interpreter::SetTable(index);
    }

    void GetTable(lua_State* L, int index)
    {
        CheckIndex(L, index, "GetTable");
        Morvantis::Interpreter::GetTable(index);
    }

    std::string GetGlobal(lua_State* L, const char* name)
    {
        CheckRoom(L, 1, "GetGlobal");
        std::string text = name ? name : "";
        Morvantis::Interpreter::GetGlobal(text);
        return text;
    }

    std::string PushString(lua_State* L, const char* text)
    {
        CheckRoom(L, 1, "PushString");
        std::string pushed = text ? text : "";
        Morvantis::Interpreter::PushString(pushed);
        return pushed;
    }

    std::string SetGlobal(lua_State* L, const char* name)
    {
        CheckCount(L, 1, "SetGlobal");
        std::string text = name ? name : "";
        Morvantis::Interpreter::SetGlobal(text);
        return text;
    }

    bool IsString(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsString");
        return Morvantis::Interpreter::IsString(index);
    }

    std::string ToString(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToString");
        return Morvantis::Interpreter::ToString(index);
    }

    bool IsNumber(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsNumber");
        return Morvantis::Interpreter::IsNumber(index);
    }

    float ToNumber(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToNumber");
        return Morvantis::Interpreter::ToNumber(index);
    }

    void PushObject(lua_State* L, Object* object, bool gc)
    {
        CheckRoom(L, 1, "PushObject");
        // A handle's object lives inside its owner: Lua may never free it. Any other object that
        // Lua comes to own gets a reference of Lua's own, so its collection cannot free an object
        // that the engine still holds.
        if (gc && ObjectCache::IsField(L, 2)) gc = false;
        if (gc && object && object->GetRefCount() <= 0)
            luaL_error(L, "Object reference count error in function 'PushObject'");
        if (gc && object && !IsOwnedByLua(L, object)) object->AddRef();
        Morvantis::Interpreter::PushObject(object, gc);
    }

    void PushCObject(lua_State* L, Object* object)
    {
        CheckRoom(L, 1, "PushCObject");
        Morvantis::Interpreter::PushCObject(object);
    }

    bool IsObject(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsObject");
        return Morvantis::Interpreter::IsObject(index);
    }

    Object* ToObject(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToObject");
        return Morvantis::Interpreter::ToObject(index);
    }

    bool IsFunction(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsFunction");
        return Morvantis::Interpreter::IsFunction(index);
    }

    bool IsTable(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsTable");
        return Morvantis::Interpreter::IsTable(index);
    }

    bool IsBool(lua_State* L, int index)
    {
        CheckIndex(L, index, "IsBool");
        return Morvantis::Interpreter::IsBool(index);
    }

    bool ToBool(lua_State* L, int index)
    {
        CheckIndex(L, index, "ToBool");
        return Morvantis::Interpreter::ToBool(index);
    }

    void NewTable(lua_State* L)
    {
        CheckRoom(L, 1, "NewTable");
        Morvantis::Interpreter::NewTable();
    }

    void PushVec2(lua_State* L, const Vec2& v)
    {
        CheckRoom(L, 1, "PushVec2");
        Morvantis::Interpreter::PushVec2(v);
    }

    void PushVec3(lua_State* L, const Vec3& v)
    {
        CheckRoom(L, 1, "PushVec3");
        Morvantis::Interpreter::PushVec3(v);
    }

    void PushVec4(lua_State* L, const Vec4& v)
    {
        CheckRoom(L, 1, "PushVec4");
        Morvantis::Interpreter::PushVec4(v);
    }

    void PushMat3(lua_State* L, const Mat3& m)
    {
        CheckRoom(L, 1, "PushMat3");
        Morvantis::Interpreter::PushMat3(m);
    }

    void PushMat4(lua_State* L, const Mat4& m)
    {
        CheckRoom(L, 1, "PushMat4");
        Morvantis::Interpreter::PushMat4(m);
    }

    void PushAABB(lua_State* L, const AABB& box)
    {
        CheckRoom(L, 1, "PushAABB");
        Morvantis::Interpreter::PushAABB(box);
    }

    void PushBool(lua_State* L, bool value)
    {
        CheckRoom(L, 1, "PushBool");
        Morvantis::Interpreter::PushBool(value);
    }

    void PushNull(lua_State* L)
    {
        CheckRoom(L, 1, "PushNull");
        Morvantis::Interpreter::PushNull();
    }
}

int ScriptValueMissing(lua_State* L, int narg, tolua_Error* error)
{
    if ((tolua_isvaluenil)(L, narg, error)) return 1;
    if (lua_type(L, narg) != LUA_TUSERDATA || lua_objlen(L, narg) < sizeof(void*)) return 0;
    if (*static_cast<void**>(lua_touserdata(L, narg)) != nullptr) return 0;
    error->index = narg;
    error->array = 0;
    error->type = "value";
    return 1;
}

void* ScriptUserdata(lua_State* L, int narg, void* def)
{
    if (lua_gettop(L) < std::abs(narg)) return def;
    if (lua_type(L, narg) == LUA_TUSERDATA && !IsBoundValue(L, narg)) return lua_touserdata(L, narg);
    return (tolua_touserdata)(L, narg, def);
}

void Read(Stream* stream, lua_State* L, void*, int size)
{
    void* block = CheckedBuffer(L, size, "Read");
    CheckStreamRead(L, stream, size);
    stream->Read(block, size);
}

void Write(Stream* stream, lua_State* L, void*, int size)
{
    void* block = CheckedBuffer(L, size, "Write");
    CheckStreamWrite(L, stream, size);
    stream->Write(block, size);
}

#define MORVANTIS_DEFINE_CLASS_ID_GETTER(name) \
    int tolua_get_Object_##name(lua_State* L) \
    { \
        tolua_pushnumber(L, lua_Number(Morvantis::name)); \
        return 1; \
    }
MORVANTIS_CLASS_IDS(MORVANTIS_DEFINE_CLASS_ID_GETTER)

#define MORVANTIS_DEFINE_FIELD_GETTER(owner, field, type) \
    int tolua_get_##owner##_##field(lua_State* L) \
    { \
        owner* self = static_cast<owner*>(ScriptSelf(L, #owner)); \
        if (!self) tolua_error(L, "invalid 'self' in accessing variable '" #field "'", nullptr); \
        ObjectCache::PushField(L, 1, &self->field, #type); \
        return 1; \
    }
MORVANTIS_VALUE_FIELDS(MORVANTIS_DEFINE_FIELD_GETTER)

int tolua_get_Entity_rotation(lua_State* L)
{
    Entity* self = static_cast<Entity*>(ScriptSelf(L, "Entity"));
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'rotation'", nullptr);
    ObjectCache::PushField(L, 1, &self->LendRotation(), "Vec3");
    return 1;
}

int tolua_set_Entity_rotation(lua_State* L)
{
    Entity* self = static_cast<Entity*>(ScriptSelf(L, "Entity"));
    tolua_Error error;
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'rotation'", nullptr);
    if (tolua_isvaluenil(L, 2, &error) || !tolua_isusertype(L, 2, "Vec3", 0, &error))
        tolua_error(L, "#vinvalid type in variable assignment.", &error);
    self->StoreRotation(*static_cast<Vec3*>(tolua_tousertype(L, 2, 0)));
    return 0;
}

namespace
{
    int SetSystemText(lua_State* L, std::string& variable, const char* name)
    {
        tolua_Error error;
        if (!tolua_iscppstring(L, 2, 0, &error)) tolua_error(L, "#vinvalid type in variable assignment.", &error);
        if (Morvantis::FileSystem::sandbox)
        {
            System::Print(std::string("Warning: Variable \"") + name + "\" cannot be set in sandbox mode.");
            return 0;
        }
        variable = tolua_tocppstring(L, 2, nullptr);
        return 0;
    }
}

int tolua_set_System_AppPath(lua_State* L)
{
    return SetSystemText(L, System::AppPath, "AppPath");
}

int tolua_set_System_AppName(lua_State* L)
{
    return SetSystemText(L, System::AppName, "AppName");
}

Component* GetEntityComponent(Entity* entity, const std::string&)
{
    return entity->GetComponent();
}

int tolua_set_Camera_gbuffer_ptr(lua_State* L)
{
    tolua_Error error;
    Camera* self = nullptr;
    if (tolua_isusertype(L, 1, "Camera", 0, &error)) self = static_cast<Camera*>(tolua_tousertype(L, 1, nullptr));
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'gbuffer'", nullptr);
    if (!tolua_isusertype(L, 2, "Buffer", 0, &error)) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    // A raw store would let the camera release, later, a buffer the script still owns.
    self->SetGBuffer(static_cast<Morvantis::Buffer*>(tolua_tousertype(L, 2, nullptr)));
    return 0;
}

int tolua_set_Entity_parent_ptr(lua_State* L)
{
    tolua_Error error;
    // Self is checked for its class too: a setter moved onto another class's object finds none.
    Entity* self = nullptr;
    if (tolua_isusertype(L, 1, "Entity", 0, &error)) self = static_cast<Entity*>(tolua_tousertype(L, 1, nullptr));
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'parent'", nullptr);
    if (!tolua_isusertype(L, 2, "Entity", 0, &error)) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    // A pointer stored without the kid lists would leave the entity in its old parent's list and
    // its destructor erasing it from the wrong one; a parent that closes a loop is a script error.
    Entity* parent = static_cast<Entity*>(tolua_tousertype(L, 2, nullptr));
    CheckParent(L, self, parent);
    self->SetParent(parent, false);
    return 0;
}

int tolua_set_Entity_world_ptr(lua_State* L)
{
    tolua_Error error;
    // Self is checked for its class too: a setter moved onto another class's object finds none.
    Entity* self = nullptr;
    if (tolua_isusertype(L, 1, "Entity", 0, &error)) self = static_cast<Entity*>(tolua_tousertype(L, 1, nullptr));
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'world'", nullptr);
    if (!tolua_isusertype(L, 2, "World", 0, &error)) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    // The world's lists hold the entity: another world (or none) would leave them pointing at it.
    if (static_cast<World*>(tolua_tousertype(L, 2, nullptr)) != self->world)
    {
        System::Print("Warning: An entity cannot be moved to another world.");
    }
    return 0;
}

namespace
{
    // The type name that the value at index carries, or null (the registry keeps the text alive).
    const char* TypeOf(lua_State* L, int index)
    {
        if (!lua_getmetatable(L, index)) return nullptr;
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* name = lua_tostring(L, -1);
        lua_pop(L, 1);
        return name;
    }

    // A type name without its "const " prefix.
    const char* Plain(const char* type)
    {
        return std::strncmp(type, "const ", 6) == 0 ? type + 6 : type;
    }

    // True when type is base, or base is among the ancestors that tolua++ recorded for it.
    bool Derives(lua_State* L, const char* type, const char* base)
    {
        if (std::strcmp(type, base) == 0) return true;
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        luaL_getmetatable(L, type);
        lua_rawget(L, -2);
        bool found = false;
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, base);
            found = lua_toboolean(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        return found;
    }

    bool IsRegistered(lua_State* L, const char* type)
    {
        luaL_getmetatable(L, type);
        bool registered = lua_istable(L, -1);
        lua_pop(L, 1);
        return registered;
    }

    // tolua.cast(value, type) retypes a value only as its object's own class or one of its bases
    // ("const " and "Morvantis::" forms included): any other type would let a script read and
    // write past the object. A light userdata is retyped only when it is the address of an object
    // that a script value holds.
    int Cast(lua_State* L)
    {
        const char* wanted = lua_tostring(L, 2);
        int value = 1;
        if (wanted && lua_islightuserdata(L, 1))
        {
            luaL_getmetatable(L, "Object");
            lua_getfield(L, -1, "tolua_ubox");
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, lua_touserdata(L, 1));
                lua_rawget(L, -2);
            }
            else
                lua_pushnil(L);
            value = lua_gettop(L);
        }
        if (!wanted || lua_type(L, value) != LUA_TUSERDATA || !IsBoundValue(L, value))
        {
            lua_pushnil(L);
            return 1;
        }
        void* address = *static_cast<void**>(lua_touserdata(L, value));
        std::string type = TypeOf(L, value);
        if (address && (Derives(L, type.c_str(), "Object") || type.compare(0, 11, "Morvantis::") == 0))
        {
            std::string own = static_cast<Morvantis::Object*>(address)->GetClassName();
            if (IsRegistered(L, own.c_str())) type = own;
        }
        std::string target = wanted;
        if (target.compare(0, 6, "const ") == 0) target = target.substr(6);
        if (target.compare(0, 11, "Morvantis::") == 0) target = target.substr(11);
        if (address && IsRegistered(L, wanted) && Derives(L, type.c_str(), target.c_str()))
        {
            tolua_pushusertype(L, address, wanted);
            // A class and its class-less name ("AABB", "Morvantis::AABB") keep separate caches: the
            // value retyped across them is a second value for the address, which must keep the
            // first (the one Lua may own) alive.
            if (!lua_rawequal(L, -1, value))
            {
                lua_pop(L, 1);
                ObjectCache::PushField(L, value, address, wanted);
            }
        }
        else
            lua_pushnil(L);
        return 1;
    }

    // tolua++'s collector looks up the ancestry of a value's type whenever that type differs from
    // the one the value was owned as (a retyped value); a type without one would crash it.
    void GiveAncestry(lua_State* L, const char* type)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
        luaL_getmetatable(L, type);
        lua_rawget(L, -2);
        bool present = lua_istable(L, -1);
        lua_pop(L, 1);
        if (!present && lua_istable(L, -1))
        {
            luaL_getmetatable(L, type);
            lua_newtable(L);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }

    // tolua.takeownership(value) hands a value to Lua's collector only when its class has a
    // collector of its own and it is no handle into another value; otherwise it answers false.
    int TakeOwnership(lua_State* L)
    {
        bool taken = false;
        if (lua_type(L, 1) == LUA_TUSERDATA && IsBoundValue(L, 1) && !ObjectCache::IsField(L, 1))
        {
            lua_getmetatable(L, 1);
            lua_getfield(L, -1, ".collector");
            bool collectable = lua_isfunction(L, -1);
            lua_pop(L, 2);
            if (collectable)
            {
                // A full collection first, so that no address about to be freed is taken again.
                lua_gc(L, LUA_GCCOLLECT, 0);
                void* address = *static_cast<void**>(lua_touserdata(L, 1));
                // An engine object that Lua comes to own gets Lua's own reference (see PushObject);
                // one released to 0 is only waiting for its deletion.
                const char* type = TypeOf(L, 1);
                bool engineobject = type && Derives(L, Plain(type), "Object");
                if (engineobject && address && static_cast<Object*>(address)->GetRefCount() <= 0) address = nullptr;
                taken = address && tolua_register_gc(L, 1) != 0;
                if (taken && engineobject) static_cast<Object*>(address)->AddRef();
            }
        }
        lua_pushboolean(L, taken);
        return 1;
    }
}

namespace
{
    // The tolua table's helpers take bound values only (tolua++'s own read through whatever they
    // are given): a plain or light userdata, or a table where a value belongs, is an error.
    void CheckBound(lua_State* L, int index, const char* function)
    {
        if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) || !IsBoundValue(L, index))
            luaL_error(L, "bad argument #%d to '%s' (engine value expected)", index, function);
    }

    int ReleaseOwnership(lua_State* L)
    {
        CheckBound(L, 1, "releaseownership");
        void* address = *static_cast<void**>(lua_touserdata(L, 1));
        bool released = false;
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        if (address && lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, address);
            lua_rawget(L, -2);
            released = !lua_isnil(L, -1);
            lua_pop(L, 1);
            lua_pushlightuserdata(L, address);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        // Lua's reference to an engine object becomes the script's, to give back with Release.
        const char* type = TypeOf(L, 1);
        if (released && type && Derives(L, Plain(type), "Object")) ScriptHoldReference(static_cast<Object*>(address));
        lua_pushboolean(L, released);
        return 1;
    }

    int SetPeer(lua_State* L)
    {
        CheckBound(L, 1, "setpeer");
        if (lua_isnoneornil(L, 2))
        {
            lua_settop(L, 1);
            lua_pushvalue(L, LUA_REGISTRYINDEX);  // tolua++'s mark for no peer
        }
        else
        {
            luaL_checktype(L, 2, LUA_TTABLE);
            lua_settop(L, 2);
        }
        lua_setfenv(L, 1);
        return 0;
    }

    int GetPeer(lua_State* L)
    {
        CheckBound(L, 1, "getpeer");
        lua_getfenv(L, 1);
        if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) lua_pushnil(L);
        return 1;
    }

    int Inherit(lua_State* L)
    {
        luaL_checktype(L, 1, LUA_TTABLE);
        CheckBound(L, 2, "inherit");
        lua_pushliteral(L, ".c_instance");
        lua_pushvalue(L, 2);
        lua_rawset(L, 1);
        return 0;
    }

    // A read-only variable's setter; the upvalue is the variable's name.
    int ReadOnlyVariable(lua_State* L)
    {
        return luaL_error(L, "'%s' is read-only and cannot be assigned", lua_tostring(L, lua_upvalueindex(1)));
    }

    // The instance that argument 1 stands for: itself, or the instance of a table made by
    // tolua.inherit (pushed; the count of values pushed is returned in pushed).
    int InstanceIndex(lua_State* L, int& pushed)
    {
        pushed = 0;
        if (!lua_istable(L, 1)) return 1;
        lua_pushliteral(L, ".c_instance");
        lua_rawget(L, 1);
        pushed = 1;
        return lua_gettop(L);
    }

    bool IsInstance(lua_State* L, int index)
    {
        return lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) >= sizeof(void*) && IsBoundValue(L, index);
    }

}

namespace
{
    // The instance that a method's first check found of its class, for the ScriptSelf that follows
    // in the same wrapper: read once, so it never answers for a later call.
    const void* checkedblock = nullptr;
    const char* checkedtype = nullptr;
}

void* ScriptSelf(lua_State* L, const char* type)
{
    const void* checked = checkedblock;
    checkedblock = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_touserdata(L, 1) == checked &&
        (type == checkedtype || std::strcmp(type, checkedtype) == 0))
        return *static_cast<void**>(lua_touserdata(L, 1));
    int pushed;
    int index = InstanceIndex(L, pushed);
    void* self = nullptr;
    if (lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) >= sizeof(void*))
    {
        const char* found = TypeOf(L, index);
        if (found && (std::strcmp(Plain(found), Plain(type)) == 0 || Derives(L, Plain(found), Plain(type))))
            self = *static_cast<void**>(lua_touserdata(L, index));
    }
    lua_pop(L, pushed);
    return self;
}

int ScriptIsSelf(lua_State* L, const char* type, tolua_Error* error)
{
    checkedblock = nullptr;
    if (tolua_isusertype(L, 1, type, 0, error))
    {
        if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*))
        {
            checkedblock = lua_touserdata(L, 1);
            checkedtype = type;
        }
        return 1;
    }
    // A value of another class passes here, to meet ScriptSelf's refusal and the wrapper's own
    // "invalid 'self'" error; anything else keeps the failed check's record.
    int pushed;
    bool instance = IsInstance(L, InstanceIndex(L, pushed));
    lua_pop(L, pushed);
    return instance ? 1 : 0;
}

void* ScriptCollected(lua_State* L, const char* type)
{
    if (!ObjectCache::Collected(L)) return nullptr;
    const char* found = TypeOf(L, 1);
    if (!found || !(std::strcmp(Plain(found), Plain(type)) == 0 || Derives(L, Plain(found), Plain(type)))) return nullptr;
    return ObjectCache::Collected(L);
}

void ScriptPushUsertype(lua_State* L, void* value, const char* type)
{
    ObjectCache::Push(L, value, type);
}

void ScriptHoldReference(Object* object)
{
    // Saturates: a script then holds fewer than it was handed, never more.
    if (object->scriptreferences < INT32_MAX) ++object->scriptreferences;
}

int tolua_binding_Object_Release00(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsSelf(L, "Object", &error) || !tolua_isnoobj(L, 2, &error))
        tolua_error(L, "#ferror in function 'Release'.", &error);
    Object* self = static_cast<Object*>(ScriptSelf(L, "Object"));
    if (!self) tolua_error(L, "invalid 'self' in function 'Release'", nullptr);
    if (ObjectCache::ReleaseField(L, 1))
    {
        tolua_pushnumber(L, 0);
        return 1;
    }
    // The rest of the count is held by the engine (an owner that uses the object later), or by
    // Lua's collector.
    if (self->scriptreferences <= 0) tolua_error(L, "Object released more often than it was acquired.", nullptr);
    --self->scriptreferences;
    tolua_pushnumber(L, lua_Number(self->Release()));
    return 1;
}

int tolua_binding_Object_AddRef00(lua_State* L)
{
    tolua_Error error;
    if (!ScriptIsSelf(L, "Object", &error) || !tolua_isnoobj(L, 2, &error))
        tolua_error(L, "#ferror in function 'AddRef'.", &error);
    Object* self = static_cast<Object*>(ScriptSelf(L, "Object"));
    if (!self) tolua_error(L, "invalid 'self' in function 'AddRef'", nullptr);
    if (ObjectCache::IsField(L, 1))
    {
        tolua_pushnumber(L, lua_Number(self->GetRefCount()));
        return 1;
    }
    // An entity released to 0 stays usable until its deletion, which no reference can call off.
    if (self->GetRefCount() <= 0 || self->scriptreferences == INT32_MAX)
        tolua_error(L, "Object reference count error.", nullptr);
    ++self->scriptreferences;
    tolua_pushnumber(L, lua_Number(self->AddRef()));
    return 1;
}

namespace
{
    // An event's source: an object (nil for none), never a handle into another value, nor an
    // event, which could close a cycle of counted references that nothing would ever free.
    bool CheckSource(lua_State* L, int index, tolua_Error* error)
    {
        if (!tolua_isusertype(L, index, "Object", 1, error)) return false;
        const char* type = lua_type(L, index) == LUA_TUSERDATA ? TypeOf(L, index) : nullptr;
        // Nor an entity released to 0, which only waits for its deletion: no reference can keep it.
        Object* object = static_cast<Object*>(tolua_tousertype(L, index, nullptr));
        if (type && (ObjectCache::IsField(L, index) || Derives(L, Plain(type), "Event") || (object && object->GetRefCount() <= 0)))
        {
            error->index = index;
            error->array = 0;
            error->type = "Object";
            return false;
        }
        return true;
    }

    int NewEvent(lua_State* L, bool collected)
    {
        tolua_Error error;
        if (!tolua_isusertable(L, 1, "Event", 0, &error) || !tolua_isnumber(L, 2, 1, &error) ||
            !CheckSource(L, 3, &error) || !tolua_isnumber(L, 4, 1, &error) || !tolua_isnumber(L, 5, 1, &error) ||
            !tolua_isnumber(L, 6, 1, &error) || !tolua_isnumber(L, 7, 1, &error) || !tolua_isnoobj(L, 8, &error))
            tolua_error(L, "#ferror in function 'new'.", &error);
        Event* event = new Event(ScriptInteger<int>(L, 2, 0), static_cast<Object*>(tolua_tousertype(L, 3, nullptr)),
                                 ScriptInteger<int>(L, 4, 0), float(tolua_tonumber(L, 5, 0)),
                                 float(tolua_tonumber(L, 6, 0)), float(tolua_tonumber(L, 7, 0)));
        if (collected)
        {
            tolua_pushusertype(L, event, "Event");
            tolua_register_gc(L, lua_gettop(L));
        }
        else
            ScriptPushReference(L, event, "Event");
        return 1;
    }
}

int tolua_binding_Event_new00(lua_State* L)
{
    return NewEvent(L, false);
}

int tolua_binding_Event_new00_local(lua_State* L)
{
    return NewEvent(L, true);
}

int tolua_set_Event_source_ptr(lua_State* L)
{
    Event* self = static_cast<Event*>(ScriptSelf(L, "Event"));
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'source'", nullptr);
    tolua_Error error;
    if (!CheckSource(L, 2, &error)) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    self->SetSource(static_cast<Object*>(tolua_tousertype(L, 2, nullptr)));
    return 0;
}

void DeclareScriptVariable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    (tolua_variable)(L, name, get, set);
    if (set) return;
    lua_pushliteral(L, ".set");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushliteral(L, ".set");
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushstring(L, name);
    lua_pushstring(L, name);
    lua_pushcclosure(L, ReadOnlyVariable, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace
{
    // tolua++'s events read their arguments at fixed relative positions; called by a script (they
    // sit in the class tables) with fewer or more, they would read past the stack. The guard hands
    // them exactly the count that Lua's own call gives: the table or value, the key, and for
    // __newindex the value.
    int GuardedEvent(lua_State* L)
    {
        lua_settop(L, int(lua_tointeger(L, lua_upvalueindex(2))));
        // tolua++'s events (__gc aside, which is not guarded) use no upvalues: called in this
        // frame, they see the arguments as Lua would have passed them.
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    }

    void GuardEvents(lua_State* L, int mt)
    {
        if (!lua_istable(L, mt)) return;
        lua_pushnil(L);
        while (lua_next(L, mt))
        {
            const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            bool event = key && std::strncmp(key, "__", 2) == 0 && std::strcmp(key, "__gc") != 0 &&
                         std::strcmp(key, "__call") != 0 && std::strcmp(key, "__mode") != 0;
            if (event && lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != GuardedEvent &&
                !Morvantis::ValueOperators::IsQuickEvent(lua_tocfunction(L, -1)))
            {
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_pushinteger(L, std::strcmp(key, "__newindex") == 0 ? 3 : 2);
                lua_pushcclosure(L, GuardedEvent, 2);
                lua_rawset(L, mt);  // an existing key: the walk goes on
            }
            lua_pop(L, 1);
        }
    }

    void GuardTypeEvents(lua_State* L, const char* type)
    {
        luaL_getmetatable(L, type);
        GuardEvents(L, lua_gettop(L));
        lua_pop(L, 1);
    }
}

void DeclareScriptType(lua_State* L, const char* name, ScriptCollector int64collector,
                       ScriptCollector planecollector, ScriptCollector aabbcollector)
{
    (tolua_usertype)(L, name);
    char constname[128];
    std::snprintf(constname, sizeof(constname), "const %s", name);
    SetEvent(L, name, "__call", CallClass);
    SetEvent(L, constname, "__call", CallClass);
    SetEvent(L, name, "__gc", ObjectCache::Collect);
    SetEvent(L, constname, "__gc", ObjectCache::Collect);
    GuardTypeEvents(L, name);
    GuardTypeEvents(L, constname);
    // The common class is one table, made by tolua_open: guarded with the first type of a state.
    static const char commonclassguarded = 0;
    lua_pushlightuserdata(L, const_cast<char*>(&commonclassguarded));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1))
    {
        GuardTypeEvents(L, "tolua_commonclass");
        lua_pushlightuserdata(L, const_cast<char*>(&commonclassguarded));
        lua_pushboolean(L, 1);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 1);
    GiveAncestry(L, constname);
    if (std::strcmp(name, "int64_t") == 0) SetEvent(L, name, ".collector", int64collector);
    if (std::strcmp(name, "Morvantis::Plane") == 0) SetEvent(L, name, ".collector", planecollector);
    if (std::strcmp(name, "Morvantis::AABB") == 0) SetEvent(L, name, ".collector", aabbcollector);
    if (std::strcmp(name, "Object") == 0)
    {
        lua_getglobal(L, "tolua");
        if (lua_istable(L, -1))
        {
            lua_pushcfunction(L, Cast);
            lua_setfield(L, -2, "cast");
            lua_pushcfunction(L, TakeOwnership);
            lua_setfield(L, -2, "takeownership");
            lua_pushcfunction(L, ReleaseOwnership);
            lua_setfield(L, -2, "releaseownership");
            lua_pushcfunction(L, SetPeer);
            lua_setfield(L, -2, "setpeer");
            lua_pushcfunction(L, GetPeer);
            lua_setfield(L, -2, "getpeer");
            lua_pushcfunction(L, Inherit);
            lua_setfield(L, -2, "inherit");
        }
        lua_pop(L, 1);
    }
}

namespace
{
    // The accessor table name of the class table at index, pushed; made when missing.
    void PushAccessors(lua_State* L, int table, const char* side)
    {
        lua_pushstring(L, side);
        lua_rawget(L, table);
        if (lua_istable(L, -1)) return;
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, side);
        lua_pushvalue(L, -2);
        lua_rawset(L, table);
    }

    // Copies the constants of the class table base into the class table table, where table holds
    // nothing of that name itself: its own functions, variables and constants come first.
    void CopyConstants(lua_State* L, int base, int table)
    {
        lua_pushliteral(L, ".set");
        lua_rawget(L, base);
        int baseset = lua_gettop(L);
        lua_pushliteral(L, ".get");
        lua_rawget(L, base);
        int baseget = lua_gettop(L);
        if (!lua_istable(L, baseset) || !lua_istable(L, baseget))
        {
            lua_settop(L, baseset - 1);
            return;
        }
        PushAccessors(L, table, ".get");
        int get = lua_gettop(L);
        PushAccessors(L, table, ".set");
        int set = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, baseset))
        {
            // Constants are the variables whose setter refuses every assignment.
            bool constant = lua_type(L, -2) == LUA_TSTRING && lua_tocfunction(L, -1) == ReadOnlyVariable;
            if (constant)
            {
                lua_pushvalue(L, -2);
                lua_rawget(L, table);
                lua_pushvalue(L, -3);
                lua_rawget(L, get);
                bool hidden = !lua_isnil(L, -1) || !lua_isnil(L, -2);
                lua_pop(L, 2);
                if (!hidden)
                {
                    lua_pushvalue(L, -2);
                    lua_pushvalue(L, -2);
                    lua_rawset(L, set);
                    lua_pushvalue(L, -2);
                    lua_pushvalue(L, -1);
                    lua_rawget(L, baseget);
                    lua_rawset(L, get);
                }
            }
            lua_pop(L, 1);
        }
        lua_settop(L, baseset - 1);
    }

    // Gives the class table at index the constants of its bases, the nearest base done first so
    // that what it hides stays hidden further down. done marks the tables already given theirs.
    void InheritConstants(lua_State* L, int table, int done)
    {
        lua_pushvalue(L, table);
        lua_rawget(L, done);
        bool seen = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (seen) return;
        lua_pushvalue(L, table);
        lua_pushboolean(L, 1);
        lua_rawset(L, done);
        if (!lua_getmetatable(L, table)) return;
        int base = lua_gettop(L);
        // A base is another class: tolua++ maps each class's table to its type name.
        lua_pushvalue(L, base);
        lua_rawget(L, LUA_REGISTRYINDEX);
        bool isclass = lua_isstring(L, -1) && !lua_rawequal(L, base, table);
        lua_pop(L, 1);
        if (isclass)
        {
            InheritConstants(L, base, done);
            CopyConstants(L, base, table);
        }
        lua_settop(L, base - 1);
    }
}

void ScriptInheritConstants(lua_State* L)
{
    int top = lua_gettop(L);
    lua_newtable(L);
    int done = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX))
    {
        // A class table is the metatable registered under its own global name.
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
        {
            luaL_getmetatable(L, lua_tostring(L, -2));
            bool isclass = lua_rawequal(L, -1, -2);
            lua_pop(L, 1);
            if (isclass) InheritConstants(L, lua_gettop(L), done);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

void DeclareScriptFunction(lua_State* L, const char* name, ScriptFunction function)
{
    (tolua_function)(L, name, function);
    Morvantis::ValueOperators::Install(L, name);
}

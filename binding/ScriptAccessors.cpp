// Hand-written accessors: value fields handed out as handles that keep their owner, and the
// variables whose writes must go through the engine (an entity's parent, world and rotation, a
// camera's G-buffer, the application's name and folder).
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/ObjectCache.h"
#include "binding/ScriptChecks.h"

using Morvantis::ObjectCache;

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
    // The value's checks first: one may run a finalizer that deletes the entity.
    tolua_Error error;
    bool value = !ScriptValueMissing(L, 2, &error) && ScriptIsUsertype(L, 2, "Vec3", 0, &error);
    Entity* self = static_cast<Entity*>(ScriptSelf(L, "Entity"));
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'rotation'", nullptr);
    if (!value) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    self->StoreRotation(*static_cast<Vec3*>(ScriptArgument(L, 2)));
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
        variable = ScriptText(L, 2, nullptr);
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
    // Every check before any read: a check may run a finalizer that deletes either object.
    bool camera = ScriptIsUsertype(L, 1, "Camera", 0, &error);
    bool buffer = ScriptIsUsertype(L, 2, "Buffer", 0, &error);
    Camera* self = camera ? static_cast<Camera*>(tolua_tousertype(L, 1, nullptr)) : nullptr;
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'gbuffer'", nullptr);
    if (!buffer) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    // A raw store would let the camera release, later, a buffer the script still owns.
    self->SetGBuffer(static_cast<Morvantis::Buffer*>(ScriptArgument(L, 2)));
    return 0;
}

int tolua_set_Entity_parent_ptr(lua_State* L)
{
    tolua_Error error;
    // Self is checked for its class too: a setter moved onto another class's object finds none.
    // Every check before any read: a check may run a finalizer that deletes either entity.
    bool entity = ScriptIsUsertype(L, 1, "Entity", 0, &error);
    bool kin = ScriptIsUsertype(L, 2, "Entity", 0, &error);
    Entity* self = entity ? static_cast<Entity*>(tolua_tousertype(L, 1, nullptr)) : nullptr;
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'parent'", nullptr);
    if (!kin) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    // A pointer stored without the kid lists would leave the entity in its old parent's list and
    // its destructor erasing it from the wrong one; a parent that closes a loop is a script error.
    Entity* parent = static_cast<Entity*>(ScriptArgument(L, 2));
    CheckParent(L, self, parent);
    self->SetParent(parent, false);
    return 0;
}

int tolua_set_Entity_world_ptr(lua_State* L)
{
    tolua_Error error;
    // Self is checked for its class too: a setter moved onto another class's object finds none.
    bool entity = ScriptIsUsertype(L, 1, "Entity", 0, &error);
    bool world = ScriptIsUsertype(L, 2, "World", 0, &error);
    Entity* self = entity ? static_cast<Entity*>(tolua_tousertype(L, 1, nullptr)) : nullptr;
    if (!self) tolua_error(L, "invalid 'self' in accessing variable 'world'", nullptr);
    if (!world) tolua_error(L, "#vinvalid type in variable assignment.", &error);
    // The world's lists hold the entity: another world (or none) would leave them pointing at it.
    if (static_cast<World*>(ScriptArgument(L, 2)) != self->world)
    {
        System::Print("Warning: An entity cannot be moved to another world.");
    }
    return 0;
}

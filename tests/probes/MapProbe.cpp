// Runs a scenario script that loads maps into a world and looks at what they made: the entities'
// names, their script values, and the outputs their connections fire.
#include "app/Component.h"
#include "app/Interpreter.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/Map.h"
#include "scene/World.h"

#include <lua.hpp>
#include <string>

using namespace Morvantis;

namespace
{
    Component* Named(const char* name)
    {
        Entity* entity = World::GetCurrent()->FindEntity(name);
        return entity ? entity->component : nullptr;
    }

    // loadmap(path, functionname, flags) -> the load's result
    int LoadMap(lua_State* L)
    {
        std::string path = luaL_checkstring(L, 1);
        std::string function = luaL_optstring(L, 2, "");
        int flags = int(luaL_optinteger(L, 3, Map::LoadScripts));
        bool ok = Map::Load(path, function, nullptr, flags, 0);
        lua_pushboolean(L, ok);
        return 1;
    }

    // entityname(entity) -> its "name" key
    int EntityName(lua_State* L)
    {
        Entity* entity = static_cast<Entity*>(Interpreter::ToObject(1));
        lua_pushstring(L, entity ? entity->GetKeyValue("name").c_str() : "(none)");
        return 1;
    }

    // value(entityname, field) -> the field of the entity's script instance
    int Value(lua_State* L)
    {
        Component* c = Named(luaL_checkstring(L, 1));
        if (!c) return luaL_error(L, "value: no script");
        c->ThrowingPushTable();
        lua_getfield(L, -1, luaL_checkstring(L, 2));
        return 1;
    }

    // releaseentity(entityname): drops the creation reference of a top-level entity
    int ReleaseEntity(lua_State* L)
    {
        Entity* entity = World::GetCurrent()->FindEntity(luaL_checkstring(L, 1));
        if (entity) entity->Release();
        return 0;
    }

    // fire(entityname, output)
    int Fire(lua_State* L)
    {
        Component* c = Named(luaL_checkstring(L, 1));
        if (!c) return luaL_error(L, "fire: no script");
        c->CallOutputs(luaL_checkstring(L, 2));
        return 0;
    }
}

int main(int argc, char* argv[])
{
    if (argc < 2) return 2;
    GraphicsDriver::SetCurrent(new GraphicsDriver);
    Interpreter::GetStackSize();
    World::Create();
    lua_State* L = Interpreter::L;
    lua_register(L, "loadmap", LoadMap);
    lua_register(L, "entityname", EntityName);
    lua_register(L, "value", Value);
    lua_register(L, "fire", Fire);
    lua_register(L, "releaseentity", ReleaseEntity);
    return Interpreter::Throwing::ExecuteFile(argv[1]) ? 0 : 1;
}

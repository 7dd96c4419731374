// Runs a scenario script that drives script classes and components through a few test functions.
#include "app/Component.h"
#include "app/ComponentBase.h"
#include "app/Connection.h"
#include "app/Interpreter.h"
#include "app/LuaHookContainer.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"

#include <lua.hpp>
#include <string>

using namespace Morvantis;

namespace
{
    // The component behind a component table (its field "component").
    Component* ToComponent(lua_State* L, int index)
    {
        if (!lua_istable(L, index)) return nullptr;
        lua_getfield(L, index, "component");
        Component* c = static_cast<Component*>(Interpreter::ToObject(-1));
        lua_pop(L, 1);
        return c;
    }

    // loadcomponent(path [, flags]) -> the new component's table, or nil
    int Load(lua_State* L)
    {
        const char* path = luaL_checkstring(L, 1);
        int flags = int(luaL_optinteger(L, 2, 0));
        Component* c = Component::Load(path, flags, 0);
        if (!c) return 0;
        c->ThrowingPushTable();
        return 1;
    }

    // connect(source, output, target, function) -> the connection as a light userdata
    int Connect(lua_State* L)
    {
        Component* source = ToComponent(L, 1);
        const char* output = luaL_checkstring(L, 2);
        Component* target = ToComponent(L, 3);
        const char* function = luaL_checkstring(L, 4);
        if (!source || !target) return luaL_error(L, "connect: no component");
        lua_pushlightuserdata(L, source->Connect(output, target, function));
        return 1;
    }

    // argument(connection, component or nil, function, index)
    int SetArgument(lua_State* L)
    {
        Connection* connection = static_cast<Connection*>(lua_touserdata(L, 1));
        Component* c = ToComponent(L, 2);
        const char* function = luaL_checkstring(L, 3);
        int index = int(luaL_checkinteger(L, 4));
        connection->SetArgument(c, function, index);
        return 0;
    }

    // fire(component, output)
    int Fire(lua_State* L)
    {
        Component* c = ToComponent(L, 1);
        const char* output = luaL_checkstring(L, 2);
        if (!c) return luaL_error(L, "fire: no component");
        c->CallOutputs(output);
        return 0;
    }

    // release(component) -> the count left
    int Release(lua_State* L)
    {
        Component* c = ToComponent(L, 1);
        if (!c) return luaL_error(L, "release: no component");
        lua_pushnumber(L, lua_Number(c->Release()));
        return 1;
    }

    // types(component) -> "name=type" pairs in key order, separated by ","
    int Types(lua_State* L)
    {
        Component* c = ToComponent(L, 1);
        if (!c) return luaL_error(L, "types: no component");
        std::string text;
        for (auto& pair : c->base->propertytypes) text += (text.empty() ? "" : ",") + pair.first + "=" + pair.second;
        lua_pushstring(L, text.c_str());
        return 1;
    }

    // setvalues(component): one value of each SetValue form
    int SetValues(lua_State* L)
    {
        Component* c = ToComponent(L, 1);
        if (!c) return luaL_error(L, "setvalues: no component");
        c->SetValue("text", std::string("words"));
        c->SetValue("float", 1.5f);
        c->SetValue("int", 16777217);
        c->SetValue("flag", true);
        c->SetValue("none", static_cast<Object*>(nullptr), false);
        c->SetValue("self", c, false);
        return 0;
    }

    // walk(name): one container for a walk over two objects, with a third as the extra object
    int Walk(lua_State* L)
    {
        const char* name = luaL_checkstring(L, 1);
        Object first, second, extra;
        LuaHookContainer* container = new LuaHookContainer(name, &extra);
        container->Call(&first);
        container->Call(&second);
        container->Call(nullptr);
        delete container;
        return 0;
    }

    // entityscript(component) -> a new entity with an instance of the component's class, and
    // whether the entity now names that class
    int EntityScript(lua_State* L)
    {
        Component* c = ToComponent(L, 1);
        if (!c) return luaL_error(L, "entityscript: no component");
        Entity* entity = new Entity;
        c->base->InstanceEntityScript(entity);
        Interpreter::Throwing::PushObject(entity);
        lua_pushboolean(L, entity->scriptclass == c->base);
        return 2;
    }

    // A graphics driver that only caches assets: script classes need no rendering.
    class CacheOnlyDriver : public GraphicsDriver
    {
    };
}

int main(int argc, char* argv[])
{
    if (argc < 2) return 2;
    GraphicsDriver::SetCurrent(new CacheOnlyDriver);
    Interpreter::GetStackSize();
    lua_State* L = Interpreter::L;
    lua_register(L, "loadcomponent", Load);
    lua_register(L, "connect", Connect);
    lua_register(L, "argument", SetArgument);
    lua_register(L, "fire", Fire);
    lua_register(L, "release", Release);
    lua_register(L, "types", Types);
    lua_register(L, "setvalues", SetValues);
    lua_register(L, "walk", Walk);
    lua_register(L, "entityscript", EntityScript);
    return Interpreter::Throwing::ExecuteFile(argv[1]) ? 0 : 1;
}

// One instance of a script class: the engine object behind one table in "componenttable".
#pragma once

#include "core/Object.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <cstdint>
#include <list>
#include <string>

struct lua_State;

namespace Morvantis
{
    class ComponentBase;
    class Connection;
    class Entity;

    class Component : public Object
    {
    public:
        ComponentBase* base;                    // the script class; one reference held
        Entity* entity = nullptr;               // the entity whose script this is; not owned
        int32_t unused = 0;
        std::list<Connection*> outputs;         // connections from this component, newest first
        std::list<Connection*> inputs;          // connections to this component, newest first
        // Connections with an argument read from this component, once per such argument: they lose
        // it when this component goes.
        std::list<Connection*> argumentof;
        // CallOutputs walks in progress on this component.
        int walking = 0;

        explicit Component(ComponentBase* base);
        virtual ~Component();

        virtual std::string GetClassName();
        // The values of the component's table, set raw; they throw what Lua raises
        // (Interpreter::Throwing), as its other Lua helpers whose names say so do.
        virtual void SetValue(const std::string& name, Object* value, bool gc);
        virtual void SetValue(const std::string& name, Object* value);
        virtual void SetValue(const std::string& name, const std::string& value);
        virtual void SetValue(const std::string& name, float value);
        virtual void SetValue(const std::string& name, int value);
        virtual void SetValue(const std::string& name, bool value);
        // A copy of the vector that Lua's collector owns; a copy Lua could not take is deleted.
        void SetValue(const std::string& name, const Vec2& value);
        void SetValue(const std::string& name, const Vec3& value);
        void SetValue(const std::string& name, const Vec4& value);
        virtual Connection* Connect(const std::string& output, Component* target, const std::string& function);
        virtual void CallOutputs(const std::string& output);

        // Finds or loads the script class of the path and returns a new instance of it, or null.
        static Component* Load(const std::string& path, int flags = 0, uint64_t source = 0);

        // Pushes the component's own table from the engine's "componenttable", or nil where there is
        // none; true when a table was pushed. PushTableIn raises, inside protected work only.
        bool ThrowingPushTable();
        bool PushTableIn(lua_State* L);
        // Remembers the userdata that keys the table, for the destructor.
        void ThrowingKeepTableKey();

    private:
        // Keeps a string literal from choosing the bool overload.
        void SetValue(const std::string& name, const char* value) = delete;
    };
}

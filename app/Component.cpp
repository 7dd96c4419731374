// Script components: values, flowgraph connections, and the loading of script classes.
#include "app/Component.h"

#include "app/ComponentBase.h"
#include "app/Connection.h"
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/System.h"
#include "render/GraphicsDriver.h"

#include <lua.hpp>
#include <vector>

namespace Morvantis
{
    Component::Component(ComponentBase* base) : base(base)
    {
        classid = ComponentClass;
    }

    namespace
    {
        // Registry table: component address -> the userdata that keys its table in "componenttable".
        // The binding detaches an object's userdata when it is released, so the destructor could not
        // push the same key again; it finds it here.
        const char* const ComponentKeys = "Morvantis.componentkeys";
    }

    void Component::ThrowingKeepTableKey()
    {
        lua_State* L = Interpreter::L;
        ScriptBoundary::Throwing::Protected(L, 0, 0, [this](lua_State* L) {
            ScriptBoundary::Throwing::PushRegistryTable(L, ComponentKeys);
            lua_pushlightuserdata(L, this);
            Push(false);
            lua_rawset(L, -3);
        });
    }

    Component::~Component()
    {
        // A reset took the old state with the table; a new state never held it. A destructor
        // raises nothing: the work is protected, and a failure leaves the entries to the state.
        if (lua_State* L = Interpreter::L)
        {
            ScriptBoundary::TryProtected(L, 0, 0, [this](lua_State* L) {
                lua_getfield(L, LUA_REGISTRYINDEX, ComponentKeys);
                if (!lua_istable(L, -1)) return;
                int keys = lua_gettop(L);
                lua_pushlightuserdata(L, this);
                lua_rawget(L, keys);
                int key = lua_gettop(L);
                Interpreter::PushScriptTable("componenttable");
                if (!lua_isnil(L, key) && lua_istable(L, -1))
                {
                    lua_pushvalue(L, key);
                    ScriptBoundary::ClearPresent(L, lua_gettop(L) - 1);
                }
                lua_pushlightuserdata(L, this);
                ScriptBoundary::ClearPresent(L, keys);
            });
        }
        for (Connection* connection : argumentof)
        {
            for (Argument& argument : connection->arguments)
            {
                if (argument.component == this) argument.component = nullptr;
            }
        }
        argumentof.clear();
        while (!inputs.empty())
        {
            Connection* connection = inputs.front();
            inputs.pop_front();
            connection->target = nullptr;
            // A source walking its outputs keeps the connection, without a target, until its walk ends.
            if (connection->source && connection->source->walking > 0) continue;
            delete connection;
        }
        while (!outputs.empty())
        {
            Connection* connection = outputs.front();
            outputs.pop_front();
            connection->source = nullptr;
            delete connection;
        }
        if (base) base->Release();
    }

    std::string Component::GetClassName()
    {
        return "Component";
    }

    bool Component::PushTableIn(lua_State* L)
    {
        Interpreter::PushScriptTable("componenttable");
        if (!ScriptBoundary::KeepTable(L)) return false;
        Push(false);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        // A script may have stored something else under the component: only a table is its own.
        return ScriptBoundary::KeepTable(L);
    }

    bool Component::ThrowingPushTable()
    {
        bool found = false;
        ScriptBoundary::Throwing::Protected(Interpreter::L, 0, 1, [this, &found](lua_State* L) { found = PushTableIn(L); });
        return found;
    }

    namespace
    {
        // table[name] = the value that push leaves on the stack.
        // Set raw: the component's table is the engine's own.
        template <typename PushFunction>
        void Store(Component* c, const std::string& name, PushFunction push)
        {
            int n = Interpreter::GetStackSize();
            SetBack restore([n] { lua_settop(Interpreter::L, n); });
            if (!c->ThrowingPushTable()) return;
            Interpreter::Throwing::PushString(name);
            push();
            ScriptBoundary::Throwing::Protected(Interpreter::L, 3, 0, [](lua_State* L) { lua_rawset(L, 1); });
        }
    }

    void Component::SetValue(const std::string& name, Object* value, bool gc)
    {
        Store(this, name, [&] { Interpreter::Throwing::PushObject(value, gc); });
    }

    void Component::SetValue(const std::string& name, Object* value)
    {
        // Lua's collector takes the object (a push that fails leaves it the caller's); a null one
        // would push nothing.
        Store(this, name, [&] {
            if (value) Interpreter::Throwing::PushObject(value, true);
            else Interpreter::PushNull();
        });
    }

    void Component::SetValue(const std::string& name, const std::string& value)
    {
        Store(this, name, [&] { Interpreter::Throwing::PushString(value); });
    }

    void Component::SetValue(const std::string& name, float value)
    {
        Store(this, name, [&] { Interpreter::PushFloat(value); });
    }

    void Component::SetValue(const std::string& name, int value)
    {
        Store(this, name, [&] { Interpreter::PushInt(value); });
    }

    void Component::SetValue(const std::string& name, bool value)
    {
        Store(this, name, [&] { Interpreter::PushBool(value); });
    }

    void Component::SetValue(const std::string& name, const Vec2& value)
    {
        Store(this, name, [&] { Interpreter::Throwing::PushVec2(value); });
    }

    void Component::SetValue(const std::string& name, const Vec3& value)
    {
        Store(this, name, [&] { Interpreter::Throwing::PushVec3(value); });
    }

    void Component::SetValue(const std::string& name, const Vec4& value)
    {
        Store(this, name, [&] { Interpreter::Throwing::PushVec4(value); });
    }

    Connection* Component::Connect(const std::string& output, Component* target, const std::string& function)
    {
        // What may fail comes first: both list entries, then the connection, whose destructor takes
        // it out of both lists; once it is made nothing fails.
        std::list<Connection*> fromhere(1, nullptr), intotarget(1, nullptr);
        Connection* connection = new Connection(target, this, output, function);
        fromhere.front() = intotarget.front() = connection;
        outputs.splice(outputs.begin(), fromhere);
        connection->sourceposition = outputs.begin();
        target->inputs.splice(target->inputs.begin(), intotarget);
        connection->targetposition = target->inputs.begin();
        return connection;
    }

    void Component::CallOutputs(const std::string& output)
    {
        // A called function may connect or destroy components: walk a snapshot, and keep this
        // component alive until the walk ends. A connection whose target goes meanwhile stays listed
        // without a target until the walk ends, so the snapshot never holds a freed one. A call that
        // fails (memory, or an error that a look-up raised) ends the walk the same way.
        std::vector<Connection*> snapshot(outputs.begin(), outputs.end());
        Held<Component> held;
        held.Set(this);
        SetBack tidy([this] {
            if (walking > 0) return;
            for (auto next = outputs.begin(); next != outputs.end();)
            {
                Connection* connection = *next++;
                if (!connection->target) delete connection;
            }
        });
        SetFor<int> walk(walking, walking + 1);
        for (Connection* connection : snapshot)
        {
            if (connection->target && connection->output == output) connection->Call();
        }
    }

    Component* Component::Load(const std::string& path, int flags, uint64_t source)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        std::string name = source != 0 ? path : FileSystem::CasedPath(FileSystem::RealPath(path));
        std::string key = name;
        if (Asset* cached = driver->FindAsset(key, source)) return static_cast<ComponentBase*>(cached)->Instance();

        System::Print("Loading component \"" + name + "...\"");
        ComponentBase* base = new ComponentBase;
        if (source == 0 && FileSystem::GetFileType(name) == 0)
        {
            name = FileSystem::CasedPath(name);
            if (name.empty())
            {
                base->Release();
                return nullptr;
            }
        }
        base->sourceid = source;
        base->path = name;
        base->owner = driver;
        bool loaded;
        try
        {
            loaded = base->Reload(flags);
        }
        catch (...)
        {
            base->path.clear();
            base->Release();
            throw;
        }
        if (loaded || (flags & Asset::CreateNew))
        {
            driver->AddAsset(base, key, source);
            Component* c = base->Instance();
            Debug::Assert(!c || c->GetRefCount() == 1, "Component ref count does not equal 1.");
            base->Release();
            return c;
        }
        System::Print("Failed to load component \"" + name + "\"");
        base->path.clear();
        base->Release();
        return nullptr;
    }
}

// Script components: values, flowgraph connections, and the loading of script classes.
#include "app/Component.h"

#include "app/ComponentBase.h"
#include "app/Connection.h"
#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/System.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    Component::Component(ComponentBase* base) : base(base)
    {
        classid = ComponentClass;
    }

    Component::~Component()
    {
        if (Interpreter::L)
        {
            int n = Interpreter::GetStackSize();
            Interpreter::GetGlobal("componenttable");
            if (Interpreter::IsTable())
            {
                Interpreter::PushObject(this);
                Interpreter::PushNull();
                Interpreter::SetTable(-3);
            }
            Interpreter::SetStackSize(n);
        }
        while (!inputs.empty())
        {
            Connection* connection = inputs.front();
            inputs.pop_front();
            connection->target = nullptr;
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

    void Component::PushTable()
    {
        Interpreter::GetGlobal("componenttable");
        Interpreter::PushObject(this);
        Interpreter::GetTable(-2);
        Interpreter::Remove(-2);
    }

    void Component::SetValue(const std::string& name, Object* value, bool gc)
    {
        int n = Interpreter::GetStackSize();
        PushTable();
        Interpreter::PushString(name);
        Interpreter::PushObject(value, gc);
        Interpreter::SetTable(-3);
        Interpreter::SetStackSize(n);
    }

    void Component::SetValue(const std::string& name, Object* value)
    {
        int n = Interpreter::GetStackSize();
        PushTable();
        Interpreter::PushString(name);
        // Lua's collector takes the object; a null one would push nothing.
        if (value) value->Push(true);
        else Interpreter::PushNull();
        Interpreter::SetTable(-3);
        Interpreter::SetStackSize(n);
    }

    void Component::SetValue(const std::string& name, const std::string& value)
    {
        int n = Interpreter::GetStackSize();
        PushTable();
        Interpreter::PushString(name);
        Interpreter::PushString(value);
        Interpreter::SetTable(-3);
        Interpreter::SetStackSize(n);
    }

    void Component::SetValue(const std::string& name, float value)
    {
        int n = Interpreter::GetStackSize();
        PushTable();
        Interpreter::PushString(name);
        Interpreter::PushFloat(value);
        Interpreter::SetTable(-3);
        Interpreter::SetStackSize(n);
    }

    void Component::SetValue(const std::string& name, int value)
    {
        int n = Interpreter::GetStackSize();
        PushTable();
        Interpreter::PushString(name);
        Interpreter::PushInt(value);
        Interpreter::SetTable(-3);
        Interpreter::SetStackSize(n);
    }

    void Component::SetValue(const std::string& name, bool value)
    {
        int n = Interpreter::GetStackSize();
        PushTable();
        Interpreter::PushString(name);
        Interpreter::PushBool(value);
        Interpreter::SetTable(-3);
        Interpreter::SetStackSize(n);
    }

    Connection* Component::Connect(const std::string& output, Component* target, const std::string& function)
    {
        Connection* connection = new Connection(target, this, output, function);
        outputs.push_front(connection);
        connection->sourceposition = outputs.begin();
        target->inputs.push_front(connection);
        connection->targetposition = target->inputs.begin();
        return connection;
    }

    void Component::CallOutputs(const std::string& output)
    {
        // A called function may connect or destroy components: walk a snapshot, call only the
        // connections that are still live, and keep this component alive until the walk ends.
        AddRef();
        std::list<Connection*> snapshot = outputs;
        for (Connection* connection : snapshot)
        {
            bool live = false;
            for (Connection* current : outputs) live = live || current == connection;
            if (live && connection->output == output) connection->Call();
        }
        Release();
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
        if (base->Reload(flags) || (flags & Asset::CreateNew))
        {
            driver->AddAsset(base, key, source);
            Component* c = base->Instance();
            Debug::Assert(c->GetRefCount() == 1, "Component ref count does not equal 1.");
            base->Release();
            return c;
        }
        System::Print("Failed to load component \"" + name + "\"");
        base->path.clear();
        base->Release();
        return nullptr;
    }
}

// Flowgraph connections and their arguments.
#include "app/Connection.h"

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/System.h"

#include <lua.hpp>

namespace Morvantis
{
    namespace
    {
        // Keeps a component alive while its script runs; one already released to 0 is left alone.
        void Hold(Held<Component>& held, Component* component)
        {
            if (component && component->GetRefCount() > 0) held.Set(component);
        }
    }

    bool Argument::GetValue()
    {
        int n = Interpreter::GetStackSize();
        if (!component)
        {
            Interpreter::PushNull();
            return false;
        }
        // The function may release the component: it is held until the call is over.
        Held<Component> held;
        Hold(held, component);
        if (component->ThrowingPushTable()) Interpreter::Throwing::GetField(function);
        if (Interpreter::IsFunction())
        {
            Interpreter::PushValue(-2);
            Interpreter::Throwing::Invoke(1, 1, 0);
            while (Interpreter::GetStackSize() > n + 1) Interpreter::Remove(-2);
            return true;
        }
        System::Print("Warning: Componentis missing function \"" + function + "\".");
        Interpreter::SetStackSize(n);
        Interpreter::PushNull();
        return false;
    }

    Connection::Connection(Component* target, Component* source, const std::string& output, const std::string& function)
        : target(target), source(source), output(output), function(function)
    {
    }

    Connection::~Connection()
    {
        for (Argument& argument : arguments)
        {
            if (argument.component) argument.component->argumentof.erase(argument.position);
        }
        if (source) source->outputs.erase(sourceposition);
        if (target) target->inputs.erase(targetposition);
    }

    bool Connection::Call()
    {
        // The called functions may release either end, which would destroy this connection. Each
        // end is held by a scope guard, so that a call that fails lets go of it too.
        Held<Component> heldtarget, heldsource;
        Hold(heldtarget, target);
        Hold(heldsource, source);
        int n = Interpreter::GetStackSize();
        SetBack restore([n] { lua_settop(Interpreter::L, n); });
        bool called = false;
        if (target->ThrowingPushTable()) Interpreter::Throwing::GetField(function);
        if (Interpreter::IsFunction())
        {
            Interpreter::PushValue(-2);
            for (Argument& argument : arguments) argument.GetValue();
            Interpreter::Throwing::Invoke(1 + int(arguments.size()), 0, 0);
            called = true;
        }
        return called;
    }

    void Connection::SetArgument(Component* component, const std::string& function, int index)
    {
        if (index < 0) return;
        // What may fail comes first: the argument's room, its name and the component's entry.
        if (arguments.size() < size_t(index) + 1) arguments.resize(size_t(index) + 1);
        std::string name = function;
        std::list<Connection*> entry;
        if (component) entry.push_back(this);
        Argument& argument = arguments[size_t(index)];
        // Each component knows the connections that read it, so that it can take itself out of them;
        // each argument knows its entry there, so that it leaves without a search.
        if (Component* old = argument.component) old->argumentof.erase(argument.position);
        if (component)
        {
            argument.position = entry.begin();
            component->argumentof.splice(component->argumentof.end(), entry);
        }
        argument.component = component;
        argument.function.swap(name);
    }
}

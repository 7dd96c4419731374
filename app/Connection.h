// A flowgraph link from an output of one component to a script function of another.
#pragma once

#include <list>
#include <string>
#include <vector>

namespace Morvantis
{
    class Component;
    class Connection;

    // A value fetched, when the output fires, from a function of some component.
    class Argument
    {
    public:
        Component* component = nullptr;         // null gives nil; not owned, cleared when it goes
        std::string function;
        std::list<Connection*>::iterator position;   // in the component's argumentof

        virtual ~Argument() = default;
        // Pushes exactly one value; true when the function existed and was called.
        virtual bool GetValue();
    };

    class Connection
    {
    public:
        Component* target;
        Component* source;
        std::string output;
        std::string function;
        std::vector<Argument> arguments;
        std::list<Connection*>::iterator targetposition;    // in the target's inputs
        std::list<Connection*>::iterator sourceposition;    // in the source's outputs

        Connection(Component* target, Component* source, const std::string& output, const std::string& function);
        virtual ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // Calls the target's function with the arguments; false when the target has no such function.
        virtual bool Call();
        void SetArgument(Component* component, const std::string& function, int index);
    };
}

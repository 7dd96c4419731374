// A loaded script class: the class table of one script file, its property types and its instances.
#pragma once

#include "core/Asset.h"

#include <map>
#include <string>

namespace Morvantis
{
    class Component;
    class Entity;

    class ComponentBase : public Asset
    {
    public:
        std::string classname;                          // the global that holds the class table
        std::map<std::string, std::string> propertytypes;   // declared property types, lower case

        ComponentBase();
        virtual ~ComponentBase();

        virtual std::string GetClassName();
        // Reads the property declarations and runs the file into the class global.
        virtual bool Reload(int flags = 0);
        // The asset's reset: the class's Cleanup function runs and the class global is cleared.
        virtual void Reset();
        virtual void Cleanup();
        // A script class cannot be copied.
        virtual Asset* Copy();
        virtual void InstanceEntityScript(Entity* entity);
        // A new instance of the class; null, with an "Error: " line, when its class table is gone.
        virtual Component* Instance();
    };
}

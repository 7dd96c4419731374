// The graphics driver interface: the process's current driver, made on first use.
#pragma once

#include "core/Driver.h"

namespace Morvantis
{
    class GraphicsDriver : public Driver
    {
    public:
        // The current driver; null until one is made or set. Shut-down does not release it.
        static GraphicsDriver* current;

        // The context the driver makes for itself when it initialises and holds for its lifetime;
        // new contexts share their OpenGL objects with it. Released once by System::Shutdown.
        Object* backgroundcontext;

        GraphicsDriver();
        virtual ~GraphicsDriver();
        virtual std::string GetClassName();

        // The current driver; when there is none the default one is made and initialised, and
        // failing that is fatal.
        static GraphicsDriver* GetCurrent();
        static void SetCurrent(GraphicsDriver* driver);

    private:
        // Makes and initialises the default driver (OpenGL 4); null when it cannot be made.
        static GraphicsDriver* CreateDefault();
    };
}

// The graphics driver interface: the process's current driver, made on first use.
#pragma once

#include "core/Driver.h"

namespace Morvantis
{
    class Surface;
    class VertexArray;
    class IndiceArray;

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

        // Geometry factories; the base makes the engine-side objects, a driver its own kinds.
        // A new surface holding one reference for the caller, recorded as made by this driver.
        virtual Surface* CreateSurface();
        // (attribute index, element type, components) of a new empty vertex array.
        virtual VertexArray* CreateVertexArray(int index, int type, int components);
        // Both numbers are ignored; a new empty index array.
        virtual IndiceArray* CreateIndiceArray(int a, int b);

    private:
        // Makes and initialises the default driver (OpenGL 4); null when it cannot be made.
        static GraphicsDriver* CreateDefault();
    };
}

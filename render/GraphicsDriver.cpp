// The graphics driver interface: the process's current driver, made on first use.
#include "render/GraphicsDriver.h"

#include "core/Debug.h"
#include "graphics/IndiceArray.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"

namespace Morvantis
{
    GraphicsDriver* GraphicsDriver::current = nullptr;

    GraphicsDriver::GraphicsDriver() : backgroundcontext(nullptr) {}

    GraphicsDriver::~GraphicsDriver()
    {
        if (current == this) current = nullptr;
    }

    std::string GraphicsDriver::GetClassName() { return "GraphicsDriver"; }

    GraphicsDriver* GraphicsDriver::CreateDefault()
    {
        // No OpenGL 4 driver is built into the player yet: there is nothing to make.
        return nullptr;
    }

    GraphicsDriver* GraphicsDriver::GetCurrent()
    {
        if (!current)
        {
            current = CreateDefault();
            if (!current)
            {
                Debug::Error("Failed to initialize graphics.  Please ensure your graphics hardware is compatible "
                             "and install new graphics drivers.");
            }
        }
        return current;
    }

    void GraphicsDriver::SetCurrent(GraphicsDriver* driver) { current = driver; }

    Surface* GraphicsDriver::CreateSurface()
    {
        Surface* surface = new Surface;
        surface->driver = this;
        return surface;
    }

    VertexArray* GraphicsDriver::CreateVertexArray(int index, int type, int components)
    {
        VertexArray* array = new VertexArray(index, type, components);
        array->driver = this;
        return array;
    }

    IndiceArray* GraphicsDriver::CreateIndiceArray(int, int)
    {
        IndiceArray* array = new IndiceArray;
        array->driver = this;
        return array;
    }
}

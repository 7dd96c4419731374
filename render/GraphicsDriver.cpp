// The graphics driver interface: the process's current driver, made on first use.
#include "render/GraphicsDriver.h"

#include "core/Debug.h"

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
}

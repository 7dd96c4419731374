// Entities and worlds start the current graphics driver; tests that need no drawing give them a
// plain one instead of the OpenGL driver.
#pragma once

#include "render/GraphicsDriver.h"

namespace MorvantisTest
{
    inline void UsePlainGraphicsDriver()
    {
        if (!Morvantis::GraphicsDriver::current) Morvantis::GraphicsDriver::SetCurrent(new Morvantis::GraphicsDriver);
    }
}

// Makes a graphics driver with only the engine-side factories current, for tests of surfaces
// and arrays that need no GPU.
#pragma once

#include "render/GraphicsDriver.h"

#include <gtest/gtest.h>

class EngineDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Morvantis::GraphicsDriver::current) Morvantis::GraphicsDriver::SetCurrent(new Morvantis::GraphicsDriver);
    }
};

// Makes a graphics driver with only the engine-side factories current, for tests of surfaces
// and arrays that need no GPU; gone again after the test, so that later GL tests make the real one.
#pragma once

#include "render/GraphicsDriver.h"

#include <gtest/gtest.h>

class EngineDriverTest : public ::testing::Test
{
protected:
    Morvantis::GraphicsDriver* made = nullptr;

    void SetUp() override
    {
        if (Morvantis::GraphicsDriver::current) return;
        made = new Morvantis::GraphicsDriver;
        Morvantis::GraphicsDriver::SetCurrent(made);
    }
    // After the derived fixtures' TearDown, which release what they made with the driver.
    ~EngineDriverTest() override
    {
        if (!made) return;
        Morvantis::GraphicsDriver::SetCurrent(nullptr);
        made->Release();
    }
};

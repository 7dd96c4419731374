// A fixture with a fresh current world on the plain graphics driver, released after each test.
#pragma once

#include "scene/World.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

namespace MorvantisTest
{
    class PlainWorldTest : public testing::Test
    {
    protected:
        Morvantis::World* world = nullptr;

        void SetUp() override
        {
            UsePlainGraphicsDriver();
            world = Morvantis::World::Create();
        }
        void TearDown() override
        {
            if (world) world->Release();
        }
    };
}

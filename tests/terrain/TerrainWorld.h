// Fixtures of the terrain tests over a world fixture (PlainWorldTest, PhysicsWorld): printing off,
// since the terrain's and the layers' shaders are game content the tests' folders do not hold,
// and with TerrainWorld a 64 terrain in the fixture's world.
#pragma once

#include "core/System.h"
#include "terrain/Terrain.h"

#include <gtest/gtest.h>

namespace MorvantisTest
{
    template <class Base> class QuietWorld : public Base
    {
    protected:
        void SetUp() override
        {
            Base::SetUp();
            Morvantis::System::printenabled = false;
        }
        void TearDown() override
        {
            Morvantis::System::printenabled = true;
            Base::TearDown();
        }
    };

    template <class Base> class TerrainWorld : public QuietWorld<Base>
    {
    protected:
        Morvantis::Terrain* terrain = nullptr;

        void SetUp() override
        {
            QuietWorld<Base>::SetUp();
            terrain = Morvantis::Terrain::Create(64);
            ASSERT_NE(terrain, nullptr);
        }
        void TearDown() override
        {
            if (terrain) terrain->Release();
            QuietWorld<Base>::TearDown();
        }
    };
}

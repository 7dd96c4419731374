// The terrain in navigation meshes: each patch gives the ground under a tile, so a path climbs a
// walkable ramp and a walker follows it to the top, while a ramp too steep to walk closes the way.
#include "physics/PhysicsWorld.h"

#include "core/System.h"
#include "navigation/NavMesh.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class TerrainNavigation : public TerrainWorld<PhysicsWorld>
    {
    protected:
        void SetUp() override
        {
            TerrainWorld::SetUp();
            if (HasFatalFailure()) return;
            terrain->SetScale(1, 20, 1);
        }

        // Physics steps without waiting for the wall clock.
        void FastSteps(int steps)
        {
            int target = world->simulation->stepcounter + steps;
            while (world->simulation->stepcounter < target)
            {
                Time::Set(Time::GetCurrent() + 50, 1);
                world->Update();
            }
        }

        // Flat at 0 up to x = -16, a ramp of that angle rising along +x, flat again from x = 8
        // (samples 16 and 40); its top elevation.
        float Ramp(float degrees)
        {
            float rise = std::tan(degrees * 3.14159265f / 180) * 24;
            for (int z = 0; z < 64; ++z)
            {
                for (int x = 0; x < 64; ++x)
                {
                    float along = float(std::min(std::max(x, 16), 40) - 16) / 24;
                    terrain->SetElevation(x, z, along * rise, false);
                }
            }
            return terrain->GetElevation(16, 0);
        }
    };
}

TEST_F(TerrainNavigation, APathClimbsAWalkableRampAndNotASteepOne)
{
    struct Case
    {
        float degrees;
        bool walkable;
    };
    for (Case c : {Case{30, true}, Case{50, false}})
    {
        SCOPED_TRACE(c.degrees);
        float top = Ramp(c.degrees);
        ASSERT_TRUE(world->BuildNavMesh());
        std::vector<Vec3> points;
        bool found = world->navmesh->FindPath(Vec3(-24, 0, 0), Vec3(16, top, 0), points);
        ASSERT_EQ(found, c.walkable);
        if (!found) continue;
        ASSERT_GE(points.size(), 2u);
        EXPECT_NEAR(points.back().x, 16, 0.5f);
        // Path points stand 1 above the ground.
        EXPECT_NEAR(points.back().y - 1, top, 0.5f);
        bool onramp = false;
        for (const Vec3& p : points)
        {
            EXPECT_NEAR(p.y - 1, terrain->GetElevation(p.x, p.z), 0.5f) << p.x << ", " << p.z;
            onramp = onramp || (p.y - 1 > 1 && p.y - 1 < top - 1);
        }
        // The path may cut straight from foot to top; then its middle is on the ramp by construction.
        if (points.size() == 2) onramp = true;
        EXPECT_TRUE(onramp);
    }
}

TEST_F(TerrainNavigation, AWalkerFollowsThePathUpTheRamp)
{
    float top = Ramp(30);
    ASSERT_TRUE(world->BuildNavMesh());
    Entity* walker = Walker(Vec3(-24, 0.2f, 2));
    FastSteps(10);
    ASSERT_TRUE(walker->GoToPoint(14, top, 2, 3, 10));
    Vec3 p;
    for (int step = 0; step < 1200; step += 20)
    {
        FastSteps(20);
        p = walker->GetPosition(true);
        if (p.x > 13) break;
    }
    EXPECT_NEAR(p.x, 14, 1);
    EXPECT_NEAR(p.z, 2, 1);
    EXPECT_NEAR(p.y, top, 0.3f);
    walker->Release();
}

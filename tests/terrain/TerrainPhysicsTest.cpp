// The terrain's ground in the physics world: bodies rest on it, line picks hit it, walkers walk on
// it, wherever the terrain's scale places its samples.
#include "physics/PhysicsWorld.h"

#include "core/System.h"
#include "physics/Collision.h"
#include "scene/PickInfo.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainWorld.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class TerrainPhysics : public TerrainWorld<PhysicsWorld>
    {
    protected:
        // Flat at 0.1 with a plateau at 0.3 over samples 40..50 x 10..20, and a ramp rising along +z
        // over rows 30..60: a wrong placement lands on the wrong one.
        void Sculpt()
        {
            for (int z = 0; z < 64; ++z)
            {
                for (int x = 0; x < 64; ++x)
                {
                    float h = 0.1f;
                    if (x >= 40 && x <= 50 && z >= 10 && z <= 20) h = 0.3f;
                    else if (x < 30 && z >= 30) h = 0.1f + (z - 30) * 0.01f;
                    terrain->SetHeight(x, z, h);
                }
            }
        }

        // Physics steps without waiting for the wall clock: the game clock is moved a few steps ahead
        // at a time.
        void FastSteps(int steps)
        {
            int target = world->simulation->stepcounter + steps;
            while (world->simulation->stepcounter < target)
            {
                Time::Set(Time::GetCurrent() + 50, 1);
                world->Update();
            }
        }

        // World position of sample (x, z).
        Vec3 At(float x, float z) const
        {
            return Vec3((x - 32) * terrain->scale.x, 0, (z - 32) * terrain->scale.z);
        }

        Entity* Ball(const Vec3& position)
        {
            Entity* e = Pivot::Create();
            Morvantis::Shape* shape = Morvantis::Shape::Sphere(0, 0, 0, 0, 0, 0, 1, 1, 1);
            e->SetShape(shape);
            shape->Release();
            e->SetPosition(position, true);
            e->SetMass(1);
            return e;
        }
    };
}

TEST_F(TerrainPhysics, ABallRestsOnTheGroundAtEveryScale)
{
    const Vec3 scales[] = {Vec3(1, 10, 1), Vec3(2, 10, 2), Vec3(2, 20, 3)};
    for (Vec3 s : scales)
    {
        SCOPED_TRACE(s.Debug());
        terrain->SetScale(s.x, s.y, s.z);
        Sculpt();
        struct
        {
            float x, z;
        } spots[] = {{41, 11}, {49, 19}, {10, 10}, {55, 50}};
        for (const auto& spot : spots)
        {
            Vec3 p = At(spot.x, spot.z);
            float ground = terrain->GetElevation(p.x, p.z);
            Entity* ball = Ball(Vec3(p.x, ground + 2, p.z));
            FastSteps(120);
            Vec3 rest = ball->GetPosition(true);
            EXPECT_NEAR(rest.y, ground + 0.5f, 0.05f) << spot.x << ", " << spot.z;
            EXPECT_NEAR(rest.x, p.x, 0.05f);
            EXPECT_NEAR(rest.z, p.z, 0.05f);
            ball->Release();
        }
    }
}

TEST_F(TerrainPhysics, AVerticalPickHitsTheElevationAndNamesTheTerrain)
{
    terrain->SetScale(2, 10, 3);
    Sculpt();
    const struct
    {
        float x, z;
    } spots[] = {{45.5f, 15.5f}, {10.25f, 40.75f}, {20, 59.5f}, {1.5f, 1.5f}};
    for (const auto& spot : spots)
    {
        Vec3 p = At(spot.x, spot.z);
        PickInfo pick;
        pick.surface = reinterpret_cast<Surface*>(&pick);
        ASSERT_TRUE(world->Pick(Vec3(p.x, 50, p.z), Vec3(p.x, -50, p.z), pick, 0, true)) << spot.x << ", " << spot.z;
        EXPECT_NEAR(pick.position.y, terrain->GetElevation(p.x, p.z), 1e-3f) << spot.x << ", " << spot.z;
        EXPECT_EQ(pick.entity, terrain);
        EXPECT_EQ(pick.surface, nullptr);
        EXPECT_GT(pick.normal.y, 0.5f);
        // Without closest too; and a terrain entity's own pick agrees.
        PickInfo any;
        EXPECT_TRUE(world->Pick(Vec3(p.x, 50, p.z), Vec3(p.x, -50, p.z), any));
        EXPECT_EQ(any.entity, terrain);
        PickInfo own;
        EXPECT_TRUE(terrain->Pick(Vec3(p.x, 50, p.z), Vec3(p.x, -50, p.z), own, 0, true));
        EXPECT_NEAR(own.position.y, pick.position.y, 1e-4f);
    }
    // Beside the terrain, and above its highest sample, there is nothing to hit.
    PickInfo pick;
    EXPECT_FALSE(world->Pick(Vec3(200, 50, 0), Vec3(200, -50, 0), pick));
    EXPECT_FALSE(world->Pick(Vec3(-500, 11, 0), Vec3(500, 11, 0), pick));
    EXPECT_EQ(pick.entity, nullptr);
    // Another pick mode leaves the ground to the entity's own pick, which finds nothing here.
    terrain->SetPickMode(0);
    EXPECT_FALSE(terrain->Pick(Vec3(0, 50, 0), Vec3(0, -50, 0), pick));
}

// Edits reach the collision at once: the samples are the height field's own.
TEST_F(TerrainPhysics, EditsReachTheGroundAtOnce)
{
    terrain->SetScale(1, 10, 1);
    PickInfo pick;
    ASSERT_TRUE(world->Pick(Vec3(0, 20, 0), Vec3(0, -20, 0), pick, 0, true));
    EXPECT_NEAR(pick.position.y, 0, 1e-3f);
    terrain->SetHeight(32, 32, 0.5f);
    ASSERT_TRUE(world->Pick(Vec3(0, 20, 0), Vec3(0, -20, 0), pick, 0, true));
    EXPECT_NEAR(pick.position.y, 5, 1e-3f);
    terrain->SetHeight(32, 32, 1);
    ASSERT_TRUE(world->Pick(Vec3(0, 20, 0), Vec3(0, -20, 0), pick, 0, true));
    EXPECT_NEAR(pick.position.y, 10, 1e-3f);
}

TEST_F(TerrainPhysics, AWalkerWalksUpTheRamp)
{
    terrain->SetScale(1, 10, 1);
    Sculpt();
    // Start on the flat part below the ramp, walking along +z (heading 0) up it.
    Vec3 start = At(15, 25);
    Entity* walker = Walker(Vec3(start.x, terrain->GetElevation(start.x, start.z) + 0.2f, start.z));
    FastSteps(30);
    EXPECT_FALSE(walker->GetAirborne());
    EXPECT_NEAR(walker->GetPosition(true).y, terrain->GetElevation(start.x, start.z), 0.05f);
    walker->SetInput(0, 3);
    FastSteps(300);
    Vec3 p = walker->GetPosition(true);
    EXPECT_GT(p.z, start.z + 10);
    EXPECT_NEAR(p.x, start.x, 0.1f);
    // On the ramp, standing on the ground.
    EXPECT_GT(p.y, terrain->GetElevation(start.x, start.z) + 0.5f);
    EXPECT_NEAR(p.y, terrain->GetElevation(p.x, p.z), 0.1f);
    EXPECT_FALSE(walker->GetAirborne());
    walker->Release();
}

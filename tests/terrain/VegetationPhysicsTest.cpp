// Vegetation in the physics world: bodies stop on plants, library rays pass through them, and
// line picks find them, the nearest of several with closest.
#include "physics/PhysicsWorld.h"

#include "core/System.h"
#include "entities/Model.h"
#include "physics/Collision.h"
#include "scene/PickInfo.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainWorld.h"
#include "terrain/VegetationLayer.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class VegetationPhysics : public TerrainWorld<PhysicsWorld>
    {
    protected:
        VegetationLayer* layer = nullptr;
        float ground = 0;

        void SetUp() override
        {
            TerrainWorld::SetUp();
            if (HasFatalFailure()) return;
            terrain->SetScale(1, 10, 1);
            for (int z = 0; z < 64; ++z)
            {
                for (int x = 0; x < 64; ++x) terrain->SetHeight(x, z, 0.1f);
            }
            ground = 1;
            layer = terrain->AddVegetationLayer();
            // A post 1 wide and 2 high standing on its foot, with a box shape of the same size.
            Model* post = Model::Box(1, 2, 1);
            post->TranslateVertices(0, 1, 0);
            Shape* shape = Shape::Box(0, 1, 0, 0, 0, 0, 1, 2, 1);
            post->SetShape(shape);
            shape->Release();
            layer->SetModel(post);
            post->Release();
            layer->SetScale(1, 1);
            layer->SetDensity(4);
            layer->SetCollisionType(Collision::Scene);
        }
        // Plants the instance of grid point (x, z) alone on its terrain point; its matrix.
        Mat4 Plant(int x, int z)
        {
            Mat4 m = layer->GetInstanceMatrix(x, z);
            iVec2 point = layer->GetInstancePoint(m.t.x, m.t.z);
            layer->SetVisibility(point.x, point.y, true);
            return m;
        }

        void FastSteps(int steps)
        {
            int target = world->simulation->stepcounter + steps;
            while (world->simulation->stepcounter < target)
            {
                Time::Set(Time::GetCurrent() + 50, 1);
                world->Update();
            }
        }
    };
}

TEST_F(VegetationPhysics, ABoxStopsOnAPlantAndFallsToTheGroundBesideIt)
{
    EXPECT_EQ(layer->shapefaces.size() % 3, 0u);
    EXPECT_GE(layer->shapefaces.size(), 36u);
    Mat4 m = Plant(1, 1);
    ASSERT_NEAR(m.t.y, ground, 1e-4f);
    Entity* onplant = Box(Vec3(0.5f, 0.5f, 0.5f), Vec3(m.t.x, ground + 5, m.t.z), Collision::Prop, 1);
    Entity* beside = Box(Vec3(0.5f, 0.5f, 0.5f), Vec3(m.t.x + 2, ground + 5, m.t.z), Collision::Prop, 1);
    FastSteps(120);
    EXPECT_NEAR(onplant->GetPosition(true).y, ground + 2.25f, 0.05f);
    EXPECT_NEAR(beside->GetPosition(true).y, ground + 0.25f, 0.05f);
    // Without its bit the plant is gone, and the box goes down to the ground.
    iVec2 point = layer->GetInstancePoint(m.t.x, m.t.z);
    layer->SetVisibility(point.x, point.y, false);
    onplant->SetPosition(m.t.x, ground + 5, m.t.z, true);
    FastSteps(120);
    EXPECT_NEAR(onplant->GetPosition(true).y, ground + 0.25f, 0.05f);
}

TEST_F(VegetationPhysics, PhysicsRaysPassThroughPlantsAndPicksHitThem)
{
    Mat4 m = Plant(1, 1);
    PickInfo ray;
    ASSERT_TRUE(Simulation()->RayCast(Vec3(m.t.x, 20, m.t.z), Vec3(m.t.x, -20, m.t.z), &ray, 0));
    EXPECT_EQ(ray.entity, terrain);
    EXPECT_NEAR(ray.position.y, ground, 1e-3f);

    PickInfo pick;
    ASSERT_TRUE(world->Pick(Vec3(m.t.x, 20, m.t.z), Vec3(m.t.x, -20, m.t.z), pick, 0, true));
    EXPECT_EQ(pick.entity, layer);
    EXPECT_NEAR(pick.position.y, ground + 2, 1e-3f);
    EXPECT_NEAR(pick.normal.y, 1, 1e-3f);
    EXPECT_EQ(pick.mat.t, m.t);
    EXPECT_EQ(pick.surface, layer->surfaces[0]);
    // The layer on its own, without closest; and a pick type that does not collide with it.
    PickInfo own;
    EXPECT_TRUE(layer->Pick(Vec3(m.t.x, 20, m.t.z), Vec3(m.t.x, -20, m.t.z), own));
    EXPECT_NEAR(own.position.y, ground + 2, 1e-3f);
    EXPECT_FALSE(layer->Pick(Vec3(m.t.x, 20, m.t.z), Vec3(m.t.x, -20, m.t.z), own, 0, false, false, Collision::Trigger));
    // A radius pick meets the top from further off than the post is wide.
    EXPECT_TRUE(layer->Pick(Vec3(m.t.x + 1.1f, 20, m.t.z), Vec3(m.t.x + 1.1f, 1.5f, m.t.z), own, 0.7f));
    EXPECT_FALSE(layer->Pick(Vec3(m.t.x + 1.1f, 20, m.t.z), Vec3(m.t.x + 1.1f, 1.5f, m.t.z), own));
}

TEST_F(VegetationPhysics, ClosestPicksFindTheNearerPlantFromEitherSide)
{
    Mat4 a = Plant(-2, 1);
    Mat4 b = Plant(2, 1);
    // A line a metre above the ground through both posts' middles, running on past them.
    Vec3 ca(a.t.x, ground + 1, a.t.z), cb(b.t.x, ground + 1, b.t.z);
    Vec3 along = (cb - ca).Normalize();
    Vec3 west = ca - along * 30, east = cb + along * 30;
    for (bool fromwest : {true, false})
    {
        SCOPED_TRACE(fromwest ? "from a's side" : "from b's side");
        const Mat4& nearer = fromwest ? a : b;
        Vec3 from = fromwest ? west : east, to = fromwest ? east : west;
        Vec3 centre(nearer.t.x, ground + 1, nearer.t.z);
        PickInfo pick;
        ASSERT_TRUE(world->Pick(from, to, pick, 0, true));
        EXPECT_EQ(pick.entity, layer);
        EXPECT_EQ(pick.mat.t, nearer.t);
        // On the near side of the post: between its half width and its half diagonal from its middle.
        float off = pick.position.DistanceToPoint(centre);
        EXPECT_GE(off, 0.5f - 1e-3f);
        EXPECT_LE(off, 0.7072f);
        EXPECT_LT(from.DistanceToPoint(pick.position), from.DistanceToPoint(centre));
        PickInfo own;
        ASSERT_TRUE(layer->Pick(from, to, own, 0, true));
        EXPECT_EQ(own.mat.t, nearer.t);
        EXPECT_NEAR(own.position.DistanceToPoint(pick.position), 0, 1e-4f);
    }
}

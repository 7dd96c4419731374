// Walkers steering over the navigation mesh that their world builds from the shapes of its bodies.
#include "PhysicsWorld.h"

#include "entities/CharacterController.h"
#include "navigation/Agent.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTile.h"
#include "graphics/Surface.h"
#include "physics/Body.h"
#include "physics/Collision.h"

using namespace Morvantis;
using namespace MorvantisTest;

class Steering : public PhysicsWorld
{
protected:
    std::vector<Entity*> parts;

    void SetUp() override
    {
        PhysicsWorld::SetUp();
        parts.push_back(Box(Vec3(20, 1, 20), Vec3(0, -0.5f, 0), Collision::Scene, 0));
        parts.push_back(Box(Vec3(8, 3, 1), Vec3(0, 1.5f, 0), Collision::Scene, 0));
        for (Entity* e : parts) e->SetNavigationMode(true);
    }
    void TearDown() override
    {
        for (Entity* e : parts) e->Release();
        PhysicsWorld::TearDown();
    }
};

TEST_F(Steering, TheMeshComesFromTheShapesAndRequestsFollowIt)
{
    ASSERT_TRUE(world->BuildNavMesh());
    std::vector<Vec3> points;
    EXPECT_TRUE(world->navmesh->FindPath(Vec3(0, 0, -5), Vec3(0, 0, 5), points));
    Entity* walker = Walker(Vec3(0, 0, -5));
    // Rigid bodies do not navigate.
    Entity* body = Box(Vec3(1, 1, 1), Vec3(3, 0.5f, -5), Collision::Prop, 1);
    EXPECT_FALSE(body->GoToPoint(0, 0, 5));
    EXPECT_FALSE(body->Follow(walker));
    EXPECT_TRUE(walker->GoToPoint(0, 0, 5, 3, 10));
    CharacterController* controller = walker->charactercontroller;
    ASSERT_NE(controller->agent, nullptr);
    EXPECT_TRUE(controller->navigating);
    // About the same point again: the standing request answers.
    controller->goal = Vec3(0, 0, 5);
    EXPECT_TRUE(walker->GoToPoint(0.05f, 0, 5));
    EXPECT_EQ(controller->goal.x, 0);
    EXPECT_TRUE(walker->GoToPoint(0.2f, 0, 5, 3, 10));
    EXPECT_FLOAT_EQ(controller->goal.x, 0.2f);
    // A point off the mesh is refused and the walker rests.
    EXPECT_FALSE(walker->GoToPoint(50, 0, 50));
    EXPECT_FALSE(controller->navigating);
    EXPECT_EQ(controller->agent, nullptr);
    // Following: the target learns its follower; the same target again answers true at once.
    EXPECT_TRUE(walker->Follow(body, 3, 10));
    EXPECT_EQ(body->followers.size(), 1u);
    EXPECT_TRUE(walker->Follow(body));
    EXPECT_FALSE(controller->Follow(body, 3, 10));
    // A new point leaves the follow.
    EXPECT_TRUE(walker->GoToPoint(0, 0, 5, 3, 10));
    EXPECT_TRUE(body->followers.empty());
    EXPECT_EQ(controller->followTarget, nullptr);
    EXPECT_TRUE(walker->Follow(body, 3, 10));
    // Destroying the followed entity stops the follower.
    body->Release();
    EXPECT_EQ(controller->followTarget, nullptr);
    EXPECT_FALSE(controller->navigating);
    EXPECT_TRUE(walker->Follow(nullptr));
    walker->Release();
}

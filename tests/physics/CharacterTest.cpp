// Walkers: rest and wake-up, jumps, air control, steps, slopes and two walkers pushing apart.
#include "PhysicsWorld.h"

#include "entities/CharacterController.h"
#include "physics/Collision.h"
#include "physics/NewtonDynamicsCharacterController.h"

#include <cmath>

using namespace Morvantis;
using namespace MorvantisTest;

class Characters : public PhysicsWorld
{
protected:
    Entity* floor = nullptr;

    void SetUp() override
    {
        PhysicsWorld::SetUp();
        floor = Box(Vec3(40, 1, 40), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    }
    void TearDown() override
    {
        floor->Release();
        PhysicsWorld::TearDown();
    }

    static NewtonDynamicsCharacterController* Controller(Entity* e)
    {
        return static_cast<NewtonDynamicsCharacterController*>(e->charactercontroller);
    }

    static Vec3 Position(Entity* e) { return Controller(e)->matrix.GetTranslation(); }
};

TEST_F(Characters, RestsAndWakesOnInputAboveTheThreshold)
{
    Entity* e = Walker(Vec3(0, 0.2f, 0));
    EXPECT_EQ(e->GetCollisionType(), Collision::Character);
    EXPECT_EQ(e->GetPhysicsMode(), Entity::CharacterPhysics);
    RunSteps(60);
    EXPECT_FALSE(e->GetAirborne());
    EXPECT_TRUE(Controller(e)->idle);
    EXPECT_NEAR(Position(e).y, 0, 0.01f);
    // The entity sits where its walker stands.
    EXPECT_NEAR(e->GetPosition(true).y, 0, 0.01f);
    e->SetInput(0, 0.005f);
    EXPECT_TRUE(Controller(e)->idle);
    e->SetInput(0, 0.02f);
    EXPECT_FALSE(Controller(e)->idle);
    // Walking along +z at the heading 0.
    e->SetInput(0, 3);
    RunSteps(60);
    EXPECT_GT(Position(e).z, 1.0f);
    EXPECT_NEAR(Position(e).x, 0, 0.01f);
    // Back to mode 1: the controller goes and the mass stays.
    e->SetPhysicsMode(Entity::RigidBodyPhysics);
    EXPECT_EQ(e->charactercontroller, nullptr);
    EXPECT_EQ(e->GetMass(), 1);
    e->Release();
}

TEST_F(Characters, JumpsOnceAndSteersLittleInTheAir)
{
    Entity* e = Walker(Vec3(0, 0, 0));
    RunSteps(10);
    e->SetInput(0, 0, 0, 6);
    RunSteps(1);
    float g = 25.0f / 60;
    EXPECT_TRUE(e->GetAirborne());
    EXPECT_NEAR(Controller(e)->velocity.y, 6 - g, 0.01f);
    RunSteps(1);
    // No jump the next step unless it is given again.
    EXPECT_NEAR(Controller(e)->velocity.y, 6 - 2 * g, 0.01f);
    // Airborne, the horizontal velocity moves 5 % of the way to the input a step.
    e->SetInput(0, 4);
    float before = Controller(e)->velocity.z;
    RunSteps(1);
    EXPECT_NEAR(Controller(e)->velocity.z - before, 0.05f * (4 - before), 0.02f);
    RunSteps(60);
    EXPECT_FALSE(e->GetAirborne());
    e->Release();
}

TEST_F(Characters, ClimbsAStepOfHalfAUnitButNotMore)
{
    struct Case
    {
        float ledge;
        bool climbs;
    };
    const Case cases[] = {{0.5f, true}, {0.6f, false}};
    for (const Case& c : cases)
    {
        Entity* ledge = Box(Vec3(10, c.ledge, 10), Vec3(0, c.ledge * 0.5f, 6), Collision::Scene, 0);
        Entity* e = Walker(Vec3(0, 0, 0));
        e->SetInput(0, 3);
        float highest = 0, jump = 0;
        for (int i = 0; i < 120; ++i)
        {
            float y = Position(e).y;
            RunSteps(1);
            jump = std::max(jump, Position(e).y - y);
            highest = std::max(highest, Position(e).y);
        }
        if (c.climbs)
        {
            EXPECT_NEAR(highest, c.ledge, 0.02f);
            EXPECT_GT(Position(e).z, 2.0f);
            // The climb happens in one step.
            EXPECT_NEAR(jump, c.ledge, 0.02f);
        }
        else
        {
            EXPECT_LT(highest, 0.05f) << c.ledge;
            EXPECT_LT(Position(e).z, 1.0f - 0.4f + 0.06f);
        }
        e->Release();
        ledge->Release();
    }
}

TEST_F(Characters, WalksUpSlopesUpToTheMaximum)
{
    struct Case
    {
        float degrees;
        bool walkable;
    };
    const Case cases[] = {{44, true}, {46, false}};
    for (const Case& c : cases)
    {
        // A ramp rising along +z from z = 1.
        Entity* ramp = Pivot::Create();
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 6, 0.2f, 20);
        ramp->SetShape(shape);
        shape->Release();
        ramp->SetCollisionType(Collision::Scene);
        float r = c.degrees * 3.14159265f / 180;
        ramp->SetRotation(-c.degrees, 0, 0, true);
        ramp->SetPosition(0, 10 * std::sin(r) - 0.1f * std::cos(r), 1 + 10 * std::cos(r), true);
        Entity* e = Walker(Vec3(0, 0, 0));
        e->SetInput(0, 3);
        RunSteps(120);
        if (c.walkable) EXPECT_GT(Position(e).y, 1.0f) << c.degrees;
        else EXPECT_LT(Position(e).y, 0.6f) << c.degrees;
        e->Release();
        ramp->Release();
    }
}

TEST_F(Characters, OverlappingWalkersPushApartByTheCorrectionAtMost)
{
    Entity* a = Walker(Vec3(0, 0, 0));
    Entity* b = Walker(Vec3(0.7f, 0, 0));
    RunSteps(1);
    float gap = Position(b).x - Position(a).x;
    EXPECT_GT(gap, 0.7f);
    // The first walker moves by its correction alone; the second by its own and by the push it was given.
    EXPECT_NEAR(Position(a).x, -0.05f, 1e-4f);
    EXPECT_GT(Position(b).x - 0.7f, 0.0f);
    EXPECT_LE(Position(b).x - 0.7f, 0.1f + 1e-4f);
    RunSteps(60);
    EXPECT_GE(Position(b).x - Position(a).x, 0.8f - 0.01f);
    a->Release();
    b->Release();
}

TEST_F(Characters, ACrouchedWalkerPassesUnderABarThatStopsAStandingOne)
{
    // A bar from 1.4 to 2 above the floor, across the way at z = 3.
    Entity* bar = Box(Vec3(10, 0.6f, 1), Vec3(0, 1.7f, 3), Collision::Scene, 0);
    for (bool crouch : {false, true})
    {
        Entity* e = Walker(Vec3(0, 0, 0));
        RunSteps(5);
        for (int i = 0; i < 150; ++i)
        {
            e->SetInput(0, 3, 0, 0, crouch);
            RunSteps(1);
        }
        EXPECT_EQ(e->GetCrouched(), crouch);
        EXPECT_FLOAT_EQ(Controller(e)->GetHeight(), crouch ? 1.2f : 1.8f);
        if (crouch) EXPECT_GT(Position(e).z, 5);
        else EXPECT_LT(Position(e).z, 3);
        e->Release();
    }
    bar->Release();
}

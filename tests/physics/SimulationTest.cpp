// The fixed-step clock, bodies under forces, contact records with their hooks, triggers and the
// response table, through a world with the real physics driver.
#include "PhysicsWorld.h"

#include "physics/Collision.h"
#include "physics/NewtonDynamicsBody.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    struct HookCall
    {
        Entity* self;
        Entity* other;
        Vec3 normal;
        float speed;
    };
    std::vector<HookCall> hookcalls;

    void RecordHook(Entity* self, Entity* other, const Vec3&, const Vec3& normal, float speed)
    {
        hookcalls.push_back({self, other, normal, speed});
    }

    int CountFor(Entity* e)
    {
        int n = 0;
        for (const HookCall& call : hookcalls) n += call.self == e;
        return n;
    }
}

TEST(CollisionResponses, DefaultsAndBounds)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetClassName(), "NewtonDynamicsPhysicsDriver");
    EXPECT_EQ(driver->GetName(), "");
    struct Case
    {
        int a, b, response;
    };
    const Case cases[] = {
        {Collision::Prop, Collision::Prop, Collision::Collide}, {Collision::Scene, Collision::Scene, Collision::None},
        {Collision::Trigger, Collision::Character, Collision::Trigger}, {Collision::Character, Collision::Fluid, Collision::Trigger},
        {Collision::Prop, Collision::Trigger, Collision::None}, {Collision::LineOfSight, Collision::Scene, Collision::Collide},
        {Collision::Debris, Collision::Debris, Collision::None}, {9, 1, Collision::None},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(driver->GetCollisionResponse(c.a, c.b), c.response) << c.a << "," << c.b;
        EXPECT_EQ(driver->GetCollisionResponse(c.b, c.a), c.response) << c.b << "," << c.a;
    }
    // Types outside the table never index it.
    driver->SetCollisionResponse(-1, 5, 1);
    driver->SetCollisionResponse(100, 5, 1);
    EXPECT_EQ(driver->GetCollisionResponse(-1, 5), Collision::None);
    EXPECT_EQ(driver->GetCollisionResponse(5, 100), Collision::None);
    Collision::SetResponse(99, 98, 1);
    EXPECT_EQ(driver->GetCollisionResponse(98, 99), 1);
    Collision::SetResponse(99, 98, 0);
}

class FixedSteps : public PhysicsWorld
{
};

TEST_F(FixedSteps, StepsAndFractionFollowTheClock)
{
    struct Case
    {
        int framerate;   // Time::Step adds int(1000 / framerate) ms
        int steps;
        double fraction;
    };
    // 1000 ms is just below 60 steps in double precision.
    const Case cases[] = {{20, 3, 0.0}, {25, 2, 0.4}, {62, 0, 0.96}, {1, 59, 0.9999999999999977}};
    for (const Case& c : cases)
    {
        Time::Reset();
        World* fresh = World::Create();
        auto* simulation = static_cast<NewtonDynamicsSimulation*>(fresh->simulation);
        Time::Step(60);
        fresh->Update();   // takes the clock's time: stepping starts here
        EXPECT_EQ(simulation->stepcounter, -1);
        Time::Step(c.framerate);
        fresh->Update();
        EXPECT_EQ(simulation->stepcounter + 1, c.steps) << c.framerate;
        EXPECT_NEAR(simulation->GetFraction(), c.fraction, 1e-12) << c.framerate;
        // An update without clock advance runs nothing and keeps the fraction.
        fresh->Update();
        EXPECT_EQ(simulation->stepcounter + 1, c.steps) << c.framerate;
        // The clock going back runs nothing until it passes the last step again.
        if (c.framerate == 1)
        {
            Time::Reset();
            Time::Step(20);
            fresh->Update();
            EXPECT_EQ(simulation->stepcounter + 1, c.steps);
        }
        fresh->Release();
    }
}

TEST_F(FixedSteps, NoStepWhileThePhysicsIsPaused)
{
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 5, 0), Collision::Prop, 1);
    RunSteps(1);
    world->physicspaused = true;
    float y = box->GetPosition(true).y;
    int counter = world->simulation->stepcounter;
    for (int i = 0; i < 5; ++i)
    {
        Time::Step(60);
        world->Update();
    }
    EXPECT_EQ(world->simulation->stepcounter, counter);
    EXPECT_EQ(box->GetPosition(true).y, y);
    world->physicspaused = false;
    RunSteps(3);
    EXPECT_LT(box->GetPosition(true).y, y);
    box->Release();
}

class Bodies : public PhysicsWorld
{
};

TEST_F(Bodies, ForcesAccumulateUntilTheStepAndGravityIsPerBody)
{
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 10, 0), Collision::Prop, 1);
    RunSteps(1);
    Vec3 v0 = box->GetVelocity();
    box->AddForce(1, 0, 0);
    box->AddForce(Vec3(1, 0, 0));
    RunSteps(1);
    Vec3 v1 = box->GetVelocity();
    const float dt = Simulation::StepSeconds;
    EXPECT_NEAR(v1.x - v0.x, 2 * dt, 1e-5);
    EXPECT_NEAR(v1.y - v0.y, -25 * dt, 1e-4);
    // The accumulator is empty after the step.
    RunSteps(1);
    EXPECT_NEAR(box->GetVelocity().x, v1.x, 1e-5);
    // Without gravity the body keeps its vertical speed.
    box->SetGravityMode(false);
    EXPECT_FALSE(box->GetGravityMode());
    float vy = box->GetVelocity().y;
    RunSteps(2);
    EXPECT_NEAR(box->GetVelocity().y, vy, 1e-4);
    box->Release();
}

TEST_F(Bodies, MassFormsAndPhysicsSetPosition)
{
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 10, 0), Collision::Prop, 1);
    auto* body = static_cast<NewtonDynamicsBody*>(box->body);
    ASSERT_NE(body->librarybody, nullptr);
    box->SetMass(2, 0, 0, 0, 1, 1, 1);
    EXPECT_TRUE(body->explicitmass);
    box->SetMass(2);
    EXPECT_FALSE(body->explicitmass);
    EXPECT_EQ(box->GetMass(), 2);
    // Strength 1 reaches the point in one step: 0.5 below the target gives 30 upward.
    box->SetGravityMode(false);
    Vec3 p = box->GetPhysicsMatrix().GetTranslation();
    box->PhysicsSetPosition(p.x, p.y + 0.5f, p.z, 1);
    EXPECT_NEAR(box->GetVelocity().y, 30, 1e-3);
    // Mass 0 without a shape drops the library body; a shape alone keeps a static one.
    Entity* plain = Pivot::Create();
    plain->SetMass(1);
    EXPECT_NE(static_cast<NewtonDynamicsBody*>(plain->body)->librarybody, nullptr);
    plain->SetMass(0);
    EXPECT_EQ(static_cast<NewtonDynamicsBody*>(plain->body)->librarybody, nullptr);
    box->SetMass(0);
    EXPECT_NE(body->librarybody, nullptr);
    plain->Release();
    box->Release();
}

TEST_F(Bodies, ABoxFloatsInWater)
{
    world->watermode = true;
    world->waterheight = 0;
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, -0.35f, 0), Collision::Prop, 1);
    // Lifted by g / 0.9 when under: it never sinks whole and settles with nine tenths under water.
    float lowest = 0;
    for (int i = 0; i < 30; ++i)
    {
        RunSteps(10);
        lowest = std::min(lowest, box->GetPosition(true).y);
    }
    EXPECT_GT(lowest, -0.5f);
    EXPECT_NEAR(box->GetPosition(true).y, -0.4f, 0.06f);
    box->Release();
}

class Contacts : public PhysicsWorld
{
protected:
    // Puts a unit box back on the floor at x, at rest: whether it stays there shows whether it collides.
    void PutOnFloor(Entity* box, float x)
    {
        box->SetPosition(x, 0.5f, 0, true);
        box->SetVelocity(Vec3(0, 0, 0));
    }
};

TEST_F(Contacts, ARestingBoxRecordsFourContactsAStepWithNormalsTowardEachHookOwner)
{
    Entity* floor = Box(Vec3(10, 1, 10), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 1, 0), Collision::Prop, 1);
    box->AddHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    floor->AddHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    RunSteps(120);
    EXPECT_NEAR(box->GetPosition(true).y, 0.5f, 0.02f);
    hookcalls.clear();
    RunSteps(1);
    EXPECT_EQ(CountFor(box), 4);
    EXPECT_EQ(CountFor(floor), 4);
    for (const HookCall& call : hookcalls)
    {
        // The first entity's hooks get the normal as recorded, the second's the negated one: each
        // owner sees the normal pointing at itself.
        if (call.self == box) EXPECT_NEAR(call.normal.y, 1, 1e-3);
        else EXPECT_NEAR(call.normal.y, -1, 1e-3);
        EXPECT_GE(call.speed, -0.5f);
    }
    // A hidden entity neither collides nor records.
    hookcalls.clear();
    box->Hide();
    RunSteps(10);
    EXPECT_TRUE(hookcalls.empty());
    EXPECT_LT(box->GetPosition(true).y, 0.3f);
    box->Release();
    floor->Release();
}

// A body meets others only while its entity shows, however that changes between steps: its own
// flag, a parent's, or a new parent.
TEST_F(Contacts, ABodyFollowsItsEntitysVisibility)
{
    typedef std::function<void(Entity* box, Entity* holder)> Change;
    struct Case
    {
        const char* name;
        Change prepare, hide, show;
    };
    const Case cases[] = {
        {"own flag", [](Entity*, Entity*) {}, [](Entity* box, Entity*) { box->Hide(); }, [](Entity* box, Entity*) { box->Show(); }},
        {"parent's flag", [](Entity* box, Entity* holder) { box->SetParent(holder); },
         [](Entity*, Entity* holder) { holder->Hide(); }, [](Entity*, Entity* holder) { holder->Show(); }},
        {"new parent", [](Entity*, Entity* holder) { holder->Hide(); }, [](Entity* box, Entity* holder) { box->SetParent(holder); },
         [](Entity* box, Entity*) { box->SetParent(nullptr); }},
    };
    Entity* floor = Box(Vec3(10, 1, 10), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Entity* holder = Pivot::Create();
        Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 0.5f, 0), Collision::Prop, 1);
        c.prepare(box, holder);
        // Shown while it rests, then hidden: it falls through.
        RunSteps(5);
        EXPECT_NEAR(box->GetPosition(true).y, 0.5f, 0.02f);
        c.hide(box, holder);
        RunSteps(20);
        EXPECT_LT(box->GetPosition(true).y, 0.0f);
        // Hidden for one step, then shown: the floor holds it again.
        PutOnFloor(box, 0);
        RunSteps(1);
        c.show(box, holder);
        RunSteps(30);
        EXPECT_NEAR(box->GetPosition(true).y, 0.5f, 0.03f);
        box->Release();
        holder->Release();
    }
    floor->Release();
}

// Contacts are recorded only while one of the pair listens (a script or hooks), and a copy of a
// hidden box stays out of collisions until shown (it rests where it was put, having taken no step,
// and a box dropped on it falls through to the floor; shown, it falls onto that box): what the step
// reads of an entity follows each change to it, made after the bodies exist.
TEST_F(Contacts, RecordsAndCollisionsFollowListenersAndCopiedVisibility)
{
    Entity* floor = Box(Vec3(10, 1, 10), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 0.5f, 0), Collision::Prop, 1);
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    // The count of listening bodies lets a step without listeners pass over its contacts.
    const int listening = NewtonDynamicsBody::listeningbodies;
    RunSteps(5);
    EXPECT_EQ(driver->collisioncounts[0], 0);
    hookcalls.clear();
    box->AddHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    EXPECT_EQ(NewtonDynamicsBody::listeningbodies, listening + 1);
    RunSteps(1);
    EXPECT_EQ(driver->collisioncounts[0], 4);
    EXPECT_EQ(CountFor(box), 4);
    box->RemoveHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    EXPECT_EQ(NewtonDynamicsBody::listeningbodies, listening);
    RunSteps(1);
    EXPECT_EQ(driver->collisioncounts[0], 0);
    // A listening body that goes takes its count with it.
    Entity* listener = Box(Vec3(1, 1, 1), Vec3(4, 0.5f, 0), Collision::Prop, 1);
    listener->AddHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    EXPECT_EQ(NewtonDynamicsBody::listeningbodies, listening + 1);
    listener->Release();
    EXPECT_EQ(NewtonDynamicsBody::listeningbodies, listening);

    box->Hide();
    Entity* copy = box->Copy();
    ASSERT_NE(copy, nullptr);
    copy->SetPosition(3, 2.5f, 0, true);
    Entity* dropped = Box(Vec3(1, 1, 1), Vec3(3, 4, 0), Collision::Prop, 1);
    RunSteps(60);
    EXPECT_NEAR(copy->GetPosition(true).y, 2.5f, 0.01f);
    EXPECT_NEAR(dropped->GetPosition(true).y, 0.5f, 0.03f);
    copy->Show();
    RunSteps(60);
    EXPECT_NEAR(copy->GetPosition(true).y, 1.5f, 0.03f);
    EXPECT_NEAR(dropped->GetPosition(true).y, 0.5f, 0.03f);
    dropped->Release();
    copy->Release();
    box->Release();
    floor->Release();
}

// Asleep, a hidden box records nothing either, though the library leaves the contacts of two resting
// bodies untouched.
TEST_F(Contacts, AHiddenSleepingBoxRecordsNothing)
{
    Entity* floor = Box(Vec3(10, 1, 10), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 0.6f, 0), Collision::Prop, 1);
    box->AddHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    RunSteps(400);
    ASSERT_FALSE(box->body->Active());
    hookcalls.clear();
    RunSteps(1);
    EXPECT_EQ(CountFor(box), 4);
    hookcalls.clear();
    box->Hide();
    RunSteps(3);
    EXPECT_TRUE(hookcalls.empty());
    box->Release();
    floor->Release();
}

// Resting pairs are passed over on the collision types the library bodies carry: a sleeping box
// given another type meets the floor as that type at once.
TEST_F(Contacts, ASleepingBoxGivenATriggerTypeRecordsAsATrigger)
{
    Entity* floor = Box(Vec3(10, 1, 10), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 0.6f, 0), Collision::Prop, 1);
    floor->AddHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    RunSteps(400);
    ASSERT_FALSE(box->body->Active());
    Collision::SetResponse(Collision::Scene, Collision::Trigger, Collision::Trigger);
    box->SetCollisionType(Collision::Trigger);
    hookcalls.clear();
    RunSteps(1);
    Collision::SetResponse(Collision::Scene, Collision::Trigger, Collision::None);
    ASSERT_EQ(hookcalls.size(), 1u);
    EXPECT_EQ(hookcalls[0].other, box);
    EXPECT_EQ(hookcalls[0].normal, Vec3(0, 0, 0));
    box->Release();
    floor->Release();
}

TEST_F(Contacts, TriggersRecordZerosAndNeverBlock)
{
    Collision::SetResponse(Collision::Prop, Collision::Trigger, Collision::Trigger);
    Entity* trigger = Box(Vec3(4, 1, 4), Vec3(0, 0, 0), Collision::Trigger, 0);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 2, 0), Collision::Prop, 1);
    trigger->AddHook(Entity::CollisionHook, reinterpret_cast<void*>(&RecordHook));
    hookcalls.clear();
    RunSteps(60);
    Collision::SetResponse(Collision::Prop, Collision::Trigger, Collision::None);
    EXPECT_LT(box->GetPosition(true).y, -3);
    ASSERT_FALSE(hookcalls.empty());
    for (const HookCall& call : hookcalls)
    {
        EXPECT_EQ(call.other, box);
        EXPECT_EQ(call.normal, Vec3(0, 0, 0));
        EXPECT_EQ(call.speed, 0);
    }
    box->Release();
    trigger->Release();
}

TEST_F(Contacts, NoneResponsesPassThrough)
{
    Entity* floor = Box(Vec3(10, 1, 10), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 1, 0), Collision::Debris, 1);
    Collision::SetResponse(Collision::Scene, Collision::Debris, Collision::None);
    RunSteps(30);
    Collision::SetResponse(Collision::Scene, Collision::Debris, Collision::Collide);
    EXPECT_LT(box->GetPosition(true).y, -1);
    box->Release();
    floor->Release();
}

// The local Euler angles are worked out when read after a placement that sets the quaternion alone
// (every moving body, each step): whatever placed the entity, and whatever ran between the placement
// and the read, they must read as the placement left them.
class EulerAngles : public PhysicsWorld
{
};

TEST_F(EulerAngles, ReadAsEachPlacementLeftThem)
{
    Entity* parent = Pivot::Create();
    parent->SetRotation(15, -40, 5);
    parent->SetScale(2, 1, 1);
    Mat4 turned;
    turned.SetTransform(Vec3(1, 2, 3), Quat(Vec3(33, 71, -12)), Vec3(1, 1, 1));
    // Angles kept as given, or (none) those of the quaternion the placement left.
    typedef std::function<Vec3(Entity*)> Given;
    auto angles = [](float p, float y, float r) { return Given([=](Entity*) { return Vec3(p, y, r); }); };
    struct Case
    {
        const char* name;
        std::function<void(Entity*)> place;
        Given given;
    };
    const Case cases[] = {
        {"SetRotation", [](Entity* e) { e->SetRotation(10.25f, 20, 30); }, angles(10.25f, 20, 30)},
        {"SetRotation(Vec3)", [](Entity* e) { e->SetRotation(Vec3(-170, 95, 400)); }, angles(-170, 95, 400)},
        {"SetRotation global", [](Entity* e) { e->SetRotation(10, 20, 30, true); },
         [](Entity* e) { return Entity::TransformRotation(10, 20, 30, nullptr, e->GetParent()); }},
        {"SetRotation(Quat)", [](Entity* e) { e->SetRotation(Quat(Vec3(10, 20, 30))); }, nullptr},
        {"SetQuaternion", [](Entity* e) { e->SetQuaternion(Quat(Vec3(-60, 5, 170))); }, nullptr},
        {"SetQuaternion global", [](Entity* e) { e->SetQuaternion(Quat(Vec3(-60, 5, 170)), true); }, nullptr},
        {"SetMatrix", [&](Entity* e) { e->SetMatrix(turned, true); }, nullptr},
        {"SetMatrix local", [&](Entity* e) { e->SetMatrix(turned, false); }, nullptr},
        {"SetMatrix, then angles kept", [&](Entity* e) { e->SetMatrix(turned, true); e->StoreRotation(Vec3(1, 2, 3)); }, angles(1, 2, 3)},
        {"Turn", [](Entity* e) { e->Turn(5, 10, 15); }, nullptr},
        {"Turn global", [](Entity* e) { e->Turn(5, 10, 15, true); }, nullptr},
        {"AlignToVector", [](Entity* e) { e->AlignToVector(1, 2, 3, 1, 0.5f); }, nullptr},
    };
    for (bool parented : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (parented ? " under a parent" : ""));
            Entity* e = Pivot::Create();
            if (parented) e->SetParent(parent);
            e->SetRotation(1, 2, 3);
            c.place(e);
            Vec3 expected = c.given ? c.given(e) : Vec3(e->GetQuaternion(false));
            // Other entities moving, the world stepping and a copy do not change what is read.
            Entity* other = Pivot::Create();
            other->SetMatrix(turned, true);
            RunSteps(2);
            Entity* copy = e->Copy(false, false);
            EXPECT_EQ(e->GetRotation(), expected);
            EXPECT_EQ(copy->GetRotation(), expected);
            copy->Release();
            other->Release();
            e->Release();
        }
    }
    parent->Release();
}

TEST_F(EulerAngles, ABodyTheStepsTurnReadsTheAnglesOfItsQuaternion)
{
    Entity* floor = Box(Vec3(20, 1, 20), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 3, 0), Collision::Prop, 1);
    box->SetOmega(Vec3(40, 200, -90));
    // The field handed to scripts stays current as the body moves, without being read again.
    Entity* held = Box(Vec3(1, 1, 1), Vec3(3, 3, 0), Collision::Prop, 1);
    held->SetOmega(Vec3(-30, 90, 120));
    Vec3& field = held->LendRotation();
    for (int step = 0; step < 40; ++step)
    {
        RunSteps(1);
        Quat q = box->GetQuaternion(false);
        ASSERT_EQ(box->GetRotation(), Vec3(q)) << step;
        ASSERT_EQ(field, Vec3(held->GetQuaternion(false))) << step;
    }
    // The bodies turned.
    EXPECT_NE(box->GetRotation(), Vec3());
    EXPECT_NE(field, Vec3());
    held->Release();
    box->Release();
    floor->Release();
}

// Interpolation places a root pivot in place instead of through SetMatrix: the entity must end up
// as the full setter would leave it (the body detached and the kept scale put back), exactly but
// for the rotation's rounding.
class Interpolation : public PhysicsWorld
{
};

TEST_F(Interpolation, PlacesAMovingTurningBodyAsTheMatrixSetterWould)
{
    struct Case
    {
        Vec3 scale;
        int pickmode;
    };
    const Case cases[] = {{Vec3(1, 1, 1), 0}, {Vec3(1.5f, 0.5f, 2), 0}, {Vec3(1, 1, 1), Entity::SpherePick}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pickmode * 10 + int(c.scale.x * 2));
        Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 20, 0), Collision::Prop, 1);
        box->SetRotation(20, 35, -10);
        box->SetScale(c.scale);
        box->SetPickMode(c.pickmode);
        box->SetVelocity(Vec3(1, 2, 0.5f));
        box->SetOmega(Vec3(30, 160, -90));
        Entity* setter = Pivot::Create();
        setter->SetScale(c.scale);
        setter->SetPickMode(c.pickmode);
        for (int step = 0; step < 5; ++step)
        {
            Simulation()->Step();
            Body* body = box->body;
            ASSERT_TRUE(static_cast<NewtonDynamicsBody*>(body)->moved);
            for (float f : {0.0f, 0.25f, 0.5f, 0.96f, 1.0f})
            {
                box->UpdatePhysicsInterpolation(f);
                // The full path: the blended matrix given to the setter, the scale kept.
                const float* a = body->previoustranslation;
                const float* b = body->steptranslation;
                float g = 1 - f;
                Vec3 p(b[0] * f + a[0] * g, b[1] * f + a[1] * g, b[2] * f + a[2] * g);
                Mat4 m;
                m.SetTransform(p, body->GetPreviousStepRotation().Slerp(body->GetStepRotation(), f), c.scale);
                setter->SetMatrix(m, true);
                setter->scale = c.scale;
                EXPECT_EQ(box->GetPosition(), setter->GetPosition());
                EXPECT_EQ(box->GetPosition(true), setter->GetPosition(true));
                // The rotation is the blend itself, which the setter reads back from the matrix: the
                // same to within rounding, either sign.
                for (bool global : {false, true})
                {
                    EXPECT_GT(std::fabs(box->GetQuaternion(global).Dot(setter->GetQuaternion(global))), 1 - 1e-6f);
                    EXPECT_GT(std::fabs(Quat(box->GetRotation(global)).Dot(Quat(setter->GetRotation(global)))), 1 - 1e-6f);
                }
                EXPECT_EQ(box->GetScale(true), setter->GetScale(true));
                EXPECT_EQ(box->GetScale(false), c.scale);
                EXPECT_EQ(box->GetMatrix(true), setter->GetMatrix(true));
                // The local matrix is built from the quaternion.
                Mat4 local = box->GetMatrix(false), expected = setter->GetMatrix(false);
                const Vec4* rows[] = {&local.i, &local.j, &local.k, &local.t};
                const Vec4* expectedrows[] = {&expected.i, &expected.j, &expected.k, &expected.t};
                for (int r = 0; r < 4; ++r)
                {
                    EXPECT_NEAR(rows[r]->x, expectedrows[r]->x, 1e-5f);
                    EXPECT_NEAR(rows[r]->y, expectedrows[r]->y, 1e-5f);
                    EXPECT_NEAR(rows[r]->z, expectedrows[r]->z, 1e-5f);
                    EXPECT_EQ(rows[r]->w, expectedrows[r]->w);
                }
                AABB x = box->GetAABB(), y = setter->GetAABB();
                EXPECT_EQ(x.min, y.min);
                EXPECT_EQ(x.max, y.max);
                EXPECT_EQ(x.radius, y.radius);
                EXPECT_EQ(box->GetAABB(Entity::RecursiveAABB).center, setter->GetAABB(Entity::RecursiveAABB).center);
            }
        }
        setter->Release();
        box->Release();
    }
}

// Vehicles: building rules, the gearbox, tire look-ups, and a car that drives, brakes and turns on a
// floor, whose tires pass through walkers.
#include "PhysicsWorld.h"

#include "physics/Collision.h"
#include "physics/NewtonDynamicsVehicle.h"
#include "physics/Vehicle.h"

#include <algorithm>
#include <cmath>

using namespace Morvantis;
using namespace MorvantisTest;

class Vehicles : public PhysicsWorld
{
protected:
    Entity* floor = nullptr;

    void SetUp() override
    {
        PhysicsWorld::SetUp();
        floor = Box(Vec3(400, 1, 400), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    }
    void TearDown() override
    {
        floor->Release();
        PhysicsWorld::TearDown();
    }

    // A 2 x 0.5 x 4 chassis of mass 100 with four tires, the front ones steering, both axles driven.
    Vehicle* Car(Entity*& chassis, bool build = true)
    {
        chassis = Box(Vec3(2, 0.5f, 4), Vec3(0, 2, 0), Collision::Prop, 100);
        Vehicle* car = Vehicle::Create(chassis);
        for (float z : {1.5f, -1.5f})
        {
            int left = car->AddTire(z > 0, -1, -0.25f, z, 5, 0.4f, 0.3f);
            int right = car->AddTire(z > 0, 1, -0.25f, z, 5, 0.4f, 0.3f);
            car->AddAxle(left, right);
        }
        if (build)
        {
            EXPECT_TRUE(car->Build());
        }
        return car;
    }

    static float Yaw(Entity* e)
    {
        Vec3 front = e->GetMatrix(true).k.xyz();
        return std::atan2(front.x, front.z) * 57.29578f;
    }
};

TEST_F(Vehicles, CreateOncePerEntityAndTheWorldList)
{
    Entity* a = Box(Vec3(1, 1, 1), Vec3(0, 5, 0), Collision::Prop, 1);
    Entity* b = Box(Vec3(1, 1, 1), Vec3(5, 5, 0), Collision::Prop, 1);
    Vehicle* first = Vehicle::Create(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetClassName(), "Vehicle");
    EXPECT_EQ(Vehicle::Create(a), nullptr);
    EXPECT_EQ(Vehicle::Create(nullptr), nullptr);
    Vehicle* second = Vehicle::Create(b);
    ASSERT_EQ(world->vehicles.size(), 2u);
    a->Release();
    ASSERT_EQ(world->vehicles.size(), 1u);
    EXPECT_EQ(world->vehicles.front(), second);
    b->Release();
    EXPECT_TRUE(world->vehicles.empty());
}

TEST_F(Vehicles, BuildNeedsTwoTiresAndAnAxleAndRunsOnce)
{
    Entity* chassis = Box(Vec3(2, 0.5f, 4), Vec3(0, 2, 0), Collision::Prop, 100);
    Vehicle* car = Vehicle::Create(chassis);
    auto* driver = static_cast<NewtonDynamicsVehicle*>(car);
    EXPECT_TRUE(driver->automaticTransmission);
    EXPECT_EQ(driver->gearRatios, (std::vector<float>{2.66f, 1.78f, 1.3f, 1.0f, 0.74f, 0.5f}));
    EXPECT_FLOAT_EQ(driver->reverseRatio, 2.9f);
    EXPECT_EQ(car->AddTire(true, -1, 0, 1, 5, 0.4f, 0.3f), 0);
    car->AddAxle(0, 0);
    EXPECT_FALSE(car->Build());     // one tire
    EXPECT_EQ(car->AddTire(true, 1, 0, 1, 5, 0.4f, 0.3f), 1);
    EXPECT_EQ(car->AddTire(false, -1, 0, -1, 5, 0.4f, 0.3f), 2);
    EXPECT_EQ(car->AddTire(false, 1, 0, -1, 5, 0.4f, 0.3f), 3);
    // A refused tire leaves no entry behind.
    EXPECT_EQ(car->AddTire(false, 1, 0, -1, 5, 0, 0.3f), -1);
    EXPECT_EQ(car->AddTire(false, NAN, 0, -1, 5, 0.4f, 0.3f), -1);
    EXPECT_EQ(car->CountTires(), 4);
    EXPECT_EQ(car->tireMatrices.size(), 4u);
    EXPECT_EQ(car->tirePositions.size(), 4u);
    // An axle naming a tire that does not exist refuses the build.
    car->AddAxle(2, 9);
    EXPECT_FALSE(car->Build());
    chassis->Release();

    Entity* other = nullptr;
    Vehicle* noaxle = Vehicle::Create(other = Box(Vec3(2, 0.5f, 4), Vec3(9, 2, 0), Collision::Prop, 100));
    for (int i = 0; i < 4; ++i) noaxle->AddTire(false, i < 2 ? -1.0f : 1.0f, 0, i % 2 ? 1.0f : -1.0f, 5, 0.4f, 0.3f);
    EXPECT_FALSE(noaxle->Build());
    other->Release();

    Vehicle* built = Car(chassis);
    EXPECT_FALSE(built->Build());
    EXPECT_EQ(built->AddTire(false, 0, 0, 0, 5, 0.4f, 0.3f), -1);
    EXPECT_FALSE(built->GetEngineRunning());
    EXPECT_FLOAT_EQ(static_cast<NewtonDynamicsVehicle*>(built)->handBrakes, 100000);
    chassis->Release();
}

TEST_F(Vehicles, GearsOfTheAutomaticAndManualGearbox)
{
    Entity* chassis = nullptr;
    Vehicle* car = Car(chassis);
    EXPECT_EQ(car->GetGear(), 0);
    car->SetAcceleration(-0.5f);
    EXPECT_EQ(car->GetGear(), -1);
    EXPECT_FLOAT_EQ(static_cast<NewtonDynamicsVehicle*>(car)->throttle, 0.5f);
    car->SetAcceleration(0.5f);
    EXPECT_EQ(car->GetGear(), 0);
    EXPECT_FLOAT_EQ(static_cast<NewtonDynamicsVehicle*>(car)->throttle, 0.5f);
    car->SetTransmissionMode(false);
    car->SetGear(2);
    EXPECT_EQ(car->GetGear(), 2);
    car->SetGear(7);    // the gearbox has six forward gears
    EXPECT_EQ(car->GetGear(), 2);
    car->SetGear(-5);
    EXPECT_EQ(car->GetGear(), 2);
    car->SetGear(-1);
    EXPECT_EQ(car->GetGear(), -1);
    chassis->Release();
}

TEST_F(Vehicles, BadTireIndicesGiveZeroOrIdentity)
{
    Entity* chassis = nullptr;
    Vehicle* car = Car(chassis);
    for (int index : {-1, 4, 1000000})
    {
        EXPECT_EQ(car->GetTireMatrix(index).GetTranslation().Length(), 0);
        EXPECT_EQ(car->GetTireMatrix(index).i.x, 1);
        EXPECT_EQ(car->GetTireSlip(index), 0);
        EXPECT_EQ(car->GetTireLateralForce(index), 0);
    }
    // Tire 0 sits at its mount, the suspension stretched out, once built.
    EXPECT_NEAR(car->GetTireMatrix(0).GetTranslation().x, -1, 0.01f);
    EXPECT_NEAR(car->GetTireMatrix(0).GetTranslation().y, 2 - 0.25f - 1.2f, 0.01f);
    chassis->Release();
}

TEST_F(Vehicles, ACarRestsDrivesBrakesAndTurns)
{
    Entity* chassis = nullptr;
    Vehicle* car = Car(chassis);
    RunSteps(120);
    // On its springs above the floor, held by the hand brakes.
    float resting = chassis->GetPosition(true).y;
    EXPECT_GT(resting, 0.4f + 0.25f);
    EXPECT_LT(resting, 2.0f);
    EXPECT_NEAR(chassis->GetPosition(true).z, 0, 0.05f);
    // The tire is drawn on the floor.
    EXPECT_NEAR(car->GetTireMatrix(0).GetTranslation().y, 0.4f, 0.05f);

    car->SetEngineRunning(true);
    car->SetHandBrakes(0);
    car->SetAcceleration(1);
    RunSteps(120);
    float z = chassis->GetPosition(true).z;
    EXPECT_GT(z, 5);
    // Straight ahead, give or take a few degrees.
    EXPECT_LT(std::fabs(chassis->GetPosition(true).x), z * 0.1f);
    EXPECT_GT(car->GetSpeed(), 10);
    EXPECT_GE(car->GetGear(), 1);
    EXPECT_GT(car->GetRPM(), 0);

    // Brakes bring it to rest.
    car->SetAcceleration(0);
    car->SetBrakes(100000);
    RunSteps(180);
    EXPECT_LT(chassis->GetVelocity(true).Length(), 0.3f);
    float stopped = chassis->GetPosition(true).z;
    RunSteps(30);
    EXPECT_NEAR(chassis->GetPosition(true).z, stopped, 0.05f);

    // Steering turns the heading while it drives.
    car->SetBrakes(0);
    car->SetSteering(30);
    car->SetAcceleration(0.5f);
    float before = Yaw(chassis);
    RunSteps(90);
    EXPECT_GT(std::fabs(Yaw(chassis) - before), 20);
    EXPECT_GT(car->GetTireLateralForce(0) + car->GetTireLateralForce(1), 0);
    chassis->Release();
}

TEST_F(Vehicles, TiresPassThroughWalkersAndNonCollidingTypes)
{
    // A walker stands under tire 0 and a debris slab (no response with props... made so) under tire 1.
    Entity* walker = Pivot::Create();
    walker->SetPosition(Vec3(-1, 0, 1.5f), true);
    walker->SetMass(1);
    walker->SetPhysicsMode(Entity::CharacterPhysics);
    Collision::SetResponse(Collision::Prop, Collision::Debris, Collision::None);
    Entity* slab = Box(Vec3(1, 1, 1), Vec3(1, 0.5f, 1.5f), Collision::Debris, 0);
    Entity* chassis = nullptr;
    Vehicle* car = Car(chassis);
    RunSteps(120);
    // Both front tires reach the floor through them.
    EXPECT_NEAR(car->GetTireMatrix(0).GetTranslation().y, 0.4f, 0.05f);
    EXPECT_NEAR(car->GetTireMatrix(1).GetTranslation().y, 0.4f, 0.05f);
    Collision::SetResponse(Collision::Prop, Collision::Debris, Collision::Collide);
    chassis->Release();
    slab->Release();
    walker->Release();
}

// Mounts on the bottom of a 1-high chassis placed at 1.5, so that the springs start squeezed to half
// a metre: the car rises onto them and settles at rest, each spring compressed by its share of the
// chassis' weight over spring x tire mass, a heavier car lower than a light one.
TEST_F(Vehicles, SettlesOnItsSuspensionByTheTiresMass)
{
    // A ray meets the large floor only to a few millimetres; this one, exactly.
    floor->Release();
    floor = Box(Vec3(40, 1, 40), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    struct Car
    {
        float chassismass, tiremass, x;
        Entity* chassis;
        float highest;
    };
    Car cars[2] = {{100, 5, -5, nullptr, 0}, {1000, 30, 5, nullptr, 0}};
    for (Car& c : cars)
    {
        c.chassis = Box(Vec3(2, 1, 4), Vec3(c.x, 1.5f, 0), Collision::Prop, c.chassismass);
        Vehicle* car = Vehicle::Create(c.chassis);
        for (float z : {1.5f, -1.5f})
        {
            int left = car->AddTire(z > 0, -1, -0.5f, z, c.tiremass, 0.5f, 0.3f);
            int right = car->AddTire(z > 0, 1, -0.5f, z, c.tiremass, 0.5f, 0.3f);
            car->AddAxle(left, right);
        }
        ASSERT_TRUE(car->Build());
    }
    for (int step = 0; step < 120; ++step)
    {
        RunSteps(1);
        for (Car& c : cars) c.highest = std::max(c.highest, c.chassis->GetPosition(true).y);
    }
    float g = world->gravity.Length();
    float height[2];
    for (int k = 0; k < 2; ++k)
    {
        Car& c = cars[k];
        SCOPED_TRACE(c.chassismass);
        // Ground, radius, suspension length less the compression, half the chassis.
        float compression = c.chassismass * g / 4 / (2000 * c.tiremass);
        height[k] = 0.5f + 1.2f - compression + 0.5f;
        Vec3 p = c.chassis->GetPosition(true);
        EXPECT_NEAR(p.y, height[k], 0.003f);
        // It never left the ground, nor slid away.
        EXPECT_LT(c.highest, 2.2f);
        EXPECT_LT(std::hypot(p.x - c.x, p.z), 0.05f);
        EXPECT_LT(c.chassis->GetVelocity(true).Length(), 0.01f);
        EXPECT_NEAR(c.chassis->vehicle->GetTireMatrix(3).GetTranslation().y, 0.5f, 0.003f);
    }
    EXPECT_GT(height[0] - height[1], 0.04f);
    RunSteps(30);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(cars[k].chassis->GetPosition(true).y, height[k], 0.003f);
    for (Car& c : cars) c.chassis->Release();
}

// The physics driver interface: responses, collision buffers and the current driver.
#include "physics/PhysicsDriver.h"

#include "graphics/Material.h"
#include "physics/Body.h"
#include "physics/NewtonDynamicsPhysicsDriver.h"
#include "physics/Shape.h"
#include "physics/Simulation.h"

namespace Morvantis
{
    // Not an owning pointer: GetCurrent fills it on demand, SetCurrent swaps it without releasing
    // the old driver, and the destructor empties it.
    PhysicsDriver* PhysicsDriver::current = nullptr;

    PhysicsDriver::PhysicsDriver()
    {
        // The table has no initial values of its own, so it must be cleared before the defaults go
        // in. Pairs absent from the list stay at None, for example Debris against Debris.
        ClearCollisionResponses();
        static const int defaults[][3] = {
            {Collision::Prop, Collision::Prop, Collision::Collide},
            {Collision::Prop, Collision::Scene, Collision::Collide},
            {Collision::Prop, Collision::Character, Collision::Collide},
            {Collision::Prop, Collision::Debris, Collision::Collide},
            {Collision::Prop, Collision::Projectile, Collision::Collide},
            {Collision::Scene, Collision::Character, Collision::Collide},
            {Collision::Scene, Collision::Debris, Collision::Collide},
            {Collision::Scene, Collision::Projectile, Collision::Collide},
            {Collision::Scene, Collision::LineOfSight, Collision::Collide},
            {Collision::Character, Collision::Character, Collision::Collide},
            {Collision::Character, Collision::Trigger, Collision::Trigger},
            {Collision::Character, Collision::Fluid, Collision::Trigger},
        };
        // The order of the two types in a row is free, since SetCollisionResponse sorts them.
        for (const auto& row : defaults) SetCollisionResponse(row[0], row[1], row[2]);
    }

    PhysicsDriver::~PhysicsDriver()
    {
        if (picksphere) picksphere->Release();
        if (debugmaterial) debugmaterial->Release();
        // Only the current driver resets the pointer; destroying another one leaves the current
        // driver in place. Afterwards GetCurrent makes a new driver instead of returning a dead
        // one.
        if (current == this) current = nullptr;
    }

    std::string PhysicsDriver::GetClassName() { return "PhysicsDriver"; }

    void PhysicsDriver::AddCollision(Body* a, Body* b, const Vec3& position, const Vec3& normal, int threadindex, float speed)
    {
        // Pairs whose bodies lost their entities are never recorded: dispatch needs both entities.
        if (!a || !b || !a->entity || !b->entity) return;
        // An index outside 0 to 31 has no buffer, so its collision is dropped silently.
        if (threadindex < 0 || threadindex >= MaxThreads) return;
        std::vector<Collision>& buffer = collisionbuffers[threadindex];
        int& count = collisioncounts[threadindex];
        // The count, not the vector's size, says how many records are valid. With 3 records in a
        // buffer of 3, it grows to 4 and slot 3 is written; once the count is set back to 0, the
        // same slots are overwritten without allocating.
        if (count >= int(buffer.size())) buffer.resize(count + 1);
        Collision& record = buffer[count++];
        record.first = a;
        record.second = b;
        record.position = position;
        record.normal = normal;
        record.speed = speed;
    }

    // This wipes the constructor's defaults too, so afterwards every pair answers None until it is
    // set again.
    void PhysicsDriver::ClearCollisionResponses()
    {
        for (auto& row : responses)
        {
            for (int& cell : row) cell = Collision::None;
        }
    }

    void PhysicsDriver::SetCollisionResponse(int a, int b, int response)
    {
        if (!ValidType(a) || !ValidType(b)) return;
        // Only the half with the smaller type first is used: setting (5, 2) writes row 2, column
        // 5, the cell GetCollisionResponse reads for either order.
        responses[std::min(a, b)][std::max(a, b)] = response;
    }

    Simulation* PhysicsDriver::CreateSimulation() { return new Simulation; }
    // The base driver has no shapes, joints or characters: these makers return null and
    // AddPrimitiveCollision returns false unless a derived driver overrides them.
    Shape* PhysicsDriver::CreateShape() { return nullptr; }
    Body* PhysicsDriver::CreateBody() { return new Body; }
    Shape* PhysicsDriver::CreateBoxShape(float, float, float, float, float, float, float, float, float) { return nullptr; }
    Shape* PhysicsDriver::CreateCylinderShape(float, float, float, float, float, float, float, float, float) { return nullptr; }
    Shape* PhysicsDriver::CreateConeShape(float, float, float, float, float, float, float, float, float) { return nullptr; }
    Shape* PhysicsDriver::CreateSphereShape(float, float, float, float, float, float, float, float, float) { return nullptr; }
    Shape* PhysicsDriver::CreateConvexHullShape(Surface*, Shape*) { return nullptr; }
    Shape* PhysicsDriver::CreatePolyMeshShape(Surface*, Shape*) { return nullptr; }
    Shape* PhysicsDriver::CreateConvexDecompositionShape(Surface*) { return nullptr; }
    Shape* PhysicsDriver::CreateConvexHullFromPoints(const std::vector<float>&, Shape*) { return nullptr; }
    Shape* PhysicsDriver::CreateCapsuleShape(float, float, float, float, float, float, float, float, float) { return nullptr; }
    bool PhysicsDriver::AddPrimitiveCollision(Shape*, int, const Vec3&, const Vec3&, const Vec3&) { return false; }
    Joint* PhysicsDriver::CreateJoint() { return nullptr; }
    CharacterController* PhysicsDriver::CreateCharacterController(Entity*, float, float, float, float, float) { return nullptr; }
    Shape* PhysicsDriver::CreatePolyMeshFromArrays(std::vector<float>, std::vector<int>, Shape*) { return nullptr; }

    PhysicsDriver* PhysicsDriver::GetCurrent()
    {
        // The driver is made at the first request, and again at the next one after current has
        // become null.
        if (!current) current = NewtonDynamicsPhysicsDriver::Create();
        return current;
    }

    // The previous driver stays alive and remains its holder's to release. Passing null makes the
    // next GetCurrent create a fresh driver.
    void PhysicsDriver::SetCurrent(PhysicsDriver* driver) { current = driver; }
}

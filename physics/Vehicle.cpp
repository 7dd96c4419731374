// The shared part of vehicles: creation on an entity, the world's list and the per-tire lists.
#include "physics/Vehicle.h"

#include "physics/PhysicsDriver.h"
#include "scene/Entity.h"
#include "scene/World.h"

namespace Morvantis
{
    Vehicle::~Vehicle()
    {
        // worldnode is only valid while world is set, so world is the test for being listed.
        if (world) world->vehicles.erase(worldnode);
        world = nullptr;
    }

    // Clearing world also keeps the destructor from erasing the same node a second time, which
    // would be undefined.
    void Vehicle::DropChassis()
    {
        if (world) world->vehicles.erase(worldnode);
        world = nullptr;
        entity = nullptr;
    }

    Vehicle* Vehicle::Create(Entity* entity)
    {
        if (!entity || entity->vehicle) return nullptr;
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (!driver) return nullptr;
        Vehicle* vehicle = driver->CreateVehicle(entity);
        if (!vehicle) return nullptr;
        if (entity->world)
        {
            vehicle->world = entity->world;
            // A list iterator stays valid while other vehicles come and go, so the vehicle can
            // later remove itself without a search.
            vehicle->worldnode = entity->world->vehicles.insert(entity->world->vehicles.end(), vehicle);
        }
        // The creation reference is the entity's.
        entity->vehicle = vehicle;
        return vehicle;
    }

    // The five lists grow together so that one tire index fits them all.
    void Vehicle::GrowTires()
    {
        previousTirePositions.emplace_back();
        tirePositions.emplace_back();
        previousTireRotations.emplace_back();
        tireRotations.emplace_back();
        tireMatrices.emplace_back();
    }

    // Needs an earlier GrowTires, since pop_back on an empty vector is undefined.
    void Vehicle::DropTire()
    {
        previousTirePositions.pop_back();
        tirePositions.pop_back();
        previousTireRotations.pop_back();
        tireRotations.pop_back();
        tireMatrices.pop_back();
    }
}

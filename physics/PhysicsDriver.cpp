// The physics driver interface: the process's current driver, which makes bodies and simulations.
#include "physics/PhysicsDriver.h"

#include "physics/Body.h"
#include "physics/Simulation.h"

namespace Morvantis
{
    PhysicsDriver* PhysicsDriver::current = nullptr;

    PhysicsDriver::PhysicsDriver() {}

    PhysicsDriver::~PhysicsDriver()
    {
        if (current == this) current = nullptr;
    }

    std::string PhysicsDriver::GetClassName() { return "PhysicsDriver"; }

    Body* PhysicsDriver::CreateBody() { return new Body; }

    Simulation* PhysicsDriver::CreateSimulation() { return new Simulation; }

    PhysicsDriver* PhysicsDriver::GetCurrent() { return current; }

    void PhysicsDriver::SetCurrent(PhysicsDriver* driver) { current = driver; }
}

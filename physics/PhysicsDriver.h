// The physics driver interface: the process's current driver, which makes bodies and simulations.
#pragma once

#include "core/Driver.h"

namespace Morvantis
{
    class Body;
    class Simulation;

    class PhysicsDriver : public Driver
    {
    public:
        // The current driver; null until one is made or set.
        static PhysicsDriver* current;

        PhysicsDriver();
        virtual ~PhysicsDriver();
        virtual std::string GetClassName();

        virtual Body* CreateBody();
        virtual Simulation* CreateSimulation();

        // The current driver; when there is none the default one is made (none yet: the player
        // has no physics library, so entities get no body and worlds no simulation).
        static PhysicsDriver* GetCurrent();
        static void SetCurrent(PhysicsDriver* driver);
    };
}

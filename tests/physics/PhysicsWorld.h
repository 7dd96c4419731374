// A world with the real physics driver for the C++ physics tests, and entities with shapes.
#pragma once

#include "core/Time.h"
#include "entities/Pivot.h"
#include "physics/NewtonDynamicsSimulation.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

namespace MorvantisTest
{
    class PhysicsWorld : public PlainWorldTest
    {
    protected:
        void SetUp() override
        {
            Morvantis::Time::Reset();
            PlainWorldTest::SetUp();
        }
        void TearDown() override
        {
            PlainWorldTest::TearDown();
            Morvantis::Time::Reset();
        }

        Morvantis::NewtonDynamicsSimulation* Simulation()
        {
            return static_cast<Morvantis::NewtonDynamicsSimulation*>(world->simulation);
        }

        // A pivot with a box shape of that size, at the position, of the type, with the mass.
        Morvantis::Entity* Box(const Morvantis::Vec3& size, const Morvantis::Vec3& position, int type, float mass)
        {
            Morvantis::Entity* e = Morvantis::Pivot::Create();
            Morvantis::Shape* shape = Morvantis::Shape::Box(0, 0, 0, 0, 0, 0, size.x, size.y, size.z);
            e->SetShape(shape);
            shape->Release();
            e->SetCollisionType(type);
            e->SetPosition(position, true);
            e->SetMass(mass);
            return e;
        }

        // A pivot of mass 1 walking as a character, at the position.
        Morvantis::Entity* Walker(const Morvantis::Vec3& position)
        {
            Morvantis::Entity* e = Morvantis::Pivot::Create();
            e->SetPosition(position, true);
            e->SetMass(1);
            e->SetPhysicsMode(Morvantis::Entity::CharacterPhysics);
            return e;
        }

        // Runs that many physics steps: the clock moves a frame (17 ms) at a time until they have
        // run, without waiting for it.
        void RunSteps(int steps)
        {
            int target = world->simulation->stepcounter + steps;
            while (world->simulation->stepcounter < target)
            {
                Morvantis::Time::Set(Morvantis::Time::GetCurrent() + 17, 1);
                world->Update();
            }
        }
    };
}

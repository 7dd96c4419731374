// The driver's walker: moved by our own sweeps and contact tests in the Bullet world once per
// physics step; its entity's body never collides, it only wakes the walker.
#pragma once

#include "entities/CharacterController.h"

#include <list>

class btCollisionObject;
class btConvexShape;

namespace Morvantis
{
    class NewtonDynamicsSimulation;

    class NewtonDynamicsCharacterController : public CharacterController
    {
    public:
        NewtonDynamicsSimulation* simulation = nullptr;
        std::list<NewtonDynamicsCharacterController*>::iterator entry;   // its place in the simulation's walkers
        Vec3 velocity;
        Vec3 groundVelocity;
        Vec3 groundNormal;
        bool pushed = false;
        Vec3 correctionMin, correctionMax;
        Vec3 position;
        btConvexShape* upperShape = nullptr;    // from step height to full height
        btConvexShape* crouchShape = nullptr;   // from step height to crouch height
        btConvexShape* footShape = nullptr;     // radius x 0.9, step height: the ground sweep
        btCollisionObject* probe = nullptr;

        NewtonDynamicsCharacterController(NewtonDynamicsSimulation* simulation, float radius, float height, float step, float crouchheight);
        ~NewtonDynamicsCharacterController() override;

        void AddForce(const Vec3& force) override;
        Vec3 GetVelocity() override { return velocity - groundVelocity; }
        void UpdateNavigation() override;

    private:
        void ResolveCollisions(bool walkers);
        bool GroundTest();
    };
}

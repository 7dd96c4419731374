// A world's simulation over one Bullet dynamics world, stepped in fixed 1/60 s steps on the engine
// clock, which records contacts for the "Collision" functions and hooks and interpolates bodies.
#pragma once

#include "physics/Simulation.h"

#include <list>
#include <utility>
#include <vector>

class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btRigidBody;

namespace Morvantis
{
    class NewtonDynamicsBody;
    class NewtonDynamicsCharacterController;
    class NewtonDynamicsJoint;
    class NewtonDynamicsVehicle;

    class NewtonDynamicsSimulation : public Simulation
    {
    public:
        btCollisionConfiguration* configuration = nullptr;
        btCollisionDispatcher* dispatcher = nullptr;
        btBroadphaseInterface* broadphase = nullptr;
        btConstraintSolver* solver = nullptr;
        btDiscreteDynamicsWorld* dynamicsworld = nullptr;
        // Bodies the last step moved, in the order they were found; the newest is drawn first.
        std::vector<NewtonDynamicsBody*> movedbodies;
        std::list<Object*> deletequeue;
        std::list<NewtonDynamicsCharacterController*> controllers;   // the world's walkers
        std::list<NewtonDynamicsJoint*> joints;                       // joints with motors or drives
        std::list<NewtonDynamicsVehicle*> vehicles;                   // not counted
        // Trigger pairs met by the broadphase during the step in progress; tested after it.
        std::vector<std::pair<NewtonDynamicsBody*, NewtonDynamicsBody*>> triggerpairs;
        int threadcount = 1;
        double laststeptime = 0.0;
        // The body built last, while nothing but its own calls has followed: it joins the library
        // world at the next call that reads or changes the world, as its calls would have left it.
        // Given a shape, a place and a mass one after another, it then joins once, where each call
        // would have moved it in the broadphase's tree, a walk that grows with the world.
        NewtonDynamicsBody* joining = nullptr;
        // Library bodies of bodies deleted while one was joining, in the order they went: they leave
        // the world after it joins (see NewtonDynamicsBody's destructor).
        btRigidBody* leaving = nullptr;
        btRigidBody* lastleaving = nullptr;

        NewtonDynamicsSimulation();
        ~NewtonDynamicsSimulation() override;

        void Update() override;
        int GetMaxThreads() override { return 8; }
        int GetThreadCount() override { return threadcount; }
        // Counts 1 to 8 are kept; the library steps on one thread whatever the count.
        void SetThreadCount(int count) override;
        bool RayCast(const Vec3& p0, const Vec3& p1, PickInfo* pick, int collisiontype) override;

        // One whole step: callbacks, the library step, dispatch and the moved bodies.
        void Step();
        void RunPhysicsCallbacks();
        void PostStep();
        void Interpolate(bool clearmoved);
        void ProcessDeletions();
        // The recorded collisions to both entities' scripts and hooks.
        void DispatchCollisions();
        // Bodies the step moved: their velocity and sleep state cached, their placements copied
        // for interpolation, and they join the moved list.
        void CopyMovedBodies();
        // One library step: forces in, the step, contacts and trigger overlaps recorded.
        void StepLibrary();
        // The joining body joins and the bodies deleted since leave: called before anything that
        // reads or changes the library world. May throw std::bad_alloc, before anything changes.
        void JoinPending();
        // The library bodies waiting to leave the world leave it, in order; allocates nothing.
        void LetLeavingGo();
        // The interpolation fraction of the last update, for tests.
        double GetFraction();

    private:
        void RecordContacts();
    };
}

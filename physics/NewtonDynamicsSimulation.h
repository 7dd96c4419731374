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
class btVector3;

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
        // Bodies the last update's steps moved, in the order they were found; the newest is drawn
        // first.
        std::vector<NewtonDynamicsBody*> movedbodies;
        std::list<Object*> deletequeue;
        std::list<NewtonDynamicsCharacterController*> controllers;   // the world's walkers
        std::list<NewtonDynamicsJoint*> joints;                       // joints with motors or drives
        std::list<NewtonDynamicsVehicle*> vehicles;                   // not counted
        // Trigger pairs met by the broadphase during the step in progress; tested after it.
        std::vector<std::pair<NewtonDynamicsBody*, NewtonDynamicsBody*>> triggerpairs;
        int threadcount = 1;
        double laststeptime = 0.0;
        // Bodies waiting for the library world, in the order they came: made or rebuilt (they join
        // it) or moved (their box is brought up to date), at the next call that reads or steps the
        // world. A body links itself in and out (see NewtonDynamicsBody): nothing is allocated.
        NewtonDynamicsBody* firstpending = nullptr;
        NewtonDynamicsBody* lastpending = nullptr;
        // Boxes that bodies left since the last join, out of the library world for good or to join
        // it again: the bodies in them wake at the next call that reads or steps the world. Room for
        // one a body in the world is kept, so that a body leaves (in a destructor too) without
        // allocating.
        struct LeftBox
        {
            float low[3], high[3];
        };
        std::vector<LeftBox> leftboxes;
        // Bodies joined since the broadphase's tree was last rebuilt balanced.
        int joinedsincebalance = 0;
        // The most bodies the world held since its solver was made: its lists are as large as
        // theirs needed (see GiveBackRoom).
        int solverbodies = 0;
        // The bodies of one join, kept between joins for its room.
        std::vector<NewtonDynamicsBody*> joiningbodies;

        NewtonDynamicsSimulation();
        ~NewtonDynamicsSimulation() override;

        void Update() override;
        int GetMaxThreads() override { return 8; }
        int GetThreadCount() override { return threadcount; }
        // Counts 1 to 8 are kept; the library steps on one thread whatever the count.
        void SetThreadCount(int count) override;
        bool RayCast(const Vec3& p0, const Vec3& p1, PickInfo* pick, int collisiontype) override;

        // One whole step: callbacks, the library step, dispatch and the moved bodies, which are then
        // the only ones listed.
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
        // The bodies waiting join the library world, and those moved have their boxes placed: called
        // before anything that reads or steps the world. May throw std::bad_alloc; a body that could
        // not join waits, and the world stays whole.
        void JoinPending();
        // Notes the box a body leaves (see leftboxes); allocates nothing.
        void NoteLeftBox(const btVector3& low, const btVector3& high);
        // Wakes the moving bodies whose boxes touch the box, so that they fall when what held them
        // has gone. May allocate (the broadphase's walk): called with the heap's reserve whole.
        void WakeBodiesIn(const btVector3& low, const btVector3& high);
        // The interpolation fraction of the last update, for tests.
        double GetFraction();
        // Lets go of what the library keeps at the size of the most crowded step (the solver's
        // lists) once the world holds less than half as many bodies, from 512 on: at the join and
        // for the physics heap's GiveBack; nothing while it steps.
        void GiveBackRoom();

    private:
        // Every simulation, linked through them, for the physics heap's room giver.
        NewtonDynamicsSimulation* previoussimulation = nullptr;
        NewtonDynamicsSimulation* nextsimulation = nullptr;

        void RecordContacts();
        // Empties the list of moved bodies, before the steps of an update.
        void ForgetMovedBodies();
        // One step, whose moved bodies join those of the update's steps before it.
        void RunStep();
        // The waiting bodies join or have their boxes placed (JoinPending's work once the left boxes
        // have woken what they held).
        void JoinWaiting();
        static void GiveBackEveryRoom();
    };
}

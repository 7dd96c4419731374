// The driver's body: a Bullet rigid body built from the entity's shape at the entity's scale.
#pragma once

#include "physics/Body.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include <cstddef>
#include <list>
#include <vector>

class btCollisionShape;
class btDiscreteDynamicsWorld;
class btRigidBody;

namespace Morvantis
{
    class NewtonDynamicsBody : public Body
    {
    public:
        // What a step needs of the entity, kept on the library body (its third user index), so that
        // the near callback and the contact records decide most pairs without reading the entity
        // or this body. A library object of none of our bodies holds -1 there: read it through
        // EntityFlags.
        static constexpr int AttachedFlag = 1;  // an entity is attached
        static constexpr int HiddenFlag = 2;    // the entity or one of its parents is hidden
        static constexpr int ListeningFlag = 4; // the entity has a script or hooks
        // Library bodies that carry the listening flag, in every world: while there are none, no
        // contact can be recorded and a step need not walk its contacts.
        static int listeningbodies;

        btRigidBody* librarybody = nullptr;
        // What the step keeps of the body: the step it was last read and its velocity then (the
        // speed of contacts is the closing speed before the solver ran), and whether it slept after
        // it (true before its first step: hidden then, a body rests where it was made).
        int stepstamp = -1;
        bool asleep = true;
        bool moved = false;
        // Shown where it was kept (see Keep), with nothing waiting, and no step has moved it since:
        // it is at rest for the next hide, though awake.
        bool shownstill = false;
        size_t movedslot = 0;           // its place in the simulation's moved bodies while moved
        bool matrixfromstep = false;    // the last step placed the body: its matrix is the library's
        float velocity[3] = {0, 0, 0};
        btCollisionShape* librarycollision = nullptr;
        std::vector<btCollisionShape*> ownedcollisions;   // what Build made for this body alone
        float staticfriction = 0.9f;
        float kineticfriction = 0.5f;
        float elasticity = 0.4f;
        bool triggered = false;
        bool rebuilding = false;
        bool explicitmass = false;
        Vec3 centerofmass;
        Vec3 inertia;
        // Its link in the simulation's list of bodies waiting for the library world: to join it, or,
        // in it, to have their box brought up to date (see NewtonDynamicsSimulation::JoinPending).
        bool pending = false;
        NewtonDynamicsBody* previouspending = nullptr;
        NewtonDynamicsBody* nextpending = nullptr;
        // Hidden at rest, the body is kept where it stands until shown (see Keep); a velocity or a
        // spin given to it meanwhile waits here, a force or a torque in force and torque.
        bool kept = false;
        bool velocitywaits = false;
        bool omegawaits = false;
        Vec3 waitingvelocity;
        Vec3 waitingomega;

        NewtonDynamicsBody();
        ~NewtonDynamicsBody() override;
        // From a pool of their own, as are their library bodies (see the .cpp).
        static void* operator new(size_t size);
        static void operator delete(void* block, size_t size);

        void AddBuoyancyForce(float, float, float, float, float, float) override;
        void SetForce(const Vec3& value) override;
        void SetTorque(const Vec3& value) override;
        void EnsureBuilt() override;
        void SetFriction(float staticvalue, float kineticvalue) override;
        Vec2 GetFriction() override;
        Vec3 GetOmega() override;
        void SetSweptCollisionMode(bool mode) override;
        void AddForce(const Vec3& value) override;
        void AddTorque(const Vec3& value) override;
        bool IsActive() override;
        bool Active() override;
        void Detach() override;
        void RefreshEntityState() override;
        // Inline: the near callback reads them for every pair, each step.
        static int EntityFlags(const btCollisionObject* object)
        {
            int flags = object->getUserIndex3();
            return object->getUserPointer() && flags > 0 ? flags : 0;
        }
        void SetCollisionType(int type) override;
        void Build(Shape* shape, const Mat4& matrix) override;
        Vec3 GetVelocity() override;
        void SetMass(float value) override;
        void SetMass(float value, float cx, float cy, float cz, float ix, float iy, float iz) override;
        void SetScale(const Vec3& value) override;
        void SetMatrix(const Mat4& m, const Quat& q) override;
        Mat4 GetMatrix() override;
        void SetVelocity(float x, float y, float z) override;
        void SetOmega(float x, float y, float z) override;
        Vec3 GetPointVelocity(const Vec3& point) override;
        Vec3 GetCenterOfMass() override { return centerofmass; }

        // Wakes a sleeping library body.
        void Wake();
        bool NeedsBody();
        // Hands the accumulated force (with gravity) and torque to the library body before a step.
        void ApplyForces(btRigidBody* library);
        // Brings the library world up to date with the body: a body out of it joins, awake if it
        // moves; one in it has its box placed where it stands, and the bodies it touched there or
        // touches now wake. Called by the simulation, with its heap's reserve whole.
        void Join(btDiscreteDynamicsWorld* library);
        // Whether the body is out of the library world and waits to join it.
        bool Joining();
        // Whether the library body moves slower than a body at rest may, for a step that read it.
        static bool Still(const btRigidBody* library);
        // Whether a step has moved the body: the first step to read it is one that found it awake
        // (asleep, as it starts, it is passed over), so its stamp is set from then on.
        bool Stepped() const { return stepstamp >= 0; }

    private:
        // Waits for the next call that reads or steps the world: allocates nothing and calls nothing
        // of the library, so that a destructor may move a body.
        void MarkPending();
        void Unpend();
        // Takes the body out of the library world, if it is in it, to join again later; what it
        // touched wakes at the next join.
        void LeaveWorld();
        // Wakes the moving bodies whose boxes touch the body's box in the broadphase.
        void WakeAround();
        // Takes the library body out of the waiting list and the world and deletes it; allocates nothing.
        void DropLibraryBody();
        void Rebuild();
        void DestroyCollision();
        // Gives the library body its mass properties, in place where the world allows.
        void ApplyMass(float value, const Vec3* explicitinertia);
        // Whether the body rests as it is hidden: a dynamic body asleep since the last step (or shown
        // still since), and given no velocity since.
        bool AtRest();
        // Hidden at rest: the body stays where it stands, out of the simulation, until it is shown.
        void Keep();
        // Keep's start, before the library body is made static: out of the simulation and still.
        void HoldStill();
        // Shown: a kept body moves again, with what waited, and wakes with what it touches.
        void LetGo();
    };
}

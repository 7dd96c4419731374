// A physics body: what every entity of a world gets from the physics driver. The base holds the
// state that every driver shares; the driver's body moves it through the library.
#pragma once

#include "core/Object.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class Entity;
    class PhysicsDriver;
    class Shape;
    class Simulation;
    class World;

    class Body : public Object
    {
    public:
        PhysicsDriver* driver = nullptr;
        Simulation* simulation = nullptr;
        // What the step reads of every moving body lies together; the math values, each an object
        // of its own, follow.
        World* world = nullptr;
        Entity* entity = nullptr;   // the entity the body moves; not counted
        Shape* shape = nullptr;     // counted
        float mass = 0;
        int gravitymode = 1;
        int collisiontype = 0;
        bool sweptmode = false;
        bool forcespending = false; // force or torque hold something for the next step
        // The placements the last step left and the one before, all that interpolation reads: plain
        // floats (rotations x, y, z, w) beside the entity pointer, written for every moving body
        // each step, where the matrices and quaternions would take ten cache lines.
        float steptranslation[3] = {0, 0, 0};
        float previoustranslation[3] = {0, 0, 0};
        float steprotation[4] = {0, 0, 0, 1};
        float previousrotation[4] = {0, 0, 0, 1};
        Vec3 scale = Vec3(1, 1, 1);
        Mat4 matrix;                // rows normalised, as last set: GetMatrix gives the body's own
        Vec3 force;
        Vec3 torque;                // degree units until applied

        Body();
        virtual ~Body();
        std::string GetClassName() override { return "Body"; }

        virtual void AddBuoyancyForce(float, float, float, float, float, float) {}
        virtual void SetForce(const Vec3&) {}
        virtual void SetTorque(const Vec3&) {}
        virtual void EnsureBuilt() {}
        virtual void SetFriction(float, float) {}
        virtual Vec2 GetFriction() { return Vec2(0, 0); }
        virtual Vec3 GetOmega() { return Vec3(); }
        virtual void SetGravityMode(int mode) { gravitymode = mode; }
        virtual int GetGravityMode() { return gravitymode; }
        virtual void SetSweptCollisionMode(bool mode) { sweptmode = mode; }
        virtual bool GetSweptCollisionMode() { return sweptmode; }
        virtual void SetCollisionType(int type) { collisiontype = type; }
        virtual void AddForce(const Vec3&) {}
        virtual void AddTorque(const Vec3&) {}
        virtual bool IsActive() { return false; }
        virtual bool Active() { return false; }
        virtual void Detach() { entity = nullptr; }
        // The entity's visibility or listeners changed: a body that keeps a copy of them refreshes it.
        virtual void RefreshEntityState() {}
        virtual void Build(Shape*, const Mat4&) {}
        virtual Vec3 GetVelocity() { return Vec3(); }
        virtual void SetMass(float value) { mass = value; }
        virtual void SetMass(float value, float, float, float, float, float, float) { mass = value; }
        virtual void SetScale(const Vec3& value) { scale = value; }
        virtual void SetMatrix(const Mat4& m, const Quat& q);
        // The matrix the body stands at: the one set, or where the last step left it.
        virtual Mat4 GetMatrix() { return matrix; }
        Quat GetStepRotation() const { return Quat(steprotation[0], steprotation[1], steprotation[2], steprotation[3]); }
        Quat GetPreviousStepRotation() const
        {
            return Quat(previousrotation[0], previousrotation[1], previousrotation[2], previousrotation[3]);
        }
        virtual void SetVelocity(float, float, float) {}
        virtual void SetOmega(float, float, float) {}
        virtual Vec3 GetPointVelocity(const Vec3&) { return Vec3(); }
        // The centre of mass in body space.
        virtual Vec3 GetCenterOfMass() { return Vec3(); }
    };
}

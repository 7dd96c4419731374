// The driver's joint: a Bullet hinge, slider, point or fixed constraint, or our own kinematic
// drive, with motors that move hinges and sliders to their target at their rate.
#pragma once

#include "entities/Joint.h"

#include <list>

class btRigidBody;
class btTypedConstraint;

namespace Morvantis
{
    class NewtonDynamicsSimulation;

    class NewtonDynamicsJoint : public Joint
    {
    public:
        btTypedConstraint* constraint = nullptr;   // owned; the one in the library world
        btTypedConstraint* spare = nullptr;        // owned; a ball's other form, out of the world
        NewtonDynamicsSimulation* simulation = nullptr;
        std::list<NewtonDynamicsJoint*>::iterator entry;   // its place in the simulation's joints
        float targetAngle = 0;
        float motorSpeed = 10;
        bool limitsEnabled = false;
        bool motorEnabled = false;
        float rate = 0;             // the motor's rate: radians or units per second
        float motorMin = 0, motorMax = 0;
        Mat4 target;                // kinematic: where the child is driven
        Vec3 attachment;            // kinematic: the driven point in the child's space

        NewtonDynamicsJoint();
        ~NewtonDynamicsJoint() override;
        // Wakes the moving bodies at the constraint's two ends: what a joint holds is held by it,
        // not by anything its box touches. Allocates nothing.
        static void WakeEnds(btTypedConstraint* constraint);

        void SetLimits(float lower, float upper) override;
        void SetAngle(float angle) override;
        float GetAngle() override;
        void SetMotorSpeed(float speed) override;
        float GetMotorSpeed() override { return motorSpeed; }
        void EnableLimits() override;
        void EnableMotor() override;
        void DisableLimits() override;
        void DisableMotor() override;
        bool LimitsEnabled() override { return limitsEnabled; }
        bool MotorEnabled() override { return (type == HingeKind || type == SliderKind) && motorEnabled; }
        void SetTargetMatrix(const Mat4& matrix, float blend = 0.5f) override;
        void Build() override;

        void WakeBodies();
        // Before each library step: motors toward their targets, the kinematic drive.
        void PreStep();

    protected:
        void DestroyConstraint() override;

    private:
        void ApplyLimits();
        btRigidBody* ChildBody();
        btRigidBody* ParentBody();
    };
}

// Joints over Bullet constraints. Angles and targets keep the engine's sign: a hinge reports and
// takes the negated library angle.
#include "physics/NewtonDynamicsJoint.h"

#include "core/Debug.h"
#include "math/Math.h"
#include "physics/LibraryHeap.h"
#include "physics/LibraryMath.h"
#include "physics/NewtonDynamicsBody.h"
#include "physics/NewtonDynamicsSimulation.h"
#include "scene/World.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace Morvantis
{
    namespace
    {
        // A force of 1000 turned into the impulse of one step: 10 with steps of 0.01 s.
        const float MaxRowImpulse = 1000 * Simulation::StepSeconds;

        // A frame at the point with its x axis along the direction.
        btTransform Frame(const Vec3& point, const Vec3& direction)
        {
            Mat4 m;
            m.AlignToVector(direction, 0);
            m.t = Vec4(point.x, point.y, point.z, 1);
            return ToLibrary(m.Normalize());
        }

        float Clamp(float value, float low, float high) { return std::max(low, std::min(high, value)); }
    }

    NewtonDynamicsJoint::NewtonDynamicsJoint() {}

    void NewtonDynamicsJoint::WakeEnds(btTypedConstraint* constraint)
    {
        for (btRigidBody* end : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
            if (!end->isStaticOrKinematicObject()) end->activate(true);
    }

    NewtonDynamicsJoint::~NewtonDynamicsJoint() { DestroyConstraint(); }

    // Undoes Build: the joint leaves the world and the simulation's list before its constraints
    // are deleted. Waking and removing reach the constraint's two bodies, so those must still
    // exist. The pointers end null, so a second call does nothing.
    void NewtonDynamicsJoint::DestroyConstraint()
    {
        if (simulation)
        {
            if (constraint)
            {
                // What the joint held falls once it goes, asleep or not.
                WakeEnds(constraint);
                simulation->dynamicsworld->removeConstraint(constraint);
            }
            simulation->joints.erase(entry);
        }
        delete constraint;
        constraint = nullptr;
        delete spare;
        spare = nullptr;
        simulation = nullptr;
    }

    btRigidBody* NewtonDynamicsJoint::ChildBody()
    {
        return child && child->body ? static_cast<NewtonDynamicsBody*>(child->body)->librarybody : nullptr;
    }

    btRigidBody* NewtonDynamicsJoint::ParentBody()
    {
        btRigidBody* body = parent && parent->body ? static_cast<NewtonDynamicsBody*>(parent->body)->librarybody : nullptr;
        return body ? body : &btTypedConstraint::getFixedBody();
    }

    // Makes the constraint from the bodies' present poses, enters it in the world and ends with
    // limits off. A repeated call keeps the constraint it has, but resets a kinematic target to
    // the child's pose. Child, parent, type, pin and jointPosition have to be set before.
    void NewtonDynamicsJoint::Build()
    {
        Debug::Assert(child && child->body, "Joint error");
        btRigidBody* a = ChildBody();
        Debug::Assert(a != nullptr, "Joint error");
        // The world takes its waiting bodies first, and the constraint is made with the reserve whole.
        auto* owner = child->world ? static_cast<NewtonDynamicsSimulation*>(child->world->simulation) : nullptr;
        if (owner) owner->JoinPending();
        else LibraryHeap::Reserve();
        if (!constraint && type != KinematicKind)
        {
            btRigidBody* b = ParentBody();
            // Each case places one world frame or point and converts it into both bodies' spaces
            // by their inverse transforms. The two agree at this moment, so the pose at Build is
            // the hinge's or slider's zero.
            btTransform worldA = a->getWorldTransform(), worldB = b->getWorldTransform();
            switch (type)
            {
            case HingeKind:
            {
                btTransform frame = Frame(jointPosition, pin);
                // Bullet's hinge turns about the frame's z axis: x along the pin becomes z.
                btTransform turn(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI));
                // Multiplied on the right, the turn acts in the frame's own axes: its z (0, 0, 1)
                // goes to (1, 0, 0), the pin.
                frame = frame * turn;
                auto* hinge = new btHingeConstraint(*a, *b, worldA.inverse() * frame, worldB.inverse() * frame);
                constraint = hinge;
                rate = Math::Radians(10);
                SetLimits(-180, 180);
                break;
            }
            case SliderKind:
            {
                btTransform frame = Frame(jointPosition, pin);
                auto* slider = new btSliderConstraint(*a, *b, worldA.inverse() * frame, worldB.inverse() * frame, true);
                slider->setLowerAngLimit(0);
                slider->setUpperAngLimit(0);
                slider->setMaxLinMotorForce(1000);
                constraint = slider;
                rate = 1;
                motorMin = -100000;
                motorMax = 100000;
                break;
            }
            case BallKind:
            {
                // A free ball is a point constraint; limited, it becomes a cone and twist whose axis
                // runs from the joint to the child.
                constraint = new btPoint2PointConstraint(*a, *b, worldA.inverse() * ToLibrary(jointPosition),
                                                         worldB.inverse() * ToLibrary(jointPosition));
                Vec3 axis = child->GetPosition(true) - jointPosition;
                if (axis.Length() < 1e-6f) axis = Vec3(0, -1, 0);
                // The cone needs a proper rotation for its frame (the engine's aligned matrices may
                // mirror): x along the axis, the other two completing a right-handed basis.
                btVector3 x = ToLibrary(axis.Normalize()), y, z;
                btPlaneSpace1(x, y, z);
                btTransform frame(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), ToLibrary(jointPosition));
                spare = new btConeTwistConstraint(*a, *b, worldA.inverse() * frame, worldB.inverse() * frame);
                // A weight on a long arm couples the cone's angular rows with the point's linear
                // ones: the solver needs more passes than its default to keep the cone.
                spare->setOverrideNumSolverIterations(60);
                // The first number opens the cone to 180 degrees, the second holds the twist at 0;
                // ApplyLimits writes them into the cone even while it is the spare.
                if (parent) SetLimits(180, 0);
                break;
            }
            case FixedKind:
            {
                btTransform frame;
                frame.setIdentity();
                frame.setOrigin(ToLibrary(jointPosition));
                constraint = new btFixedConstraint(*a, *b, worldA.inverse() * frame, worldB.inverse() * frame);
                break;
            }
            default:
                break;
            }
        }
        if (!simulation && child->world)
        {
            if (owner)
            {
                // Listed before it counts as the simulation's: a failed insert leaves it out.
                entry = owner->joints.insert(owner->joints.end(), this);
                simulation = owner;
                // The true keeps the two joined bodies from colliding with each other.
                if (constraint) simulation->dynamicsworld->addConstraint(constraint, true);
            }
        }
        if (type == KinematicKind)
        {
            attachment = Entity::TransformPoint(jointPosition, nullptr, child);
            // The drive starts at the child's own pose, so it holds the child in place until
            // SetTargetMatrix moves the target.
            target = FromLibrary(a->getWorldTransform());
        }
        // Limits switched on before Build are switched off here, so EnableLimits has to follow
        // Build.
        DisableLimits();
    }

    // Carries the limits to the library after a change to them, to their flag or to the motor
    // flag. Before Build there is no constraint, the casts give null and nothing happens.
    void NewtonDynamicsJoint::ApplyLimits()
    {
        if (type == BallKind && spare)
        {
            auto* cone = dynamic_cast<btConeTwistConstraint*>(constraint);
            if (!cone) cone = static_cast<btConeTwistConstraint*>(spare);
            // The cone angle is the first limit, the twist runs from minus to plus the second.
            float swing = std::min(SIMD_PI, Math::Radians(std::fabs(limits[0])));
            // Signs are dropped and both angles are held to pi: limits of 45 and -30 give a cone
            // of 0.785 and a twist of 0.524 either way.
            cone->setLimit(swing, swing, std::min(SIMD_PI, Math::Radians(std::fabs(limits[1]))), 1.0f, 0.9f, 1.0f);
            // Swaps on a mismatch: limits on with the point form in the world, or off with the
            // cone there. Changing the angles alone leaves the world's constraints as they are.
            if (limitsEnabled != (constraint == cone))
            {
                LibraryHeap::Reserve();
                if (simulation) simulation->dynamicsworld->removeConstraint(constraint);
                std::swap(constraint, spare);
                if (simulation) simulation->dynamicsworld->addConstraint(constraint, true);
                WakeBodies();
            }
            return;
        }
        // Negating a hinge's angles also exchanges them: limits of -30 and 90 degrees become -90
        // and 30 in the library.
        if (auto* hinge = dynamic_cast<btHingeConstraint*>(constraint))
        {
            // Free (low above high) unless limits are on and no motor runs.
            if (limitsEnabled && !motorEnabled) hinge->setLimit(-Math::Radians(limits[1]), -Math::Radians(limits[0]));
            else hinge->setLimit(1, -1);
        }
        else if (auto* slider = dynamic_cast<btSliderConstraint*>(constraint))
        {
            if (limitsEnabled && !motorEnabled)
            {
                slider->setLowerLinLimit(-limits[1]);
                slider->setUpperLinLimit(-limits[0]);
            }
            else
            {
                slider->setLowerLinLimit(1);
                slider->setUpperLinLimit(-1);
            }
        }
    }

    // Sets the motor's range as well, which PreStep keeps to even while limits are off. A hinge's
    // range is stored in radians, as PreStep compares radians; the limits themselves stay in
    // degrees.
    void NewtonDynamicsJoint::SetLimits(float lower, float upper)
    {
        limits[0] = lower;
        limits[1] = upper;
        motorMin = type == HingeKind ? Math::Radians(lower) : lower;
        motorMax = type == HingeKind ? Math::Radians(upper) : upper;
        ApplyLimits();
    }

    // Stores a goal and leaves the moving to PreStep. With limits of -45 and 45 on, a value of 90
    // is stored as 45; with limits off it is stored as given and PreStep clamps it to the motor's
    // range.
    void NewtonDynamicsJoint::SetAngle(float value)
    {
        if (type != HingeKind && type != SliderKind) return;
        if (limitsEnabled) value = Clamp(value, limits[0], limits[1]);
        if (value == targetAngle) return;
        targetAngle = value;
        if (motorEnabled) WakeBodies();
    }

    float NewtonDynamicsJoint::GetAngle()
    {
        if (auto* hinge = dynamic_cast<btHingeConstraint*>(constraint)) return -Math::Degrees(hinge->getHingeAngle());
        if (auto* slider = dynamic_cast<btSliderConstraint*>(constraint))
        {
            // The library measures the parent's frame from the child's: the child's travel is its negation.
            slider->calculateTransforms(slider->getRigidBodyA().getCenterOfMassTransform(), slider->getRigidBodyB().getCenterOfMassTransform());
            // getLinearPos gives a stored value, so it is read after calculateTransforms has
            // refreshed it from the bodies' present poses.
            return -slider->getLinearPos();
        }
        return 0;
    }

    void NewtonDynamicsJoint::SetMotorSpeed(float value)
    {
        if (value == motorSpeed) return;
        motorSpeed = value;
        if (type == HingeKind) rate = Math::Radians(value);
        else if (type == SliderKind) rate = value;
    }

    void NewtonDynamicsJoint::EnableLimits()
    {
        limitsEnabled = true;
        ApplyLimits();
    }

    void NewtonDynamicsJoint::DisableLimits()
    {
        limitsEnabled = false;
        ApplyLimits();
    }

    // Starts no library motor itself: PreStep does that before the next step. ApplyLimits frees
    // the library's stops, since the motor's clamped goal now bounds the travel.
    void NewtonDynamicsJoint::EnableMotor()
    {
        if (type != HingeKind && type != SliderKind) return;
        motorEnabled = true;
        ApplyLimits();
        WakeBodies();
    }

    void NewtonDynamicsJoint::DisableMotor()
    {
        if (type != HingeKind && type != SliderKind) return;
        motorEnabled = false;
        // Once the flag is off PreStep returns early, so the library motor has to be stopped here
        // or it would go on at its last velocity.
        if (auto* hinge = dynamic_cast<btHingeConstraint*>(constraint)) hinge->enableMotor(false);
        if (auto* slider = dynamic_cast<btSliderConstraint*>(constraint)) slider->setPoweredLinMotor(false);
        ApplyLimits();
        WakeBodies();
    }

    // Moves the target by the blend from where the target stands, not from where the body is: from
    // x = 0 towards 10 at 0.5 it goes to 5, and a second call takes it to 7.5.
    void NewtonDynamicsJoint::SetTargetMatrix(const Mat4& matrix, float blend)
    {
        if (type != KinematicKind) return;
        if (blend == 1)
        {
            target = matrix;
            return;
        }
        Quat q = target.GetQuaternion().Slerp(matrix.GetQuaternion(), blend);
        Vec3 t = target.GetTranslation() * (1 - blend) + matrix.GetTranslation() * blend;
        target.SetRotation(q);
        target.t = Vec4(t.x, t.y, t.z, 1);
    }

    void NewtonDynamicsJoint::WakeBodies()
    {
        if (btRigidBody* a = ChildBody()) a->activate(true);
        if (parent && parent->body)
        {
            if (btRigidBody* b = static_cast<NewtonDynamicsBody*>(parent->body)->librarybody) b->activate(true);
        }
    }

    void NewtonDynamicsJoint::PreStep()
    {
        const float dt = Simulation::StepSeconds;
        if (!motorEnabled && type != KinematicKind) return;
        if (auto* hinge = dynamic_cast<btHingeConstraint*>(constraint))
        {
            // The negated target is clamped to the negated, exchanged range: target 60 in -30..45
            // degrees becomes -60 in -45..30, so the goal is -45.
            float goal = Clamp(-Math::Radians(targetAngle), -motorMax, -motorMin);
            // The speed that would arrive in one step, held to the rate: with steps of 0.01 s and
            // a rate of 10 degrees a second, 5 degrees left runs at 10 and 0.05 degrees left at 5.
            float velocity = Clamp((goal - hinge->getHingeAngle()) / dt, -rate, rate);
            hinge->enableAngularMotor(true, velocity, 1000 * dt);
            if (velocity != 0) WakeBodies();
            return;
        }
        if (auto* slider = dynamic_cast<btSliderConstraint*>(constraint))
        {
            float goal = Clamp(targetAngle, motorMin, motorMax);
            float velocity = Clamp((goal - GetAngle()) / dt, -rate, rate);
            slider->setPoweredLinMotor(true);
            slider->setTargetLinMotorVelocity(-velocity);
            if (velocity != 0) WakeBodies();
            return;
        }
        if (type != KinematicKind) return;
        btRigidBody* a = ChildBody();
        // A body of infinite mass cannot be driven, and its zero inverse mass would be divided by
        // below.
        if (!a || a->getInvMass() == 0) return;
        // Our six rows: the velocity change that reaches the target in one step, each row's impulse capped.
        btTransform now = a->getWorldTransform();
        btTransform goal = ToLibrary(target.Normalize());
        // With steps of 0.01 s, 0.1 left to go asks for speed 10; at speed 4 the change is 6, a
        // mass of 2 needs impulse 12, and the cap lets 10 through.
        btVector3 dv = (goal.getOrigin() - now.getOrigin()) / dt - a->getLinearVelocity();
        btVector3 impulse = dv / a->getInvMass();
        // Each axis is capped alone, so a capped push may point off the straight line to the
        // target.
        for (int i = 0; i < 3; ++i) impulse[i] = Clamp(impulse[i], -MaxRowImpulse, MaxRowImpulse);
        a->applyCentralImpulse(impulse);
        btQuaternion turn = goal.getRotation() * now.getRotation().inverse();
        btVector3 axis = turn.getAxis();
        btScalar angle = turn.getAngle();
        // Takes the short way round: 270 degrees becomes -90.
        if (angle > SIMD_PI) angle -= SIMD_2_PI;
        btVector3 dw = (angle == 0 ? btVector3(0, 0, 0) : axis * (angle / dt)) - a->getAngularVelocity();
        btVector3 angular = a->getInvInertiaTensorWorld().inverse() * dw;
        for (int i = 0; i < 3; ++i) angular[i] = Clamp(angular[i], -MaxRowImpulse, MaxRowImpulse);
        a->applyTorqueImpulse(angular);
        a->activate(true);
    }
}

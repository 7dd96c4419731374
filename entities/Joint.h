// A physics constraint entity: a child held to a parent (or to the world) as a hinge, ball,
// slider, fixed or kinematic joint. The physics driver's subclass builds the constraint.
#pragma once

#include "math/Vec2.h"
#include "scene/Entity.h"

namespace Morvantis
{
    class Joint : public Entity
    {
    public:
        static constexpr int HingeKind = 1;
        static constexpr int BallKind = 2;
        static constexpr int SliderKind = 3;
        static constexpr int FixedKind = 4;
        static constexpr int KinematicKind = 9;

        Entity* child = nullptr;    // not counted
        Entity* parent = nullptr;   // not counted; null holds the child to the world
        Mat4 childMatrix;
        Mat4 parentMatrix;
        Vec3 pin = Vec3(0, 0, 1);
        int type = 0;
        float limits[2] = {0, 0};
        Vec3 jointPosition;
        ListEntry childNode;
        ListEntry parentNode;

        Joint();
        ~Joint() override;
        std::string GetClassName() override { return "Joint"; }

        virtual void SetLimits(float lower, float upper) = 0;
        virtual Vec2 GetLimits() { return Vec2(limits[0], limits[1]); }
        virtual void SetAngle(float angle) = 0;
        virtual float GetAngle() = 0;
        virtual void SetMotorSpeed(float speed) = 0;
        virtual float GetMotorSpeed() = 0;
        virtual void EnableLimits() = 0;
        virtual void EnableMotor() = 0;
        virtual void DisableLimits() = 0;
        virtual void DisableMotor() = 0;
        virtual bool LimitsEnabled() = 0;
        virtual bool MotorEnabled() = 0;
        virtual void SetTargetMatrix(const Mat4& target, float blend = 0.5f) = 0;
        // The driver's constraint, made once the bodies exist.
        virtual void Build() = 0;
        // An end of the joint died: the constraint goes and the joint stays inert until released.
        virtual void Detach(Entity* entity);

        static Joint* Hinge(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent = nullptr);
        static Joint* Ball(float x, float y, float z, Entity* child, Entity* parent = nullptr);
        static Joint* Slider(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent = nullptr);
        static Joint* Fixed(float x, float y, float z, Entity* child, Entity* parent = nullptr);
        static Joint* Kinematic(float x, float y, float z, Entity* child);

    protected:
        virtual void DestroyConstraint() = 0;

    private:
        static Joint* Make(int type, const Vec3& position, const Vec3& pin, Entity* child, Entity* parent);
    };
}

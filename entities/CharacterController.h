// The walker of an entity in character physics mode: input, dimensions and rest state shared by
// every physics driver; the driver's subclass moves it once per physics step.
#pragma once

#include "core/Object.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class Agent;
    class Entity;

    class CharacterController : public Object
    {
    public:
        Entity* entity = nullptr;   // the owner; not counted
        float targetYaw = 0;
        bool airborne = false;
        bool crouched = false;
        Vec3 movement;              // x strafe, y pending jump, z forward move
        float maxAcceleration = 1;
        bool jumpRequested = false;
        float height = 1.8f;
        Mat4 matrix;
        Mat4 previousMatrix;
        Quat previousRotation;
        Quat rotation;
        float radius = 0.4f;
        float maxSlope = 45;
        float crouchHeight = 1.2f;
        float stepHeight = 0.51f;
        float maxCorrection = 0.05f;
        Agent* agent = nullptr;     // owned; the crowd agent while the walker is awake
        bool navigating = false;
        Entity* followTarget = nullptr;
        Vec3 goal;
        int nextRetargetTime = 0;   // milliseconds of the engine clock
        bool idle = false;
        bool settled = false;       // rested through a whole update: not interpolated
        int lastStep = -2;
        float maxDeceleration = 0.5f;

        ~CharacterController() override;
        std::string GetClassName() override { return "CharacterController"; }

        // At rest the walker has no crowd agent; awake it has one on its world's navigation mesh.
        virtual void RemoveAgent();
        virtual void AddAgent();
        virtual void AddForce(const Vec3& force) = 0;
        virtual Vec3 GetVelocity() = 0;
        virtual void SetInput(bool crouch, bool flag, float angle, float move, float strafe, float jump, float maxaccel, float maxdecel);
        virtual bool GetCrouched() { return crouched; }
        virtual bool GetAirborne() { return airborne; }
        // Once per physics step, the steering after the agent; the driver's walker step calls it first.
        virtual void UpdateNavigation();
        // Steers over the navigation mesh to the point; false when no polygon lies near it.
        virtual bool GoToPoint(float x, float y, float z, float speed, float maxaccel);
        // Heads for the target, re-targeting while it moves; false for null, the same target or a refusal.
        virtual bool Follow(Entity* target, float speed, float maxaccel);
        // Ends following and navigating; the agent stays and the walker stays awake.
        virtual void Stop();
        virtual float GetHeight() { return crouched ? crouchHeight : height; }
        void SetPosition(float x, float y, float z);
        // Leaves the followed entity's follower list and forgets it.
        void Unfollow();
        void Wake() { AddAgent(); }
        void Sleep() { RemoveAgent(); }

        static CharacterController* Create(Entity* entity, float radius, float height, float step, float maxslope, float crouchheight);
    };
}

// The walker of an entity in character physics mode: input, dimensions and rest state shared by
// every physics driver; the driver's subclass moves it once per physics step.
#pragma once

#include "core/Object.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace Morvantis
{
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
        bool navigating = false;
        Entity* followTarget = nullptr;
        Vec3 goal;
        bool idle = false;
        bool settled = false;       // rested through a whole update: not interpolated
        int lastStep = -2;
        float maxDeceleration = 0.5f;

        ~CharacterController() override {}
        std::string GetClassName() override { return "CharacterController"; }

        // The walker rests without an agent; navigation fills in the agent later.
        virtual void RemoveAgent() { idle = true; }
        virtual void AddAgent() { idle = false; }
        virtual void AddForce(const Vec3& force) = 0;
        virtual Vec3 GetVelocity() = 0;
        virtual void SetInput(bool crouch, bool flag, float angle, float move, float strafe, float jump, float maxaccel, float maxdecel);
        virtual bool GetCrouched() { return crouched; }
        virtual bool GetAirborne() { return airborne; }
        // Once per physics step; the driver's walker step calls the base first.
        virtual void UpdateNavigation() {}
        virtual float GetHeight() { return crouched ? crouchHeight : height; }
        void SetPosition(float x, float y, float z);
        void Wake() { AddAgent(); }
        void Sleep() { RemoveAgent(); }

        static CharacterController* Create(Entity* entity, float radius, float height, float step, float maxslope, float crouchheight);
    };
}

// The walker's shared part: creation through the physics driver, input and wake-up.
#include "entities/CharacterController.h"

#include "math/Math.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "scene/Entity.h"

#include <cmath>

namespace Morvantis
{
    CharacterController* CharacterController::Create(Entity* entity, float radius, float height, float step, float maxslope, float crouchheight)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (!driver || !entity) return nullptr;
        CharacterController* controller = driver->CreateCharacterController(entity, radius, height, step, maxslope, crouchheight);
        if (!controller) return nullptr;
        controller->entity = entity;
        entity->UpdateOctreeNode(false);
        entity->SetCollisionType(Collision::Character);
        Mat4 m = entity->GetMatrix(true);
        float yaw = Math::ATan2(-m.k.z, m.k.x) - entity->charactercontrollerangle + 90;
        controller->targetYaw = yaw;
        controller->rotation = Quat(Vec3(0, yaw, 0));
        controller->previousRotation = controller->rotation;
        controller->SetPosition(m.t.x, m.t.y, m.t.z);
        return controller;
    }

    void CharacterController::SetInput(bool crouch, bool, float angle, float move, float strafe, float jump, float maxaccel, float maxdecel)
    {
        float yaw = angle + (entity ? entity->charactercontrollerangle : 0);
        if (idle && (std::fabs(move) > 0.01f || std::fabs(strafe) > 0.01f || std::fabs(jump) > 0.01f || std::fabs(targetYaw - yaw) > 0.05f))
            AddAgent();
        maxAcceleration = maxaccel;
        maxDeceleration = maxdecel;
        targetYaw = yaw;
        movement = Vec3(strafe, std::max(jump, movement.y), move);
        if (jump != 0) jumpRequested = true;
        crouched = crouch;
    }

    void CharacterController::SetPosition(float x, float y, float z)
    {
        matrix.t = Vec4(x, y, z, 1);
        previousMatrix.t = matrix.t;
    }
}

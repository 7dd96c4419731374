// The walker's shared part: creation through the physics driver, input and wake-up.
#include "entities/CharacterController.h"

#include "core/SetBack.h"
#include "core/Time.h"
#include "math/Math.h"
#include "navigation/Agent.h"
#include "navigation/NavMesh.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "scene/Entity.h"
#include "scene/World.h"

#include <cmath>

namespace Morvantis
{
    // Asks the physics driver for its walker, then matches it to where the entity stands and
    // faces. Returns null without a driver or an entity, or when the driver makes no walker.
    CharacterController* CharacterController::Create(Entity* entity, float radius, float height, float step, float maxslope, float crouchheight)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (!driver || !entity) return nullptr;
        CharacterController* controller = driver->CreateCharacterController(entity, radius, height, step, maxslope, crouchheight);
        if (!controller) return nullptr;
        // Not handed out until whole: a failure on the way deletes it (its entity puts its body back).
        bool made = false;
        // Runs on every way out of the scope, an exception included; once made is set at the end
        // it does nothing.
        SetBack unmade([&] {
            if (!made) Object::Destroy(controller);
        });
        controller->entity = entity;
        entity->UpdateOctreeNode(false);
        entity->SetCollisionType(Collision::Character);
        Mat4 m = entity->GetMatrix(true);
        // The facing comes from the entity's k axis: with k at (0, 0, 1) and no extra angle,
        // ATan2(-1, 0) gives -90 and the added 90 makes the yaw 0.
        float yaw = Math::ATan2(-m.k.z, m.k.x) - entity->charactercontrollerangle + 90;
        controller->targetYaw = yaw;
        controller->rotation = Quat(Vec3(0, yaw, 0));
        controller->previousRotation = controller->rotation;
        controller->AddAgent();
        controller->SetPosition(m.t.x, m.t.y, m.t.z);
        made = true;
        return controller;
    }

    void CharacterController::SetInput(bool crouch, bool, float angle, float move, float strafe, float jump, float maxaccel, float maxdecel)
    {
        float yaw = angle + (entity ? entity->charactercontrollerangle : 0);
        // A resting walker wakes only for a move, strafe or jump above 0.01 or a turn of more than
        // 0.05. This must run before targetYaw is overwritten below, or the turn would never show.
        if (idle && (std::fabs(move) > 0.01f || std::fabs(strafe) > 0.01f || std::fabs(jump) > 0.01f || std::fabs(targetYaw - yaw) > 0.05f))
            AddAgent();
        maxAcceleration = maxaccel;
        maxDeceleration = maxdecel;
        targetYaw = yaw;
        // The jump waits in y: with 5 pending, a call with jump 0 keeps 5, while strafe and move
        // are replaced outright.
        movement = Vec3(strafe, std::max(jump, movement.y), move);
        if (jump != 0) jumpRequested = true;
        crouched = crouch;
    }

    // Sets the current and the previous position together, so that no motion is left between them.
    // The agent is placed from the entity's global position, not from the arguments.
    void CharacterController::SetPosition(float x, float y, float z)
    {
        matrix.t = Vec4(x, y, z, 1);
        previousMatrix.t = matrix.t;
        if (agent && entity)
        {
            Vec3 p = entity->GetPosition(true);
            agent->SetPosition(p.x, p.y, p.z);
        }
    }

    CharacterController::~CharacterController()
    {
        // Takes the walker off its target's follower list, which would otherwise keep a pointer to
        // a deleted object.
        Stop();
        delete agent;
        agent = nullptr;
        entity = nullptr;
    }

    void CharacterController::RemoveAgent()
    {
        idle = true;
        delete agent;
        agent = nullptr;
    }

    void CharacterController::AddAgent()
    {
        // The walker counts as awake even where no agent can be made, and calling this again keeps
        // the agent it has.
        idle = false;
        // Without a world or a navigation mesh the walker walks without an agent.
        if (agent || !entity || !entity->world || !entity->world->navmesh) return;
        agent = new Agent(entity->world->navmesh, entity->GetPosition(true));
    }

    void CharacterController::Unfollow()
    {
        if (!followTarget) return;
        followTarget->followers.remove(this);
        followTarget = nullptr;
    }

    void CharacterController::UpdateNavigation()
    {
        if (!navigating && !followTarget) return;
        if (!entity) return;
        Vec3 p = entity->GetPosition(true);
        // A walker pushed away from its agent takes the agent along.
        if (agent && agent->position.DistanceToPoint(p) > 1.5f)
        {
            agent->SetPosition(p.x, p.y, p.z);
            idle = false;
        }
        if (!followTarget) return;
        idle = false;
        int now = int(Time::GetCurrent());
        if (now - nextRetargetTime <= 1000) return;
        // Followers re-target 750 to 1250 ms apart, so that a crowd spreads its requests.
        nextRetargetTime = int(float(now) + Math::Rnd(-250, 250));
        Vec3 t = followTarget->GetPosition(true);
        // A new path is requested only once the target is more than 1.5 away from the last goal; a
        // target that stands still costs nothing but the timer.
        if (t.DistanceToPoint(goal) > 1.5f)
        {
            if (!agent) AddAgent();
            navigating = agent && agent->MoveTo(t.x, t.y, t.z);
            goal = t;
        }
    }

    bool CharacterController::GoToPoint(float x, float y, float z, float speed, float maxaccel)
    {
        AddAgent();
        if (agent) agent->SetParameters(speed, maxaccel, true);
        navigating = agent && agent->MoveTo(x, y, z);
        goal = Vec3(x, y, z);
        // An order to a point ends any following, which is why Follow records its target only
        // after this call has succeeded.
        Unfollow();
        // With no path the walker goes back to rest, even if it was awake before the call.
        if (!navigating) RemoveAgent();
        return navigating;
    }

    bool CharacterController::Follow(Entity* target, float speed, float maxaccel)
    {
        if (!target)
        {
            Stop();
            return false;
        }
        if (target == followTarget) return false;
        // The old target is dropped before the new path is known, so a refused request leaves the
        // walker following nobody.
        Unfollow();
        maxAcceleration = maxaccel;
        Vec3 t = target->GetPosition(true);
        if (!GoToPoint(t.x, t.y, t.z, speed, maxaccel)) return false;
        followTarget = target;
        target->followers.push_back(this);
        return true;
    }

    void CharacterController::Stop()
    {
        Unfollow();
        navigating = false;
        if (agent) agent->Stop();
    }
}

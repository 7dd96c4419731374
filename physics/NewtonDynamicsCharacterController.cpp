// The walker step over Bullet: input to velocity, the move, contact corrections against bodies and
// other walkers, the ground found by a downward sweep of the foot, and rest.
#include "physics/NewtonDynamicsCharacterController.h"

#include "math/Math.h"
#include "navigation/Agent.h"
#include "physics/LibraryMath.h"
#include "physics/NewtonDynamicsBody.h"
#include "physics/NewtonDynamicsSimulation.h"
#include "physics/PhysicsDriver.h"
#include "scene/Entity.h"
#include "scene/World.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // The part of the input that enters the velocity each airborne step, the rest being kept:
        // moving at 2 with an input of 4 gives 2 * 0.95 + 4 * 0.05 = 2.1.
        const float AirControl = 0.05f;
        const int MaxPasses = 10;

        // Bullet takes half extents and centres the shape on its origin, hence the halved height
        // here and the half-height offsets wherever a cylinder is placed. The caller owns the
        // shape.
        btConvexShape* Cylinder(float radius, float height)
        {
            return new btCylinderShape(btVector3(radius, height * 0.5f, radius));
        }

        // Degrees between a unit normal and straight up, from its y: 1 gives 0 (flat floor), 0
        // gives 90 (wall), -1 gives 180 (ceiling). The clamp keeps a rounding excess such as
        // 1.0000001 out of the arcsine's undefined range.
        float Slope(float ny) { return 90 - Math::ASin(std::max(-1.0f, std::min(1.0f, ny))); }

        // The cast relies on a library object's user pointer being either null or a
        // NewtonDynamicsBody. The walker's own probe sets none.
        NewtonDynamicsBody* BodyOf(const btCollisionObject* object)
        {
            return object ? static_cast<NewtonDynamicsBody*>(object->getUserPointer()) : nullptr;
        }

        // Every penetrating contact of the probe with bodies of rigid-body entities.
        struct Contacts : btCollisionWorld::ContactResultCallback
        {
            struct Hit
            {
                NewtonDynamicsBody* body;
                Vec3 point, normal;
                float depth;
            };
            const btCollisionObject* probe;
            std::vector<Hit> hits;
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                NewtonDynamicsBody* body = BodyOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
                return body && body->entity && !body->entity->Hidden() && body->entity->physicsmode == Entity::RigidBodyPhysics;
            }
            btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                                     const btCollisionObjectWrapper* b, int, int) override
            {
                if (point.getDistance() >= 0 || hits.size() >= 10) return 0;
                // The normal as seen from the other body toward the probe.
                bool probeFirst = a->getCollisionObject() == probe;
                // Bullet's normal points from B toward A, so it already runs toward the probe when
                // the probe is A and has to be reversed when the probe is B.
                btVector3 n = probeFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
                const btCollisionObject* other = probeFirst ? b->getCollisionObject() : a->getCollisionObject();
                btVector3 p = probeFirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
                // Hits are only gathered here; ResolveCollisions answers them after the test has
                // returned, so no response disturbs the world while it is being walked. The
                // distance is negative here, so the depth is positive.
                hits.push_back({BodyOf(other), FromLibrary(p), FromLibrary(n.normalized()), -point.getDistance()});
                return 0;
            }
        };

        // Ground hits of the foot sweep: walkable ones that respond solidly to the walker's type.
        struct GroundHits : btCollisionWorld::ConvexResultCallback
        {
            NewtonDynamicsBody* self;
            int type;
            float maxslope;
            btVector3 from, to;
            bool found = false;
            float besty = 0;
            Vec3 point, normal;
            Entity* entity = nullptr;
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                NewtonDynamicsBody* body = BodyOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
                if (!body || body == self || !body->entity || body->entity->Hidden()) return false;
                if (body->entity->physicsmode == Entity::CharacterPhysics) return false;
                // A body that merely triggers with this type is no ground: the walker falls
                // through it.
                return body->driver->GetCollisionResponse(body->entity->GetCollisionType(), type) == Collision::Collide;
            }
            btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
            {
                (void)normalInWorldSpace;
                btVector3 n = result.m_hitNormalLocal;
                float y = result.m_hitPointLocal.y();
                // The heights in from and to are those of the foot's base, not of its centre. Of
                // the surfaces facing up and flat enough, the highest one wins, with 0.001 of
                // slack at both ends of the sweep.
                if (n.y() > 0 && Slope(n.y()) <= maxslope && y >= to.y() - 0.001f && y <= from.y() + 0.001f && (!found || y > besty))
                {
                    found = true;
                    besty = y;
                    point = FromLibrary(result.m_hitPointLocal);
                    // Stored reversed, so the normal kept points down into the ground.
                    normal = FromLibrary(n) * -1.0f;
                    entity = BodyOf(result.m_hitCollisionObject)->entity;
                }
                // The callback's closest fraction is left at 1, so a first hit does not cut off
                // later ones and the highest can still be chosen among them.
                return 1;
            }
        };
    }

    NewtonDynamicsCharacterController::NewtonDynamicsCharacterController(NewtonDynamicsSimulation* owner, float r, float h, float step, float crouchheight)
    {
        simulation = owner;
        radius = r;
        height = h;
        stepHeight = step;
        crouchHeight = crouchheight;
        // The body is split at the step height: this cylinder covers what is above it, the foot
        // what is below. With a height of 1.8 and a step of 0.5 it is 1.3 tall. The floor of 0.01
        // keeps a valid shape when the step reaches the full height.
        upperShape = Cylinder(r, std::max(0.01f, h - step));
        crouchShape = Cylinder(r, std::max(0.01f, crouchheight - step));
        // Narrower than the upper cylinder, so that a wall touching the walker's side stays clear
        // of the foot's sweep.
        footShape = Cylinder(r * 0.9f, step);
        probe = new btCollisionObject;
        // Listed last; a failed push leaves no shape behind.
        try
        {
            if (simulation) entry = simulation->controllers.insert(simulation->controllers.end(), this);
        }
        catch (...)
        {
            // A constructor that throws gets no destructor call, so what was made above has to be
            // freed here.
            delete probe;
            delete upperShape;
            delete crouchShape;
            delete footShape;
            throw;
        }
    }

    NewtonDynamicsCharacterController::~NewtonDynamicsCharacterController()
    {
        if (simulation) simulation->controllers.erase(entry);
        delete probe;
        delete upperShape;
        delete crouchShape;
        delete footShape;
    }

    void NewtonDynamicsCharacterController::AddForce(const Vec3& force)
    {
        // A zero force returns before Wake, so it does not rouse a resting walker.
        if (!entity || entity->mass <= 0 || force == Vec3()) return;
        // Applied at once as an impulse, with no time step: a force of 120 on a mass of 60 adds 2
        // to the velocity.
        velocity = velocity + force * (1.0f / entity->mass);
        Wake();
    }

    // One step of 1/60 second: turn the input into a velocity, move, correct the position in
    // passes, then derive the velocity again from the distance really covered. The stages share
    // position and velocity, so their order matters.
    void NewtonDynamicsCharacterController::UpdateNavigation()
    {
        // Cleared first, as it speaks for this step only: ResolveCollisions sets it again, and it
        // then keeps the walker from sleeping.
        pushed = false;
        CharacterController::UpdateNavigation();
        // ResolveCollisions and GroundTest use the entity and the simulation unchecked and rely on
        // this test.
        if (idle || !entity || !simulation) return;
        lastStep = simulation->stepcounter;
        // GroundTest measures how far the walker may climb from this height, so it must be taken
        // before the move.
        previousMatrix = matrix;
        previousRotation = rotation;
        position = matrix.GetTranslation();

        // The input turned by the heading.
        float a = targetYaw;
        // With a heading of 90, a forward input (z = 1) becomes x = 1, z = 0. The vertical input
        // is left out and handled on its own below.
        Vec3 input(Math::Cos(-a) * movement.x + Math::Sin(a) * movement.z, 0, Math::Sin(-a) * movement.x + Math::Cos(a) * movement.z);
        Vec3 desired = input;
        if (navigating && agent)
        {
            // The crowd moved the agent this step: the walker heads for where it went.
            desired = Vec3((agent->position.x - position.x) * 60, 0, (agent->position.z - position.z) * 60);
        }
        else if (airborne)
        {
            double keep = 1.0 - double(AirControl);
            desired = Vec3(float(velocity.x * keep + input.x * AirControl), 0, float(velocity.z * keep + input.z * AirControl));
        }
        // A jump goes straight into the velocity, past the acceleration limits. The input's y is
        // cleared at the end of the step, so one request acts once.
        if (movement.y > 0) velocity.y += movement.y;
        // The ground's velocity is added before it is cleared for an airborne walker, so the first
        // step off a moving platform still carries its motion.
        Vec3 target = desired + groundVelocity;
        if (airborne) groundVelocity = Vec3();
        if (entity->mass <= 0)
        {
            if (agent && !navigating && !followTarget) agent->MoveTo(position.x, position.y, position.z);
            settled = false;
            movement.y = 0;
            return;
        }
        Vec3 delta(target.x - velocity.x, 0, target.z - velocity.z);
        float limit = maxAcceleration * (airborne ? 0.25f : 1.0f);
        // Slowing down replaces the limit altogether, so the quarter that applies in the air does
        // not reduce it.
        if (Vec3(velocity.x, 0, velocity.z).Length() > Vec3(target.x, 0, target.z).Length()) limit = maxDeceleration;
        float length = delta.Length();
        if (length > 0) velocity = velocity + delta * (std::min(length, limit) / length);
        float s = Vec3(velocity.x, 0, velocity.z).Length(), k = Vec3(desired.x, 0, desired.z).Length();
        float s2 = Math::Inc(k, s, maxAcceleration);
        // With a desired motion, the horizontal velocity is laid along its direction at the new
        // speed. Without one, k is 0, the division is skipped and the velocity limited above
        // stands.
        if (k > 0)
        {
            velocity.x = desired.x / k * s2;
            velocity.z = desired.z / k * s2;
        }
        // A navigating walker turns toward its motion, 5 degrees a step at most.
        if (navigating && velocity.Length() > 0.01f)
            targetYaw = Math::IncAngle(Math::ATan2(velocity.x, velocity.z), targetYaw, 5);
        if (entity->GetGravityMode() && entity->world) velocity = velocity + entity->world->gravity * (1.0f / 60);

        // Assumed until a GroundTest of this step finds ground. The code above has therefore read
        // the state left by the previous step.
        airborne = true;
        Vec3 start = position;
        position = position + velocity * (1.0f / 60);
        int passes = navigating ? 1 : MaxPasses;
        for (int pass = 0; pass < passes; ++pass)
        {
            Vec3 before = position;
            // Walkers push each other once a step, by the correction at most.
            ResolveCollisions(pass == 0);
            // Not sought while rising: the sweep reaches 0.1 below the feet, so a jump's first
            // step would find the floor, clear airborne and have its upward velocity cut to zero
            // below.
            if (velocity.y <= 0) GroundTest();
            if (position == before) break;
        }
        // Taken from the real displacement, so that a blocked walker loses the speed it could not
        // use: having moved 0.02 it keeps 1.2, whatever it aimed for.
        velocity = Vec3(float((double(position.x) - start.x) * 60), float((double(position.y) - start.y) * 60),
                        float((double(position.z) - start.z) * 60));
        // Being lifted onto a ledge is not a jump: a rise of 0.3 in one step would otherwise read
        // as an upward velocity of 18.
        if (!airborne) velocity.y = std::min(velocity.y, 0.0f);
        // Movement is compared before its y is cleared, so a step that asks for a jump does not
        // end in sleep.
        if (!navigating && !followTarget && groundVelocity.Length() < 0.01f && velocity.Length() < 0.01f &&
            movement == Vec3() && !airborne && !pushed)
            Sleep();
        movement.y = 0;
        // An agent that leads nowhere stays with its walker.
        if (agent && !navigating && !followTarget) agent->MoveTo(position.x, position.y, position.z);
        matrix.t = Vec4(position.x, position.y, position.z, 1);
        rotation = Quat(Vec3(0, targetYaw, 0));
        settled = false;
        // The entity's body stands where the walker stands, so that bodies meet it.
        if (entity->body)
        {
            Mat4 placed;
            placed.t = matrix.t;
            entity->body->SetMatrix(placed, Quat());
        }
    }

    // Tests the cylinder above the step height against bodies, merges the corrections into one
    // move, then, if asked, pushes overlapping walkers apart. Position changes here; the caller
    // derives the velocity from it afterwards.
    void NewtonDynamicsCharacterController::ResolveCollisions(bool walkers)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        float mass = entity->mass;
        Vec3 center = position + Vec3(0, GetHeight() * 0.5f, 0);
        Vec3 start = velocity;
        int type = entity->GetCollisionType();
        btConvexShape* shape = crouched ? crouchShape : upperShape;
        float shapeheight = (crouched ? crouchHeight : height) - stepHeight;
        btTransform at;
        at.setIdentity();
        // Feet at 0, a step of 0.5 and a height of 1.8 put the centre at 0.5 + 0.65 = 1.15. What
        // lies below the step height is left to GroundTest, so a low ledge does not block.
        at.setOrigin(ToLibrary(position + Vec3(0, stepHeight + shapeheight * 0.5f, 0)));
        probe->setCollisionShape(shape);
        probe->setWorldTransform(at);
        Contacts contacts;
        contacts.probe = probe;
        // Bodies waiting to join the library world, or whose boxes are out of date there, would be
        // missed or met in the wrong place without this.
        simulation->JoinPending();
        simulation->dynamicsworld->contactTest(probe, contacts);
        for (const Contacts::Hit& hit : contacts.hits)
        {
            Entity* other = hit.body->entity;
            int response = driver->GetCollisionResponse(other->GetCollisionType(), type);
            if (response == Collision::None) continue;
            if (response == Collision::Trigger)
            {
                driver->AddCollision(entity->body, hit.body, Vec3(), Vec3(), 0, 0);
                // Keeps the walker awake while it touches a trigger, so the contact goes on being
                // recorded.
                pushed = true;
                continue;
            }
            Vec3 n = hit.normal;
            float d = std::min(hit.depth, maxCorrection);
            // Contacts whose plane the centre lies behind do not push.
            if ((center - hit.point).Dot(n) < 0) continue;
            // Pushes against the normal, away from the walker, by half its mass times the speed
            // that would cover the depth in one step: a depth of 0.05 and a mass of 80 give 0.05 *
            // 60 * 80 * 0.5 = 120.
            if (response == Collision::Collide && other->GetMass() > 0)
                other->AddPointForce(n * (-d * 60 * mass * 0.5f), hit.point, true);
            float slope = Slope(n.y);
            if (n.y > 0 && hit.point.y > position.y + stepHeight && slope < maxSlope) continue;
            if (n.y >= 0.001f && slope > maxSlope)
            {
                // Too steep to stand on: a wall.
                n.y = 0;
                // The depth shrinks with the flattened normal, and the walker is not lifted: a
                // normal of (0.8, 0.6, 0) with a depth of 0.1 becomes 0.08 along x.
                if (n.Length() == 0) continue;
                d = d * n.Length();
                n = n.Normalize();
            }
            if (response == Collision::Collide)
            {
                Vec3 c = n * (other->GetMass() != 0 ? d * 0.5f : d);
                // Keeping the extremes per axis stops several contacts with one wall from adding
                // up: 0.03 and 0.05 along x give 0.05, and an opposing -0.02 brings the sum to
                // 0.03. Both start from zero, hence the reset after use.
                correctionMin = Vec3(std::min(correctionMin.x, c.x), std::min(correctionMin.y, c.y), std::min(correctionMin.z, c.z));
                correctionMax = Vec3(std::max(correctionMax.x, c.x), std::max(correctionMax.y, c.y), std::max(correctionMax.z, c.z));
            }
            Vec3 w = other->GetPointVelocity(hit.point) - start;
            // The closing speed along the normal; bodies moving apart count as 0.
            float speed = w.Length() > 0 ? w.Length() * std::max(n.Dot(w.Normalize()), 0.0f) : 0;
            driver->AddCollision(entity->body, hit.body, hit.point, n, 0, speed);
        }
        position = position + correctionMin + correctionMax;
        correctionMin = correctionMax = Vec3();

        // Other walkers: overlapping cylinders push each other apart, at most the correction a step.
        if (!walkers) return;
        for (NewtonDynamicsCharacterController* other : simulation->controllers)
        {
            if (other == this || !other->entity || other->entity->Hidden() || other->entity->physicsmode != Entity::CharacterPhysics) continue;
            Vec3 theirs = other->matrix.GetTranslation();
            if (theirs.y > position.y + GetHeight() || position.y > theirs.y + other->GetHeight()) continue;
            Vec3 offset(position.x - theirs.x, 0, position.z - theirs.z);
            float h = offset.Length();
            if (h > radius * 2) continue;
            float overlap = radius + other->radius - h;
            if (overlap <= 0) continue;
            // An idle walker returns early from UpdateNavigation, so it has to be awake to act on
            // a push.
            other->Wake();
            int response = driver->GetCollisionResponse(other->entity->GetCollisionType(), type);
            if (response == Collision::None) continue;
            if (response == Collision::Trigger)
            {
                other->entity->CallCollision(entity, Vec3(), Vec3(), 0);
                entity->CallCollision(other->entity, Vec3(), Vec3(), 0);
                continue;
            }
            // Two walkers on the same spot have no direction between them, so x is taken.
            // Otherwise radii of 0.4 each at a distance of 0.7 overlap by 0.1.
            Vec3 push = (h > 0 ? offset * (1 / h) : Vec3(1, 0, 0)) * std::min(overlap, maxCorrection);
            // A navigating walker keeps its own course here, yet still pushes the other.
            if (!navigating) position = position + Vec3(push.x, 0, push.z);
            other->entity->AddForce(push * -60.0f, true);
            pushed = true;
            Vec3 at = entity->GetPosition(true) + push;
            other->entity->CallCollision(entity, at, push, 0);
            entity->CallCollision(other->entity, at, push, 0);
        }
    }

    // Returns true only when ground at or above the feet has placed the walker. Ground just below
    // them clears airborne but returns false and leaves the height alone.
    bool NewtonDynamicsCharacterController::GroundTest()
    {
        Vec3 from = position + Vec3(0, stepHeight, 0);
        Vec3 to = position - Vec3(0, 0.1f, 0);
        GroundHits hits;
        hits.self = static_cast<NewtonDynamicsBody*>(entity->body);
        hits.type = entity->GetCollisionType();
        hits.maxslope = maxSlope;
        hits.from = ToLibrary(from);
        hits.to = ToLibrary(to);
        // The foot's base sweeps from the step height down to just below the feet.
        float half = stepHeight * 0.5f;
        btTransform a, b;
        a.setIdentity();
        b.setIdentity();
        // Raised by half the foot's height so that its base, not its centre, runs between the two
        // points: with feet at 1 and a step of 0.5 the base goes from 1.5 to 0.9.
        a.setOrigin(ToLibrary(from + Vec3(0, half, 0)));
        b.setOrigin(ToLibrary(to + Vec3(0, half, 0)));
        simulation->JoinPending();
        simulation->dynamicsworld->convexSweepTest(footShape, a, b, hits);
        if (!hits.found) return false;
        airborne = false;
        groundNormal = hits.normal;
        if (hits.point.y < position.y) return false;
        // Read at the contact point and added to the target of the next step, which is how a
        // moving platform carries the walker.
        groundVelocity = hits.entity->GetPointVelocity(hits.point);
        // The climb is limited from the height at the start of the step; otherwise each pass could
        // mount another stair. Starting at 1 with a step of 0.5, the walker ends no higher than
        // 1.5.
        position.y = std::min(previousMatrix.t.y + stepHeight, hits.point.y);
        if (hits.entity->body && entity->body)
            PhysicsDriver::GetCurrent()->AddCollision(hits.entity->body, entity->body, hits.point, hits.normal, 0, 0);
        return true;
    }
}

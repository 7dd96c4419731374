// The driver's vehicle. Bullet's own raycast vehicle knows no engine and no tire filter, so the
// action is ours, run before each library step: a ray from every tire's mount down the chassis' up axis finds the
// ground; the suspension pushes the chassis up from it, the tire's grip turns drive, brakes and
// sideways sliding into forces at the contact. The powertrain reads the torque curve at the
// driven tires' revolutions through the gear and the differentials.
#include "physics/NewtonDynamicsVehicle.h"

#include "math/Math.h"
#include "physics/LibraryMath.h"
#include "physics/NewtonDynamicsBody.h"
#include "physics/NewtonDynamicsShape.h"
#include "physics/NewtonDynamicsSimulation.h"
#include "physics/PhysicsDriver.h"
#include "scene/Entity.h"
#include "scene/World.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace Morvantis
{
    namespace
    {
        const float PoundFeetToNewtonMetres = 1.3558179f;
        const float MetricHorsepowerToWatts = 735.49875f;
        // One ratio after the gearbox, common to every gear.
        const float FinalDriveRatio = 4.0f;
        // Grip as a share of the tire's load.
        const float TireGrip = 1.0f;
        // Forces act this high above the contact, as a share of the height of the centre of mass,
        // so that cornering does not roll the chassis over.
        const float RollInfluence = 0.1f;
        const float HandBrakesOff = 100000;
        const float TwoPi = 6.2831853f;

        // A tire touches a body exactly when the body's entity is no walker and its type collides
        // with the chassis'.
        bool TireMayTouch(Entity* chassis, const btCollisionObject* object)
        {
            auto* body = static_cast<NewtonDynamicsBody*>(object->getUserPointer());
            if (!body || !body->entity) return false;
            Entity* other = body->entity;
            if (other == chassis || other->physicsmode == Entity::CharacterPhysics) return false;
            return body->driver->GetCollisionResponse(chassis->GetCollisionType(), other->GetCollisionType()) == Collision::Collide;
        }

        struct TireRay : btCollisionWorld::ClosestRayResultCallback
        {
            Entity* chassis;
            TireRay(const btVector3& from, const btVector3& to, Entity* entity) : ClosestRayResultCallback(from, to), chassis(entity) {}
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                return !NewtonDynamicsShape::IgnoresRays(object) && TireMayTouch(chassis, object);
            }
        };

        bool Finite(std::initializer_list<float> values)
        {
            for (float v : values)
            {
                if (!std::isfinite(v)) return false;
            }
            return true;
        }

        // The velocity of the chassis at the point relative to the ground under it.
        btVector3 PointVelocity(const btRigidBody* chassis, const btCollisionObject* ground, const btVector3& point)
        {
            btVector3 velocity = chassis->getVelocityInLocalPoint(point - chassis->getCenterOfMassPosition());
            if (const btRigidBody* other = btRigidBody::upcast(ground))
                velocity -= other->getVelocityInLocalPoint(point - other->getCenterOfMassPosition());
            return velocity;
        }

        // A moving body under a tire takes the opposite push.
        void PushGround(const btCollisionObject* ground, const btVector3& impulse, const btVector3& point)
        {
            btRigidBody* other = const_cast<btRigidBody*>(btRigidBody::upcast(ground));
            if (!other || other->getInvMass() <= 0) return;
            other->activate();
            other->applyImpulse(impulse, point - other->getCenterOfMassPosition());
        }

        NewtonDynamicsBody* ChassisBody(Entity* entity)
        {
            return entity ? static_cast<NewtonDynamicsBody*>(entity->body) : nullptr;
        }
    }

    NewtonDynamicsVehicle::NewtonDynamicsVehicle(Entity* chassis)
    {
        entity = chassis;
        if (chassis && chassis->world) simulation = dynamic_cast<NewtonDynamicsSimulation*>(chassis->world->simulation);
        if (simulation) entry = simulation->vehicles.insert(simulation->vehicles.end(), this);
    }

    NewtonDynamicsVehicle::~NewtonDynamicsVehicle()
    {
        Detach();
    }

    void NewtonDynamicsVehicle::Detach()
    {
        if (!simulation) return;
        simulation->vehicles.erase(entry);
        simulation = nullptr;
    }

    int NewtonDynamicsVehicle::AddTire(bool steers, float x, float y, float z, float mass, float radius, float width,
                                       float damping, float spring, float suspensionlength, float lateralstiffness,
                                       float longitudinalstiffness, float aligningmomenttrail, float value)
    {
        // A refused tire leaves every list as it was.
        if (built) return -1;
        if (!Finite({x, y, z, mass, radius, width, damping, spring, suspensionlength, lateralstiffness, longitudinalstiffness,
                     aligningmomenttrail, value}))
            return -1;
        if (mass <= 0 || radius <= 0 || width < 0 || suspensionlength < 0 || spring < 0 || damping < 0) return -1;
        GrowTires();
        Tire tire;
        tire.steers = steers;
        tire.location = Vec3(x, y, z);
        tire.mass = mass;
        tire.radius = radius;
        tire.width = width;
        tire.damping = damping;
        tire.spring = spring;
        tire.suspensionLength = suspensionlength;
        tire.lateralStiffness = lateralstiffness;
        tire.longitudinalStiffness = longitudinalstiffness;
        tire.aligningMomentTrail = aligningmomenttrail;
        tire.length = suspensionlength;
        tires.push_back(tire);
        int index = int(tires.size()) - 1;
        tireValues[index] = value;
        return index;
    }

    void NewtonDynamicsVehicle::AddAxle(int left, int right)
    {
        axles.push_back(left);
        axles.push_back(right);
    }

    void NewtonDynamicsVehicle::SetGearRatio(std::vector<float> ratios, float reverseratio)
    {
        gearRatios = ratios;
        reverseRatio = reverseratio;
    }

    void NewtonDynamicsVehicle::SetTorqueCurve(float topspeed, float idletorque, float idlerpm, float peaktorque, float peaktorquerpm,
                                               float peakpower, float peakpowerrpm, float redlinetorque, float redlinerpm)
    {
        float values[9] = {topspeed, idletorque, idlerpm, peaktorque, peaktorquerpm, peakpower, peakpowerrpm, redlinetorque, redlinerpm};
        std::copy(values, values + 9, torqueCurve);
    }

    bool NewtonDynamicsVehicle::Build()
    {
        // Built once: a second build would hand out the engine and differentials again.
        if (built || tires.size() < 2 || axles.empty()) return false;
        for (int index : axles)
        {
            if (index < 0 || index >= int(tires.size())) return false;
        }
        built = true;
        gear = NeutralGear;
        for (size_t i = 0; i < tires.size(); ++i) tires[i].length = tires[i].suspensionLength;
        CopyTires();
        for (size_t i = 0; i < tires.size(); ++i)
        {
            previousTirePositions[i] = tirePositions[i];
            previousTireRotations[i] = tireRotations[i];
            tireMatrices[i].SetTransform(tirePositions[i], tireRotations[i], Vec3(1, 1, 1));
        }
        SetEngineRunning(false);
        return true;
    }

    void NewtonDynamicsVehicle::Wake()
    {
        NewtonDynamicsBody* body = ChassisBody(entity);
        if (body) body->Wake();
    }

    void NewtonDynamicsVehicle::SetAcceleration(float value)
    {
        if (automaticTransmission) SetGear(value < 0 ? -1 : 1);
        lastThrottle = throttle;
        throttle = std::fabs(value);
        Wake();
    }

    void NewtonDynamicsVehicle::SetSteering(float degrees)
    {
        lastSteering = steering;
        steering = Math::Radians(degrees);
        Wake();
    }

    void NewtonDynamicsVehicle::SetBrakes(float value)
    {
        lastBrakes = brakes;
        brakes = value;
        Wake();
    }

    void NewtonDynamicsVehicle::SetHandBrakes(float value)
    {
        lastHandBrakes = handBrakes;
        handBrakes = value;
        Wake();
    }

    void NewtonDynamicsVehicle::SetGear(int value)
    {
        int selected = gear;
        if (value == -1) selected = ReverseGear;
        else if (value == 0) selected = NeutralGear;
        else if (value > 0)
        {
            // The automatic gearbox picks its forward gears itself; a forward request leaves reverse.
            if (automaticTransmission) selected = gear == ReverseGear ? NeutralGear : gear;
            else selected = value + 1;
        }
        else return;
        if (selected >= 2 && selected - 2 >= int(gearRatios.size())) return;
        gear = selected;
    }

    void NewtonDynamicsVehicle::SetTransmissionMode(bool automatic)
    {
        if (automatic != automaticTransmission) automaticTransmission = automatic;
    }

    void NewtonDynamicsVehicle::SetEngineRunning(bool running)
    {
        engineRunning = running;
        if (!running)
        {
            rpm = 0;
            SetHandBrakes(HandBrakesOff);
        }
        Wake();
    }

    Mat4 NewtonDynamicsVehicle::GetTireMatrix(int index)
    {
        if (index < 0 || index >= int(tireMatrices.size())) return Mat4();
        return tireMatrices[index];
    }

    float NewtonDynamicsVehicle::GetTireLateralForce(int index)
    {
        if (index < 0 || index >= int(tires.size())) return 0;
        return tires[index].lateralForce;
    }

    float NewtonDynamicsVehicle::GetTireSlip(int index)
    {
        if (index < 0 || index >= int(tires.size())) return 0;
        return std::max(tires[index].lateralSlip, tires[index].longitudinalSlip);
    }

    float NewtonDynamicsVehicle::EngineTorque(float revolutions)
    {
        const float* c = torqueCurve;
        float idlerpm = c[2], peaktorquerpm = c[4], peakpowerrpm = c[6], redlinerpm = c[8];
        if (revolutions > redlinerpm) return 0;
        // The torque that gives the peak power at its revolutions, back in the curve's units.
        float peakpowertorque = 0;
        if (peakpowerrpm > 0)
            peakpowertorque = c[5] * MetricHorsepowerToWatts / (peakpowerrpm * TwoPi / 60) / PoundFeetToNewtonMetres;
        const float points[4][2] = {{idlerpm, c[1]}, {peaktorquerpm, c[3]}, {peakpowerrpm, peakpowertorque}, {redlinerpm, c[7]}};
        if (revolutions <= points[0][0]) return points[0][1];
        for (int i = 1; i < 4; ++i)
        {
            if (revolutions <= points[i][0])
            {
                float span = points[i][0] - points[i - 1][0];
                float t = span > 0 ? (revolutions - points[i - 1][0]) / span : 1;
                return points[i - 1][1] + (points[i][1] - points[i - 1][1]) * t;
            }
        }
        return points[3][1];
    }

    void NewtonDynamicsVehicle::ShiftAutomatically()
    {
        if (!automaticTransmission || !engineRunning) return;
        if (gear == NeutralGear)
        {
            if (throttle > 0 && !gearRatios.empty()) gear = 2;
            return;
        }
        if (gear < 2) return;
        float up = torqueCurve[6] > 0 ? torqueCurve[6] : torqueCurve[8];
        float down = torqueCurve[4] * 0.5f;
        // A shift waits half a second after the last, so that the gearbox does not hunt.
        if (shiftdelay > 0) return;
        if (rpm > up && gear - 2 + 1 < int(gearRatios.size())) gear += 1, shiftdelay = 0.5f;
        else if (rpm < down && gear > 2) gear -= 1, shiftdelay = 0.5f;
    }

    Mat4 NewtonDynamicsVehicle::TireLocalMatrix(const Tire& tire)
    {
        btQuaternion turn(btVector3(0, 1, 0), tire.steers ? std::max(-maxSteeringAngle, std::min(maxSteeringAngle, steering)) : 0);
        btQuaternion roll(btVector3(1, 0, 0), tire.spin);
        btTransform local(turn * roll, ToLibrary(tire.location - Vec3(0, tire.length, 0)));
        return FromLibrary(local);
    }

    void NewtonDynamicsVehicle::CopyTires()
    {
        NewtonDynamicsBody* body = ChassisBody(entity);
        Mat4 chassis;
        if (body && body->librarybody) chassis = FromLibrary(body->librarybody->getWorldTransform());
        else if (entity) chassis = entity->GetMatrix(true).Normalize();
        for (size_t i = 0; i < tires.size(); ++i)
        {
            Mat4 global = chassis * TireLocalMatrix(tires[i]);
            previousTirePositions[i] = tirePositions[i];
            previousTireRotations[i] = tireRotations[i];
            tirePositions[i] = global.GetTranslation();
            tireRotations[i] = global.GetQuaternion();
        }
    }

    void NewtonDynamicsVehicle::UpdateAction(float dt)
    {
        NewtonDynamicsBody* body = ChassisBody(entity);
        if (!built || !body || !body->librarybody || !simulation || tires.empty() || dt <= 0) return;
        btRigidBody* chassis = body->librarybody;
        const btTransform& transform = chassis->getWorldTransform();
        btVector3 up = transform.getBasis() * btVector3(0, 1, 0);
        btVector3 front = transform.getBasis() * btVector3(0, 0, 1);
        btVector3 centre = chassis->getCenterOfMassPosition();
        float inversemass = float(chassis->getInvMass());
        float forward = float(chassis->getLinearVelocity().dot(front));
        speed = forward * 3.6f;
        // The chassis' resistance to an impulse at a point along a direction.
        auto effectivemass = [&](const btVector3& relative, const btVector3& direction) {
            if (inversemass <= 0) return 0.0f;
            btVector3 arm = relative.cross(direction);
            float denominator = inversemass + float(arm.dot(chassis->getInvInertiaTensorWorld() * arm));
            return denominator > 0 ? 1.0f / denominator : 0.0f;
        };
        // The tires act one after the other, each on what the ones before left; the order turns
        // round every step so that neither side goes first for long.
        reversed = !reversed;
        auto order = [&](size_t n) { return reversed ? tires.size() - 1 - n : n; };

        // The powertrain: the driven tires' revolutions through the gear give the engine's.
        std::vector<bool> driven(tires.size(), false);
        int axlecount = int(axles.size() / 2);
        float wheelspeed = 0;
        int drivencount = 0;
        for (int index : axles)
        {
            if (!driven[index]) wheelspeed += tires[index].angularSpeed, drivencount += 1;
            driven[index] = true;
        }
        if (drivencount > 0) wheelspeed /= float(drivencount);
        float ratio = 0;
        if (gear == ReverseGear) ratio = -reverseRatio;
        else if (gear >= 2 && gear - 2 < int(gearRatios.size())) ratio = gearRatios[gear - 2];
        float wheelrpm = std::fabs(wheelspeed * ratio * FinalDriveRatio) * 60 / TwoPi;
        rpm = engineRunning ? std::max(torqueCurve[2], std::min(wheelrpm, torqueCurve[8])) : 0;
        float axletorque = 0;
        if (engineRunning && ratio != 0 && std::fabs(speed) < torqueCurve[0] && axlecount > 0)
            axletorque = EngineTorque(rpm) * PoundFeetToNewtonMetres * throttle * ratio * FinalDriveRatio / float(axlecount);
        shiftdelay = std::max(0.0f, shiftdelay - dt);
        ShiftAutomatically();
        if (throttle > 0 && engineRunning) body->Wake();
        float braketorque = std::max(0.0f, brakes) * maxBrakeTorque + std::max(0.0f, handBrakes) * maxHandBrakeTorque;

        // First every suspension, then the grip of each tire under its load.
        struct Contact
        {
            btVector3 point, normal, relative;
            const btCollisionObject* ground;
            float load;
            float spring;       // the spring's impulse over the step
            float mass;         // the chassis' resistance along up at the contact
            float depth;        // how far the mount has come nearer the ground than the radius
        };
        std::vector<Contact> contacts(tires.size());
        int grounded = 0;
        for (size_t i = 0; i < tires.size(); ++i)
        {
            Tire& tire = tires[i];
            Contact& contact = contacts[i];
            btVector3 mount = transform * ToLibrary(tire.location);
            float reach = tire.suspensionLength + tire.radius;
            btVector3 end = mount - up * reach;
            TireRay ray(mount, end, entity);
            simulation->JoinPending();
            simulation->dynamicsworld->rayTest(mount, end, ray);
            tire.grounded = ray.hasHit();
            tire.lateralForce = 0;
            contact.load = 0;
            if (!tire.grounded)
            {
                tire.length = tire.suspensionLength;
                continue;
            }
            grounded += 1;
            float distance = float(ray.m_closestHitFraction) * reach;
            tire.length = std::max(0.0f, std::min(tire.suspensionLength, distance - tire.radius));
            contact.point = ray.m_hitPointWorld;
            contact.normal = ray.m_hitNormalWorld;
            contact.relative = contact.point - centre;
            contact.ground = ray.m_collisionObject;
            contact.mass = effectivemass(contact.relative, up);
            contact.depth = std::max(0.0f, tire.radius - distance);
        }
        // Spring and damper are per kilogram of the tire, so that they scale with the car and not
        // with the chassis alone: at rest each spring is compressed by its share of the chassis'
        // weight over spring x tire mass, and a heavier chassis sits lower on the same springs. A
        // spring stiffer than the step can follow is softened to what it can.
        for (size_t i = 0; i < tires.size(); ++i)
        {
            Tire& tire = tires[i];
            if (!tire.grounded) continue;
            Contact& contact = contacts[i];
            float stiffness = std::min(tire.spring * tire.mass, contact.mass / (float(grounded) * dt * dt));
            contact.spring = stiffness * (tire.suspensionLength - tire.length) * dt;
        }
        // The dampers, one after the other on what those before left, at most stop the closing at
        // the contact, so that none throws the chassis back; none pulls the chassis down past its
        // spring. They act before the springs, so that no damper takes a spring's push for the
        // chassis moving.
        for (size_t n = 0; n < tires.size(); ++n)
        {
            size_t i = order(n);
            Tire& tire = tires[i];
            if (!tire.grounded) continue;
            Contact& contact = contacts[i];
            float closing = -float(PointVelocity(chassis, contact.ground, contact.point).dot(up));
            float damper = tire.damping * tire.mass * dt;
            float impulse = std::min(damper, contact.mass) * closing;
            // On its stop the tire is rigid: the closing stops, and a mount nearer the ground than the
            // radius rises back over a few steps.
            if (tire.length <= 0) impulse = std::max(impulse, (closing + contact.depth * 0.2f / dt) * contact.mass);
            impulse = std::max(-contact.spring, impulse);
            contact.load = (contact.spring + impulse) / dt;
            if (inversemass > 0) chassis->applyImpulse(up * impulse, contact.relative);
            PushGround(contact.ground, -up * impulse, contact.point);
        }
        for (size_t i = 0; i < tires.size(); ++i)
        {
            if (!tires[i].grounded) continue;
            Contact& contact = contacts[i];
            if (inversemass > 0) chassis->applyImpulse(up * contact.spring, contact.relative);
            PushGround(contact.ground, -up * contact.spring, contact.point);
        }
        for (size_t n = 0; n < tires.size(); ++n)
        {
            size_t i = order(n);
            Tire& tire = tires[i];
            float drivetorque = driven[i] ? axletorque * 0.5f : 0;
            float inertia = 0.5f * tire.mass * tire.radius * tire.radius;
            if (!tire.grounded)
            {
                // A tire in the air spins up under the drive; brakes stop it.
                tire.angularSpeed += drivetorque / inertia * dt;
                float stop = braketorque / inertia * dt;
                tire.angularSpeed = std::fabs(tire.angularSpeed) <= stop ? 0 : tire.angularSpeed - std::copysign(stop, tire.angularSpeed);
                tire.lateralSlip = tire.longitudinalSlip = 0;
                tire.spin += tire.angularSpeed * dt;
                continue;
            }
            Contact& contact = contacts[i];
            btVector3 heading = front;
            if (tire.steers) heading = front.rotate(up, std::max(-maxSteeringAngle, std::min(maxSteeringAngle, steering)));
            btVector3 side = contact.normal.cross(heading);
            if (side.length2() < 1e-8f) side = up.cross(heading);
            side.normalize();
            btVector3 ahead = side.cross(contact.normal).normalized();
            // Forces act a little above the ground, so that cornering does not roll the chassis over.
            btVector3 raised = contact.relative - up * (contact.relative.dot(up) * (1 - RollInfluence));
            btVector3 velocity = PointVelocity(chassis, contact.ground, contact.point);
            float along = float(velocity.dot(ahead));
            float across = float(velocity.dot(side));

            // Impulses over the step: the brakes pull the tire toward rest as far as their torque
            // allows; sideways the tire takes away part of the sliding, by its stiffness.
            float drive = drivetorque / tire.radius * dt;
            float brake = braketorque / tire.radius * dt;
            float stopping = -along * effectivemass(raised, ahead);
            float longitudinal = drive + std::max(-brake, std::min(brake, stopping - drive));
            float lateral = -across * effectivemass(raised, side) * std::min(1.0f, tire.lateralStiffness * dt);
            // Both within the grip of the tire's load.
            float grip = TireGrip * contact.load * dt;
            float total = std::sqrt(longitudinal * longitudinal + lateral * lateral);
            if (total > grip && total > 0)
            {
                longitudinal *= grip / total;
                lateral *= grip / total;
            }
            tire.lateralForce = std::fabs(lateral) / dt;
            tire.lateralSlip = std::atan2(std::fabs(across), std::max(std::fabs(along), 1.0f));
            // The tire rolls with the ground, locks when the brakes hold it, and spins ahead of the
            // ground by the drive that the grip could not pass on.
            float rolling = along / tire.radius;
            if (brake > 0 && brake >= std::fabs(stopping - drive)) rolling = 0;
            float excess = std::fabs(drive) - grip;
            if (excess > 0 && rolling != 0 && brake == 0) rolling += std::copysign(excess * tire.radius / inertia, drive);
            else if (excess > 0 && brake == 0) rolling = std::copysign(excess * tire.radius / inertia, drive);
            tire.angularSpeed = rolling;
            tire.longitudinalSlip = std::fabs(tire.angularSpeed * tire.radius - along) / std::max(std::fabs(along), 1.0f);
            tire.spin += tire.angularSpeed * dt;

            btVector3 push = ahead * longitudinal + side * lateral;
            if (inversemass > 0) chassis->applyImpulse(push, raised);
            PushGround(contact.ground, -push, contact.point);
        }
    }
}

// A wheeled vehicle on an entity whose rigid body is the chassis: tires on suspension, axles,
// an engine with its gearbox, steering and brakes. The base keeps the tires' placements that the
// entity draws; the physics driver's vehicle simulates them.
#pragma once

#include "core/Object.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec3.h"

#include <list>
#include <vector>

namespace Morvantis
{
    class Entity;
    class World;

    class Vehicle : public Object
    {
    public:
        Entity* entity = nullptr;       // the chassis; not counted
        World* world = nullptr;         // whose vehicle list holds worldnode
        std::list<Vehicle*>::iterator worldnode;
        std::vector<Vec3> previousTirePositions;
        std::vector<Vec3> tirePositions;
        std::vector<Quat> previousTireRotations;
        std::vector<Quat> tireRotations;
        std::vector<Mat4> tireMatrices;

        ~Vehicle() override;
        std::string GetClassName() override { return "Vehicle"; }

        // The tire's index, or -1 when the tire is refused (nothing is kept then). The mount (x, y, z)
        // is in the chassis' space, the tire hanging the suspension length below it at full stretch;
        // spring and damping are per kilogram of the tire (newtons per metre, per metre a second).
        virtual int AddTire(bool steers, float x, float y, float z, float mass, float radius, float width,
                            float damping = 200, float spring = 2000, float suspensionlength = 1.2f,
                            float lateralstiffness = 20, float longitudinalstiffness = 100000,
                            float aligningmomenttrail = 1.5f, float value = 1) = 0;
        virtual void AddAxle(int left, int right) = 0;
        virtual void SetGearRatio(std::vector<float> ratios, float reverseratio) = 0;
        virtual void SetTorqueCurve(float topspeed, float idletorque, float idlerpm, float peaktorque, float peaktorquerpm,
                                    float peakpower, float peakpowerrpm, float redlinetorque, float redlinerpm) = 0;
        virtual bool Build() = 0;
        virtual void SetAcceleration(float value) = 0;
        virtual void SetSteering(float degrees) = 0;
        virtual void SetBrakes(float value) = 0;
        virtual void SetHandBrakes(float value) = 0;
        virtual void SetGear(int gear) = 0;
        virtual void SetTransmissionMode(bool automatic) = 0;
        virtual void SetEngineRunning(bool running) = 0;
        virtual Mat4 GetTireMatrix(int index) = 0;
        virtual int GetGear() = 0;
        virtual float GetRPM() = 0;
        virtual float GetSpeed() = 0;
        virtual int CountTires() = 0;
        virtual float GetTireLateralForce(int index) = 0;
        virtual bool GetEngineRunning() = 0;
        virtual float GetTireSlip(int index) = 0;

        // The script's argument order: the steering flag after the six numbers.
        int ScriptAddTire(float x, float y, float z, float mass, float radius, float width, bool steers,
                          float damping = 200, float spring = 2000, float suspensionlength = 1.2f,
                          float lateralstiffness = 20, float longitudinalstiffness = 100000,
                          float aligningmomenttrail = 1.5f, float value = 1)
        {
            return AddTire(steers, x, y, z, mass, radius, width, damping, spring, suspensionlength, lateralstiffness,
                           longitudinalstiffness, aligningmomenttrail, value);
        }

        // A new vehicle on the entity, held by it; null when it has one already, or without an entity.
        static Vehicle* Create(Entity* entity);
        // The chassis goes: the vehicle leaves it and its world, and stays inert for whoever still
        // holds it.
        void DropChassis();

    protected:
        // Grows the per-tire lists by one entry; DropTire takes the last one back.
        void GrowTires();
        void DropTire();
    };
}

// The driver's vehicle: our own action casts a ray down from each tire's mount (suspension, grip,
// drive and brakes) before each library step, and our own powertrain turns the
// engine's torque curve through the gearbox and the differentials into the tires' drive.
#pragma once

#include "physics/Vehicle.h"

#include <list>
#include <map>

namespace Morvantis
{
    class NewtonDynamicsSimulation;

    class NewtonDynamicsVehicle : public Vehicle
    {
    public:
        // Gears as the gearbox counts them: 0 reverse, 1 neutral, 2 and up the forward gears.
        static const int ReverseGear = 0;
        static const int NeutralGear = 1;

        struct Tire
        {
            bool steers = false;
            Vec3 location;              // the mount, in chassis space
            float mass = 0, radius = 0, width = 0;
            float damping = 0, spring = 0, suspensionLength = 0;
            float lateralStiffness = 0, longitudinalStiffness = 0, aligningMomentTrail = 0;
            float length = 0;           // the suspension's current length
            float spin = 0;             // radians about the axle
            float angularSpeed = 0;     // radians per second about the axle
            float lateralForce = 0;
            float lateralSlip = 0, longitudinalSlip = 0;
            bool grounded = false;
        };

        NewtonDynamicsSimulation* simulation = nullptr;
        std::list<NewtonDynamicsVehicle*>::iterator entry;   // its place in the simulation's vehicles
        bool automaticTransmission = true;
        bool built = false;
        std::vector<Tire> tires;
        std::map<int, float> tireValues;        // the last argument of AddTire, by tire; kept only
        std::vector<float> gearRatios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f, 0.5f};
        float reverseRatio = 2.9f;
        std::vector<int> axles;                 // pairs of tire indices
        float torqueCurve[9] = {100, 1300, 500, 2000, 3000, 1200, 4000, 300, 4500};
        float maxSteeringAngle = 1.1344638f;    // 65 degrees
        float maxBrakeTorque = 1, maxHandBrakeTorque = 1;
        // The components' inputs, each with the value it replaced.
        float steering = 0, lastSteering = 0;
        float brakes = 0, lastBrakes = 0;
        float handBrakes = 0, lastHandBrakes = 0;
        float throttle = 0, lastThrottle = 0;
        bool engineRunning = false;
        int gear = NeutralGear;
        float rpm = 0;
        float speed = 0;                        // km/h along the chassis' front
        bool reversed = false;                  // the order the tires acted in last step
        float shiftdelay = 0;                   // seconds until the automatic gearbox may shift

        NewtonDynamicsVehicle(Entity* entity);
        ~NewtonDynamicsVehicle() override;

        int AddTire(bool steers, float x, float y, float z, float mass, float radius, float width,
                    float damping = 200, float spring = 2000, float suspensionlength = 1.2f,
                    float lateralstiffness = 20, float longitudinalstiffness = 100000,
                    float aligningmomenttrail = 1.5f, float value = 1) override;
        void AddAxle(int left, int right) override;
        void SetGearRatio(std::vector<float> ratios, float reverseratio) override;
        void SetTorqueCurve(float topspeed, float idletorque, float idlerpm, float peaktorque, float peaktorquerpm,
                            float peakpower, float peakpowerrpm, float redlinetorque, float redlinerpm) override;
        bool Build() override;
        void SetAcceleration(float value) override;
        void SetSteering(float degrees) override;
        void SetBrakes(float value) override;
        void SetHandBrakes(float value) override;
        void SetGear(int value) override;
        void SetTransmissionMode(bool automatic) override;
        void SetEngineRunning(bool running) override;
        Mat4 GetTireMatrix(int index) override;
        int GetGear() override { return gear - 1; }
        float GetRPM() override { return rpm; }
        float GetSpeed() override { return speed; }
        int CountTires() override { return int(tires.size()); }
        float GetTireLateralForce(int index) override;
        bool GetEngineRunning() override { return engineRunning; }
        float GetTireSlip(int index) override;

        // Before the library step: suspension, grip, drive and brakes as impulses on the chassis.
        void UpdateAction(float dt);
        // After a step: the tires' placements move on for drawing.
        void CopyTires();
        // The simulation goes first: the vehicle leaves it.
        void Detach();

    private:
        // The engine's torque in the curve's units at the revolutions.
        float EngineTorque(float revolutions);
        void ShiftAutomatically();
        Mat4 TireLocalMatrix(const Tire& tire);
        void Wake();
    };
}

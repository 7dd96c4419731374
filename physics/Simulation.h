// A world's physics simulation, stepped by World::Update.
#pragma once

#include "core/Object.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class PhysicsDriver;
    class PickInfo;
    class World;

    class Simulation : public Object
    {
    public:
        // One physics step: 1/60 s on the engine clock (milliseconds) and in the library (seconds).
        static constexpr double StepMilliseconds = 16.666666666666668;
        static constexpr float StepSeconds = 0.016666668f;

        PhysicsDriver* driver = nullptr;
        World* world = nullptr;     // the world that owns the simulation; not counted
        int stepcounter = -1;

        virtual ~Simulation() {}
        std::string GetClassName() override { return "Simulation"; }
        // Steps at 60 Hz on the game clock; nothing while the world's physicspaused is set.
        virtual void Update() {}
        virtual void SetPhysicsDetail(int) {}
        virtual int GetMaxThreads() { return 0; }
        virtual int GetThreadCount() { return 0; }
        virtual void SetThreadCount(int) {}
        // The nearest body on the line whose type responds to collisiontype (0: any), into the pick.
        virtual bool RayCast(const Vec3&, const Vec3&, PickInfo*, int) { return false; }
        using Object::Serialize;
        // Writes the simulation's state to the file; the library keeps none that we write.
        virtual void Serialize(const std::string&) {}
    };
}

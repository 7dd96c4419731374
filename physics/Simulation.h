// A world's physics simulation, stepped by World::Update.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class World;

    class Simulation : public Object
    {
    public:
        World* world = nullptr;     // the world that owns the simulation; not counted

        virtual ~Simulation() {}
        virtual std::string GetClassName() { return "Simulation"; }
        // Steps at 60 Hz on the game clock; nothing while the world's physicspaused is set.
        virtual void Update() {}
        virtual void SetPhysicsDetail(int) {}
        virtual int GetMaxThreads() { return 0; }
        virtual int GetThreadCount() { return 0; }
        virtual void SetThreadCount(int) {}
        using Object::Serialize;
        // Writes the simulation's state to the file; nothing is written without a physics library.
        virtual void Serialize(const std::string&) {}
    };
}

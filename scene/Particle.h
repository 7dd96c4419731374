// One particle of an emitter: waits for its release, spawns in the emitter's volume, flies, may
// bounce off the emitter's colliders, shifts colour, fades and writes its quad into the surface.
#pragma once

#include "core/Object.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace Morvantis
{
    class Emitter;
    class Entity;

    class Particle : public Object
    {
    public:
        int index = 0;                  // the quad: vertices 4 × index .. 4 × index + 3
        Emitter* emitter = nullptr;     // not counted
        float age = 0;                  // ms since release; 0 or less while waiting
        Vec3 position;
        Vec3 spawnposition;
        Vec3 spawnoffset;               // in the emitter's space
        Vec3 velocity;                  // world units per second
        Vec3 previousposition;
        float radius = 0.1f;
        Vec4 color = Vec4(0, 0, 0, 0);  // hue (degrees), saturation, value (0..255), alpha
        float rotation = 0;
        float pausedtime = 0;
        float rotationoffset;
        bool hidden = false;

        Particle();
        virtual ~Particle();

        // A fresh life: velocity, colour, spawn point; a released particle waits for its turn again.
        virtual void Reset();
        virtual void BuildGeometry(Entity* camera);
        virtual void Update();
        // A waiting particle follows the emitter.
        virtual void UpdatePosition();
        virtual void Spawn();

        // Colour in 0..1 from hue in degrees, saturation 0..1 and value 0..255.
        static Vec3 HSVToRGB(float hue, float saturation, float value);
    };
}

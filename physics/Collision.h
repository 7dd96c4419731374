// One recorded contact between two bodies, and the collision types and responses that scripts name.
#pragma once

#include "math/Vec3.h"

namespace Morvantis
{
    class Body;

    class Collision
    {
    public:
        // Types and responses share one numbering; Prop and Collide are the same value.
        static constexpr int None = 0;
        static constexpr int Collide = 1;
        static constexpr int Prop = 1;
        static constexpr int Scene = 2;
        static constexpr int Character = 3;
        static constexpr int Trigger = 4;
        static constexpr int Debris = 5;
        static constexpr int Projectile = 6;
        static constexpr int LineOfSight = 7;
        static constexpr int Fluid = 8;

        Body* first = nullptr;
        Body* second = nullptr;
        Vec3 position;
        Vec3 normal;
        float speed = 0;

        virtual ~Collision() {}
        virtual std::string GetClassName() { return "Collision"; }

        // Sets the response of the pair on the current physics driver (made when there is none).
        static void SetResponse(int typeA, int typeB, int response);
    };
}

// The device the player runs on: its screen orientation and its accelerometer, which a desktop
// does not have (the acceleration stays zero).
#pragma once

#include "math/Vec3.h"

namespace Morvantis
{
    class Device
    {
    public:
        static constexpr int Landscape = 0;
        static constexpr int Portrait = 1;

        static int orientation;
        static Vec3 acceleration;

        static void SetOrientation(int orientation);
        static int GetOrientation();
        static Vec3 GetAcceleration();
    };
}

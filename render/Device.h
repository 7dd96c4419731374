// Hand-held devices' screen orientation and accelerometer: stored values on this platform.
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

        static void SetOrientation(int mode);
        static int GetOrientation();
        // Always (0, 0, 0) here: no sensor to read.
        static Vec3 GetAcceleration();
    };
}

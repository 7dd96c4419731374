// Device state kept for scripts.
#include "render/Device.h"

namespace Morvantis
{
    // Holds one process-wide orientation, stored and read back without further effect, and an
    // acceleration that starts at zero.
    int Device::orientation = 0;
    Vec3 Device::acceleration(0, 0, 0);

    void Device::SetOrientation(int mode)
    {
        if (mode != orientation) orientation = mode;
    }

    int Device::GetOrientation() { return orientation; }
    Vec3 Device::GetAcceleration() { return acceleration; }
}

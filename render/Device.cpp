// The device the player runs on: a stored orientation and an acceleration nothing updates here.
#include "render/Device.h"

namespace Morvantis
{
    int Device::orientation = Device::Landscape;
    Vec3 Device::acceleration;

    void Device::SetOrientation(int mode)
    {
        if (mode != orientation) orientation = mode;
    }

    int Device::GetOrientation() { return orientation; }

    Vec3 Device::GetAcceleration() { return acceleration; }
}

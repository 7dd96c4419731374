// What a camera keeps for water: the mirrored camera that renders its reflection, the buffer that
// holds it and the water plane, all dropped when the world's water is switched off.
#include "entities/Camera.h"

#include "entities/WaterPlane.h"
#include "render/Buffer.h"

namespace Morvantis
{
    void Camera::ReleaseWaterBuffers()
    {
        if (reflectionbuffer)
        {
            // The buffer is the only holder of its colour texture.
            reflectionbuffer->Release();
            reflectionbuffer = nullptr;
        }
        if (Camera* reflection = reflectioncamera)
        {
            reflectioncamera = nullptr;
            reflection->reflectionowner = nullptr;
            reflection->Release();
        }
        if (Entity* plane = waterplane)
        {
            waterplane = nullptr;
            static_cast<WaterPlane*>(plane)->camera = nullptr;
            plane->Release();
        }
    }
}

// The OpenGL 4 spot light: renders its one depth map along its cone when its casters changed.
#pragma once

#include "entities/SpotLight.h"

namespace Morvantis
{
    class OpenGL4SpotLight : public SpotLight
    {
    public:
        // Sets the light's projection-camera matrix, which the lighting pass reads.
        void RenderShadowMap() override;
    };
}

// The OpenGL side of a material: Enable picks the shader (the camera's render mode may ask for the
// editor shaders), sends colours and mapping, binds textures and sets the switches' GL state;
// Disable restores the state every 3D draw expects.
#pragma once

#include "graphics/Material.h"

namespace Morvantis
{
    class OpenGL2Material : public Material
    {
    public:
        virtual ~OpenGL2Material();

        Material* Copy() override;
        // index: the shader slot, 0 for ordinary passes, 1 for the shadow pass.
        void Enable(int mode, int index) override;
        // Depth test and writes on, GL_LEQUAL, back faces culled, blending and polygon offset off.
        void Disable() override;
    };
}

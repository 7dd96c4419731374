// The surface the OpenGL 4 driver makes: one GL draw call for the whole surface, plain, instanced
// or as tessellation patches, and two OpenGL 4 batches.
#pragma once

#include "graphics/Surface.h"

namespace Morvantis
{
    class OpenGL4Surface : public Surface
    {
    public:
        OpenGL4Surface();

        Surface* Copy() override;
        // Expects the caller to have enabled a shader and the surface's arrays; nothing is drawn
        // without a current shader. Instances of 0 or less draw once without instancing.
        void Draw(int instances) override;
    };
}

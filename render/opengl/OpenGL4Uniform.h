// The uniform the OpenGL 4 driver makes: its integer setter also serves the shadow, integer and
// multisample samplers.
#pragma once

#include "render/opengl/OpenGL2Uniform.h"

namespace Morvantis
{
    class OpenGL4Uniform : public OpenGL2Uniform
    {
    public:
        bool SetInt(int value) override;
    };
}

// The render target the OpenGL 4 driver makes; the framebuffer kind as it is.
#pragma once

#include "render/opengl/OpenGL2Buffer.h"

namespace Morvantis
{
    class OpenGL4Buffer : public OpenGL2Buffer
    {
    public:
        OpenGL4Buffer();
        virtual ~OpenGL4Buffer();
    };
}

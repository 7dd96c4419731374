// The context the OpenGL 4 driver makes: a GLX context with its own vertex-array object.
#pragma once

#include "render/opengl/OpenGL2Context.h"

namespace Morvantis
{
    class OpenGL4Context : public OpenGL2Context
    {
    public:
        // Vertex-array objects are not shared between contexts: each context binds its own.
        unsigned int vertexarray;

        OpenGL4Context();
        virtual ~OpenGL4Context();
    };
}

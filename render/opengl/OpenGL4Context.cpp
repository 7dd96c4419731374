// The OpenGL 4 driver's context.
#include "render/opengl/OpenGL4Context.h"

#include "render/opengl/Window.h"

#include <GL/glew.h>
#include <GL/glx.h>

namespace Morvantis
{
    OpenGL4Context::OpenGL4Context() : vertexarray(0) { version = 400; }

    OpenGL4Context::~OpenGL4Context()
    {
        // The vertex-array object lives in this context only: delete it while it is current.
        if (vertexarray && glxcontext && glXGetCurrentContext() == static_cast<GLXContext>(glxcontext))
            glDeleteVertexArrays(1, &vertexarray);
        vertexarray = 0;
    }
}

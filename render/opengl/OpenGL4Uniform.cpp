// The OpenGL 4 uniform: a wider integer setter for the sampler kinds of the OpenGL 4 shaders.
#include "render/opengl/OpenGL4Uniform.h"

#include "core/System.h"

#include <GL/glew.h>

namespace Morvantis
{
    bool OpenGL4Uniform::SetInt(int value)
    {
        switch (type)
        {
        case GL_INT: case GL_BOOL: case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
        case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_CUBE_SHADOW: case GL_INT_SAMPLER_2D:
        case GL_UNSIGNED_INT_SAMPLER_2D: case GL_SAMPLER_2D_MULTISAMPLE: break;
        default: System::Print("Error: Uniform \"" + name + "\" is not an integer value."); return false;
        }
        if (!CheckSingle()) return false;
        glUniform1i(location, value);
        return true;
    }
}

// Small OpenGL helpers shared by the renderer and the graphics resources.
#include "render/opengl/OpenGLHelpers.h"

#include "core/String.h"

#include <GL/gl.h>

namespace Morvantis
{
    void OpenGLCheckError() {}

    int OpenGLGetInteger(unsigned int parameter)
    {
        // Room for a few values, so a parameter that reports more than one cannot write past it.
        GLint values[16] = {0};
        glGetIntegerv(GLenum(parameter), values);
        return values[0];
    }

    std::string OpenGLErrorString(int code)
    {
        switch (code)
        {
        case 0: return "";
        case 0x500: return "GL_INVALID_ENUM";
        case 0x501: return "GL_INVALID_VALUE";
        case 0x502: return "GL_INVALID_OPERATION";
        case 0x503: return "GL_STACK_OVERFLOW";
        case 0x504: return "GL_STACK_UNDERFLOW";
        case 0x505: return "GL_OUT_OF_MEMORY";
        case 0x506: return "GL_INVALID_FRAMEBUFFER_OPERATION_EXT";
        default: return "Unknown OpenGL Error: " + String::FromInt(code);
        }
    }
}

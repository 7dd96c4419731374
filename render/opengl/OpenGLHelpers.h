// Small OpenGL helpers shared by the renderer and the graphics resources.
#pragma once

#include <string>

namespace Morvantis
{
    // Called after OpenGL calls; reports nothing in the player.
    void OpenGLCheckError();
    // The one value glGetIntegerv writes for a single-valued parameter (an OpenGL enumerant).
    int OpenGLGetInteger(unsigned int parameter);
    // The name of an OpenGL error code; the empty text for no error.
    std::string OpenGLErrorString(int code);
}

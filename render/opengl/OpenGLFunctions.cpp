// Looks up the GL functions the engine calls (the list OpenGLFunctions.cmake writes).
#include "render/opengl/OpenGLFunctions.h"

#include <GL/glew.h>
#include <GL/glx.h>

namespace Morvantis
{
    namespace
    {
        // Function is deduced from GLEW's own pointer, so the cast gives each address its exact
        // type.
        template <typename Function> void LookUp(Function& pointer, const char* name)
        {
            pointer = reinterpret_cast<Function>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
        }
    }

    bool OpenGLLoadFunctions()
    {
        if (!glGetString(GL_VERSION)) return false;
// Each list entry expands to one LookUp call, so the macro must be defined before the include.
#define MORVANTIS_GL_FUNCTION(pointer, name) LookUp(pointer, name);
#include "OpenGLFunctionList.inc"
#undef MORVANTIS_GL_FUNCTION
        return true;
    }
}

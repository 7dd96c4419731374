// Small OpenGL helpers shared by the renderer and the graphics resources.
#include "render/opengl/OpenGLHelpers.h"

#include "core/String.h"
#include "entities/Light.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"

#include <GL/glew.h>
#include <GL/glx.h>

namespace Morvantis
{
    namespace
    {
        unsigned int contextchanges = 1;
    }

    void OpenGLCheckError() {}

    bool OpenGLMakeCurrent(void* display, unsigned long drawable, void* context)
    {
        bool made = glXMakeCurrent(static_cast<Display*>(display), GLXDrawable(drawable), static_cast<GLXContext>(context));
        if (++contextchanges == 0) contextchanges = 1;
        return made;
    }

    unsigned int OpenGLContextChanges()
    {
        return contextchanges;
    }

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

    OpenGLShadowCaller OpenGLGetShadowCaller()
    {
        OpenGLShadowCaller caller;
        caller.buffer = Buffer::GetCurrent();
        caller.camera = Camera::current;
        caller.projection = GraphicsDriver::GetCurrent()->projectioncameramatrix;
        return caller;
    }

    void OpenGLBeginShadowPass()
    {
        glDisable(GL_SCISSOR_TEST);
        glFrontFace(GL_CCW);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }

    void OpenGLEndShadowRender(Light* light, const OpenGLShadowCaller& caller, bool drawn, const Mat4* matrix)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Camera::current = caller.camera;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CW);
        driver->SetShader(nullptr);
        // Back to the target of the caller, or to the context when there was none.
        Buffer::SetCurrent(caller.buffer);
        driver->projectioncameramatrix = caller.projection;
        if (matrix)
        {
            light->mat = *matrix;
            light->UpdateFrustum();
        }
        // A failed render leaves them to be drawn again, and forgets what it collected.
        if (drawn)
            light->shadowmapdirty[Light::StaticSlot] = light->shadowmapdirty[Light::DynamicSlot] = 0;
        else
            light->DropCollected();
    }
}

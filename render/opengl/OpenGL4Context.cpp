// A window's OpenGL context over GLX.
#include "render/opengl/OpenGL4Context.h"

#include "render/opengl/Window.h"

#include <GL/glew.h>
#include <GL/glx.h>

namespace Morvantis
{
    OpenGL4Context* OpenGL4Context::current = nullptr;

    OpenGL4Context::OpenGL4Context() : window(nullptr), version(0), glxcontext(nullptr), vertexarray(0) {}

    OpenGL4Context::~OpenGL4Context()
    {
        Display* display = static_cast<Display*>(Window::display);
        if (glxcontext && display)
        {
            GLXContext context = static_cast<GLXContext>(glxcontext);
            // The vertex-array object lives in this context only: delete it while it is current.
            if (vertexarray && glXGetCurrentContext() == context) glDeleteVertexArrays(1, &vertexarray);
            if (glXGetCurrentContext() == context) glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        glxcontext = nullptr;
        if (current == this) current = nullptr;
    }

    std::string OpenGL4Context::GetClassName() { return "Context"; }

    Window* OpenGL4Context::GetWindow() { return window; }

    void OpenGL4Context::Enable()
    {
        Display* display = static_cast<Display*>(Window::display);
        if (!display || !window || !glxcontext) return;
        glXMakeCurrent(display, ::Window(window->handle), static_cast<GLXContext>(glxcontext));
        current = this;
        glViewport(0, 0, window->GetClientWidth(), window->GetClientHeight());
    }
}

// A window's OpenGL context (GLX), sharing its objects with the driver's background context.
// Holds what the driver's start needs: the GL context, its vertex-array object and Enable.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class Window;

    class OpenGL4Context : public Object
    {
    public:
        // The last context made current by Enable.
        static OpenGL4Context* current;

        Window* window;
        int version;
        // The GLXContext.
        void* glxcontext;
        unsigned int vertexarray;

        OpenGL4Context();
        virtual ~OpenGL4Context();
        virtual std::string GetClassName();

        // Makes the GL context current on the window and sets the viewport to the window's size.
        virtual void Enable();
        virtual Window* GetWindow();
    };
}

// A GLX context current on a small window of the display, for GL tests below the engine's own
// window and driver. Include GL/glew.h first where the test needs it.
#pragma once

#include "render/opengl/OpenGLHelpers.h"

#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace MorvantisTest
{
    struct GLXTestWindow
    {
        Display* display = nullptr;
        ::Window window = 0;
        GLXContext context = nullptr;
        // The context current before Open (the engine driver's, once a test made it), put back by
        // Close: later tests of the same process draw through it.
        Display* previousdisplay = nullptr;
        GLXDrawable previousdrawable = 0;
        GLXContext previouscontext = nullptr;

        // A failed step fails the test; a fixture's SetUp checks HasFatalFailure() after it.
        void Open(int width, int height, bool mapped)
        {
            // A server that restarts after its last client left refuses connections for a moment.
            for (int i = 0; i < 50 && !display; ++i)
            {
                display = XOpenDisplay(nullptr);
                if (!display) usleep(100000);
            }
            ASSERT_NE(display, nullptr) << "no X display (./test.sh starts Xvfb)";
            int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                                GLX_DEPTH_SIZE, 24, 0};
            XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
            ASSERT_NE(visual, nullptr);
            ::Window root = RootWindow(display, visual->screen);
            XSetWindowAttributes set = {};
            set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
            window = XCreateWindow(display, root, 0, 0, width, height, 0, visual->depth, InputOutput, visual->visual,
                                   CWColormap, &set);
            context = glXCreateContext(display, visual, nullptr, True);
            XFree(visual);
            ASSERT_NE(context, nullptr);
            if (mapped)
            {
                XMapWindow(display, window);
                XSync(display, False);
            }
            previousdisplay = glXGetCurrentDisplay();
            previousdrawable = glXGetCurrentDrawable();
            previouscontext = glXGetCurrentContext();
            // Through the engine's helper, which counts the change for the shaders' context notes.
            ASSERT_TRUE(Morvantis::OpenGLMakeCurrent(display, window, context));
        }

        void Close()
        {
            if (!display) return;
            if (previouscontext)
                Morvantis::OpenGLMakeCurrent(previousdisplay, previousdrawable, previouscontext);
            else
                Morvantis::OpenGLMakeCurrent(display, 0, nullptr);
            if (context) glXDestroyContext(display, context);
            if (window) XDestroyWindow(display, window);
            XCloseDisplay(display);
            display = nullptr;
        }
    };
}

// Small OpenGL helpers shared by the renderer and the graphics resources.
#pragma once

#include "math/Mat4.h"

#include <string>

namespace Morvantis
{
    class Buffer;
    class Camera;
    class Light;

    // Called after OpenGL calls; reports nothing in the player.
    void OpenGLCheckError();
    // The one value glGetIntegerv writes for a single-valued parameter (an OpenGL enumerant).
    int OpenGLGetInteger(unsigned int parameter);
    // The name of an OpenGL error code; the empty text for no error.
    std::string OpenGLErrorString(int code);

    // Makes the GLX context (a GLXContext; null with drawable 0: none) current on the drawable of
    // the display, and counts the change. The engine changes the current context only through
    // this, so what noted the current context under the same count need not ask GLX again: each
    // question costs libglvnd a system call, which a draw cannot afford.
    bool OpenGLMakeCurrent(void* display, unsigned long drawable, void* context);
    // The count of those changes; never 0.
    unsigned int OpenGLContextChanges();

    // What a light's shadow render borrows from its caller and hands back when it ends.
    struct OpenGLShadowCaller
    {
        // The caller's target; null for the context.
        Buffer* buffer = nullptr;
        Camera* camera = nullptr;
        // The driver's projection-camera matrix.
        Mat4 projection;
    };

    // Taken before a light's shadow render touches any buffer.
    OpenGLShadowCaller OpenGLGetShadowCaller();
    // Depth-only drawing into a shadow map: no scissor, counter-clockwise front faces, no colour
    // writes, depth test (less or equal) and writes on, back faces culled, filled polygons.
    void OpenGLBeginShadowPass();
    // Ends a light's shadow render, a failed one too (it runs in a scope guard, and throws nothing):
    // the scene passes' draw state, no shader, the caller's camera, target and projection back;
    // both maps clean when drawn, and what a failed render collected dropped. A render that moved
    // the light's matrix passes the one to put back, and the light's frustum follows it.
    void OpenGLEndShadowRender(Light* light, const OpenGLShadowCaller& caller, bool drawn,
                               const Mat4* matrix = nullptr);
}

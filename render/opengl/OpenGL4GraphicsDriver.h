// The graphics driver the player runs: OpenGL 3.0 / GLSL 3.00 or better over the OpenGL 2 layer.
#pragma once

#include "render/opengl/OpenGL2GraphicsDriver.h"

namespace Morvantis
{
    class OpenGL4GraphicsDriver : public OpenGL2GraphicsDriver
    {
    public:
        // Uniform buffers of 16384 bytes at binding points 0 ("bonematrices") and 1 ("instancematrices").
        unsigned int bonematrixbuffer;
        unsigned int instancematrixbuffer;

        OpenGL4GraphicsDriver();
        virtual ~OpenGL4GraphicsDriver();

        virtual bool Initialize();
        virtual int GetMaxSamples();
        virtual Context* CreateContext(Window* window, int multisample);
        virtual void DrawPrimitive(const float* rectangles, const float* colors, int count);
        virtual Buffer* CreateBuffer(int width, int height, int colorcount, bool depth, int multisample);
        virtual Shader* CreateShader();
        virtual Uniform* CreateUniform();
        virtual Surface* CreateSurface();
        virtual VertexArray* CreateVertexArray(int index, int type, int components);
        virtual IndiceArray* CreateIndiceArray(int a, int b);
    };
}

// The graphics driver the player runs: OpenGL 3.0 / GLSL 3.00 or better over the OpenGL 2 layer.
#pragma once

#include "render/opengl/OpenGL2GraphicsDriver.h"

namespace Morvantis
{
    // Puts the OpenGL 4 classes in place of those of the OpenGL 2 layer by overriding its
    // factories. Initialize has to succeed before the rest is used, since it makes the background
    // context, the drawing surfaces and the two uniform buffers. The factories return new objects
    // to the caller.
    class OpenGL4GraphicsDriver : public OpenGL2GraphicsDriver
    {
    public:
        // Uniform buffers of 16384 bytes at binding points 0 ("bonematrices") and 1 ("instancematrices").
        unsigned int bonematrixbuffer;
        // Both names are 0 until Initialize generates the buffers.
        unsigned int instancematrixbuffer;

        OpenGL4GraphicsDriver();
        ~OpenGL4GraphicsDriver() override;

        bool Initialize() override;
        int GetMaxSamples() override;
        Context* CreateContext(Window* window, int multisample) override;
        // Wraps a GLX context that already exists. CreateContext ends here too, so both ways give
        // the same starting state.
        Context* AdoptContext(Window* window, void* glxcontext) override;
        void DrawPrimitive(const float* rectangles, const float* colors, int count) override;
        Buffer* CreateBuffer(int width, int height, int colorcount, bool depth, int multisample) override;
        Shader* CreateShader() override;
        Camera* CreateCamera() override;
        PointLight* CreatePointLight() override;
        SpotLight* CreateSpotLight() override;
        DirectionalLight* CreateDirectionalLight() override;
        Uniform* CreateUniform() override;
        Surface* CreateSurface() override;
        VertexArray* CreateVertexArray(int index, int type, int components) override;
        IndiceArray* CreateIndiceArray(int a, int b) override;
        InstanceFeedback* CreateInstanceFeedback(int capacity) override;
    };
}

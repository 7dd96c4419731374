// The OpenGL 4 camera: renders a world into its target through the G-buffer and the light passes.
#pragma once

#include "entities/Camera.h"

namespace Morvantis
{
    class Buffer;
    class Material;
    class Shader;
    class Surface;

    class OpenGL4Camera : public Camera
    {
    public:
        OpenGL4Camera();
        virtual ~OpenGL4Camera();
        std::string GetClassName() override;
        void Render(Object* target) override;
        int AddShaderPostEffect(const std::string& path, uint64_t source) override;

        // Loaded on the first lit frame; held.
        Shader* ambientshader = nullptr;
        bool ambientmissing = false;
        Shader* directionalshader = nullptr;
        bool directionalmissing = false;
        Shader* pointshader = nullptr;
        bool pointmissing = false;
        Shader* spotshader = nullptr;
        bool spotmissing = false;

        // The projection of the current range, zoom and aspect, rows as the engine's matrices keep them.
        Mat4 BuildProjection(int width, int height);

        // Decals over the G-buffer; true when one was drawn, and the lighting then reads the decal buffer.
        bool DrawDecals();
        // The skybox around the camera, into the scene buffer after the opaque batches.
        void DrawSkybox();
        // The mirrored camera renders the scene above the water into the reflection buffer.
        void RenderReflection();
        // The water plane over the lit image; the refraction source is null for the low quality.
        void DrawWater(Buffer* refraction);
        // After lighting: the water over the lit image (copied first into the buffer the water draws
        // on when it refracts); the post-effect buffer the effects then start from.
        int DrawWaterOver(Buffer* output, Buffer* litoutput, bool effects, bool refract);
        // Whether this frame shows water: the plane crosses the view of a lit, textured camera.
        bool TestWater();
        // The water's normal-map frames at a time: six a second, frame 63 followed by frame 0, and
        // the fraction between them.
        static void GetWaterFrames(int64_t milliseconds, int& frame, int& next, float& blend);
        // The projection and viewport for 3D drawing into a buffer; off-screen images are stored top
        // row first, so their projection is mirrored vertically (and the front face with it).
        void ApplyProjection(Buffer* target);

        // The inside-out unit box that decals draw; the skybox's box and its material; held.
        Surface* boxsurface = nullptr;
        Surface* skyboxsurface = nullptr;
        Material* skyboxmaterial = nullptr;
        // What the lighting reads this frame: the G-buffer, or the decal buffer after decals.
        Buffer* lightinput = nullptr;

    private:
        // Point and spot lights collected this frame, each added over the view from the G-buffer.
        void DrawLocalLights(const Mat4& projectioncamera, int width, int height);
    };
}

// The OpenGL 4 camera: renders a world into its target through the G-buffer and the light passes.
#pragma once

#include "entities/Camera.h"

namespace Morvantis
{
    class Shader;
    class Surface;

    class OpenGL4Camera : public Camera
    {
    public:
        // Light shaders by variant, filled on first use; a null entry is tried again next time.
        // Ambient by multisample class m; the others by 6 m + 3 s + q (shadowed s, light quality q).
        static constexpr int AmbientVariants = 7;
        static constexpr int LightVariants = 48;
        Shader* ambientshaders[AmbientVariants] = {};
        Shader* directionalshaders[LightVariants] = {};
        Shader* pointshaders[LightVariants] = {};
        Shader* spotshaders[LightVariants] = {};
        // The inside-out volumes of point and spot lights (held): a sphere of radius 0.5, and a
        // cone with its apex at the origin opening along +z to radius 0.5 at distance 1.
        Surface* spheresurface = nullptr;
        Surface* conesurface = nullptr;
        // Set on cameras that render a water reflection: they render no shadows.
        bool reflectioncamera = false;

        OpenGL4Camera();
        virtual ~OpenGL4Camera();
        std::string GetClassName() override;
        void Render(Object* target) override;
        int AddShaderPostEffect(const std::string& path, uint64_t source) override;

        // The projection of the current range, zoom and aspect, rows as the engine's matrices keep them.
        Mat4 BuildProjection(int width, int height);
        // Lights the G-buffer's textures into the output (or the first post-effect buffer): shadow
        // maps first, then the directional lights (or the ambient pass) over the whole output, then
        // point and spot lights as volumes, all added together.
        void DrawLighting(Texture* color0, Texture* color1, Texture* color2, Texture* depth, Buffer* output);

        // The defines of a light shader variant: kind 0 ambient, 1 directional, 2 point, 3 spot.
        static std::string GetLightDefines(int kind, int samples, int quality, bool shadowed);
        // The multisample class of a sample count: 1 for 0 or 1 samples, up to 6 for 32.
        static int GetMultisampleClass(int samples);
    };
}

// The OpenGL 4 camera: renders a world into its target through the G-buffer and the light passes.
#pragma once

#include "entities/Camera.h"

namespace Morvantis
{
    class Shader;
    class Surface;
    class Texture;

    class OpenGL4Camera : public Camera
    {
    public:
        OpenGL4Camera();
        virtual ~OpenGL4Camera();
        std::string GetClassName() override;
        void Render(Object* target) override;
        int AddShaderPostEffect(const std::string& path, uint64_t source) override;
        // Issues the queued occlusion queries against the depth drawn so far, without waiting.
        void UpdateOcclusionQueries() override;

        // Loaded on the first lit frame; held.
        Shader* ambientshader = nullptr;
        bool ambientmissing = false;
        Shader* directionalshader = nullptr;
        bool directionalmissing = false;
        Shader* pointshader = nullptr;
        bool pointmissing = false;
        Shader* spotshader = nullptr;
        bool spotmissing = false;
        // "Materials/Common/bfn.tex", bound to unit 15 for every frame; null when missing or not a cube map.
        Texture* bfntexture = nullptr;
        // The unit cube centred on the origin that box queries draw; owned.
        Surface* occlusionbox = nullptr;
        bool occlusionmissing = false;

        // The projection of the current range, zoom and aspect, rows as the engine's matrices keep them.
        Mat4 BuildProjection(int width, int height);

    private:
        void LoadBFNTexture();
        // Point and spot lights collected this frame, each added over the view from the G-buffer.
        void DrawLocalLights(const Mat4& projectioncamera, int width, int height);
    };
}

// The OpenGL 4 directional light: renders its cascaded shadow atlas for the camera being lit.
#pragma once

#include "entities/DirectionalLight.h"

namespace Morvantis
{
    class Buffer;

    class OpenGL4DirectionalLight : public DirectionalLight
    {
    public:
        // Width of each stage's square light view in world units, written by the last render.
        float stagesizes[ShadowStages] = {};

        // The stages follow the viewing camera given as the target; rendered again every time.
        void Render(Object* target) override;
        // The buffer holding the depth atlas; null until the first render.
        Buffer* GetShadowBuffer();

        // The atlas for a shadow-map size and light quality: stage count, tile side, atlas size.
        static void GetAtlasLayout(int size, int quality, int& stages, int& tile, int& width, int& height);
        // Where stage i lies in an atlas (x, y, width, height in texels).
        static void GetStageViewport(int stage, int stages, int width, int height, int viewport[4]);
    };
}

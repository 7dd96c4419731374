// The OpenGL 4 point light: renders its cube of six depth faces when its casters changed.
#pragma once

#include "entities/PointLight.h"

namespace Morvantis
{
    class Buffer;

    class OpenGL4PointLight : public PointLight
    {
    public:
        void RenderShadowMap() override;

        // The side of a face (or of a spot light's map) for a shadow-map size and light quality.
        static int GetFaceSize(int size, int quality);
        // Whether the light keeps its static casters' depth apart: static, dynamic and buffered.
        static bool IsBuffered(Light* light);
        // Makes the final maps, and for a buffered light the static cache, when missing: six buffers
        // over the layers of one depth cube, or one buffer over a depth texture. True when a static
        // cache was made, which holds nothing yet.
        static bool MakeMaps(Light* light, int side, bool cube);
        // One face: the static cache redrawn when asked and copied under the moving casters, or
        // every caster of the light's modes after a clear.
        static void RenderFace(Light* light, Buffer* final, Buffer* cache);
        // The light's square projection over its range, mirrored in z, for the face its matrix looks
        // along: into the light and the driver.
        static void ProjectFace(Light* light);
        // Drops both sets of maps when their side is not the given one.
        static void CheckMapSize(Light* light, int side);
    };
}

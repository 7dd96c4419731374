// The debug surfaces of a navigation tile: Recast's debug drawing recorded into surfaces. Only the
// navigation builder's files include this header.
#pragma once

#include "math/Vec4.h"

#include <recastnavigation/DebugDraw.h>

#include <vector>

namespace Morvantis
{
    class Surface;

    class NavMeshDebugger : public duDebugDraw
    {
    public:
        // One reference each.
        std::vector<Surface*> surfaces;
        int primitive = 0;
        Surface* surface = nullptr;
        Vec4 color;

        NavMeshDebugger();
        ~NavMeshDebugger() override;

        void depthMask(bool state) override;
        void texture(bool state) override;
        void begin(duDebugDrawPrimitives prim, float size = 1.0f) override;
        void vertex(const float* pos, unsigned int color) override;
        void vertex(const float x, const float y, const float z, unsigned int color) override;
        void vertex(const float* pos, unsigned int color, const float* uv) override;
        void vertex(const float x, const float y, const float z, unsigned int color, const float u,
                    const float v) override;
        void end() override;

        // Releases every surface.
        void Clear();
        // A new surface, appended to the list. Its material comes when a camera first draws it
        // (NavMesh::GetDebugMaterial).
        Surface* AddSurface(int primitive);
    };
}

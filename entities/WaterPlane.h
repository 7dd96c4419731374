// The hidden pivot that carries a camera's water surface: a two-sided grid that the renderer
// places at the water height around the camera, and whose occlusion it tests.
#pragma once

#include "entities/Pivot.h"

namespace Morvantis
{
    class Camera;

    class WaterPlane : public Pivot
    {
    public:
        // The camera that owns the plane; its link is cleared when the plane goes.
        Camera* camera = nullptr;

        WaterPlane();
        virtual ~WaterPlane();
        void BuildMesh() override;
        // Twice the camera's far range wide, at the camera's x and z and the water height.
        Mat4 GetRenderMatrix() override;
        // The camera never counts as inside the plane, so its query always runs.
        bool OctreeBoxIntersects(const Vec3& point, float radius) override;
    };
}

// Water planes: the grid seen from both sides, and its matrix from the owning camera.
#include "entities/WaterPlane.h"

#include "entities/Camera.h"
#include "graphics/Surface.h"
#include "scene/World.h"

namespace Morvantis
{
    WaterPlane::WaterPlane()
    {
        occlusioncullingmode = true;
        occlusionquerygroup = 1;
        BuildMesh();
        Hide();
    }

    WaterPlane::~WaterPlane()
    {
        if (camera && camera->waterplane == this) camera->waterplane = nullptr;
    }

    void WaterPlane::BuildMesh()
    {
        if (surface) surface->Release();
        surface = Surface::Plane(32, 32);
        if (!surface) return;
        // Each triangle again in the other winding, so the plane shows from above and below.
        int triangles = surface->CountTriangles();
        for (int i = 0; i < triangles; ++i)
        {
            int a = surface->GetTriangleVertex(i, 0), b = surface->GetTriangleVertex(i, 1),
                c = surface->GetTriangleVertex(i, 2);
            surface->AddTriangle(a, c, b);
        }
    }

    Mat4 WaterPlane::GetRenderMatrix()
    {
        Mat4 m;
        if (!camera) return m;
        float size = camera->range.y * 2;
        Vec3 p = camera->GetPosition(true);
        m.i = Vec4(size, 0, 0, 0);
        m.j = Vec4(0, size, 0, 0);
        m.k = Vec4(0, 0, size, 0);
        m.t = Vec4(p.x, camera->world ? camera->world->waterheight : 0, p.z, 1);
        return m;
    }

    bool WaterPlane::OctreeBoxIntersects(const Vec3&, float) { return false; }
}

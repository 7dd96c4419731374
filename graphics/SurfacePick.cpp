// Picking a surface: its triangles as a physics mesh shape, built on the first pick that needs
// it (Surface.cpp drops it whenever the geometry changes). The surface's one reach into the
// physics layer.
#include "graphics/Surface.h"

#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "scene/PickInfo.h"

namespace Morvantis
{
    Object* Surface::BuildPolyMesh()
    {
        if (drawmode != Triangles || CountTriangles() <= 0) return nullptr;
        return PhysicsDriver::GetCurrent()->CreatePolyMeshShape(this);
    }

    bool Surface::Pick(const Vec3& p0, const Vec3& p1, Object* pick, const Vec3& radius, bool closest)
    {
        if (!pickshape) pickshape = BuildPolyMesh();
        if (!pickshape) return false;
        return static_cast<Shape*>(pickshape)->RayCast(p0, p1, static_cast<PickInfo*>(pick), radius, closest);
    }

    Surface* Surface::Extract(const AABB&)
    {
        if (!pickshape) pickshape = BuildPolyMesh();
        return nullptr;
    }
}

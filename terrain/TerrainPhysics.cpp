// The terrain's physics height field, which holds the samples, and picks against it.
#include "terrain/Terrain.h"

#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "scene/PickInfo.h"

namespace Morvantis
{
    void Terrain::UpdateShape()
    {
        PhysicsDriver* physics = physicsdriver ? physicsdriver : PhysicsDriver::GetCurrent();
        if (!physics) return;
        // The new field copies the samples (zeros the first time) and keeps them from now on.
        Shape* shape = physics->CreateHeightfieldShape(resolution, heights, attributes.empty() ? nullptr : attributes.data(),
                                                       scale);
        if (!shape) return;
        auto* samples = static_cast<uint16_t*>(shape->GetInfo(0));
        if (!samples)
        {
            shape->Release();
            return;
        }
        heights = samples;
        SetShape(shape);
        // Held as well as the body's: the samples must outlive a script's change of shape.
        heightfield.Adopt(shape);
    }

    bool Terrain::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool recursive,
                       int collisiontype)
    {
        bool own = pickmode == PolygonPick && (collisiontype != -1 || shadowmode == 1);
        if (!own || !heightfield) return Entity::Pick(p0, p1, pick, radius, closest, recursive, collisiontype);
        // The ground itself is a line test whatever the radius.
        if (!heightfield->RayCast(p0, p1, &pick, Vec3(), closest))
            return Entity::Pick(p0, p1, pick, radius, closest, recursive, collisiontype);
        pick.entity = this;
        pick.mat = Mat4();
        pick.surface = nullptr;
        pick.face = nullptr;
        // A kid nearer than the ground may take the hit.
        if (closest) Entity::Pick(p0, pick.position, pick, radius, closest, recursive, 0);
        return true;
    }
}

// Model polygon picks: the segment in the model's space against each surface's triangles.
#include "entities/Model.h"

#include "entities/Light.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "scene/PickInfo.h"

#include <algorithm>

namespace Morvantis
{
    // Carries the segment into the model's space once, so the vertices need no transforming.
    // Entity::Pick answers instead, with the untouched world segment, when the mode is not
    // polygon, the model is not eligible or no surface is hit.
    bool Model::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool recursive,
                     int collisiontype)
    {
        Vec3 a = TransformPoint(p0, nullptr, this), b = TransformPoint(p1, nullptr, this);
        bool eligible;
        // Has to come before the test for zero and below, which would accept -1 too. Here the
        // shadow mode must equal the static bit exactly.
        if (collisiontype == -1)
            eligible = shadowmode == Light::StaticBit;
        else if (collisiontype <= 0)
            eligible = true;
        else
            eligible = PhysicsDriver::GetCurrent()->GetCollisionResponse(GetCollisionType(), collisiontype) ==
                       Collision::Collide;
        if (pickmode != PolygonPick || !eligible)
            return Entity::Pick(p0, p1, pick, radius, closest, recursive, collisiontype);

        // The radius in the model's space, per axis.
        Vec3 radii;
        // A radius of 1 on a model scaled (2, 1, 1) becomes (0.5, 1, 1); the box test below then
        // takes the largest, 1.
        if (radius != 0) radii = Vec3(radius, radius, radius) / mat.GetScale();
        float r = std::max(radii.x, std::max(radii.y, radii.z));

        bool hit = false;
        for (int i = 0; i < CountSurfaces(); ++i)
        {
            Surface* surface = surfaces[i];
            Material* surfacematerial = surface->GetMaterial();
            if (surfacematerial && !surfacematerial->GetPickMode()) continue;
            if (collisiontype == -1 && surfacematerial && !surfacematerial->GetShadowMode()) continue;
            // The box test must not read stale bounds, or it could reject a surface that the
            // segment does hit.
            if (surface->boundsdirty) surface->UpdateAABB();
            if (!surface->GetAABB().IntersectsLine(a, b, r)) continue;
            if (!surface->Pick(a, b, &pick, radii, closest)) continue;
            pick.entity = this;
            pick.surface = surface;
            hit = true;
            // Without closest the first surface hit in list order answers, not the nearest.
            if (!closest) break;
            // The segment now ends at this hit, still in model space, so later surfaces can only
            // answer with something as near or nearer.
            b = pick.position;
        }
        if (!hit) return Entity::Pick(p0, p1, pick, radius, closest, recursive, collisiontype);

        pick.mat = mat;
        // Converted only after the loop, which needs model space, and before the kids' pick, which
        // takes world points.
        pick.position = TransformPoint(pick.position, this, nullptr);
        pick.normal = TransformNormal(pick.normal.x, pick.normal.y, pick.normal.z, this, nullptr);
        // Kids nearer than the hit may still replace it.
        if (closest) Entity::Pick(p0, pick.position, pick, radius, closest, recursive, 0);
        return true;
    }
}

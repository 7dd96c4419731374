// Vegetation that bodies bump into and picks hit, although no plant is an entity: the layer's body
// carries one instanced shape over the whole terrain, whose faces are the collision template
// placed by every admitted instance in the box the physics asks about; picks walk the grid along
// the segment and test each instance with the model's surfaces.
#include "terrain/VegetationLayer.h"

#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "scene/PickInfo.h"
#include "scene/Transform.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Morvantis
{
    bool VegetationLayer::BuildShape(bool, bool)
    {
        PhysicsDriver* driver = physicsdriver ? physicsdriver : PhysicsDriver::GetCurrent();
        if (!terrain || !driver) return true;
        float r = aabb.radius * std::max(std::fabs(scalerange.x), std::fabs(scalerange.y));
        float wx = float(terrain->resolution) * std::fabs(terrain->scale.x);
        float wz = float(terrain->resolution) * std::fabs(terrain->scale.z);
        // The terrain's elevations lie between 0 and its scale y.
        float low = std::min(0.0f, terrain->scale.y), high = std::max(0.0f, terrain->scale.y) + aabb.size.y;
        AABB bounds(Vec3(-wx / 2 - r, low - r, -wz / 2 - r), Vec3(wx / 2 + r, high + r, wz / 2 + r));
        bounds.Update();
        Shape* made = driver->CreateInstancedShape(bounds, shapevertices, shapefaces, this);
        // A script may still hold the old shape: it asks this layer no more.
        if (collisionshape) collisionshape->instances = nullptr;
        collisionshape.Adopt(made);
        SetShape(made);
        return true;
    }

    bool VegetationLayer::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool, int collisiontype)
    {
        if (collisiontype > 0)
        {
            PhysicsDriver* driver = physicsdriver ? physicsdriver : PhysicsDriver::GetCurrent();
            if (!driver || driver->GetCollisionResponse(this->collisiontype, collisiontype) != Collision::Collide) return false;
        }
        if (surfaces.empty() || !terrain || !(density > 0)) return false;
        for (float v : {p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, radius})
        {
            if (!std::isfinite(v)) return false;
        }

        // The rows of grid points whose instances may reach the segment, and in each row the
        // stretch the segment passes: a long pick looks at a corridor, not at its whole box.
        double d = density;
        float reach = std::sqrt(aabb.size.x * aabb.size.x + aabb.size.z * aabb.size.z) +
                      std::sqrt(aabb.center.x * aabb.center.x + aabb.center.z * aabb.center.z);
        double e = double(reach) * std::max(std::fabs(scalerange.x), std::fabs(scalerange.y)) + d / 2 + std::fabs(radius) + d;
        double halfx = (terrain->resolution / 2 + 1) * double(std::fabs(terrain->scale.x)) + d;
        double halfz = (terrain->resolution / 2 + 1) * double(std::fabs(terrain->scale.z)) + d;
        // Grid points are ints: a spacing of almost nothing reaches no further.
        const double lowest = double(INT_MIN), highest = double(INT_MAX);
        double zmin = std::max({std::floor((std::min(p0.z, p1.z) - e) / d), std::floor(-halfz / d), lowest});
        double zmax = std::min({std::ceil((std::max(p0.z, p1.z) + e) / d), std::ceil(halfz / d), highest});

        Vec3 end = p1;
        bool found = false;
        PickInfo best;
        Mat4 identity;
        int64_t visited = 0;
        for (double gz = zmin; gz <= zmax && visited <= MaxQueryPoints; ++gz)
        {
            ++visited;
            // Where along the segment its z comes within reach of this row.
            double dz = double(end.z) - p0.z, lo = 0, hi = 1;
            double zlow = gz * d - e, zhigh = gz * d + e;
            if (std::fabs(dz) < 1e-12)
            {
                if (p0.z < zlow || p0.z > zhigh) continue;
            }
            else
            {
                double ta = (zlow - p0.z) / dz, tb = (zhigh - p0.z) / dz;
                lo = std::max(0.0, std::min(ta, tb));
                hi = std::min(1.0, std::max(ta, tb));
                if (lo > hi) continue;
            }
            double xa = p0.x + (double(end.x) - p0.x) * lo, xb = p0.x + (double(end.x) - p0.x) * hi;
            double xmin = std::max({std::floor((std::min(xa, xb) - e) / d), std::floor(-halfx / d), lowest});
            double xmax = std::min({std::ceil((std::max(xa, xb) + e) / d), std::ceil(halfx / d), highest});
            for (double gx = xmin; gx <= xmax; ++gx)
            {
                if (++visited > MaxQueryPoints) break;
                Mat4 m = GetInstanceMatrix(int(gx), int(gz));
                if (!HasBit(m)) continue;
                if (!Transform::WorldAABB(aabb, m, true).IntersectsLine(p0, end, radius) || !Admits(m)) continue;
                // Into the instance's space: one inverse for both ends.
                const Mat4 inverse = m.Inverse();
                Vec3 q0 = inverse * p0;
                Vec3 q1 = inverse * end;
                // The radius in the instance's space: the instance is scaled, the layer is not.
                Vec3 scale = m.GetScale();
                Vec3 r = radius == 0 ? Vec3() : Vec3(radius / scale.x, radius / scale.y, radius / scale.z);
                for (Surface* surface : surfaces)
                {
                    if (surface->material && !surface->material->GetPickMode()) continue;
                    // A swept sphere meets what lies within its radius of the line.
                    if (!surface->GetAABB().IntersectsLine(q0, q1, std::max(r.x, std::max(r.y, r.z)))) continue;
                    PickInfo hit;
                    if (!surface->Pick(q0, q1, &hit, r, closest)) continue;
                    hit.entity = this;
                    hit.surface = surface;
                    hit.mat = m;
                    hit.position = Transform::Point(hit.position, m, identity);
                    hit.normal = Transform::Normal(hit.normal, m, identity);
                    if (!closest)
                    {
                        pick = hit;
                        return true;
                    }
                    // The nearest hit of every instance wins: later ones must come before it.
                    if (!found || p0.DistanceToPoint(hit.position) < p0.DistanceToPoint(best.position))
                    {
                        best = hit;
                        found = true;
                        end = hit.position;
                        q1 = inverse * end;
                    }
                }
            }
        }
        if (!found) return false;
        pick = best;
        return true;
    }

    void VegetationLayer::DrawShapeDebug(Camera* camera)
    {
        if (!camera || !collisionshape) return;
        Surface* lines = collisionshape->GetDebugModel(1);
        if (!lines) return;
        int n = variationmapsize;
        for (int x = 0; x < n; ++x)
        {
            for (int z = 0; z < n; ++z)
                camera->AddSurfaceInstance(lines, GetInstanceMatrix(x, z), Vec4(0.5f, 0.5f, 1, 1), this, false);
        }
    }
}

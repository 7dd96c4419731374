// The base entity pick: a sphere, box or capsule around the entity by its pick mode, then the kids.
// In closest mode every hit shortens the segment, so the nearest hit wins whatever the walk's order.
#include "scene/Entity.h"

#include "entities/ConvexHull.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "scene/PickInfo.h"
#include "scene/Transform.h"

namespace Morvantis
{
    namespace
    {
        // Made on the first pick that needs them and kept for the life of the process.
        ConvexHull* UnitBox()
        {
            static ConvexHull* box = ConvexHull::Box(1, 1, 1);
            return box;
        }

        Shape* UnitCapsule()
        {
            static Shape* capsule = Shape::Capsule(0, 0, 0, 0, 0, 0, 1, 1, 1);
            return capsule;
        }

        bool TestsOwnShape(Entity* entity, int collisiontype)
        {
            if (collisiontype < 0) return false;
            if (collisiontype == 0) return true;
            return PhysicsDriver::GetCurrent()->GetCollisionResponse(entity->GetCollisionType(), collisiontype) ==
                   Collision::Collide;
        }
    }

    bool Entity::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool recursive,
                      int collisiontype)
    {
        Vec3 end = p1;
        bool hit = false;
        if (TestsOwnShape(this, collisiontype))
        {
            if (pickmode == SpherePick)
            {
                // The driver's pick sphere has radius 1: the segment is brought into the space in
                // which the sphere of pickradius + radius around the entity is that sphere.
                Vec3 center(mat.t.x, mat.t.y, mat.t.z);
                float scale = float(double(pickradius) + double(radius));
                Shape* sphere = PhysicsDriver::GetCurrent()->picksphere;
                // A sphere without size has nothing a segment can hit (and no space to scale into).
                if (scale > 0 && sphere)
                {
                    PickInfo found;
                    if (sphere->RayCast((p0 - center) / scale, (end - center) / scale, &found, Vec3(), closest))
                    {
                        pick.entity = this;
                        pick.mat = mat;
                        pick.position = found.position * scale + center;
                        pick.normal = found.normal;
                        if (!closest) return true;
                        end = pick.position;
                        hit = true;
                    }
                }
            }
            else if ((pickmode == BoxPick || pickmode == CapsulePick) && pickaabb.size.x > 0)
            {
                Vec3 a = Transform::Point(p0, nullptr, this), b = Transform::Point(end, nullptr, this);
                if (!closest)
                {
                    if (pickaabb.IntersectsLine(a, b, radius))
                    {
                        pick.entity = this;
                        pick.mat = mat;
                        return true;
                    }
                }
                else
                {
                    // The pick box becomes the unit box around the origin.
                    Vec3 center = pickaabb.center, size = pickaabb.size;
                    Vec3 u0 = (a - center) / size, u1 = (b - center) / size;
                    PickInfo found;
                    bool unithit = false;
                    if (pickmode == BoxPick)
                    {
                        unithit = UnitBox()->Pick(u0, u1, found, true, false, radius);
                    }
                    else if (Shape* capsule = UnitCapsule())
                    {
                        Vec3 r(radius, radius, radius);
                        unithit = capsule->RayCast(u0, u1, &found, r, true);
                        // The unit capsule is stretched to the box: its normals shrink by the size.
                        if (unithit) found.normal = found.normal / size;
                    }
                    if (unithit)
                    {
                        pick.entity = this;
                        pick.mat = mat;
                        if (found.face) pick.face = found.face;
                        pick.position = Transform::Point(found.position * size + center, this, nullptr);
                        pick.normal = Transform::Normal(found.normal, this, nullptr);
                        end = pick.position;
                        hit = true;
                    }
                }
            }
        }

        if (recursive)
        {
            for (auto it = kids.begin(); it != kids.end();)
            {
                Entity* kid = *it++;
                if (kid->hidden) continue;
                if (kid->recursiveaabbdirty) kid->UpdateAABB(RecursiveAABB);
                if (!kid->recursiveaabb.IntersectsLine(p0, end, radius)) continue;
                if (!kid->Pick(p0, end, pick, radius, closest, true, collisiontype)) continue;
                if (!closest) return true;
                end = pick.position;
                hit = true;
                // Nothing can be nearer than the start.
                if (end == p0) break;
            }
        }
        return hit;
    }
}

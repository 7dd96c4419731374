// Transform functions: the entity forms go through the entities' conversions, the matrix forms
// straight to SpaceTransform.
#include "scene/Transform.h"
#include "math/Mat4.h"
#include "math/SpaceTransform.h"
#include "math/dMat4.h"
#include "scene/Entity.h"

#include <algorithm>

namespace Morvantis
{
    namespace
    {
        // A direction carried to length 0 has no normal; it stays (0, 0, 0) rather than non-numbers.
        Vec3 Unit(Vec3 v)
        {
            float length = v.Length();
            // The test also guards the division: a length of 0 fails it, and so does NaN, which
            // compares false. A vector of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
            if (length > 0) v /= length;
            return v;
        }

        // Reads the stored size, so a box whose min or max was set by hand needs its Update before
        // it comes here.
        Vec3 HalfSize(const AABB& box)
        {
            return box.size * 0.5f;
        }

        // A world-space sphere of the radius, seen from a space of this scale, fits within a sphere of
        // the radius divided by the smallest axis scale.
        float RadiusInto(float radius, const Vec3& scale)
        {
            // The smallest scale stretches the radius most: 6 seen from scale (0.5, 2, 3) becomes
            // 12. No axis scale may be 0, as it is the divisor.
            return radius / std::min(scale.x, std::min(scale.y, scale.z));
        }

        void SetCube(AABB& box, const Vec3& center, float radius)
        {
            box.min = center - Vec3(radius);
            box.max = center + Vec3(radius);
            // The centre follows from the corners only here, and the two-stage conversions below
            // read it again after the first cube is set.
            box.Update();
        }
    }

    Vec3 Transform::Point(const Vec3& point, Entity* from, Entity* to)
    {
        return Entity::TransformPoint(point, from, to);
    }

    dVec3 Transform::Point(const dVec3& point, Entity* from, Entity* to)
    {
        return dVec3(Entity::TransformPoint(Vec3(point), from, to));
    }

    Vec3 Transform::Point(float x, float y, float z, Entity* from, Entity* to)
    {
        return Entity::TransformPoint(x, y, z, from, to);
    }

    Vec3 Transform::Vector(const Vec3& vector, Entity* from, Entity* to)
    {
        return Entity::TransformVector(vector, from, to);
    }

    Vec3 Transform::Vector(float x, float y, float z, Entity* from, Entity* to)
    {
        return Entity::TransformVector(x, y, z, from, to);
    }

    Vec3 Transform::Normal(const Vec3& normal, Entity* from, Entity* to)
    {
        // Unit takes off whatever scale the conversion put into the length: (0, 1, 0) carried to
        // (0, 2, 0) comes back as (0, 1, 0).
        return Unit(Entity::TransformVector(normal, from, to));
    }

    Vec3 Transform::Normal(float x, float y, float z, Entity* from, Entity* to)
    {
        return Unit(Entity::TransformVector(x, y, z, from, to));
    }

    Vec3 Transform::Rotation(const Vec3& angles, Entity* from, Entity* to)
    {
        // The angles travel as a quaternion, which keeps an orientation but no count of turns: 370
        // and 10 degrees about one axis mean the same here.
        return Vec3(Entity::TransformRotationViaEuler(Quat(angles), from, to));
    }

    Quat Transform::Rotation(const Quat& rotation, Entity* from, Entity* to)
    {
        return Entity::TransformRotation(rotation, from, to);
    }

    Vec3 Transform::Rotation(float pitch, float yaw, float roll, Entity* from, Entity* to)
    {
        return Entity::TransformRotation(pitch, yaw, roll, from, to);
    }

    // Inside the class, Plane and AABB name the functions, so the types need their namespace in
    // front.
    Morvantis::Plane Transform::Plane(const Morvantis::Plane& plane, Entity* from, Entity* to)
    {
        // The plane's point nearest the origin and its normal, carried.
        const float a = plane.a, b = plane.b, c = plane.c, d = plane.d;
        // For (0, 1, 0, -5) the point is (0, 5, 0), which lies on the plane. This holds only for a
        // unit normal: (0, 2, 0, -10) is the same plane but would give (0, 20, 0).
        return Morvantis::Plane(Entity::TransformPoint(-a * d, -b * d, -c * d, from, to),
                                Entity::TransformNormal(a, b, c, from, to));
    }

    Morvantis::Plane Transform::Plane(float a, float b, float c, float d, Entity* from, Entity* to)
    {
        return Plane(Morvantis::Plane(a, b, c, d), from, to);
    }

    Morvantis::AABB Transform::AABB(const Morvantis::AABB& box, Entity* from, Entity* to, bool corners)
    {
        if (corners) return SpaceTransform::AABB(box, from, to);
        Morvantis::AABB result = box;
        // Half the diagonal, the radius of the sphere around the box: a size of (2, 4, 4) gives 3.
        // It stands as the world radius when from is null.
        float radius = HalfSize(box).Length();
        if (from)
        {
            // The scale goes in per axis before the length is taken; rotation leaves that length
            // alone, so it needs no part in this.
            radius = (from->mat.GetScale() * HalfSize(box)).Length();
            SetCube(result, Point(result.center, from, nullptr), radius);
        }
        // Must follow the step into world space, since it takes the centre and radius as world
        // values. A world radius of 6 into scale (1, 2, 3) stays 6, a cube of edge 12.
        if (to) SetCube(result, Point(result.center, nullptr, to), RadiusInto(radius, to->mat.GetScale()));
        // With both entities null no cube is made: the box returns with its own min and max.
        result.Update();
        return result;
    }

    Vec3 Transform::Point(const Vec3& point, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Point(point, from, to);
    }

    Vec3 Transform::Point(float x, float y, float z, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Point(x, y, z, from, to);
    }

    // Stays in double precision throughout, unlike the entity form.
    dVec3 Transform::Point(const dVec3& point, const dMat4& from, const dMat4& to)
    {
        return SpaceTransform::Point(point, from, to);
    }

    Vec3 Transform::Vector(const Vec3& vector, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Vector(vector, from, to);
    }

    Vec3 Transform::Vector(float x, float y, float z, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Vector(x, y, z, from, to);
    }

    Vec3 Transform::Normal(const Vec3& normal, const Mat4& from, const Mat4& to)
    {
        return Unit(SpaceTransform::Vector(normal, from, to));
    }

    Vec3 Transform::Normal(float x, float y, float z, const Mat4& from, const Mat4& to)
    {
        return Unit(SpaceTransform::Vector(x, y, z, from, to));
    }

    Vec3 Transform::Rotation(const Vec3& angles, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Rotation(angles, from, to);
    }

    Quat Transform::Rotation(const Quat& rotation, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Rotation(rotation, from, to);
    }

    Vec3 Transform::Rotation(float pitch, float yaw, float roll, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Rotation(pitch, yaw, roll, from, to);
    }

    Morvantis::Plane Transform::Plane(const Morvantis::Plane& plane, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Plane(plane, from, to);
    }

    Morvantis::Plane Transform::Plane(float a, float b, float c, float d, const Mat4& from, const Mat4& to)
    {
        return SpaceTransform::Plane(Morvantis::Plane(a, b, c, d), from, to);
    }

    Morvantis::AABB Transform::AABB(const Morvantis::AABB& box, Mat4& from, Mat4& to, bool corners)
    {
        if (corners) return SpaceTransform::AABB(box, from, to);
        // Stands for world space as the middle stop between the two matrices.
        const Mat4 world;
        Morvantis::AABB result = box;
        // Unlike the entity form, identity matrices still turn the box into a cube: half sizes (1,
        // 2, 2) come back as 3 on every axis.
        float radius = (from.GetScale() * HalfSize(box)).Length();
        SetCube(result, SpaceTransform::Point(result.center, from, world), radius);
        // Reads the centre that the line above moved into world space, so the two cannot be
        // swapped.
        SetCube(result, SpaceTransform::Point(result.center, world, to), RadiusInto(radius, to.GetScale()));
        return result;
    }

    Morvantis::AABB Transform::WorldAABB(const Morvantis::AABB& box, const Mat4& from, bool corners)
    {
        Morvantis::AABB result = box;
        // Both branches replace the copy's bounds; the cube needs one stage only, as the result
        // stays in world space.
        if (corners)
            SpaceTransform::WorldAABB(box, from, result);
        else
            SetCube(result, from * box.center, (from.GetScale() * HalfSize(box)).Length());
        return result;
    }

    Morvantis::AABB SpaceTransform::AABB(const Morvantis::AABB& box, Entity* src, Entity* dst)
    {
        // Each corner is carried by itself, so rotation widens the box: a 2 by 2 face turned 45
        // degrees spans about 2.83.
        return Enclose(box, [src, dst](const Vec3& p) { return Entity::TransformPoint(p.x, p.y, p.z, src, dst); });
    }
}

// Carrying points, directions, normals, rotations, planes and boxes from one space into another.
// A space is the matrix that maps its local coordinates into world coordinates (a null pointer
// means world space): read in src, into world space with src, out with the inverse of dst.
#pragma once

#include "math/AABB.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class Mat4;
    class Plane;
    class Quat;
    class dMat4;
    class dVec3;

    // Two vectors side by side.
    struct Vec3Pair
    {
        Vec3 first, second;

        Vec3Pair() {}
        Vec3Pair(const Vec3& first, const Vec3& second) : first(first), second(second) {}
    };

    namespace SpaceTransform
    {
        Vec3 Point(float x, float y, float z, const Mat4& src, const Mat4& dst);
        Vec3 Point(const Vec3& point, const Mat4& src, const Mat4& dst);
        // A null matrix skips its step.
        Vec3 Point(float x, float y, float z, Mat4* src, Mat4* dst);
        Vec3 Point(const Vec3& point, Mat4* src, Mat4* dst);
        dVec3 Point(double x, double y, double z, const dMat4& src, const dMat4& dst);
        dVec3 Point(const dVec3& point, const dMat4& src, const dMat4& dst);
        // A direction: translation left out, scale kept.
        Vec3 Vector(float x, float y, float z, const Mat4& src, const Mat4& dst);
        Vec3 Vector(const Vec3& vector, const Mat4& src, const Mat4& dst);
        // The carried direction at unit length (carried like a direction, not by the inverse transpose).
        Vec3 Normal(float x, float y, float z, const Mat4& src, const Mat4& dst);
        Vec3 Normal(const Vec3& normal, const Mat4& src, const Mat4& dst);
        Quat Rotation(const Quat& rotation, const Mat4& src, const Mat4& dst);
        // As Rotation, each stage read back through Euler angles.
        Quat RotationViaEuler(const Quat& rotation, const Mat4& src, const Mat4& dst);
        Vec3 Rotation(const Vec3& angles, const Mat4& src, const Mat4& dst);
        Vec3 Rotation(float pitch, float yaw, float roll, const Mat4& src, const Mat4& dst);
        // The plane's normal is taken to be of unit length.
        Morvantis::Plane Plane(const Morvantis::Plane& plane, const Mat4& src, const Mat4& dst);
        // The box around the eight carried corners. The form between entities is scene/Transform.h's.
        Morvantis::AABB AABB(const Morvantis::AABB& box, const Mat4& src, const Mat4& dst);

        // The box around the eight corners as carry(Vec3) gives them, in the order of every form.
        template <class Carry> Morvantis::AABB Enclose(const Morvantis::AABB& box, Carry carry)
        {
            const Vec3 &lo = box.min, &hi = box.max;
            const Vec3 corners[8] = {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(hi.x, hi.y, lo.z),
                                     Vec3(hi.x, hi.y, hi.z), Vec3(lo.x, hi.y, hi.z), Vec3(lo.x, lo.y, hi.z),
                                     Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, lo.y, hi.z)};
            Morvantis::AABB result = box;
            result.min = result.max = carry(corners[0]);
            for (int c = 1; c < 8; ++c)
            {
                Vec3 p = carry(corners[c]);
                for (int axis = 0; axis < 3; ++axis)
                {
                    if (p[axis] < result.min[axis]) result.min[axis] = p[axis];
                    if (p[axis] > result.max[axis]) result.max[axis] = p[axis];
                }
            }
            result.Update();
            return result;
        }
        // AABB(box, entity, nullptr) for the entity's matrix src, written into result in place.
        void WorldAABB(const Morvantis::AABB& box, const Mat4& src, Morvantis::AABB& result);
    }
}

// Converting points, directions, normals, rotations, planes and boxes from one space into another.
// A space is an entity's (its global matrix; null is world space) or a matrix's (it maps the space's
// coordinates to world coordinates). Every function returns a new value and changes nothing.
#pragma once

#include "math/AABB.h"
#include "math/Plane.h"
#include "math/Quat.h"
#include "math/Vec3.h"
#include "math/dVec3.h"

namespace Morvantis
{
    class Entity;
    class Mat4;
    class dMat4;

    class Transform
    {
    public:
        // Between entities.
        static Vec3 Point(const Vec3& point, Entity* from, Entity* to);
        // Converted in single precision: the result carries no more than a Vec3 does.
        static dVec3 Point(const dVec3& point, Entity* from, Entity* to);
        static Vec3 Point(float x, float y, float z, Entity* from, Entity* to);
        static Vec3 Vector(const Vec3& vector, Entity* from, Entity* to);
        static Vec3 Vector(float x, float y, float z, Entity* from, Entity* to);
        // Carried like a direction, then at unit length; a direction carried to length 0 gives (0, 0, 0).
        static Vec3 Normal(const Vec3& normal, Entity* from, Entity* to);
        static Vec3 Normal(float x, float y, float z, Entity* from, Entity* to);
        // Euler angles in degrees.
        static Vec3 Rotation(const Vec3& angles, Entity* from, Entity* to);
        static Quat Rotation(const Quat& rotation, Entity* from, Entity* to);
        static Vec3 Rotation(float pitch, float yaw, float roll, Entity* from, Entity* to);
        // The plane's normal is taken to be of unit length; the result's is.
        static Morvantis::Plane Plane(const Morvantis::Plane& plane, Entity* from, Entity* to);
        static Morvantis::Plane Plane(float a, float b, float c, float d, Entity* from, Entity* to);
        // With corners, the box around the eight carried corners; without, a cube around the carried
        // centre that holds the carried box under any rotation.
        static Morvantis::AABB AABB(const Morvantis::AABB& box, Entity* from, Entity* to, bool corners);

        // Between matrices.
        static Vec3 Point(const Vec3& point, const Mat4& from, const Mat4& to);
        static Vec3 Point(float x, float y, float z, const Mat4& from, const Mat4& to);
        static dVec3 Point(const dVec3& point, const dMat4& from, const dMat4& to);
        static Vec3 Vector(const Vec3& vector, const Mat4& from, const Mat4& to);
        static Vec3 Vector(float x, float y, float z, const Mat4& from, const Mat4& to);
        static Vec3 Normal(const Vec3& normal, const Mat4& from, const Mat4& to);
        static Vec3 Normal(float x, float y, float z, const Mat4& from, const Mat4& to);
        static Vec3 Rotation(const Vec3& angles, const Mat4& from, const Mat4& to);
        static Quat Rotation(const Quat& rotation, const Mat4& from, const Mat4& to);
        static Vec3 Rotation(float pitch, float yaw, float roll, const Mat4& from, const Mat4& to);
        static Morvantis::Plane Plane(const Morvantis::Plane& plane, const Mat4& from, const Mat4& to);
        static Morvantis::Plane Plane(float a, float b, float c, float d, const Mat4& from, const Mat4& to);
        // As the entity form; without corners both stages run (from into world, world into to).
        static Morvantis::AABB AABB(const Morvantis::AABB& box, Mat4& from, Mat4& to, bool corners);
        // AABB(box, from, identity, corners), without inverting the identity at every call.
        static Morvantis::AABB WorldAABB(const Morvantis::AABB& box, const Mat4& from, bool corners);
    };

    namespace SpaceTransform
    {
        // The box around the eight corners carried between entities (math/SpaceTransform.h has the
        // matrix forms).
        Morvantis::AABB AABB(const Morvantis::AABB& box, Entity* src, Entity* dst);
    }
}

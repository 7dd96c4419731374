// The base of every scene object.
#include "scene/Entity.h"
#include "math/SpaceTransform.h"

namespace Morvantis
{
    namespace
    {
        // An entity's space is its global matrix as it stands; null is world space.
        Mat4 Space(Entity* entity)
        {
            return entity ? entity->mat : Mat4();
        }
    }

    Mat4 Entity::GetMatrix(bool global)
    {
        if (global) return mat;
        Mat4 local;
        local.SetTransform(position, quaternion, scale);
        return local;
    }

    Vec3 Entity::TransformPoint(const Vec3& point, Entity* src, Entity* dst)
    {
        return SpaceTransform::Point(point, Space(src), Space(dst));
    }

    Vec3 Entity::TransformPoint(float x, float y, float z, Entity* src, Entity* dst)
    {
        return SpaceTransform::Point(x, y, z, Space(src), Space(dst));
    }

    Vec3 Entity::TransformVector(const Vec3& vector, Entity* src, Entity* dst)
    {
        return SpaceTransform::Vector(vector, Space(src), Space(dst));
    }

    Vec3 Entity::TransformVector(float x, float y, float z, Entity* src, Entity* dst)
    {
        return SpaceTransform::Vector(x, y, z, Space(src), Space(dst));
    }

    Vec3 Entity::TransformNormal(float x, float y, float z, Entity* src, Entity* dst)
    {
        return SpaceTransform::Normal(x, y, z, Space(src), Space(dst));
    }

    Vec3 Entity::TransformRotation(float pitch, float yaw, float roll, Entity* src, Entity* dst)
    {
        return SpaceTransform::Rotation(pitch, yaw, roll, Space(src), Space(dst));
    }

    Quat Entity::TransformRotation(const Quat& rotation, Entity* src, Entity* dst)
    {
        return SpaceTransform::Rotation(rotation, Space(src), Space(dst));
    }

    Quat Entity::TransformRotationViaEuler(const Quat& rotation, Entity* src, Entity* dst)
    {
        return SpaceTransform::RotationViaEuler(rotation, Space(src), Space(dst));
    }
}

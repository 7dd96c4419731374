// The base of every scene object.
#include "scene/Entity.h"
#include "math/SpaceTransform.h"

namespace Morvantis
{
    Mat4 Entity::GetMatrix(bool global)
    {
        if (global) return mat;
        Mat4 local;
        local.SetTransform(position, quaternion, scale);
        return local;
    }

    Vec3 Entity::TransformPoint(float x, float y, float z, Entity* src, Entity* dst)
    {
        const Mat4 identity;
        return SpaceTransform::Point(x, y, z, src ? src->GetMatrix(true) : identity, dst ? dst->GetMatrix(true) : identity);
    }
}

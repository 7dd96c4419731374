// Space-to-space carrying with the inverse worked out once. The row sums are those of the matrix
// product with a translation matrix, so the arithmetic matches SpaceTransform exactly.
#include "math/SpaceCarrier.h"

namespace Morvantis
{
    namespace
    {
        // World space is the usual destination: its inverse, worked out the same way, is kept.
        const Mat4& IdentityInverse()
        {
            static const Mat4 inverse = Mat4().Inverse();
            return inverse;
        }
    }

    SpaceCarrier::SpaceCarrier(const Mat4& src, const Mat4& dst) : src(src)
    {
        const Mat4 identity;
        movedbysrc = src != identity;
        movedbydst = dst != identity;
        inverse = movedbydst ? dst.Inverse() : IdentityInverse();
        srcturn = src;
        srcturn.t.x = srcturn.t.y = srcturn.t.z = 0;
        inverseturn = inverse;
        inverseturn.t = Vec4(0, 0, 0, 1);
    }

    Vec3 SpaceCarrier::Point(float x, float y, float z) const { return inverse * (src * Vec3(x, y, z)); }

    Vec3 SpaceCarrier::Vector(float x, float y, float z) const
    {
        Vec3 v(x, y, z);
        if (movedbysrc) v = srcturn * v;
        if (movedbydst) v = inverseturn * v;
        return v;
    }
}

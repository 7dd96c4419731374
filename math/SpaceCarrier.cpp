// Space-to-space carrying with the inverse worked out once. The sums are those of the matrix
// product with a point, in the same order, so the arithmetic matches SpaceTransform exactly.
#include "math/SpaceCarrier.h"

namespace Morvantis
{
    namespace
    {
        SpaceCarrier::Rows RowsOf(const Mat4& m)
        {
            return SpaceCarrier::Rows{{m.i.x, m.i.y, m.i.z}, {m.j.x, m.j.y, m.j.z}, {m.k.x, m.k.y, m.k.z}, {m.t.x, m.t.y, m.t.z}};
        }

        // World space is the usual destination: its inverse, worked out the same way, is kept. It
        // holds negative zeros, which the sums carry into their results.
        const SpaceCarrier::Rows& IdentityInverse()
        {
            static const SpaceCarrier::Rows inverse = RowsOf(Mat4().Inverse());
            return inverse;
        }

        bool IsIdentity(const Mat4& m)
        {
            return m.i.x == 1 && m.i.y == 0 && m.i.z == 0 && m.i.w == 0 && m.j.x == 0 && m.j.y == 1 && m.j.z == 0 &&
                   m.j.w == 0 && m.k.x == 0 && m.k.y == 0 && m.k.z == 1 && m.k.w == 0 && m.t.x == 0 && m.t.y == 0 &&
                   m.t.z == 0 && m.t.w == 1;
        }

        // Mat4 * Vec3: ((x i + y j) + z k) + t per coordinate; a direction passes a zero t, which
        // still turns a negative zero positive as the matrix form does.
        inline void Carry(const SpaceCarrier::Rows& m, const float* t, float& x, float& y, float& z)
        {
            float a = ((x * m.i[0] + y * m.j[0]) + z * m.k[0]) + t[0];
            float b = ((x * m.i[1] + y * m.j[1]) + z * m.k[1]) + t[1];
            float c = ((x * m.i[2] + y * m.j[2]) + z * m.k[2]) + t[2];
            x = a, y = b, z = c;
        }

        const float zero[3] = {0, 0, 0};
    }

    SpaceCarrier::SpaceCarrier(const Mat4& src, const Mat4& dst) : src(RowsOf(src))
    {
        movedbysrc = !IsIdentity(src);
        movedbydst = !IsIdentity(dst);
        inverse = movedbydst ? RowsOf(dst.Inverse()) : IdentityInverse();
    }

    Vec3 SpaceCarrier::Point(float x, float y, float z) const
    {
        Carry(src, src.t, x, y, z);
        Carry(inverse, inverse.t, x, y, z);
        return Vec3(x, y, z);
    }

    Vec3 SpaceCarrier::Vector(float x, float y, float z) const
    {
        if (movedbysrc) Carry(src, zero, x, y, z);
        if (movedbydst) Carry(inverse, zero, x, y, z);
        return Vec3(x, y, z);
    }
}

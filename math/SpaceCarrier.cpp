// Space-to-space carrying with the inverse worked out once; the sums themselves are inline in the
// header, in the matrix product's order, so the arithmetic matches SpaceTransform exactly.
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
    }

    SpaceCarrier::SpaceCarrier(const Mat4& src, const Mat4& dst) : src(RowsOf(src))
    {
        movedbysrc = !IsIdentity(src);
        movedbydst = !IsIdentity(dst);
        inverse = movedbydst ? RowsOf(dst.Inverse()) : IdentityInverse();
    }
}

// Carries many points and directions between the same two spaces, with the destination's inverse
// worked out once. Every result equals that of the one-call SpaceTransform form bit for bit.
#pragma once

#include "math/Mat4.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class SpaceCarrier
    {
    public:
        // Spaces as SpaceTransform takes them: local into world with src, out with the inverse of dst.
        SpaceCarrier(const Mat4& src, const Mat4& dst);

        // SpaceTransform::Point.
        Vec3 Point(float x, float y, float z) const;
        Vec3 Point(const Vec3& p) const { return Point(p.x, p.y, p.z); }
        // SpaceTransform::Vector: translation left out, scale kept.
        Vec3 Vector(float x, float y, float z) const;
        Vec3 Vector(const Vec3& v) const { return Vector(v.x, v.y, v.z); }

        // Rows i, j, k and t without their w: all that carrying a point reads. Plain floats, not
        // matrix objects: faces and brushes make a carrier each, tens of thousands in a map load.
        struct Rows
        {
            float i[3], j[3], k[3], t[3];
        };

    private:
        Rows src;
        Rows inverse;
        bool movedbysrc;
        bool movedbydst;
    };
}

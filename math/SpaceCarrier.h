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

        // SpaceTransform::Point. Inline: the callers carry every vertex of a surface or hull.
        Vec3 Point(float x, float y, float z) const
        {
            Carry(src, src.t, x, y, z);
            Carry(inverse, inverse.t, x, y, z);
            return Vec3(x, y, z);
        }
        Vec3 Point(const Vec3& p) const { return Point(p.x, p.y, p.z); }
        // SpaceTransform::Vector: translation left out, scale kept.
        Vec3 Vector(float x, float y, float z) const
        {
            static const float zero[3] = {0, 0, 0};
            if (movedbysrc) Carry(src, zero, x, y, z);
            if (movedbydst) Carry(inverse, zero, x, y, z);
            return Vec3(x, y, z);
        }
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

        // Mat4 * Vec3: ((x i + y j) + z k) + t per coordinate, in that order. A direction passes a
        // zero t, which still turns a negative zero positive as the matrix form does.
        static void Carry(const Rows& m, const float* t, float& x, float& y, float& z)
        {
            float a = ((x * m.i[0] + y * m.j[0]) + z * m.k[0]) + t[0];
            float b = ((x * m.i[1] + y * m.j[1]) + z * m.k[1]) + t[1];
            float c = ((x * m.i[2] + y * m.j[2]) + z * m.k[2]) + t[2];
            x = a, y = b, z = c;
        }
    };
}

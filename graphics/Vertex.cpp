// The working copy of one surface vertex with every attribute, for the operations that rebuild
// a surface's vertex arrays.
#include "graphics/Vertex.h"

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // -1, 0 or 1; NaN after every number and equal to itself.
        int Compare(float a, float b)
        {
            bool nana = std::isnan(a), nanb = std::isnan(b);
            // A plain < is false both ways for a NaN, which would make it equal to 1 and to 2
            // although 1 < 2, and sorting needs equality to be transitive.
            if (nana || nanb) return nana == nanb ? 0 : (nana ? 1 : -1);
            return a < b ? -1 : (b < a ? 1 : 0);
        }

        // Compares instead of subtracting, since a difference of two ints can overflow.
        int Compare(int a, int b) { return a < b ? -1 : (b < a ? 1 : 0); }

        float Distance(const Vec2& a, const Vec2& b)
        {
            float dx = a.x - b.x, dy = a.y - b.y;
            return std::sqrt(dx * dx + dy * dy);
        }

        float Distance(const Vec3& a, const Vec3& b)
        {
            float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        }

        float Distance(const Vec4& a, const Vec4& b)
        {
            float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
            return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
        }
    }

    Vertex::Vertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
                   const Vec4& color)
        : position(position), normal(normal), texcoords0(texcoords0), texcoords1(texcoords1), color(color)
    {
    }

    bool Vertex::operator<(const Vertex& other) const
    {
        // Flattened in order of precedence, 3 + 3 + 2 + 2 + 4 = 14 floats; both lists and the loop
        // bound must change together.
        const float a[] = {position.x, position.y, position.z, normal.x, normal.y, normal.z,
                           texcoords0.x, texcoords0.y, texcoords1.x, texcoords1.y,
                           color.x, color.y, color.z, color.w};
        const float b[] = {other.position.x, other.position.y, other.position.z,
                           other.normal.x, other.normal.y, other.normal.z,
                           other.texcoords0.x, other.texcoords0.y, other.texcoords1.x, other.texcoords1.y,
                           other.color.x, other.color.y, other.color.z, other.color.w};
        for (int n = 0; n < 14; ++n)
        {
            int c = Compare(a[n], b[n]);
            if (c != 0) return c < 0;
        }
        // Bone slots: index then weight, each descending.
        const int ia[] = {boneindices.x, boneindices.y, boneindices.z, boneindices.w};
        const int ib[] = {other.boneindices.x, other.boneindices.y, other.boneindices.z, other.boneindices.w};
        for (int n = 0; n < 4; ++n)
        {
            // The sign is reversed against the loop above: bone index 5 sorts before 2. A NaN
            // weight, the greatest to Compare, therefore comes first here.
            int c = Compare(ia[n], ib[n]);
            if (c != 0) return c > 0;
            c = Compare(boneweights[n], other.boneweights[n]);
            if (c != 0) return c > 0;
        }
        // Equal vertices are not less than each other, as a strict order requires.
        return false;
    }

    // With a positive tolerance this is not transitive: a may match b and b match c while a and c
    // lie too far apart.
    bool Vertex::Same(const Vertex& a, const Vertex& b, float tolerance)
    {
        // Written as a negation so that a NaN tolerance also takes the exact path. There two NaN
        // fields in the same place count as equal.
        if (!(tolerance > 0)) return !(a < b) && !(b < a);
        if (a.boneindices.x != b.boneindices.x || a.boneindices.y != b.boneindices.y ||
            a.boneindices.z != b.boneindices.z || a.boneindices.w != b.boneindices.w)
        {
            return false;
        }
        for (int n = 0; n < 4; ++n)
        {
            // Negated so that a NaN weight fails the match; the distance tests below fail on NaN
            // as well.
            if (!(std::fabs(a.boneweights[n] - b.boneweights[n]) <= tolerance)) return false;
        }
        // The distance is taken over the whole vector: offsets of 0.08 on three axes give about
        // 0.139 and fail a tolerance of 0.1.
        return Distance(a.position, b.position) <= tolerance && Distance(a.normal, b.normal) <= tolerance &&
               Distance(a.texcoords0, b.texcoords0) <= tolerance &&
               Distance(a.texcoords1, b.texcoords1) <= tolerance && Distance(a.color, b.color) <= tolerance;
    }
}

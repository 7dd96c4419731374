// The working copy of one surface vertex with every attribute, for the operations that rebuild
// a surface's vertex arrays.
#pragma once

#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "math/iVec4.h"

namespace Morvantis
{
    class Vertex
    {
    public:
        Vec3 position;
        Vec3 normal;
        Vec2 texcoords0;
        Vec2 texcoords1;
        Vec4 color = Vec4(1, 1, 1, 1);
        Vec3 binormal;
        Vec3 tangent;
        Vec4 boneweights;
        iVec4 boneindices;
        int index = 0;

        Vertex() {}
        Vertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
               const Vec4& color);

        // Exact field-by-field order (binormal, tangent and index take no part); NaN sorts after
        // every number, so hostile data still gives a strict weak order.
        bool operator<(const Vertex& other) const;

        // True when the two count as one vertex under the tolerance: equal bone indices, every bone
        // weight within it, and positions, normals, both texture coordinates and colours each no
        // farther apart than it. A tolerance of 0 or less asks for exact equality in the order above.
        static bool Same(const Vertex& a, const Vertex& b, float tolerance);
    };
}

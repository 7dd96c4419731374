// The axis-aligned bounding box. The tests sit in octree walks and culling loops: short runs of
// comparisons that stop at the first failing one.
#include "math/AABB.h"
#include "math/Math.h"
#include "math/Plane.h"
#include "core/String.h"

#include <cmath>

namespace Morvantis
{
    // Answers overlap, containment and distance questions about a box held as two corners, and
    // keeps a centre, size and half-diagonal derived from them. Constructors, Deserialize and
    // Merge finish with Update, so those derived values match the corners; code that writes a
    // corner itself has to call Update afterwards. The tests read only min and max, so they stay
    // right even while the derived fields are stale. This constructor does not sort its corners,
    // and every test assumes min is not above max on each axis.
    AABB::AABB(const Vec3& min, const Vec3& max) : min(min), max(max) { Update(); }

    AABB::AABB(float x0, float y0, float z0, float x1, float y1, float z1)
        : min(Math::Min(x0, x1), Math::Min(y0, y1), Math::Min(z0, z1)),
          max(Math::Max(x0, x1), Math::Max(y0, y1), Math::Max(z0, z1))
    {
        Update();
    }

    std::string AABB::Debug()
    {
        return "{min=" + min.Debug() + ",max=" + max.Debug() + ",center=" + center.Debug() + ",size=" + size.Debug() +
               ",radius=" + String::FromDouble(radius) + "}";
    }

    std::string AABB::ToString()
    {
        return Math::Format("%f, %f, %f; %f, %f, %f", min.x, min.y, min.z, max.x, max.y, max.z);
    }

    void AABB::Serialize(Stream* stream)
    {
        min.Serialize(stream);
        max.Serialize(stream);
    }

    void AABB::Deserialize(Stream* stream)
    {
        min.Deserialize(stream);
        max.Deserialize(stream);
        // Only the corners are in the stream, so the derived fields must be rebuilt here.
        Update();
    }

    void AABB::Update()
    {
        // Order matters: centre and radius are both taken from the new size. Corners (0,0,0) and
        // (2,4,4) give size (2,4,4), centre (1,2,2) and radius 6 * 0.5 = 3.
        size = max - min;
        center = Vec3(float(double(min.x) + double(size.x) * 0.5), float(double(min.y) + double(size.y) * 0.5),
                      float(double(min.z) + double(size.z) * 0.5));
        radius = size.Length() * 0.5f;
    }

    bool AABB::IntersectsPoint(const Vec3& p, float r) const
    {
        if (min.x - r > p.x || min.y - r > p.y || min.z - r > p.z) return false;
        if (p.x > max.x + r || p.y > max.y + r || p.z > max.z + r) return false;
        return true;
    }

    bool AABB::IntersectsAABB(const AABB& other, float margin) const
    {
        // Only this box grows, so two boxes pass when the gap on each axis is at most margin;
        // touching faces pass with margin 0.
        if (other.min.x > max.x + margin || other.min.y > max.y + margin || other.min.z > max.z + margin) return false;
        if (min.x - margin > other.max.x || min.y - margin > other.max.y || min.z - margin > other.max.z) return false;
        return true;
    }

    void AABB::Merge(const AABB& other)
    {
        min = Math::Min(min, other.min);
        max = Math::Max(max, other.max);
        Update();
    }

    // Centre, size and radius are left out, so stale derived values do not make equal boxes
    // differ.
    bool AABB::operator==(const AABB& other) const { return min == other.min && max == other.max; }

    bool AABB::Contains(const AABB& other) const
    {
        if (min.x > other.min.x || min.y > other.min.y || min.z > other.min.z) return false;
        if (other.max.x > max.x || other.max.y > max.y || other.max.z > max.z) return false;
        return true;
    }

    int AABB::IntersectsPlane(Plane plane) const
    {
        // The centre's distance against the box's reach along the normal.
        float hx = (max.x - min.x) * 0.5f, hy = (max.y - min.y) * 0.5f, hz = (max.z - min.z) * 0.5f;
        // Absolute values pick the corner farthest along the normal whatever its signs: a cube of
        // side 2 against normal (0,1,0) reaches 1. A box that just touches the plane gives 0.
        float reach = Math::Abs(plane.a) * hx + Math::Abs(plane.b) * hy + Math::Abs(plane.c) * hz;
        float s = plane.DistanceToPoint(min.x + hx, min.y + hy, min.z + hz);
        if (s > reach) return 1;
        if (s < -reach) return -1;
        return 0;
    }

    bool AABB::IntersectsLine(const Vec3& p0, const Vec3& p1, float r) const
    {
        Vec3 lo = min - r, hi = max + r;
        // Both ends beyond one face: the segment misses even where its line would enter.
        if ((p0.x > hi.x && p1.x > hi.x) || (p0.y > hi.y && p1.y > hi.y) || (p0.z > hi.z && p1.z > hi.z)) return false;
        if ((p0.x < lo.x && p1.x < lo.x) || (p0.y < lo.y && p1.y < lo.y) || (p0.z < lo.z && p1.z < lo.z)) return false;
        // Slab intervals along the line. A segment parallel to an axis lies within that slab (the
        // test above rejected the rest) and passes it whole, also when it lies in a face's plane.
        float slab[3][2];
        for (int axis = 0; axis < 3; ++axis)
        {
            if (p0[axis] == p1[axis])
            {
                slab[axis][0] = -INFINITY;
                slab[axis][1] = INFINITY;
                continue;
            }
            // The divisor is p0 - p1, so the parameter is 0 at p0 and -1 at p1. All axes share
            // this reversed scale and intervals are compared only with each other, so the sign
            // does no harm.
            float reciprocal = 1 / (p0[axis] - p1[axis]);
            float near = (lo[axis] - p0[axis]) * reciprocal, far = (hi[axis] - p0[axis]) * reciprocal;
            bool forward = reciprocal >= 0;
            slab[axis][0] = forward ? near : far;
            slab[axis][1] = forward ? far : near;
        }
        // The three intervals must share a point. No check against the segment's ends is needed:
        // if the line met the box only past an end, both ends would lie beyond one face and were
        // rejected above.
        if (slab[0][0] > slab[1][1] || slab[1][0] > slab[0][1]) return false;
        float enter = Math::Max(slab[0][0], slab[1][0]);
        float leave = Math::Min(slab[0][1], slab[1][1]);
        if (enter > slab[2][1]) return false;
        return slab[2][0] <= leave;
    }

    float AABB::DistanceToPoint(const Vec3& p, float r) const
    {
        if (IntersectsPoint(p, r)) return 0;
        float excess[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            if (p[axis] > max[axis])
                excess[axis] = p[axis] - max[axis];
            else if (p[axis] < min[axis])
                excess[axis] = p[axis] - min[axis];
            else
                excess[axis] = 0;
        }
        // The excess is measured from the box before growth, and r comes off afterwards. For a box
        // from 0 to 1, p = (4, 5, 0.5) and r = 1, the excess is (3, 4, 0), d is 5 and the result
        // 4.
        float squares = excess[0] * excess[0] + excess[1] * excess[1] + excess[2] * excess[2];
        double d = std::sqrt(double(squares));
        return Math::Max(0, float(d - r));
    }
}

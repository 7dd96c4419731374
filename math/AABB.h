// The axis-aligned bounding box, with its centre, size and enclosing radius kept beside the corners.
#pragma once

#include "core/Object.h"
#include "math/Vec3.h"

#include <string>

namespace Morvantis
{
    class Plane;

    class AABB final : public Object
    {
    public:
        Vec3 min, max;
        // Derived by Update; writing min or max directly leaves them stale until the next Update.
        Vec3 center, size;
        float radius = 0;

        AABB() {}
        // The corners as given, not sorted.
        AABB(const Vec3& min, const Vec3& max);
        // Two corners in any order.
        AABB(float x0, float y0, float z0, float x1, float y1, float z1);

        std::string GetClassName() override { return "AABB"; }
        std::string Debug() override;
        std::string ToString() override;
        // min then max: six floats, 24 bytes.
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        virtual void Update();
        // The tests grow the box by the given amount for that test alone; bounds count.
        virtual bool IntersectsPoint(const Vec3& p, float radius = 0) const;
        virtual bool IntersectsAABB(const AABB& other, float margin = 0) const;
        virtual void Merge(const AABB& other);
        // True only when all six bounds are equal.
        virtual bool operator==(const AABB& other) const;
        virtual bool Contains(const AABB& other) const;
        // 1 when the box lies wholly in front of the plane, -1 wholly behind, 0 when the plane cuts it.
        virtual int IntersectsPlane(Plane plane) const;
        virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1, float radius = 0) const;
        // The distance from the box less radius, never below 0.
        virtual float DistanceToPoint(const Vec3& p, float radius = 0) const;

        bool operator!=(const AABB& other) const { return !(*this == other); }
    };
}

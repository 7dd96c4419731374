// A triangle with the plane and box of its corners, for segment, swept-sphere and split tests.
// Its front is the side from which vertex0, vertex1, vertex2 run counter-clockwise.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"
#include "math/Plane.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class Triangle final : public Object
    {
    public:
        Vec3 vertex0, vertex1, vertex2;
        // Derived by Update; changing a corner leaves them stale until the next Update.
        Plane plane;
        AABB aabb;

        Triangle() {}
        Triangle(const Vec3& vertex0, const Vec3& vertex1, const Vec3& vertex2);

        virtual void Update();
        // Splits the triangle by the plane into first, second (and third when no corner lies on the plane).
        // 2: nothing behind, -2: nothing in front, 1 or -1: three parts, the side with two parts being
        // the front (1) or the back (-1); 0: two parts through a corner on the plane.
        virtual int IntersectsPlane(const Plane& plane, Triangle& first, Triangle& second, Triangle& third,
                                    float epsilon) const;
        // Radius 0: a one-sided segment test, front to back. Otherwise a sphere swept from p0 to p1.
        // position may be p1 itself, which then shortens the segment to the hit.
        virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& position, float radius) const;
        // 1 vertex1, 2 vertex2, any other index vertex0.
        virtual Vec3& operator[](int index) { return index == 1 ? vertex1 : index == 2 ? vertex2 : vertex0; }
        // The unit normal of the current corners (the stored plane is not read).
        virtual Vec3 GetNormal() const;
        // Swaps vertex0 and vertex1, turning the front over; plane and box are not updated.
        virtual void Flip();

    private:
        bool IntersectsSweptSphere(const Vec3& p0, const Vec3& p1, Vec3& position, float radius) const;
    };
}

// Boxes, planes and triangles: the tests and their edge cases.
#include "math/AABB.h"
#include "math/Plane.h"
#include "math/Triangle.h"
#include "math/Vec3.h"

#include "Near.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Morvantis;

namespace
{
    ::testing::AssertionResult SamePlane(const Plane& p, float a, float b, float c, float d)
    {
        // Comparing sign bits as well as values tells -0.0f from 0, which == alone treats as
        // equal. The expected planes below rely on this, so writing 0 for -0.0f there makes a
        // check fail.
        auto same = [](float x, float y) { return x == y && std::signbit(x) == std::signbit(y); };
        if (same(p.a, a) && same(p.b, b) && same(p.c, c) && same(p.d, d)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << p.ToString();
    }

    ::testing::AssertionResult Corners(const Triangle& t, const Vec3& a, const Vec3& b, const Vec3& c)
    {
        // Corners are matched in order, so the same triangle starting at another vertex fails, and
        // a change of winding cannot slip through.
        if (Near(t.vertex0, a.x, a.y, a.z) && Near(t.vertex1, b.x, b.y, b.z) && Near(t.vertex2, c.x, c.y, c.z))
            return ::testing::AssertionSuccess();
        Vec3 v0 = t.vertex0, v1 = t.vertex1, v2 = t.vertex2;
        return ::testing::AssertionFailure() << v0.ToString() << " / " << v1.ToString() << " / " << v2.ToString();
    }

    // Shared by the box tests and const, so a test that needs to change it works on a copy.
    const AABB unit(Vec3(0, 0, 0), Vec3(1, 1, 1));
}

TEST(Boxes, ConstructionAndDerivedFields)
{
    AABB empty;
    EXPECT_EQ(empty.ToString(), "0.000000, 0.000000, 0.000000; 0.000000, 0.000000, 0.000000");
    EXPECT_EQ(empty.Debug(), "{min=_{0,0,0},max=_{0,0,0},center=_{0,0,0},size=_{0,0,0},radius=0}");
    EXPECT_EQ(empty.GetClassName(), "AABB");
    // The six-number constructor sorts each axis on its own: x gets 1 and 0 and stores 0 to 1, z
    // gets 3 and -1 and stores -1 to 3.
    AABB sorted(1, 2, 3, 0, 5, -1);
    EXPECT_EQ(sorted.min, Vec3(0, 2, -1));
    EXPECT_EQ(sorted.max, Vec3(1, 5, 3));
    // The two-corner constructor keeps the corners as given, so size is max - min = -1 per axis.
    // The radius is half the length of size, sqrt(3) / 2 = 0.866, and stays positive. No point can
    // be at least 1 and at most 0, so even the centre is outside.
    AABB inverted(Vec3(1, 1, 1), Vec3(0, 0, 0));
    EXPECT_EQ(inverted.size, Vec3(-1, -1, -1));
    EXPECT_EQ(inverted.center, Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_NEAR(inverted.radius, 0.866f, 1e-3f);
    EXPECT_FALSE(inverted.IntersectsPoint(inverted.center));
    // A size of (2, 4, 4) has length sqrt(4 + 16 + 16) = 6, so the radius is exactly 3 and can be
    // compared without a tolerance.
    AABB box(Vec3(0, 0, 0), Vec3(2, 4, 4));
    EXPECT_EQ(box.center, Vec3(1, 2, 2));
    EXPECT_EQ(box.size, Vec3(2, 4, 4));
    EXPECT_EQ(box.radius, 3);
    // Direct writes leave the derived fields stale until Update.
    box.max = Vec3(4, 4, 4);
    EXPECT_EQ(box.size, Vec3(2, 4, 4));
    box.Update();
    EXPECT_EQ(box.size, Vec3(4, 4, 4));
}

TEST(Boxes, PointBoxAndContainmentTestsIncludeTheBounds)
{
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(1, 1, 1)));
    EXPECT_FALSE(unit.IntersectsPoint(Vec3(1.5f, 0, 0)));
    // The radius widens the bounds, and the widened bound is still inclusive: 1.5 is exactly 1 +
    // 0.5.
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(1.5f, 0, 0), 0.5f));
    // A NaN coordinate counts as inside. Ordered comparisons with NaN are false, so neither "below
    // min" nor "above max" can reject it; callers that may hold NaN have to check for it
    // themselves.
    EXPECT_TRUE(unit.IntersectsPoint(Vec3(NAN, 0, 0)));
    EXPECT_TRUE(unit.IntersectsAABB(AABB(Vec3(1, 0, 0), Vec3(2, 1, 1))));
    EXPECT_FALSE(unit.IntersectsAABB(AABB(Vec3(1.5f, 0, 0), Vec3(2, 1, 1))));
    // The gap between the boxes is 1.5 - 1 = 0.5, so a radius of 0.5 just makes them touch.
    EXPECT_TRUE(unit.IntersectsAABB(AABB(Vec3(1.5f, 0, 0), Vec3(2, 1, 1)), 0.5f));
    EXPECT_TRUE(unit.Contains(unit));
    EXPECT_TRUE(unit.Contains(AABB(Vec3(0.2f, 0.2f, 0.2f), Vec3(1, 1, 1))));
    EXPECT_FALSE(unit.Contains(AABB(Vec3(0.2f, 0.2f, 0.2f), Vec3(1.1f, 1, 1))));
}

TEST(Boxes, SegmentTests)
{
    struct Case
    {
        Vec3 p0, p1;
        float radius;
        bool expected;
    };
    // A radius acts as if the box were grown by it. With radius 1 the top face moves to y = 2,
    // where the segment along y = 2 touches it. The slanted segment follows x + y = 2.5 and passes
    // the corner (1, 1), whose sum is 2; with radius 0.5 the corner moves to (1.5, 1.5), sum 3,
    // and the segment hits. The last row has zero length and is tested as a point on the face z =
    // 1.
    const Case cases[] = {
        {Vec3(-1, 0.5f, 0.5f), Vec3(2, 0.5f, 0.5f), 0, true},
        // The line crosses the box, the segment lies beyond the face x = 1.
        {Vec3(2, 0.5f, 0.5f), Vec3(3, 0.5f, 0.5f), 0, false},
        {Vec3(-1, -1, 0.5f), Vec3(0, 0, 0.5f), 0, true},
        {Vec3(0.5f, 0.5f, 3), Vec3(0.5f, 0.5f, 2), 0, false},
        {Vec3(0.5f, 0.5f, 3), Vec3(0.5f, 0.5f, 2), 1, true},
        {Vec3(-1, 2, 0.5f), Vec3(2, 2, 0.5f), 0, false},
        {Vec3(-1, 2, 0.5f), Vec3(2, 2, 0.5f), 1, true},
        {Vec3(-1, -1, -1), Vec3(2, 2, 2), 0, true},
        {Vec3(0.2f, 0.2f, 0.2f), Vec3(0.3f, 0.3f, 0.3f), 0, true},
        {Vec3(-1, 3.5f, 0.5f), Vec3(3.5f, -1, 0.5f), 0, false},
        {Vec3(-1, 3.5f, 0.5f), Vec3(3.5f, -1, 0.5f), 0.5f, true},
        // Lying in a face's plane touches the box.
        {Vec3(-1, 1, 0.5f), Vec3(2, 1, 0.5f), 0, true},
        {Vec3(0.5f, 0.5f, 1), Vec3(0.5f, 0.5f, 1), 0, true},
    };
    // The rows have no names, so the end points are printed to identify a failing one.
    for (const Case& c : cases)
        EXPECT_EQ(unit.IntersectsLine(c.p0, c.p1, c.radius), c.expected)
            << c.p0.x << "," << c.p0.y << "," << c.p0.z << " to " << c.p1.x << "," << c.p1.y << "," << c.p1.z;
}

TEST(Boxes, DistanceMergeEqualityAndPlanes)
{
    EXPECT_EQ(unit.DistanceToPoint(Vec3(3, 0.5f, 0.5f)), 2);
    // The radius is taken off the distance, 2 - 0.5 = 1.5, and the result stops at 0 when the
    // radius is larger, as with 5 on the next line.
    EXPECT_EQ(unit.DistanceToPoint(Vec3(3, 0.5f, 0.5f), 0.5f), 1.5f);
    EXPECT_EQ(unit.DistanceToPoint(Vec3(3, 0.5f, 0.5f), 5), 0);
    // Only the overshoot on each axis counts: (2, 2, 1) is 1 past the box in x, 1 in y and 0 in z,
    // giving sqrt(2).
    EXPECT_EQ(unit.DistanceToPoint(Vec3(2, 2, 1)), std::sqrt(2.0f));
    EXPECT_EQ(unit.DistanceToPoint(Vec3(0.5f, 0.5f, 0.5f)), 0);
    AABB merged = unit;
    // Merge refreshes size and center itself, so unlike a direct write to max it needs no Update
    // afterwards. In y the union runs from -1 to 1, which puts the centre at 0.
    merged.Merge(AABB(Vec3(2, -1, 0), Vec3(3, 0, 0.5f)));
    EXPECT_EQ(merged.min, Vec3(0, -1, 0));
    EXPECT_EQ(merged.max, Vec3(3, 1, 1));
    EXPECT_EQ(merged.size, Vec3(3, 2, 1));
    EXPECT_EQ(merged.center, Vec3(1.5f, 0, 0.5f));
    // Equal only when all six bounds are.
    EXPECT_TRUE(unit == AABB(0, 0, 0, 1, 1, 1));
    EXPECT_FALSE(unit == AABB(0, 0, 0, 1, 1, 2));
    // Both x bounds agree here and only y and z differ, so a comparison that looked at x alone
    // would fail.
    EXPECT_TRUE(unit != AABB(0, 5, 5, 1, 6, 6));
    // The result is the side of the plane the box is on. Over the box, x + 2 runs from 2 to 3,
    // giving 1; x - 2 runs from -2 to -1, giving -1; x - 0.5 changes sign, giving 0.
    EXPECT_EQ(unit.IntersectsPlane(Plane(1, 0, 0, 2)), 1);
    EXPECT_EQ(unit.IntersectsPlane(Plane(1, 0, 0, -2)), -1);
    EXPECT_EQ(unit.IntersectsPlane(Plane(1, 0, 0, -0.5f)), 0);
}

TEST(Planes, ConstructionAndDistance)
{
    // The first argument is a point, the second the normal, which is stored at its given length. d
    // is minus their dot product, -(1 * 2) = -2, and distances scale with the normal: 2 * 3 - 2 =
    // 4.
    Plane p(Vec3(0, 1, 0), Vec3(0, 2, 0));
    EXPECT_TRUE(SamePlane(p, 0, 2, 0, -2));
    EXPECT_EQ(p.DistanceToPoint(Vec3(0, 3, 0)), 4);
    p.Normalize();
    EXPECT_TRUE(SamePlane(p, 0, 1, 0, -2));
    EXPECT_EQ(p.DistanceToPoint(0, 3, 0), 1);
    // The normal is the cross product of the edges leaving vertex0, so counter-clockwise corners
    // seen from +z give +z, and swapping the last two turns it round. d is a negated zero, hence
    // -0.0f.
    EXPECT_TRUE(SamePlane(Plane(Triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0))), 0, 0, 1, -0.0f));
    EXPECT_EQ(Plane(Triangle(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0))).GetNormal(), Vec3(0, 0, -1));
    // Corners on one line have a zero cross product; the normal stays zero instead of becoming NaN
    // through a division by its length.
    EXPECT_TRUE(SamePlane(Plane(Triangle(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2))), 0, 0, 0, -0.0f));
    EXPECT_EQ(Plane(1, 2, 3, 4).ToString(), "1.000000, 2.000000, 3.000000, 4.000000\n");
    Plane q(0, 0, 1, 0);
    // Inverse returns a negated copy and leaves q alone, while Invert changes q in place. All four
    // coefficients are negated, so zeros turn into -0.0f.
    Plane inverse = q.Inverse();
    EXPECT_TRUE(SamePlane(q, 0, 0, 1, 0));
    q.Invert();
    EXPECT_TRUE(SamePlane(q, -0.0f, -0.0f, -1, -0.0f));
    EXPECT_TRUE(SamePlane(inverse, -0.0f, -0.0f, -1, -0.0f));
    EXPECT_EQ(q.DistanceToPoint(Vec3(0, 0, 5)), -5);
    EXPECT_EQ(Plane().GetClassName(), "Plane");
}

TEST(Planes, SegmentCrossings)
{
    const Plane floor(0, 0, 1, 0);
    struct Case
    {
        Vec3 p0, p1;
        bool twosided, expected;
        Vec3 out;
    };
    const Vec3 untouched(9, 9, 9);
    // A one-sided test accepts only a segment going from the positive side to the negative, and
    // twosided accepts both ways. Ending exactly on the plane is a hit. In the last row the ends
    // lie on opposite sides, but z falls by only 0.00008 and the segment is refused.
    const Case cases[] = {
        {Vec3(1, 2, 3), Vec3(1, 2, -1), false, true, Vec3(1, 2, 0)},
        {Vec3(1, 2, -1), Vec3(1, 2, 3), false, false, untouched},
        {Vec3(1, 2, -1), Vec3(1, 2, 3), true, true, Vec3(1, 2, 0)},
        {Vec3(0, 0, 1), Vec3(0, 0, 0), false, true, Vec3(0, 0, 0)},
        {Vec3(0, 0, 3), Vec3(0, 0, 1), true, false, untouched},
        {Vec3(0, 0, 0.00004f), Vec3(1, 0, -0.00004f), false, false, untouched},
    };
    for (const Case& c : cases)
    {
        // Reset for each row, so a miss that writes to out is noticed.
        Vec3 out = untouched;
        EXPECT_EQ(floor.IntersectsLine(c.p0, c.p1, out, c.twosided), c.expected) << c.p0.z << " to " << c.p1.z;
        EXPECT_TRUE(Near(out, c.out.x, c.out.y, c.out.z));
    }
}

TEST(Planes, ThreePlanesMeet)
{
    Vec3 out(9, 9, 9);
    EXPECT_TRUE(Plane(1, 0, 0, -1).IntersectsPlanes(Plane(0, 1, 0, -2), Plane(0, 0, 1, -3), out));
    EXPECT_EQ(out, Vec3(1, 2, 3));
    out = Vec3(9, 9, 9);
    // Normals need not have unit length: 2x - 2 = 0 still gives x = 1.
    EXPECT_TRUE(Plane(2, 0, 0, -2).IntersectsPlanes(Plane(0, 1, 0, -2), Plane(0, 0, 1, -3), out));
    EXPECT_EQ(out, Vec3(1, 2, 3));
    out = Vec3(9, 9, 9);
    // These planes also meet at (1, 2, 3), but the determinant of their normals is only 0.01
    // cubed, or 1e-6, which is refused as if they were parallel. Scaling the normals down can
    // therefore lose an intersection.
    EXPECT_FALSE(Plane(0.01f, 0, 0, -0.01f).IntersectsPlanes(Plane(0, 0.01f, 0, -0.02f), Plane(0, 0, 0.01f, -0.03f), out));
    EXPECT_FALSE(Plane(1, 0, 0, 0).IntersectsPlanes(Plane(1, 0, 0, -5), Plane(0, 0, 1, -3), out));
    EXPECT_EQ(out, Vec3(9, 9, 9));
}

TEST(Triangles, CornersPlaneAndBox)
{
    Triangle t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    EXPECT_TRUE(SamePlane(t.plane, 0, 0, 1, -0.0f));
    EXPECT_EQ(t.aabb.min, Vec3(0, 0, 0));
    EXPECT_EQ(t.aabb.max, Vec3(1, 1, 0));
    EXPECT_EQ(t.aabb.center, Vec3(0.5f, 0.5f, 0));
    EXPECT_EQ(t.aabb.size, Vec3(1, 1, 0));
    EXPECT_NEAR(t.aabb.radius, 0.7071f, 1e-4f);
    // An index outside 0 to 2 falls back to vertex0, whether too large or negative.
    EXPECT_EQ(&t[3], &t.vertex0);
    EXPECT_EQ(&t[-1], &t.vertex0);
    EXPECT_EQ(&t[2], &t.vertex2);
    // Flip swaps vertex0 and vertex1. GetNormal follows the corners at once, but the stored plane
    // keeps its old direction until Update is called.
    t.Flip();
    EXPECT_TRUE(Corners(t, Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    EXPECT_EQ(t.GetNormal(), Vec3(0, 0, -1));
    EXPECT_TRUE(SamePlane(t.plane, 0, 0, 1, -0.0f));
    t.Update();
    EXPECT_EQ(t.plane.GetNormal(), Vec3(0, 0, -1));
    Triangle empty;
    // d is +0 here, whereas a plane worked out from degenerate corners has -0.0f.
    EXPECT_TRUE(SamePlane(empty.plane, 0, 0, 0, 0));
}

TEST(Triangles, SegmentTestIsOneSided)
{
    const Triangle t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    struct Case
    {
        Vec3 p0, p1;
        bool expected;
        Vec3 position;
    };
    const Vec3 untouched(9, 9, 9);
    // The third row misses the triangle yet still writes the point where the segment meets the
    // plane, (2, 2, 0). Only the return value tells a hit from a miss. A point exactly on a corner
    // counts as a hit.
    const Case cases[] = {
        {Vec3(0.25f, 0.25f, 1), Vec3(0.25f, 0.25f, -1), true, Vec3(0.25f, 0.25f, 0)},
        {Vec3(0.25f, 0.25f, -1), Vec3(0.25f, 0.25f, 1), false, untouched},
        {Vec3(2, 2, 1), Vec3(2, 2, -1), false, Vec3(2, 2, 0)},
        {Vec3(0.25f, 0.25f, 2), Vec3(0.25f, 0.25f, 1), false, untouched},
        {Vec3(1, 0, 1), Vec3(1, 0, -1), true, Vec3(1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Vec3 position = untouched;
        EXPECT_EQ(t.IntersectsLine(c.p0, c.p1, position, 0), c.expected) << c.p0.x << "," << c.p0.y << "," << c.p0.z;
        EXPECT_TRUE(Near(position, c.position.x, c.position.y, c.position.z));
    }
    // The end point may be the position itself: the segment shortens to the hit.
    Vec3 end(0.25f, 0.25f, -1);
    // Sharing one variable means a write to the position must not disturb a later read of the end
    // point.
    EXPECT_TRUE(t.IntersectsLine(Vec3(0.25f, 0.25f, 1), end, end, 0));
    EXPECT_TRUE(Near(end, 0.25f, 0.25f, 0));
}

TEST(Triangles, SweptSphere)
{
    const Triangle t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    struct Case
    {
        float x, y;
        bool expected;
    };
    const Case cases[] = {
        {0.25f, 0.25f, true},   // the face
        {-0.3f, -0.3f, true},   // the corner (0, 0, 0), 0.424 away
        {-0.45f, -0.45f, false}, // 0.636 from the corner, though within 0.5 of both edge lines
        {0.5f, -0.3f, true},    // beside edge 0
        {0.8f, 0.8f, true},     // beside edge 1
        {-0.3f, 0.5f, true},    // beside edge 2
        {2, 2, false},
        {0.5f, -0.6f, false},
    };
    // Each sphere drops straight down from z = 2 to z = -2, so x and y alone decide whether it
    // passes within 0.5 of the triangle.
    for (const Case& c : cases)
    {
        Vec3 position(9, 9, 9);
        EXPECT_EQ(t.IntersectsLine(Vec3(c.x, c.y, 2), Vec3(c.x, c.y, -2), position, 0.5f), c.expected)
            << c.x << ", " << c.y;
    }
    Vec3 position;
    EXPECT_TRUE(t.IntersectsLine(Vec3(0.25f, 0.25f, 2), Vec3(0.25f, 0.25f, -2), position, 0.5f));
    // On the face the position is the sphere's centre, one radius above the plane, not the point
    // touched.
    EXPECT_TRUE(Near(position, 0.25f, 0.25f, 0.5f));
    EXPECT_TRUE(t.IntersectsLine(Vec3(-0.3f, -0.3f, 2), Vec3(-0.3f, -0.3f, -2), position, 0.5f));
    EXPECT_TRUE(Near(position, -0.3f, -0.3f, 0.5f));
    // Beside edge 0 the position is the sphere's centre at its first contact with the edge.
    EXPECT_TRUE(t.IntersectsLine(Vec3(0.5f, -0.3f, 2), Vec3(0.5f, -0.3f, -2), position, 0.5f));
    EXPECT_TRUE(Near(position, 0.5f, -0.3f, 0.9f, 1e-4f));
    // The sphere already reaches into the plane at the start.
    EXPECT_FALSE(t.IntersectsLine(Vec3(0.25f, 0.25f, 0.4f), Vec3(0.25f, 0.25f, -2), position, 0.5f));
}

TEST(Triangles, SplitByAPlane)
{
    const Triangle t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    Triangle first, second, third;
    // Corner distances are -0.5, 0.5 and -0.5: two behind, one in front. The part behind is a
    // quadrilateral, returned as first and second, and third is the piece in front.
    EXPECT_EQ(t.IntersectsPlane(Plane(1, 0, 0, -0.5f), first, second, third, 0.001f), -1);
    EXPECT_TRUE(Corners(first, Vec3(0, 1, 0), Vec3(0, 0, 0), Vec3(0.5f, 0, 0)));
    EXPECT_TRUE(Corners(second, Vec3(0, 1, 0), Vec3(0.5f, 0, 0), Vec3(0.5f, 0.5f, 0)));
    EXPECT_TRUE(Corners(third, Vec3(0.5f, 0, 0), Vec3(1, 0, 0), Vec3(0.5f, 0.5f, 0)));

    Triangle a, b, c;
    // 2 means the triangle lies in the plane and -2 that it is wholly behind it. Neither writes
    // the outputs, so a still has its default corners.
    EXPECT_EQ(t.IntersectsPlane(Plane(0, 0, 1, 0), a, b, c, 0.001f), 2);
    EXPECT_EQ(t.IntersectsPlane(Plane(0, 0, 1, -1), a, b, c, 0.001f), -2);
    EXPECT_TRUE(Corners(a, Vec3(), Vec3(), Vec3()));

    const Triangle u(Vec3(0, -1, 0), Vec3(0, 1, 0), Vec3(1, 0, 0));
    Triangle untouched(Vec3(7, 7, 7), Vec3(7, 7, 7), Vec3(7, 7, 7));
    // The plane passes through the corner (1, 0, 0), so the cut gives just two triangles: first
    // behind, second in front. The result is 0 and the third output is not written.
    EXPECT_EQ(u.IntersectsPlane(Plane(0, 1, 0, 0), first, second, untouched, 0.001f), 0);
    EXPECT_TRUE(Corners(first, Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 0)));
    EXPECT_TRUE(Corners(second, Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 0)));
    EXPECT_TRUE(Corners(untouched, Vec3(7, 7, 7), Vec3(7, 7, 7), Vec3(7, 7, 7)));

    // Every part of a three-way split faces the source's way and the parts cover its area.
    const Plane cuts[] = {Plane(1, 0, 0, -0.5f), Plane(-1, 0, 0, 0.5f), Plane(0, 1, 0, -0.3f), Plane(1, 1, 0, -0.6f),
                          Plane(-1, -1, 0, 0.6f), Plane(0, -1, 0, 0.3f)};
    // The cuts are three planes, each followed by its reverse, so both results occur for every
    // cutting line.
    for (const Plane& cut : cuts)
    {
        int result = t.IntersectsPlane(cut, first, second, third, 0.001f);
        EXPECT_TRUE(result == 1 || result == -1);
        float area = 0;
        for (const Triangle* part : {&first, &second, &third})
        {
            EXPECT_GE(part->GetNormal().z, 0);
            // Half the length of the cross product is a part's area; the three must add up to the
            // source's 1 * 1 / 2 = 0.5, which shows up gaps and overlaps.
            area += (part->vertex1 - part->vertex0).Cross(part->vertex2 - part->vertex0).Length() * 0.5f;
        }
        EXPECT_NEAR(area, 0.5f, 1e-5f);
        // The part behind the plane is first; the result says which side holds two parts.
        Vec3 centre = (first.vertex0 + first.vertex1 + first.vertex2) / 3.0f;
        EXPECT_LT(cut.DistanceToPoint(centre), 0);
        Vec3 other = (second.vertex0 + second.vertex1 + second.vertex2) / 3.0f;
        // second is the part that changes sides. For the cut at x = 0.5 its centre has x = (0 +
        // 0.5 + 0.5) / 3 = 0.333, which is behind, matching -1.
        EXPECT_EQ(cut.DistanceToPoint(other) > 0 ? 1 : -1, result);
    }
}

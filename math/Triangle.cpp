// Triangle tests: segment (Moller-Trumbore), swept sphere and the split by a plane.
#include "math/Triangle.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "math/SpaceTransform.h"
#include "math/Vec2.h"

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // Sorts a point into 1 (front), -1 (back) or 0 (within epsilon of the plane). With epsilon
        // 0 the band is empty, and a point exactly on the plane counts as front through s >= 0.
        int Side(const Plane& plane, const Vec3& p, float epsilon)
        {
            float s = plane.DistanceToPoint(p);
            if (Math::Abs(s) < epsilon) return 0;
            return s >= 0 ? 1 : -1;
        }

        // Writes the corners alone. The plane and box of a part stay as they were, so a part needs
        // Update before IntersectsLine, which reads the stored plane.
        void SetCorners(Triangle& triangle, const Vec3& a, const Vec3& b, const Vec3& c)
        {
            triangle.vertex0 = a;
            triangle.vertex1 = b;
            triangle.vertex2 = c;
        }

        // A corner plane's value at the path (the origin of the path frame): 0 or above when the path passes
        // beyond the corner, along the edge direction away from the edge's other corner.
        float BeyondCorner(const Vec3& corner, const Vec3& other)
        {
            // Only x and y matter, since the path is the z axis. Corner (2, 0) with other (5, 0)
            // gives away (-3, 0) and the value 6, beyond; corner (-2, 0) gives -14, not beyond.
            // The value is scaled by the edge's length, so only its sign is meaningful.
            Vec2 away(corner.x - other.x, corner.y - other.y);
            return -(away.x * corner.x + away.y * corner.y);
        }

        // The depth along the path (the frame's z axis) at which a sphere of the radius first touches the
        // line through a and b; false when the path runs parallel to it.
        bool FirstEdgeContact(const Vec3& a, const Vec3& b, float radius, float& depth)
        {
            // Solves |w|² - (w.u)² = radius² for w = w0 + depth * z, the squared distance from a
            // path point to the line. With a = (3, 0, 10), b = (3, 1, 10) and radius 5: qa = 1, qb
            // = -20, qc = 84, the discriminant is 64 and depth = (20 - 8) / 2 = 6.
            Vec3 u = (b - a).Normalize();
            Vec3 w0 = -a;
            float along = w0.Dot(u);
            float qa = 1 - u.z * u.z;
            float qb = 2 * (w0.z - along * u.z);
            float qc = w0.Dot(w0) - along * along - radius * radius;
            float discriminant = qb * qb - 4 * qa * qc;
            // qa is the squared sine of the angle between line and path, so this also guards the
            // division by 2 * qa. A negative discriminant means the line stays farther than radius
            // from the path.
            if (qa <= 1e-6f || discriminant < 0) return false;
            // The smaller root is the first touch; the larger one is where the sphere leaves the
            // line.
            depth = (-qb - std::sqrt(discriminant)) / (2 * qa);
            return true;
        }
    }

    Triangle::Triangle(const Vec3& vertex0, const Vec3& vertex1, const Vec3& vertex2)
        : vertex0(vertex0), vertex1(vertex1), vertex2(vertex2)
    {
        Update();
    }

    // AABB::Update derives size, centre and radius from min and max, so it has to follow them.
    void Triangle::Update()
    {
        aabb.min = Math::Min(Math::Min(vertex0, vertex1), vertex2);
        aabb.max = Math::Max(Math::Max(vertex0, vertex1), vertex2);
        aabb.Update();
        plane = Plane(*this);
    }

    Vec3 Triangle::GetNormal() const { return Plane(*this).GetNormal(); }

    void Triangle::Flip()
    {
        Vec3 corner = vertex0;
        vertex0 = vertex1;
        vertex1 = corner;
    }

    // Classifies the corners, cuts the crossed edges at A and B, and builds the parts from corners
    // and cut points. In the three-part cases the parts run from back to front: 1 means first is
    // behind and the other two in front, -1 means first and second are behind and third in front.
    // Sides -1, 1, 1 give first = v0, A, B behind the plane and return 1.
    int Triangle::IntersectsPlane(const Plane& cut, Triangle& first, Triangle& second, Triangle& third,
                                  float epsilon) const
    {
        int s0 = Side(cut, vertex0, epsilon), s1 = Side(cut, vertex1, epsilon), s2 = Side(cut, vertex2, epsilon);
        // These returns leave the parts untouched. A triangle lying wholly on the plane passes
        // this test first and gives 2.
        if (s0 != -1 && s1 != -1 && s2 != -1) return 2;
        if (s0 != 1 && s1 != 1 && s2 != 1) return -2;

        // These refer to this triangle's own corners, and GetNormal reads them again after the
        // parts are written, so no part may be this triangle itself.
        const Vec3 &v0 = vertex0, &v1 = vertex1, &v2 = vertex2;
        Vec3 A, B;
        int result;
        bool three = true;
        // Past the early returns there is at least one corner on each side, so at most one can be
        // on the plane.
        if (s0 != 0 && s1 != 0 && s2 != 0)
        {
            if (s1 == s2)
            {
                cut.IntersectsLine(v0, v2, A, true);
                cut.IntersectsLine(v0, v1, B, true);
                if (s0 == -1)
                {
                    SetCorners(first, v0, A, B);
                    SetCorners(third, A, v2, B);
                }
                else
                {
                    SetCorners(first, A, v2, B);
                    SetCorners(third, v0, A, B);
                }
                SetCorners(second, v1, v2, B);
                result = s1;
            }
            else if (s0 == s1)
            {
                cut.IntersectsLine(v0, v2, A, true);
                cut.IntersectsLine(v1, v2, B, true);
                if (s0 == -1)
                {
                    SetCorners(first, v0, v1, A);
                    SetCorners(second, v1, A, B);
                    SetCorners(third, A, v2, B);
                }
                else
                {
                    SetCorners(first, A, v2, B);
                    SetCorners(second, v0, v1, A);
                    SetCorners(third, v1, A, B);
                }
                result = s0;
            }
            else
            {
                cut.IntersectsLine(v0, v1, A, true);
                cut.IntersectsLine(v2, v1, B, true);
                if (s0 == -1)
                {
                    SetCorners(first, v0, v2, A);
                    SetCorners(second, v2, A, B);
                    SetCorners(third, A, v1, B);
                }
                else
                {
                    SetCorners(first, B, v1, A);
                    SetCorners(second, v2, v0, B);
                    SetCorners(third, v0, A, B);
                }
                result = s0;
            }
        }
        else
        {
            // One corner on the plane: the plane runs through it and cuts the opposite edge.
            three = false;
            // Here the order of the parts does not tell front from back: first holds the
            // lower-numbered of the two corners off the plane, whichever side that is on.
            result = 0;
            if (s2 == 0)
            {
                cut.IntersectsLine(v0, v1, A, true);
                SetCorners(first, v0, v2, A);
                SetCorners(second, v1, v2, A);
            }
            else if (s1 == 0)
            {
                cut.IntersectsLine(v0, v2, A, true);
                SetCorners(first, v0, v1, A);
                SetCorners(second, v2, v1, A);
            }
            else
            {
                cut.IntersectsLine(v1, v2, A, true);
                SetCorners(first, v1, v0, A);
                SetCorners(second, v2, v0, A);
            }
        }

        // The parts face the same way as the source.
        Vec3 n = GetNormal();
        Triangle* parts[3] = {&first, &second, &third};
        // With two parts third is left as the caller passed it, so it must not be flipped either.
        for (int p = 0; p < (three ? 3 : 2); ++p)
            if (parts[p]->GetNormal().Dot(n) < 0) parts[p]->Flip();
        return result;
    }

    // Reads the stored plane for the side test and the hit, but the corners for the inside test,
    // so Update must have run since the last change to a corner.
    bool Triangle::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& position, float radius) const
    {
        if (radius != 0) return IntersectsSweptSphere(p0, p1, position, radius);
        if (plane.DistanceToPoint(p0) < 0) return false;
        // The plane hit goes into position before the inside test, so position can change even
        // when the result is false.
        if (!plane.IntersectsLine(p0, p1, position, false)) return false;
        // If position is p1, D now runs only to the hit. u and v are quotients in which the length
        // of D cancels, so they come out the same.
        Vec3 D = p1 - p0;
        Vec3 e1 = vertex1 - vertex0, e2 = vertex2 - vertex0;
        Vec3 P = D.Cross(e2);
        float det = e1.Dot(P);
        // det nears zero when the segment runs along the plane or the triangle has no area;
        // leaving here keeps 1 / det finite.
        if (double(det) > -0.00001 && double(det) < 0.00001) return false;
        float inv = 1 / det;
        Vec3 T = p0 - vertex0;
        float u = T.Dot(P) * inv;
        if (u < 0 || u > 1) return false;
        Vec3 Q = T.Cross(e1);
        float v = D.Dot(Q) * inv;
        // u and v are the weights of vertex1 and vertex2, and u + v <= 1 keeps the weight of
        // vertex0 from going negative. Weights 0.25 and 0.5 hit, 0.75 and 0.5 miss; a point on an
        // edge counts as a hit.
        if (v < 0 || u + v > 1) return false;
        return true;
    }

    // Finds where the centre meets the plane raised by radius, then views the triangle along the
    // path, where x and y measure the distance from it. The path then passes inside, beside an
    // edge or beyond a corner, tested in that order.
    bool Triangle::IntersectsSweptSphere(const Vec3& p0, const Vec3& p1, Vec3& position, float radius) const
    {
        if (plane.DistanceToPoint(p0) < -radius) return false;
        // Lowering d by radius moves the plane that far to the front. For the plane z = 0 facing
        // up and radius 2, a sphere coming straight down stops with its centre at z = 2.
        Plane lifted(plane.a, plane.b, plane.c, plane.d - radius);
        if (!lifted.IntersectsLine(p0, p1, position, false)) return false;

        // A frame in which the path runs from the origin along z.
        Mat4 frame;
        frame.AlignToVector((p1 - p0).Normalize(), 2);
        frame[3].x = p0.x;
        frame[3].y = p0.y;
        frame[3].z = p0.z;
        // A default Mat4 is the identity, which stands for world space: Point(..., world, frame)
        // goes into the path frame, and the reverse order comes back.
        Mat4 world;
        Vec3 n = plane.GetNormal();
        Vec3 W[3];
        const Vec3* corners[3] = {&vertex0, &vertex1, &vertex2};
        for (int c = 0; c < 3; ++c) W[c] = SpaceTransform::Point(*corners[c] + n * radius, world, frame);

        // Each edge plane contains the path's direction; its value at the origin is the path's distance
        // from the edge's line, positive on the inner side.
        float e[3];
        for (int edge = 0; edge < 3; ++edge)
        {
            const Vec3& a = W[edge];
            Plane side(Triangle(a, W[(edge + 1) % 3], a + Vec3(0, 0, 1)));
            e[edge] = side.DistanceToPoint(0, 0, 0);
            // The path is farther than radius outside this edge: with radius 2, -3 is a miss while
            // -1.5 goes on to the edge and corner tests.
            if (e[edge] + radius < 0) return false;
        }
        // Inside all three edges the sphere lands on the face, and position already holds the hit
        // on the raised plane.
        if (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) return true;

        // Beside an edge, strictly between its ends: the position is the sphere's centre at first contact.
        for (int edge = 0; edge < 3; ++edge)
        {
            const Vec3& a = W[edge];
            const Vec3& b = W[(edge + 1) % 3];
            // The strict tests here leave a value of exactly 0 to the corner loop, which accepts
            // it with >= 0.
            if (e[edge] < 0 && BeyondCorner(a, b) < 0 && BeyondCorner(b, a) < 0)
            {
                float depth;
                // If no contact depth is found, as for an edge nearly parallel to the path,
                // position keeps the hit on the raised plane.
                if (FirstEdgeContact(a, b, radius, depth)) position = SpaceTransform::Point(Vec3(0, 0, depth), frame, world);
                return true;
            }
        }

        for (int c = 0; c < 3; ++c)
        {
            const Vec3& corner = W[c];
            if (BeyondCorner(corner, W[(c + 1) % 3]) >= 0 && BeyondCorner(corner, W[(c + 2) % 3]) >= 0 &&
                corner.xy().Length() < radius)
            {
                // The position is the point of the path level with the corner: a corner at (3, 1,
                // 8) in the frame gives (0, 0, 8).
                position = SpaceTransform::Point(Vec3(0, 0, corner.z), frame, world);
                return true;
            }
        }
        return false;
    }
}

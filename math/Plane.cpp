// The plane value.
#include "math/Plane.h"
#include "math/Math.h"
#include "math/Triangle.h"
#include "math/Vec3.h"

#include <cmath>

namespace Morvantis
{
    // Builds planes from a point or a triangle and intersects them with segments and other planes.
    // The work rests on the plane's value at a point, which is zero on the plane and positive on
    // the side the normal faces; the constructors choose d to make it so.
    Plane::Plane(const Vec3& point, const Vec3& normal) : a(normal.x), b(normal.y), c(normal.z), d(-point.Dot(normal))
    {
    }

    Plane::Plane(const Triangle& triangle)
    {
        const Vec3& A = triangle.vertex0;
        const Vec3& B = triangle.vertex1;
        const Vec3& C = triangle.vertex2;
        Vec3 n = (C - B).Cross(A - B).Normalize();
        a = n.x;
        b = n.y;
        c = n.z;
        d = -B.Dot(n);
    }

    std::string Plane::ToString() const { return Math::Format("%f, %f, %f, %f\n", a, b, c, d); }

    void Plane::Normalize()
    {
        float length = std::sqrt(a * a + b * b + c * c);
        a /= length;
        b /= length;
        c /= length;
    }

    Vec3 Plane::GetNormal() const { return Vec3(a, b, c); }

    float Plane::DistanceToPoint(const Vec3& p) const { return ((a * p.x + b * p.y) + c * p.z) + d; }

    bool Plane::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, bool twosided) const
    {
        if (!twosided)
        {
            if (DistanceToPoint(p0) < 0) return false;
            if (DistanceToPoint(p1) > 0) return false;
        }
        Vec3 D = p1 - p0;
        float e = (D.x * a + D.y * b) + D.z * c;
        // Parallel, or nearly so.
        if (std::fabs(double(e)) < 0.0001) return false;
        // e is the change of the plane's value from p0 to p1, so t is the share of the way where
        // it reaches zero: values 3 and -1 give e = -4 and t = 0.75.
        float t = -DistanceToPoint(p0) / e;
        if (t < 0 || t > 1) return false;
        // All three are worked out before out is written, so out may be p0 or p1 itself.
        float x = D.x * t + p0.x, y = D.y * t + p0.y, z = D.z * t + p0.z;
        out.x = x;
        out.y = y;
        out.z = z;
        return true;
    }

    bool Plane::IntersectsPlanes(const Plane& second, const Plane& third, Vec3& out) const
    {
        Vec3 nA = GetNormal(), nB = second.GetNormal(), nC = third.GetNormal();
        float k = nA.Dot(nB.Cross(nC));
        // Two planes parallel, or all three through one line.
        if (Math::Abs(k) < 0.001f) return false;
        // Cramer's rule, negated because each plane means normal . point = -d. Planes x = 1, y =
        // 2, z = 3 have d = -1, -2, -3 and k = 1, giving (1, 2, 3).
        out = (nB.Cross(nC) * d + nC.Cross(nA) * second.d + nA.Cross(nB) * third.d) / -k;
        return true;
    }
}

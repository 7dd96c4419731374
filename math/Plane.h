// The plane a*x + b*y + c*z + d = 0; the value at a point is its signed distance in normal lengths.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    class Vec3;
    class Triangle;

    class Plane final : public Object
    {
    public:
        float a = 0, b = 0, c = 0, d = 0;

        Plane() {}
        Plane(float a, float b, float c, float d) : a(a), b(b), c(c), d(d) {}
        // Through a point, with the normal as given (not normalised).
        Plane(const Vec3& point, const Vec3& normal);
        // Through the triangle's corners, unit normal toward the side where they run counter-clockwise.
        explicit Plane(const Triangle& triangle);

        std::string GetClassName() override { return "Plane"; }

        // The plane's own text; through an Object the address text stays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
        std::string ToString() const;
#pragma GCC diagnostic pop
        void Invert() { a = -a; b = -b; c = -c; d = -d; }
        Plane Inverse() const { return Plane(-a, -b, -c, -d); }
        // Scales the normal to unit length; d is left as it is, so a plane with a longer normal moves.
        void Normalize();
        Vec3 GetNormal() const;
        float DistanceToPoint(const Vec3& p) const;
        float DistanceToPoint(float x, float y, float z) const { return ((x * a + y * b) + z * c) + d; }
        // The crossing of the segment p0-p1; one-sided (front to back) unless twosided. out changes only on success.
        bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, bool twosided = false) const;
        // The point shared by this plane and two others; out changes only on success.
        bool IntersectsPlanes(const Plane& second, const Plane& third, Vec3& out) const;
    };
}

// The double-precision 3D vector, for positions where float precision is not enough.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    // Holds three public doubles that start at zero and offers the same arithmetic as named
    // virtual methods and as operators. Binary operators forward to Add, Subtract, Multiply and
    // Divide, while the compound ones change the components directly. A change to the rule of one
    // named method therefore has to be repeated in its compound operator. Vec2, Vec3 and Quat need
    // only forward declarations, being used here as references and return types.
    class Vec2;
    class Vec3;
    class Quat;

    class dVec3 final : public Object
    {
    public:
        double x = 0, y = 0, z = 0;

        dVec3() {}
        explicit dVec3(const double& s) : x(s), y(s), z(s) {}
        // The second value also fills z: (1, 2) becomes (1, 2, 2).
        dVec3(const double& x, const double& y) : x(x), y(y), z(y) {}
        dVec3(const double& x, const double& y, const double& z) : x(x), y(y), z(z) {}
        explicit dVec3(const Vec3& v);
        // The Euler angles in degrees of a rotation; unlike Vec3's, the roll is kept at every pitch.
        explicit dVec3(const Quat& q);
        explicit dVec3(const std::string& text);

        std::string GetClassName() override { return "dVec3"; }
        std::string Debug() override;
        std::string ToString() override;
        // Three 32-bit floats: the stored form has float precision.
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        // Length and Dot are computed in double and returned as float.
        virtual float Length() const;
        // A zero vector comes back as zeros, where dVec4's Normalize gives NaN.
        virtual dVec3 Normalize() const;
        virtual dVec3 Inverse() const;
        virtual double DistanceToPoint(const dVec3& p) const;
        virtual double DistanceToPoint(const Vec3& p) const;
        virtual dVec3 Cross(const dVec3& v) const;
        virtual dVec3 Add(const dVec3& v) const;
        virtual dVec3 Subtract(const dVec3& v) const;
        virtual dVec3 Multiply(const dVec3& v) const;
        virtual dVec3 Multiply(double s) const;
        // Divides component by component with no test for zero; a zero divisor gives an infinity,
        // or NaN for 0 / 0.
        virtual dVec3 Divide(const dVec3& v) const;
        virtual dVec3 Divide(double s) const;
        virtual float Dot(const dVec3& v) const;
        virtual Vec2 xy() const;
        // The z component comes first: (1, 2, 3) gives (3, 2).
        virtual Vec2 zy() const;
        virtual Vec2 xz() const;

        dVec3 operator+(const dVec3& v) const { return Add(v); }
        // The conversion from Vec3 is explicit, so this overload is what lets a float vector be
        // added without a cast.
        dVec3 operator+(const Vec3& v) const;
        dVec3 operator-(const dVec3& v) const { return Subtract(v); }
        dVec3 operator-(const Vec3& v) const;
        // The product is per component, neither dot nor cross: (1, 2, 3) * (4, 5, 6) is (4, 10,
        // 18).
        dVec3 operator*(const dVec3& v) const { return Multiply(v); }
        dVec3 operator*(double s) const { return Multiply(s); }
        dVec3 operator/(const dVec3& v) const { return Divide(v); }
        dVec3 operator/(double s) const { return Divide(s); }
        dVec3 operator-() const { return dVec3(-x, -y, -z); }
        dVec3& operator+=(const dVec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
        dVec3& operator-=(const dVec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
        // Each component uses only its own counterpart, so v may be this same vector.
        dVec3& operator*=(const dVec3& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
        dVec3& operator/=(const dVec3& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }
        // The factor is taken by value, so v *= v.x scales all three components by the old x.
        dVec3& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
        dVec3& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }
        // Exact comparison: a NaN component makes a vector unequal even to itself.
        bool operator==(const dVec3& v) const { return x == v.x && y == v.y && z == v.z; }
        bool operator!=(const dVec3& v) const { return !(*this == v); }
        bool operator<(const dVec3& v) const;
        bool operator>(const dVec3& v) const { return v < *this; }
        // 0 x, 1 y, 2 z; any other index gives x.
        double& operator[](int index) { return index == 1 ? y : index == 2 ? z : x; }
        double operator[](int index) const { return index == 1 ? y : index == 2 ? z : x; }
    };
}

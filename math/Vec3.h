// The single-precision 3D vector: positions, directions, scales and Euler rotations in degrees.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    // Declarations are enough for the signatures below, but code that calls xy(), zy(), xz() or
    // the sum with a dVec3 must include the header of the returned type.
    class Vec2;
    class dVec3;
    class Quat;

    // The binary operators between vectors, and those that scale by a float, go through the named
    // virtual methods, so a change to Add or Multiply changes them too; the compound operators do
    // their own arithmetic in place and have to be kept in step. Besides its floats each object
    // carries the Object base with its virtual functions, so an array of Vec3 is not a packed run
    // of float triples.
    class Vec3 final : public Object
    {
    public:
        // The zero defaults are what the text constructor leaves when it reads nothing.
        float x = 0, y = 0, z = 0;

        Vec3() {}
        // Explicit, so a plain number does not silently become a vector.
        explicit Vec3(float s) : x(s), y(s), z(s) {}
        // The second value fills both y and z: Vec3(1, 2) is (1, 2, 2).
        Vec3(float x, float y) : x(x), y(y), z(y) {}
        Vec3(float x, float y, float z) : x(x), y(y), z(z) {}
        // Explicit because narrowing to float can lose digits.
        explicit Vec3(const dVec3& v);
        // The Euler angles in degrees of a rotation.
        explicit Vec3(const Quat& q);
        explicit Vec3(const std::string& text);

        std::string GetClassName() override { return "Vec3"; }
        std::string Debug() override;
        std::string ToString() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        virtual Vec3 Reflect(const Vec3& normal) const;
        virtual Vec2 xy() const;
        virtual Vec2 zy() const;
        virtual Vec2 xz() const;
        virtual float Length() const;
        virtual Vec3 Normalize() const;
        virtual Vec3 Inverse() const;
        virtual float DistanceToPoint(const Vec3& p) const;
        virtual Vec3 Cross(const Vec3& v) const;
        virtual Vec3 Add(const Vec3& v) const;
        virtual Vec3 Subtract(const Vec3& v) const;
        virtual Vec3 Multiply(const Vec3& v) const;
        virtual Vec3 Multiply(float s) const;
        // Divides by component without a check: a zero in v gives infinity, or NaN for 0 / 0.
        virtual Vec3 Divide(const Vec3& v) const;
        virtual Vec3 Divide(float s) const;
        virtual float Dot(const Vec3& v) const;

        Vec3 operator+(const Vec3& v) const { return Add(v); }
        Vec3 operator-(const Vec3& v) const { return Subtract(v); }
        Vec3 operator*(const Vec3& v) const { return Multiply(v); }
        Vec3 operator/(const Vec3& v) const { return Divide(v); }
        Vec3 operator*(float s) const { return Multiply(s); }
        Vec3 operator/(float s) const { return Divide(s); }
        Vec3 operator+(float s) const { return Vec3(x + s, y + s, z + s); }
        Vec3 operator-(float s) const { return Vec3(x - s, y - s, z - s); }
        dVec3 operator+(const dVec3& v) const;
        Vec3 operator-() const { return Vec3(-x, -y, -z); }
        Vec3& operator+=(const Vec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
        Vec3& operator-=(const Vec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
        Vec3& operator*=(const Vec3& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
        Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
        Vec3& operator/=(const Vec3& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }
        Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
        // Exact comparison without a tolerance: 0 equals -0, and a vector holding NaN is not equal
        // even to itself.
        bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
        bool operator!=(const Vec3& v) const { return !(*this == v); }
        // Lexicographic, a strict weak ordering even with NaN (sorted after every number): a map key.
        bool operator<(const Vec3& v) const;
        bool operator>(const Vec3& v) const { return v < *this; }
        // 0 x, 1 y, 2 z; any other index gives x.
        float& operator[](int index) { return index == 1 ? y : index == 2 ? z : x; }
        float operator[](int index) const { return index == 1 ? y : index == 2 ? z : x; }
    };
}

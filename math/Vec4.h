// The single-precision 4D vector: colours, matrix rows and other quadruples.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    // Holds four public floats that start at zero, with the short arithmetic inline and the
    // conversions and measures left to the source file. Forward declarations are enough for Vec2,
    // Vec3 and dVec4, which appear here only as references and return types. Two of the
    // comparisons derive from others: != negates == and > swaps the operands of <.
    class Vec2;
    class Vec3;
    class dVec4;

    class Vec4 final : public Object
    {
    public:
        float x = 0, y = 0, z = 0, w = 0;

        Vec4() {}
        // Explicit, so a lone float is not silently turned into a vector.
        explicit Vec4(float s) : x(s), y(s), z(s), w(s) {}
        // The last value given fills the remaining components: (1, 2) becomes (1, 2, 2, 2), and in
        // the next constructor (1, 2, 3) becomes (1, 2, 3, 3).
        Vec4(float x, float y) : x(x), y(y), z(y), w(y) {}
        Vec4(float x, float y, float z) : x(x), y(y), z(z), w(z) {}
        Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
        Vec4(const Vec3& v, float w);
        explicit Vec4(const dVec4& v);
        explicit Vec4(const std::string& text);

        std::string GetClassName() override { return "Vec4"; }
        std::string Debug() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        virtual Vec2 xy() const;
        virtual Vec3 xyz() const;
        // The vector's own text; through an Object the address text stays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
        virtual std::string ToString() const;
#pragma GCC diagnostic pop
        virtual float Length() const;
        virtual float Dot(const Vec4& v) const;
        // No test for zero: the zero vector gives four NaN.
        virtual Vec4 Normalize() const;
        virtual float DistanceToPoint(const Vec4& p) const;

        Vec4 operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
        Vec4 operator*(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
        Vec4& operator+=(const Vec4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
        Vec4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
        Vec4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
        // Exact, with no tolerance: a NaN component makes a vector unequal even to itself, while 0
        // and -0 match.
        bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
        bool operator!=(const Vec4& v) const { return !(*this == v); }
        bool operator<(const Vec4& v) const;
        bool operator>(const Vec4& v) const { return v < *this; }
        // 0 x, 1 y, 2 z; 3 and any other index give w.
        float& operator[](int index) { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }
        // Returns a copy, so a const vector can be read by index but not written.
        float operator[](int index) const { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }
    };
}

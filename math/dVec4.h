// The double-precision 4D vector: the rows of dMat4.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    class Vec2;
    class Vec3;

    class dVec4 final : public Object
    {
    public:
        double x = 0, y = 0, z = 0, w = 0;

        dVec4() {}
        explicit dVec4(double s) : x(s), y(s), z(s), w(s) {}
        dVec4(double x, double y) : x(x), y(y), z(y), w(y) {}
        dVec4(double x, double y, double z) : x(x), y(y), z(z), w(z) {}
        dVec4(double x, double y, double z, double w) : x(x), y(y), z(z), w(w) {}
        dVec4(const Vec3& v, double w);
        explicit dVec4(const std::string& text);

        std::string GetClassName() override { return "dVec4"; }
        std::string Debug() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        // The swizzles give float vectors.
        virtual Vec2 xy() const;
        virtual Vec3 xyz() const;
        // The vector's own text; through an Object the address text stays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
        virtual std::string ToString() const;
#pragma GCC diagnostic pop
        virtual double Length() const;
        virtual double Dot(const dVec4& v) const;
        // No test for zero: the zero vector gives four NaN.
        virtual dVec4 Normalize() const;
        virtual double DistanceToPoint(const dVec4& p) const;

        dVec4 operator+(const dVec4& v) const { return dVec4(x + v.x, y + v.y, z + v.z, w + v.w); }
        dVec4 operator*(double s) const { return dVec4(x * s, y * s, z * s, w * s); }
        dVec4& operator*=(double s) { x *= s; y *= s; z *= s; w *= s; return *this; }
        dVec4 operator/(double s) const { return dVec4(x / s, y / s, z / s, w / s); }
        bool operator==(const dVec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
        bool operator!=(const dVec4& v) const { return !(*this == v); }
        bool operator<(const dVec4& v) const;
        bool operator>(const dVec4& v) const { return v < *this; }
        // 0 x, 1 y, 2 z; 3 and any other index give w.
        double& operator[](int index) { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }
        double operator[](int index) const { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }
    };
}

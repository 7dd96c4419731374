// The 3x3 float matrix: rows i, j, k; a shader and material uniform value.
#pragma once

#include "core/Object.h"
#include "math/Vec3.h"

#include <string>

namespace Morvantis
{
    class Mat4;

    class Mat3 final : public Object
    {
    public:
        Vec3 i = Vec3(1, 0, 0);
        Vec3 j = Vec3(0, 1, 0);
        Vec3 k = Vec3(0, 0, 1);

        Mat3() {}
        Mat3(const Vec3& i, const Vec3& j, const Vec3& k) : i(i), j(j), k(k) {}
        // The upper-left 3x3 block.
        explicit Mat3(const Mat4& m);

        std::string GetClassName() override { return "Mat3"; }

        // The inverse by the adjugate; a zero determinant is not tested for.
        virtual Mat3 Inverse() const;

        Mat3 Transpose() const;
        float GetDeterminant() const;
        // The matrix's own text; through an Object the address text stays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
        std::string ToString() const;
#pragma GCC diagnostic pop

        Mat3 operator*(const Mat3& m) const;
        // Lexicographic over the 9 elements in storage order, NaN after every number.
        bool operator<(const Mat3& m) const;
        bool operator>(const Mat3& m) const { return m < *this; }
        // 0 i, 1 j, 2 k; any other index gives i.
        Vec3& operator[](int index) { return index == 1 ? j : index == 2 ? k : i; }
        const Vec3& operator[](int index) const { return index == 1 ? j : index == 2 ? k : i; }
    };
}

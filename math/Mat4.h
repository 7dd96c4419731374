// The 4x4 float matrix: rows i, j, k (the images of the axes) and t (the translation).
// A point p maps to p.x * i + p.y * j + p.z * k + t; in A * B the right operand acts first.
#pragma once

#include "core/Object.h"
#include "math/Vec4.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Vec3;
    class Quat;
    class dMat4;

    class Mat4 final : public Object
    {
    public:
        Vec4 i = Vec4(1, 0, 0, 0);
        Vec4 j = Vec4(0, 1, 0, 0);
        Vec4 k = Vec4(0, 0, 1, 0);
        Vec4 t = Vec4(0, 0, 0, 1);

        Mat4() {}
        Mat4(float ix, float iy, float iz, float iw, float jx, float jy, float jz, float jw,
             float kx, float ky, float kz, float kw, float tx, float ty, float tz, float tw);
        Mat4(const Vec4& i, const Vec4& j, const Vec4& k, const Vec4& t) : i(i), j(j), k(k), t(t) {}
        // Rows from x, y, z; w is 0 for i, j, k and 1 for t.
        Mat4(const Vec3& i, const Vec3& j, const Vec3& k, const Vec3& t);
        // 16 floats in storage order; a null pointer gives the all-zero matrix.
        explicit Mat4(const float* elements);
        explicit Mat4(const dMat4& m);
        // Up to 16 comma-separated numbers over an all-zero matrix.
        explicit Mat4(const std::string& text);

        std::string GetClassName() override { return "Mat4"; }
        std::string Debug() override;
        std::string ToString() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        virtual void SetOrtho(float left, float right, float top, float bottom, float near, float far);
        virtual void SetFrustum(float left, float right, float bottom, float top, float near, float far);
        virtual Mat4 Multiply(const Mat4& m) const;
        virtual Mat4 Transpose() const;
        // The affine inverse: the w column is neither read nor kept.
        virtual Mat4 Inverse() const;
        // The full 4x4 inverse, which projections need; the identity for a singular matrix.
        Mat4 InverseProjective() const;
        virtual float GetDeterminant() const;
        virtual Vec3 GetTranslation() const;
        virtual Vec3 GetRotation() const;
        virtual Vec3 GetScale() const;
        virtual Quat GetQuaternion() const;
        virtual Mat4 Normalize() const;
        // Turns rows i, j, k so that axis 0, 1 or 2 points along the direction; t is kept.
        virtual void AlignToVector(const Vec3& direction, uint8_t axis);
        virtual void SetIdentity();
        virtual void SetTransform(const Vec3& position, const Quat& rotation, const Vec3& scale);
        virtual void SetTranslation(const Vec3& v);
        virtual void SetTranslation(float x, float y, float z);
        // RotY(yaw) * RotX(pitch) * RotZ(roll) into rows i, j, k; t is kept.
        virtual void SetEuler(const Vec3& angles);
        virtual void SetEuler(float pitch, float yaw, float roll);
        virtual void SetQuaternion(const Quat& q);
        virtual void SetRotation(const Quat& q);
        virtual void SetScale(const Vec3& s);
        virtual void SetRotationX(float angle);
        virtual void SetRotationY(float angle);
        virtual void SetRotationZ(float angle);

        void GetQuaternion(Quat& q) const;

        Mat4 operator*(const Mat4& m) const;
        Mat4& operator*=(const Mat4& m);
        Vec3 operator*(const Vec3& p) const;
        bool operator==(const Mat4& m) const { return i == m.i && j == m.j && k == m.k && t == m.t; }
        bool operator!=(const Mat4& m) const { return !(*this == m); }
        // Lexicographic over the 16 elements in storage order, NaN after every number.
        bool operator<(const Mat4& m) const;
        bool operator>(const Mat4& m) const { return m < *this; }
        // 0 i, 1 j, 2 k, 3 t; any other index gives i.
        Vec4& operator[](int index) { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }
        const Vec4& operator[](int index) const { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }
    };
}

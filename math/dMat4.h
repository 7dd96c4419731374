// The 4x4 double matrix, the double-precision twin of Mat4 (same row convention and product order).
// Rotations stay single precision: it takes and returns the float Quat.
#pragma once

#include "core/Object.h"
#include "math/dVec4.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class dVec3;
    class Quat;

    class dMat4 final : public Object
    {
    public:
        dVec4 i = dVec4(1, 0, 0, 0);
        dVec4 j = dVec4(0, 1, 0, 0);
        dVec4 k = dVec4(0, 0, 1, 0);
        dVec4 t = dVec4(0, 0, 0, 1);

        dMat4() {}
        dMat4(double ix, double iy, double iz, double iw, double jx, double jy, double jz, double jw,
              double kx, double ky, double kz, double kw, double tx, double ty, double tz, double tw);
        dMat4(const dVec4& i, const dVec4& j, const dVec4& k, const dVec4& t) : i(i), j(j), k(k), t(t) {}
        // Rows from x, y, z; w is 0 for i, j, k and 1 for t.
        dMat4(const dVec3& i, const dVec3& j, const dVec3& k, const dVec3& t);
        // 16 doubles in storage order; a null pointer gives the all-zero matrix.
        explicit dMat4(const double* elements);
        // Up to 16 comma-separated numbers over an all-zero matrix.
        explicit dMat4(const std::string& text);

        std::string GetClassName() override { return "dMat4"; }
        std::string Debug() override;
        std::string ToString() override;
        // 16 little-endian doubles, 128 bytes.
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        virtual void SetOrtho(double left, double right, double top, double bottom, double near, double far);
        virtual void SetFrustum(double left, double right, double bottom, double top, double near, double far);
        virtual dMat4 Multiply(const dMat4& m) const;
        virtual dMat4 Transpose() const;
        // The affine inverse: the w column is neither read nor kept.
        virtual dMat4 Inverse() const;
        virtual double GetDeterminant() const;
        // Passes through single precision on the way.
        virtual dVec3 GetTranslation() const;
        virtual dVec3 GetRotation() const;
        virtual dVec3 GetScale() const;
        virtual Quat GetQuaternion() const;
        virtual dMat4 Normalize() const;
        virtual void AlignToVector(const dVec3& direction, uint8_t axis);
        virtual void SetIdentity();
        virtual void SetTransform(const dVec3& position, const Quat& rotation, const dVec3& scale);
        virtual void SetTranslation(const dVec3& v);
        virtual void SetTranslation(double x, double y, double z);
        virtual void SetEuler(const dVec3& angles);
        virtual void SetEuler(double pitch, double yaw, double roll);
        virtual void SetQuaternion(const Quat& q);
        virtual void SetRotation(const Quat& q);
        virtual void SetScale(const dVec3& s);
        virtual void SetRotationX(double angle);
        virtual void SetRotationY(double angle);
        virtual void SetRotationZ(double angle);

        void GetQuaternion(Quat& q) const;

        dMat4 operator*(const dMat4& m) const { return Multiply(m); }
        dMat4& operator*=(const dMat4& m);
        dVec3 operator*(const dVec3& p) const;
        bool operator==(const dMat4& m) const { return i == m.i && j == m.j && k == m.k && t == m.t; }
        bool operator!=(const dMat4& m) const { return !(*this == m); }
        // Lexicographic over the 16 elements in storage order, NaN after every number.
        bool operator<(const dMat4& m) const;
        bool operator>(const dMat4& m) const { return m < *this; }
        // 0 i, 1 j, 2 k, 3 t; any other index gives i.
        dVec4& operator[](int index) { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }
        const dVec4& operator[](int index) const { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }
    };
}

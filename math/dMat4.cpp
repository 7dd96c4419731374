// The 4x4 double matrix.
#include "math/dMat4.h"
#include "math/MatrixRules.h"
#include "math/Math.h"
#include "math/Quat.h"
#include "math/Vec3.h"
#include "math/dVec3.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // Implements a matrix of four rows, where i, j and k hold the axes and t the translation.
        // Much of the work is forwarded to MatrixRules with this matrix as an argument, while the
        // quaternion rows, the frustum, the determinant and the inverse are worked out here.
        // Setters change the object itself; Multiply, Transpose, Inverse and Normalize are const
        // and return a new matrix. A scale written into the rows by SetTransform is read back by
        // GetScale as the row lengths.
        double LengthXYZ(const dVec4& row) { return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z); }

        // The rotation rows of a quaternion, scaled per row: component products in float, the rest in double.
        void QuaternionRows(const Quat& q, double sx, double sy, double sz, dVec4& i, dVec4& j, dVec4& k)
        {
            double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
            double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
            double xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
            // The formula needs a unit quaternion to give rows of unit length before scaling. With
            // x = y = 0 and z = w = 0.7071, zz and zw are about 0.5, so unscaled i is (0, -1, 0),
            // j is (1, 0, 0) and k is (0, 0, 1).
            i = dVec4((1 - 2 * (yy + zz)) * sx, 2 * (xy - zw) * sx, 2 * (xz + yw) * sx, 0);
            j = dVec4(2 * (xy + zw) * sy, (1 - 2 * (xx + zz)) * sy, 2 * (yz - xw) * sy, 0);
            k = dVec4(2 * (xz - yw) * sz, 2 * (yz + xw) * sz, (1 - 2 * (xx + yy)) * sz, 0);
        }
    }

    dMat4::dMat4(double ix, double iy, double iz, double iw, double jx, double jy, double jz, double jw,
                 double kx, double ky, double kz, double kw, double tx, double ty, double tz, double tw)
        : i(ix, iy, iz, iw), j(jx, jy, jz, jw), k(kx, ky, kz, kw), t(tx, ty, tz, tw)
    {
    }

    dMat4::dMat4(const dVec3& i, const dVec3& j, const dVec3& k, const dVec3& t)
        : i(i.x, i.y, i.z, 0), j(j.x, j.y, j.z, 0), k(k.x, k.y, k.z, 0), t(t.x, t.y, t.z, 1)
    {
    }

    dMat4::dMat4(const double* e)
    {
        static const double zero[16] = {};
        // A null pointer is swapped for the static zeros, so SetElements has sixteen doubles to
        // read either way.
        MatrixRules::SetElements(*this, e ? e : zero);
    }

    dMat4::dMat4(const std::string& text) { MatrixRules::ReadText(*this, text); }

    std::string dMat4::Debug() { return MatrixRules::DebugText(*this); }

    std::string dMat4::ToString() { return MatrixRules::Text(*this); }

    void dMat4::Serialize(Stream* stream) { MatrixRules::Write(*this, stream); }

    void dMat4::Deserialize(Stream* stream) { MatrixRules::Read(*this, stream); }

    void dMat4::SetOrtho(double left, double right, double top, double bottom, double near, double far)
    {
        MatrixRules::SetOrtho(*this, left, right, top, bottom, near, far);
    }

    // Bottom comes before top here, the reverse of SetOrtho, so an argument list cannot be carried
    // over from one to the other.
    void dMat4::SetFrustum(double left, double right, double bottom, double top, double near, double far)
    {
        i = dVec4(2 * near / (right - left), 0, 0, 0);
        j = dVec4(0, 2 * near / (top - bottom), 0, 0);
        // The -1 puts the negated z into w for the perspective divide. With near 1 and far 3, k.z
        // is -2 and t.z is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1, so depth runs
        // from -1 to 1.
        k = dVec4((right + left) / (right - left), (top + bottom) / (top - bottom), -(far + near) / (far - near), -1);
        t = dVec4(0, 0, -(2 * far * near) / (far - near), 0);
    }

    dMat4 dMat4::Multiply(const dMat4& m) const { return MatrixRules::Product(*this, m); }

    // Multiply finishes a separate result before the assignment, so m may be this same matrix.
    dMat4& dMat4::operator*=(const dMat4& m)
    {
        *this = Multiply(m);
        return *this;
    }

    dVec3 dMat4::operator*(const dVec3& p) const { return MatrixRules::TransformPoint(*this, p); }

    dMat4 dMat4::Transpose() const { return MatrixRules::Transpose(*this); }

    double dMat4::GetDeterminant() const
    {
        // Expands the upper-left 3x3 part along row i. That equals the full determinant when the w
        // column is 0, 0, 0, 1; a diagonal of 2, 3, 4 gives 24.
        return i.x * (j.y * k.z - j.z * k.y) - i.y * (j.x * k.z - j.z * k.x) + i.z * (j.x * k.y - j.y * k.x);
    }

    dMat4 dMat4::Inverse() const
    {
        // There is no test for a singular matrix: a zero determinant makes d infinite, and the
        // result holds infinities or NaN.
        double d = 1 / GetDeterminant();
        dMat4 r;
        // The three rows are the transposed cofactors of the 3x3 part, each multiplied by d.
        r.i = dVec4((j.y * k.z - j.z * k.y) * d, -(i.y * k.z - i.z * k.y) * d, (i.y * j.z - i.z * j.y) * d, 0);
        r.j = dVec4(-(j.x * k.z - j.z * k.x) * d, (i.x * k.z - i.z * k.x) * d, -(i.x * j.z - i.z * j.x) * d, 0);
        r.k = dVec4((j.x * k.y - j.y * k.x) * d, -(i.x * k.y - i.y * k.x) * d, (i.x * j.y - i.y * j.x) * d, 0);
        // Must follow the other rows, because it sends t through the inverted 3x3 part and negates
        // it. With a scale of 2 on each axis and t at (4, 6, 8), those rows hold 0.5 and r.t
        // becomes (-2, -3, -4).
        r.t = dVec4(-((t.x * r.i.x + t.y * r.j.x) + t.z * r.k.x), -((t.x * r.i.y + t.y * r.j.y) + t.z * r.k.y),
                    -((t.x * r.i.z + t.y * r.j.z) + t.z * r.k.z), 1);
        return r;
    }

    dVec3 dMat4::GetTranslation() const { return dVec3(t.xyz()); }

    dVec3 dMat4::GetRotation() const { return dVec3(GetQuaternion()); }

    // Lengths carry no sign, so a row scaled by -2 reads back as 2.
    dVec3 dMat4::GetScale() const { return dVec3(LengthXYZ(i), LengthXYZ(j), LengthXYZ(k)); }

    Quat dMat4::GetQuaternion() const
    {
        Quat q;
        GetQuaternion(q);
        return q;
    }

    void dMat4::GetQuaternion(Quat& q) const { MatrixRules::ReadQuaternion(*this, q); }

    // The row lengths used here include w, unlike those in GetScale, and t is passed on unscaled.
    dMat4 dMat4::Normalize() const { return dMat4(i.Normalize(), j.Normalize(), k.Normalize(), t); }

    void dMat4::AlignToVector(const dVec3& d, uint8_t axis) { MatrixRules::AlignToVector(*this, d, axis); }

    void dMat4::SetIdentity() { MatrixRules::SetIdentity(*this); }

    void dMat4::SetTransform(const dVec3& position, const Quat& q, const dVec3& scale)
    {
        QuaternionRows(q, scale.x, scale.y, scale.z, i, j, k);
        t = dVec4(position.x, position.y, position.z, 1);
    }

    void dMat4::SetTranslation(const dVec3& v) { SetTranslation(v.x, v.y, v.z); }

    void dMat4::SetTranslation(double x, double y, double z)
    {
        // The reset has to come before t is written, or it would wipe the new translation. Earlier
        // rotation and scale are dropped.
        SetIdentity();
        t = dVec4(x, y, z, 1);
    }

    void dMat4::SetEuler(const dVec3& angles) { SetEuler(angles.x, angles.y, angles.z); }

    void dMat4::SetEuler(double pitch, double yaw, double roll) { MatrixRules::SetEuler(*this, pitch, yaw, roll); }

    void dMat4::SetQuaternion(const Quat& q)
    {
        QuaternionRows(q, 1, 1, 1, i, j, k);
        t = dVec4(0, 0, 0, 1);
    }

    // Leaves t alone, where SetQuaternion also resets it to the origin.
    void dMat4::SetRotation(const Quat& q) { QuaternionRows(q, 1, 1, 1, i, j, k); }

    void dMat4::SetScale(const dVec3& s) { MatrixRules::SetScale(*this, s); }

    void dMat4::SetRotationX(double angle) { MatrixRules::SetRotationX(*this, angle); }

    void dMat4::SetRotationY(double angle) { MatrixRules::SetRotationY(*this, angle); }

    void dMat4::SetRotationZ(double angle) { MatrixRules::SetRotationZ(*this, angle); }

    bool dMat4::operator<(const dMat4& m) const { return MatrixRules::Less(*this, m); }
}

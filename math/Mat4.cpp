// The 4x4 float matrix.
#include "math/Mat4.h"
#include "math/Mat3.h"
#include "math/Math.h"
#include "math/Quat.h"
#include "math/MatrixRules.h"
#include "math/Vec3.h"
#include "math/dMat4.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    // Builds, combines, inverts and takes apart row-based 4x4 transforms. Text, streaming,
    // products and the single-axis rotations are handed to the shared MatrixRules functions, while
    // projections, inverses and quaternion conversions are worked out here. There are two
    // inverses: the affine one goes through the Mat3 block and ignores the w column, the
    // projective one uses all sixteen elements. Setters differ in what they overwrite: some
    // replace the whole matrix, others leave the translation row alone, so the order in which they
    // are called on one matrix matters.
    Mat4::Mat4(float ix, float iy, float iz, float iw, float jx, float jy, float jz, float jw,
               float kx, float ky, float kz, float kw, float tx, float ty, float tz, float tw)
        : i(ix, iy, iz, iw), j(jx, jy, jz, jw), k(kx, ky, kz, kw), t(tx, ty, tz, tw)
    {
    }

    // The w values make the first three rows directions, which translation does not move, and t a
    // position.
    Mat4::Mat4(const Vec3& i, const Vec3& j, const Vec3& k, const Vec3& t)
        : i(i, 0), j(j, 0), k(k, 0), t(t, 1)
    {
    }

    Mat4::Mat4(const float* e)
    {
        // Stands in for a null pointer, so SetElements has 16 floats to read in either case. The
        // result is all zeros, not the identity a default-constructed matrix holds.
        static const float zero[16] = {};
        MatrixRules::SetElements(*this, e ? e : zero);
    }

    Mat4::Mat4(const dMat4& m) : i(m.i), j(m.j), k(m.k), t(m.t) {}

    Mat4::Mat4(const std::string& text) { MatrixRules::ReadText(*this, text); }

    std::string Mat4::Debug() { return MatrixRules::DebugText(*this); }

    std::string Mat4::ToString() { return MatrixRules::Text(*this); }

    void Mat4::Serialize(Stream* stream) { MatrixRules::Write(*this, stream); }

    void Mat4::Deserialize(Stream* stream) { MatrixRules::Read(*this, stream); }

    // Top comes before bottom here, while SetFrustum takes bottom before top; swapping them flips
    // the picture vertically.
    void Mat4::SetOrtho(float left, float right, float top, float bottom, float near, float far)
    {
        MatrixRules::SetOrtho(*this, left, right, top, bottom, near, far);
    }

    void Mat4::SetFrustum(float left, float right, float bottom, float top, float near, float far)
    {
        // Left and right, top and bottom, and near and far must each differ, since their
        // differences are divisors.
        i = Vec4(float(2.0 * near / (right - left)), 0, 0, 0);
        j = Vec4(0, float(2.0 * near / (top - bottom)), 0, 0);
        // The -1 in k.w makes the resulting w equal -z, which gives the perspective divide. With
        // near 1 and far 3, k.z is -2 and t.z is -3: a point at z = -1 gets z -1 over w 1, so -1,
        // and one at z = -3 gets 3 over 3, so 1.
        k = Vec4((right + left) / (right - left), (top + bottom) / (top - bottom), -(far + near) / (far - near), -1);
        t = Vec4(0, 0, float(-(2.0 * far * near) / (far - near)), 0);
    }

    Mat4 Mat4::Multiply(const Mat4& m) const { return MatrixRules::Product(*this, m); }

    Mat4 Mat4::operator*(const Mat4& m) const { return Multiply(m); }

    // The product is complete before it is assigned, so m may be this same matrix. As with the
    // plain product, m acts first.
    Mat4& Mat4::operator*=(const Mat4& m)
    {
        *this = Multiply(m);
        return *this;
    }

    Vec3 Mat4::operator*(const Vec3& p) const { return MatrixRules::TransformPoint(*this, p); }

    Mat4 Mat4::Transpose() const { return MatrixRules::Transpose(*this); }

    // Covers the upper-left 3x3 block only; translation and the w column have no part in it, so it
    // does not tell whether InverseProjective will find the matrix singular.
    float Mat4::GetDeterminant() const { return Mat3(*this).GetDeterminant(); }

    Mat4 Mat4::Inverse() const
    {
        // The same determinant and adjugate as the 3x3 block's own inverse.
        Mat3 block = Mat3(*this).Inverse();
        // The zero translation is a placeholder; the next statement needs the inverted rows in r
        // to work out the real one.
        Mat4 r(block.i, block.j, block.k, Vec3(0, 0, 0));
        // The inverse has to undo the translation after its own rows are applied, so t is mapped
        // through them and negated. With a scale of 2 and t.x = 4, r.i.x is 0.5 and r.t.x is -2: x
        // = 1 maps to 6, and back to 3 - 2 = 1.
        r.t = Vec4(-((t.x * r.i.x + t.y * r.j.x) + t.z * r.k.x),
                   -((t.x * r.i.y + t.y * r.j.y) + t.z * r.k.y),
                   -((t.x * r.i.z + t.y * r.j.z) + t.z * r.k.z), 1);
        return r;
    }

    Mat4 Mat4::InverseProjective() const
    {
        // Flattened in storage order, so a[4 * row + column] is an element and a[12] to a[14] hold
        // the translation.
        const float a[16] = {i.x, i.y, i.z, i.w, j.x, j.y, j.z, j.w, k.x, k.y, k.z, k.w, t.x, t.y, t.z, t.w};
        double inv[16];
        // The inv entries form the adjugate, the cofactors already transposed: the cofactor of
        // a[1] lands in inv[4], not inv[1]. Casting the first factor of each product carries the
        // whole product in double, which limits the loss when nearly equal terms cancel.
        inv[0] = double(a[5]) * a[10] * a[15] - double(a[5]) * a[11] * a[14] - double(a[9]) * a[6] * a[15] + double(a[9]) * a[7] * a[14] + double(a[13]) * a[6] * a[11] - double(a[13]) * a[7] * a[10];
        inv[4] = -double(a[4]) * a[10] * a[15] + double(a[4]) * a[11] * a[14] + double(a[8]) * a[6] * a[15] - double(a[8]) * a[7] * a[14] - double(a[12]) * a[6] * a[11] + double(a[12]) * a[7] * a[10];
        inv[8] = double(a[4]) * a[9] * a[15] - double(a[4]) * a[11] * a[13] - double(a[8]) * a[5] * a[15] + double(a[8]) * a[7] * a[13] + double(a[12]) * a[5] * a[11] - double(a[12]) * a[7] * a[9];
        inv[12] = -double(a[4]) * a[9] * a[14] + double(a[4]) * a[10] * a[13] + double(a[8]) * a[5] * a[14] - double(a[8]) * a[6] * a[13] - double(a[12]) * a[5] * a[10] + double(a[12]) * a[6] * a[9];
        inv[1] = -double(a[1]) * a[10] * a[15] + double(a[1]) * a[11] * a[14] + double(a[9]) * a[2] * a[15] - double(a[9]) * a[3] * a[14] - double(a[13]) * a[2] * a[11] + double(a[13]) * a[3] * a[10];
        inv[5] = double(a[0]) * a[10] * a[15] - double(a[0]) * a[11] * a[14] - double(a[8]) * a[2] * a[15] + double(a[8]) * a[3] * a[14] + double(a[12]) * a[2] * a[11] - double(a[12]) * a[3] * a[10];
        inv[9] = -double(a[0]) * a[9] * a[15] + double(a[0]) * a[11] * a[13] + double(a[8]) * a[1] * a[15] - double(a[8]) * a[3] * a[13] - double(a[12]) * a[1] * a[11] + double(a[12]) * a[3] * a[9];
        inv[13] = double(a[0]) * a[9] * a[14] - double(a[0]) * a[10] * a[13] - double(a[8]) * a[1] * a[14] + double(a[8]) * a[2] * a[13] + double(a[12]) * a[1] * a[10] - double(a[12]) * a[2] * a[9];
        inv[2] = double(a[1]) * a[6] * a[15] - double(a[1]) * a[7] * a[14] - double(a[5]) * a[2] * a[15] + double(a[5]) * a[3] * a[14] + double(a[13]) * a[2] * a[7] - double(a[13]) * a[3] * a[6];
        inv[6] = -double(a[0]) * a[6] * a[15] + double(a[0]) * a[7] * a[14] + double(a[4]) * a[2] * a[15] - double(a[4]) * a[3] * a[14] - double(a[12]) * a[2] * a[7] + double(a[12]) * a[3] * a[6];
        inv[10] = double(a[0]) * a[5] * a[15] - double(a[0]) * a[7] * a[13] - double(a[4]) * a[1] * a[15] + double(a[4]) * a[3] * a[13] + double(a[12]) * a[1] * a[7] - double(a[12]) * a[3] * a[5];
        inv[14] = -double(a[0]) * a[5] * a[14] + double(a[0]) * a[6] * a[13] + double(a[4]) * a[1] * a[14] - double(a[4]) * a[2] * a[13] - double(a[12]) * a[1] * a[6] + double(a[12]) * a[2] * a[5];
        inv[3] = -double(a[1]) * a[6] * a[11] + double(a[1]) * a[7] * a[10] + double(a[5]) * a[2] * a[11] - double(a[5]) * a[3] * a[10] - double(a[9]) * a[2] * a[7] + double(a[9]) * a[3] * a[6];
        inv[7] = double(a[0]) * a[6] * a[11] - double(a[0]) * a[7] * a[10] - double(a[4]) * a[2] * a[11] + double(a[4]) * a[3] * a[10] + double(a[8]) * a[2] * a[7] - double(a[8]) * a[3] * a[6];
        inv[11] = -double(a[0]) * a[5] * a[11] + double(a[0]) * a[7] * a[9] + double(a[4]) * a[1] * a[11] - double(a[4]) * a[3] * a[9] - double(a[8]) * a[1] * a[7] + double(a[8]) * a[3] * a[5];
        inv[15] = double(a[0]) * a[5] * a[10] - double(a[0]) * a[6] * a[9] - double(a[4]) * a[1] * a[10] + double(a[4]) * a[2] * a[9] + double(a[8]) * a[1] * a[6] - double(a[8]) * a[2] * a[5];
        // Expansion along the first row, which is why it pairs a[0] to a[3] with inv[0], inv[4],
        // inv[8] and inv[12].
        double det = double(a[0]) * inv[0] + double(a[1]) * inv[4] + double(a[2]) * inv[8] + double(a[3]) * inv[12];
        // Only an exact zero counts as singular; a tiny determinant goes on and gives very large
        // elements. A caller cannot tell this identity from a real inverse.
        if (det == 0) return Mat4();
        float r[16];
        // Divided in double and narrowed last, so each element is rounded to float once.
        for (int n = 0; n < 16; ++n) r[n] = float(inv[n] / det);
        return Mat4(r);
    }

    Vec3 Mat4::GetTranslation() const { return t.xyz(); }

    Vec3 Mat4::GetRotation() const { return Vec3(GetQuaternion()); }

    Vec3 Mat4::GetScale() const
    {
        // Row lengths, because SetTransform multiplies each row by its scale. The sign is lost: a
        // scale of -2 reads back as 2.
        return Vec3(std::sqrt(i.x * i.x + i.y * i.y + i.z * i.z), std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z),
                    std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z));
    }

    Quat Mat4::GetQuaternion() const
    {
        Quat q;
        GetQuaternion(q);
        return q;
    }

    void Mat4::GetQuaternion(Quat& q) const { MatrixRules::ReadQuaternion(*this, q); }

    Mat4 Mat4::Normalize() const { return Mat4(i.Normalize(), j.Normalize(), k.Normalize(), t); }

    void Mat4::AlignToVector(const Vec3& d, uint8_t axis) { MatrixRules::AlignToVector(*this, d, axis); }

    void Mat4::SetIdentity() { MatrixRules::SetIdentity(*this); }

    void Mat4::SetTransform(const Vec3& position, const Quat& q, const Vec3& scale)
    {
        // The quaternion must have unit length, as nothing here normalizes it; another length
        // would distort the rows.
        float x = q.x, y = q.y, z = q.z, w = q.w;
        double sx = scale.x, sy = scale.y, sz = scale.z;
        // Element by element: every interpolated body builds one of these a frame.
        i.x = float((1.0 - 2.0 * (y * y + z * z)) * sx), i.y = float(2.0 * (x * y - z * w) * sx);
        i.z = float(2.0 * (x * z + y * w) * sx), i.w = 0;
        j.x = float(2.0 * (x * y + z * w) * sy), j.y = float((1.0 - 2.0 * (x * x + z * z)) * sy);
        j.z = float(2.0 * (y * z - x * w) * sy), j.w = 0;
        k.x = float(2.0 * (x * z - y * w) * sz), k.y = float(2.0 * (y * z + x * w) * sz);
        k.z = float((1.0 - 2.0 * (x * x + y * y)) * sz), k.w = 0;
        t.x = position.x, t.y = position.y, t.z = position.z, t.w = 1;
    }

    void Mat4::SetTranslation(const Vec3& v) { SetTranslation(v.x, v.y, v.z); }

    void Mat4::SetTranslation(float x, float y, float z)
    {
        // Drops any rotation and scale already held; to move an existing transform, write its t
        // row instead.
        SetIdentity();
        t = Vec4(x, y, z, 1);
    }

    void Mat4::SetEuler(const Vec3& angles) { SetEuler(angles.x, angles.y, angles.z); }

    void Mat4::SetEuler(float pitch, float yaw, float roll) { MatrixRules::SetEuler(*this, pitch, yaw, roll); }

    void Mat4::SetQuaternion(const Quat& q)
    {
        float x = q.x, y = q.y, z = q.z, w = q.w;
        i = Vec4(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0);
        j = Vec4(2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0);
        k = Vec4(2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0);
        // Clears the translation as well, so a position has to be set after this call; SetRotation
        // is the variant that keeps t.
        t = Vec4(0, 0, 0, 1);
    }

    void Mat4::SetRotation(const Quat& q)
    {
        float x = q.x, y = q.y, z = q.z, w = q.w;
        // Writes rows i, j and k and leaves t as it was. The diagonal is computed in double,
        // unlike in SetQuaternion, so the two can differ in the last bits.
        i = Vec4(float(1.0 - 2.0 * (y * y + z * z)), 2 * (x * y - z * w), 2 * (x * z + y * w), 0);
        j = Vec4(2 * (x * y + z * w), float(1.0 - 2.0 * (x * x + z * z)), 2 * (y * z - x * w), 0);
        k = Vec4(2 * (x * z - y * w), 2 * (y * z + x * w), float(1.0 - 2.0 * (x * x + y * y)), 0);
    }

    void Mat4::SetScale(const Vec3& s) { MatrixRules::SetScale(*this, s); }

    void Mat4::SetRotationX(float angle) { MatrixRules::SetRotationX(*this, angle); }

    void Mat4::SetRotationY(float angle) { MatrixRules::SetRotationY(*this, angle); }

    void Mat4::SetRotationZ(float angle) { MatrixRules::SetRotationZ(*this, angle); }

    bool Mat4::operator<(const Mat4& m) const { return MatrixRules::Less(*this, m); }
}

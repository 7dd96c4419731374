// The 4x4 float matrix.
#include "math/Mat4.h"
#include "math/Mat3.h"
#include "math/Math.h"
#include "math/Quat.h"
#include "math/Vec3.h"
#include "math/dMat4.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // Row r of the right operand mapped through a: the product's row, summed x, y, z, w in order.
        Vec4 MapRow(const Mat4& a, const Vec4& r)
        {
            return Vec4(((r.x * a.i.x + r.y * a.j.x) + r.z * a.k.x) + r.w * a.t.x,
                        ((r.x * a.i.y + r.y * a.j.y) + r.z * a.k.y) + r.w * a.t.y,
                        ((r.x * a.i.z + r.y * a.j.z) + r.z * a.k.z) + r.w * a.t.z,
                        ((r.x * a.i.w + r.y * a.j.w) + r.z * a.k.w) + r.w * a.t.w);
        }

        Vec3 UnitXYZ(const Vec4& row)
        {
            float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
            return Vec3(row.x / length, row.y / length, row.z / length);
        }
    }

    Mat4::Mat4(float ix, float iy, float iz, float iw, float jx, float jy, float jz, float jw,
               float kx, float ky, float kz, float kw, float tx, float ty, float tz, float tw)
        : i(ix, iy, iz, iw), j(jx, jy, jz, jw), k(kx, ky, kz, kw), t(tx, ty, tz, tw)
    {
    }

    Mat4::Mat4(const Vec3& i, const Vec3& j, const Vec3& k, const Vec3& t)
        : i(i, 0), j(j, 0), k(k, 0), t(t, 1)
    {
    }

    Mat4::Mat4(const float* e)
    {
        if (!e)
        {
            i = j = k = t = Vec4(0);
            return;
        }
        i = Vec4(e[0], e[1], e[2], e[3]);
        j = Vec4(e[4], e[5], e[6], e[7]);
        k = Vec4(e[8], e[9], e[10], e[11]);
        t = Vec4(e[12], e[13], e[14], e[15]);
    }

    Mat4::Mat4(const dMat4& m) : i(m.i), j(m.j), k(m.k), t(m.t) {}

    Mat4::Mat4(const std::string& text)
    {
        double values[16] = {};
        Math::ReadComponents(text, values, 16, false);
        float e[16];
        for (int n = 0; n < 16; ++n) e[n] = float(values[n]);
        i = Vec4(e[0], e[1], e[2], e[3]);
        j = Vec4(e[4], e[5], e[6], e[7]);
        k = Vec4(e[8], e[9], e[10], e[11]);
        t = Vec4(e[12], e[13], e[14], e[15]);
    }

    std::string Mat4::Debug()
    {
        return "{[0]=" + i.Debug() + ",[1]=" + j.Debug() + ",[2]=" + k.Debug() + ",[3]=" + t.Debug() + "}";
    }

    std::string Mat4::ToString()
    {
        return Math::Format("%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;",
                            i.x, i.y, i.z, i.w, j.x, j.y, j.z, j.w, k.x, k.y, k.z, k.w, t.x, t.y, t.z, t.w);
    }

    void Mat4::Serialize(Stream* stream)
    {
        i.Serialize(stream);
        j.Serialize(stream);
        k.Serialize(stream);
        t.Serialize(stream);
    }

    void Mat4::Deserialize(Stream* stream)
    {
        i.Deserialize(stream);
        j.Deserialize(stream);
        k.Deserialize(stream);
        t.Deserialize(stream);
    }

    void Mat4::SetOrtho(float left, float right, float top, float bottom, float near, float far)
    {
        i = Vec4(2 / (right - left), 0, 0, 0);
        j = Vec4(0, 2 / (top - bottom), 0, 0);
        k = Vec4(0, 0, 2 / (far - near), 0);
        t = Vec4(-(left + right) / (right - left), -(top + bottom) / (top - bottom), -(near + far) / (far - near), 1);
    }

    void Mat4::SetFrustum(float left, float right, float bottom, float top, float near, float far)
    {
        i = Vec4(float(2.0 * near / (right - left)), 0, 0, 0);
        j = Vec4(0, float(2.0 * near / (top - bottom)), 0, 0);
        k = Vec4((right + left) / (right - left), (top + bottom) / (top - bottom), -(far + near) / (far - near), -1);
        t = Vec4(0, 0, float(-(2.0 * far * near) / (far - near)), 0);
    }

    Mat4 Mat4::Multiply(const Mat4& m) const
    {
        return Mat4(MapRow(*this, m.i), MapRow(*this, m.j), MapRow(*this, m.k), MapRow(*this, m.t));
    }

    Mat4 Mat4::operator*(const Mat4& m) const { return Multiply(m); }

    Mat4& Mat4::operator*=(const Mat4& m)
    {
        *this = Multiply(m);
        return *this;
    }

    Vec3 Mat4::operator*(const Vec3& p) const
    {
        return Vec3(((p.x * i.x + p.y * j.x) + p.z * k.x) + t.x,
                    ((p.x * i.y + p.y * j.y) + p.z * k.y) + t.y,
                    ((p.x * i.z + p.y * j.z) + p.z * k.z) + t.z);
    }

    Mat4 Mat4::Transpose() const
    {
        return Mat4(i.x, j.x, k.x, t.x, i.y, j.y, k.y, t.y, i.z, j.z, k.z, t.z, i.w, j.w, k.w, t.w);
    }

    float Mat4::GetDeterminant() const { return Mat3(*this).GetDeterminant(); }

    Mat4 Mat4::Inverse() const
    {
        // The same determinant and adjugate as the 3x3 block's own inverse.
        Mat3 block = Mat3(*this).Inverse();
        Mat4 r(block.i, block.j, block.k, Vec3(0, 0, 0));
        r.t = Vec4(-((t.x * r.i.x + t.y * r.j.x) + t.z * r.k.x),
                   -((t.x * r.i.y + t.y * r.j.y) + t.z * r.k.y),
                   -((t.x * r.i.z + t.y * r.j.z) + t.z * r.k.z), 1);
        return r;
    }

    Vec3 Mat4::GetTranslation() const { return t.xyz(); }

    Vec3 Mat4::GetRotation() const { return Vec3(GetQuaternion()); }

    Vec3 Mat4::GetScale() const
    {
        return Vec3(std::sqrt(i.x * i.x + i.y * i.y + i.z * i.z), std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z),
                    std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z));
    }

    Quat Mat4::GetQuaternion() const
    {
        Quat q;
        GetQuaternion(q);
        return q;
    }

    void Mat4::GetQuaternion(Quat& q) const
    {
        Vec3 r0 = UnitXYZ(i), r1 = UnitXYZ(j), r2 = UnitXYZ(k);
        float m00 = r0.x, m01 = r0.y, m02 = r0.z;
        float m10 = r1.x, m11 = r1.y, m12 = r1.z;
        float m20 = r2.x, m21 = r2.y, m22 = r2.z;
        float tr = m00 + m11 + m22;
        float a = m00 - m11 - m22;
        float b = m11 - m00 - m22;
        float c = m22 - m00 - m11;
        // The largest of the four decides; a tie keeps the earlier case.
        char which = 'W';
        float value = tr;
        if (a > value) { which = 'X'; value = a; }
        if (b > value) { which = 'Y'; value = b; }
        if (c > value) { which = 'Z'; value = c; }
        float J = float(0.5 * std::sqrt(double(value) + 1));
        float H = 0.25f / J;
        switch (which)
        {
        case 'W': q = Quat((m21 - m12) * H, (m02 - m20) * H, (m10 - m01) * H, J); break;
        case 'X': q = Quat(J, (m01 + m10) * H, (m20 + m02) * H, (m21 - m12) * H); break;
        case 'Y': q = Quat((m01 + m10) * H, J, (m12 + m21) * H, (m02 - m20) * H); break;
        default: q = Quat(-(m20 + m02) * H, -(m12 + m21) * H, -J, (m01 - m10) * H); break;
        }
    }

    Mat4 Mat4::Normalize() const { return Mat4(i.Normalize(), j.Normalize(), k.Normalize(), t); }

    void Mat4::AlignToVector(const Vec3& d, uint8_t axis)
    {
        float h = std::sqrt(d.x * d.x + d.z * d.z);
        float pitch = Math::ATan2(-d.y, h);
        float yaw = Math::ATan2(-d.x, d.z);
        Mat4 m;
        m.SetEuler(pitch, yaw, 0);
        switch (axis)
        {
        case 2: i = m.i; j = m.j; k = m.k; break;
        case 1: i = m.i * -1; j = m.k; k = m.j; break;
        case 0: i = m.k; j = m.j * -1; k = m.i; break;
        default: break;
        }
    }

    void Mat4::SetIdentity()
    {
        i = Vec4(1, 0, 0, 0);
        j = Vec4(0, 1, 0, 0);
        k = Vec4(0, 0, 1, 0);
        t = Vec4(0, 0, 0, 1);
    }

    void Mat4::SetTransform(const Vec3& position, const Quat& q, const Vec3& scale)
    {
        float x = q.x, y = q.y, z = q.z, w = q.w;
        double sx = scale.x, sy = scale.y, sz = scale.z;
        i = Vec4(float((1.0 - 2.0 * (y * y + z * z)) * sx), float(2.0 * (x * y - z * w) * sx),
                 float(2.0 * (x * z + y * w) * sx), 0);
        j = Vec4(float(2.0 * (x * y + z * w) * sy), float((1.0 - 2.0 * (x * x + z * z)) * sy),
                 float(2.0 * (y * z - x * w) * sy), 0);
        k = Vec4(float(2.0 * (x * z - y * w) * sz), float(2.0 * (y * z + x * w) * sz),
                 float((1.0 - 2.0 * (x * x + y * y)) * sz), 0);
        t = Vec4(position.x, position.y, position.z, 1);
    }

    void Mat4::SetTranslation(const Vec3& v) { SetTranslation(v.x, v.y, v.z); }

    void Mat4::SetTranslation(float x, float y, float z)
    {
        SetIdentity();
        t = Vec4(x, y, z, 1);
    }

    void Mat4::SetEuler(const Vec3& angles) { SetEuler(angles.x, angles.y, angles.z); }

    void Mat4::SetEuler(float pitch, float yaw, float roll)
    {
        // A zero angle costs no rotation and no product; NaN counts as not zero.
        Mat4 m, r;
        if (yaw != 0) m.SetRotationY(yaw);
        if (pitch != 0)
        {
            r.SetRotationX(pitch);
            m = m * r;
        }
        if (roll != 0)
        {
            r.SetRotationZ(roll);
            m = m * r;
        }
        i = m.i;
        j = m.j;
        k = m.k;
    }

    void Mat4::SetQuaternion(const Quat& q)
    {
        float x = q.x, y = q.y, z = q.z, w = q.w;
        i = Vec4(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0);
        j = Vec4(2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0);
        k = Vec4(2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0);
        t = Vec4(0, 0, 0, 1);
    }

    void Mat4::SetRotation(const Quat& q)
    {
        float x = q.x, y = q.y, z = q.z, w = q.w;
        i = Vec4(float(1.0 - 2.0 * (y * y + z * z)), 2 * (x * y - z * w), 2 * (x * z + y * w), 0);
        j = Vec4(2 * (x * y + z * w), float(1.0 - 2.0 * (x * x + z * z)), 2 * (y * z - x * w), 0);
        k = Vec4(2 * (x * z - y * w), 2 * (y * z + x * w), float(1.0 - 2.0 * (x * x + y * y)), 0);
    }

    void Mat4::SetScale(const Vec3& s)
    {
        i = Vec4(s.x, 0, 0, 0);
        j = Vec4(0, s.y, 0, 0);
        k = Vec4(0, 0, s.z, 0);
        t = Vec4(0, 0, 0, 1);
    }

    void Mat4::SetRotationX(float angle)
    {
        SetIdentity();
        float s = Math::Sin(angle), c = Math::Cos(angle);
        j.y = c;
        j.z = s;
        k.y = -s;
        k.z = c;
    }

    void Mat4::SetRotationY(float angle)
    {
        SetIdentity();
        float s = Math::Sin(angle), c = Math::Cos(angle);
        i.x = c;
        i.z = s;
        k.x = -s;
        k.z = c;
    }

    void Mat4::SetRotationZ(float angle)
    {
        SetIdentity();
        float s = Math::Sin(angle), c = Math::Cos(angle);
        i.x = c;
        i.y = s;
        j.x = -s;
        j.y = c;
    }

    bool Mat4::operator<(const Mat4& m) const
    {
        return Math::LessInOrder({i.x, i.y, i.z, i.w, j.x, j.y, j.z, j.w, k.x, k.y, k.z, k.w, t.x, t.y, t.z, t.w},
                                 {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w, m.k.x, m.k.y, m.k.z,
                                  m.k.w, m.t.x, m.t.y, m.t.z, m.t.w});
    }
}

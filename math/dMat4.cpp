// The 4x4 double matrix.
#include "math/dMat4.h"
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
        dVec4 MapRow(const dMat4& a, const dVec4& r)
        {
            return dVec4(((r.x * a.i.x + r.y * a.j.x) + r.z * a.k.x) + r.w * a.t.x,
                         ((r.x * a.i.y + r.y * a.j.y) + r.z * a.k.y) + r.w * a.t.y,
                         ((r.x * a.i.z + r.y * a.j.z) + r.z * a.k.z) + r.w * a.t.z,
                         ((r.x * a.i.w + r.y * a.j.w) + r.z * a.k.w) + r.w * a.t.w);
        }

        double LengthXYZ(const dVec4& row) { return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z); }

        // The rotation rows of a quaternion, scaled per row: component products in float, the rest in double.
        void QuaternionRows(const Quat& q, double sx, double sy, double sz, dVec4& i, dVec4& j, dVec4& k)
        {
            double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
            double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
            double xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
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
        if (!e) e = zero;
        i = dVec4(e[0], e[1], e[2], e[3]);
        j = dVec4(e[4], e[5], e[6], e[7]);
        k = dVec4(e[8], e[9], e[10], e[11]);
        t = dVec4(e[12], e[13], e[14], e[15]);
    }

    dMat4::dMat4(const std::string& text)
    {
        double e[16] = {};
        Math::ReadComponents(text, e, 16, false);
        i = dVec4(e[0], e[1], e[2], e[3]);
        j = dVec4(e[4], e[5], e[6], e[7]);
        k = dVec4(e[8], e[9], e[10], e[11]);
        t = dVec4(e[12], e[13], e[14], e[15]);
    }

    std::string dMat4::Debug()
    {
        return "{[0]=" + i.Debug() + ",[1]=" + j.Debug() + ",[2]=" + k.Debug() + ",[3]=" + t.Debug() + "}";
    }

    std::string dMat4::ToString()
    {
        return Math::Format("%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;",
                            i.x, i.y, i.z, i.w, j.x, j.y, j.z, j.w, k.x, k.y, k.z, k.w, t.x, t.y, t.z, t.w);
    }

    void dMat4::Serialize(Stream* stream)
    {
        i.Serialize(stream);
        j.Serialize(stream);
        k.Serialize(stream);
        t.Serialize(stream);
    }

    void dMat4::Deserialize(Stream* stream)
    {
        i.Deserialize(stream);
        j.Deserialize(stream);
        k.Deserialize(stream);
        t.Deserialize(stream);
    }

    void dMat4::SetOrtho(double left, double right, double top, double bottom, double near, double far)
    {
        i = dVec4(2 / (right - left), 0, 0, 0);
        j = dVec4(0, 2 / (top - bottom), 0, 0);
        k = dVec4(0, 0, 2 / (far - near), 0);
        t = dVec4(-(left + right) / (right - left), -(top + bottom) / (top - bottom), -(near + far) / (far - near), 1);
    }

    void dMat4::SetFrustum(double left, double right, double bottom, double top, double near, double far)
    {
        i = dVec4(2 * near / (right - left), 0, 0, 0);
        j = dVec4(0, 2 * near / (top - bottom), 0, 0);
        k = dVec4((right + left) / (right - left), (top + bottom) / (top - bottom), -(far + near) / (far - near), -1);
        t = dVec4(0, 0, -(2 * far * near) / (far - near), 0);
    }

    dMat4 dMat4::Multiply(const dMat4& m) const
    {
        return dMat4(MapRow(*this, m.i), MapRow(*this, m.j), MapRow(*this, m.k), MapRow(*this, m.t));
    }

    dMat4& dMat4::operator*=(const dMat4& m)
    {
        *this = Multiply(m);
        return *this;
    }

    dVec3 dMat4::operator*(const dVec3& p) const
    {
        return dVec3(((p.x * i.x + p.y * j.x) + p.z * k.x) + t.x, ((p.x * i.y + p.y * j.y) + p.z * k.y) + t.y,
                     ((p.x * i.z + p.y * j.z) + p.z * k.z) + t.z);
    }

    dMat4 dMat4::Transpose() const
    {
        return dMat4(i.x, j.x, k.x, t.x, i.y, j.y, k.y, t.y, i.z, j.z, k.z, t.z, i.w, j.w, k.w, t.w);
    }

    double dMat4::GetDeterminant() const
    {
        return i.x * (j.y * k.z - j.z * k.y) - i.y * (j.x * k.z - j.z * k.x) + i.z * (j.x * k.y - j.y * k.x);
    }

    dMat4 dMat4::Inverse() const
    {
        double d = 1 / GetDeterminant();
        dMat4 r;
        r.i = dVec4((j.y * k.z - j.z * k.y) * d, -(i.y * k.z - i.z * k.y) * d, (i.y * j.z - i.z * j.y) * d, 0);
        r.j = dVec4(-(j.x * k.z - j.z * k.x) * d, (i.x * k.z - i.z * k.x) * d, -(i.x * j.z - i.z * j.x) * d, 0);
        r.k = dVec4((j.x * k.y - j.y * k.x) * d, -(i.x * k.y - i.y * k.x) * d, (i.x * j.y - i.y * j.x) * d, 0);
        r.t = dVec4(-((t.x * r.i.x + t.y * r.j.x) + t.z * r.k.x), -((t.x * r.i.y + t.y * r.j.y) + t.z * r.k.y),
                    -((t.x * r.i.z + t.y * r.j.z) + t.z * r.k.z), 1);
        return r;
    }

    dVec3 dMat4::GetTranslation() const { return dVec3(t.xyz()); }

    dVec3 dMat4::GetRotation() const { return dVec3(GetQuaternion()); }

    dVec3 dMat4::GetScale() const { return dVec3(LengthXYZ(i), LengthXYZ(j), LengthXYZ(k)); }

    Quat dMat4::GetQuaternion() const
    {
        Quat q;
        GetQuaternion(q);
        return q;
    }

    void dMat4::GetQuaternion(Quat& q) const
    {
        double li = LengthXYZ(i), lj = LengthXYZ(j), lk = LengthXYZ(k);
        double m00 = i.x / li, m01 = i.y / li, m02 = i.z / li;
        double m10 = j.x / lj, m11 = j.y / lj, m12 = j.z / lj;
        double m20 = k.x / lk, m21 = k.y / lk, m22 = k.z / lk;
        double tr = m00 + m11 + m22;
        double a = m00 - m11 - m22;
        double b = m11 - m00 - m22;
        double c = m22 - m00 - m11;
        char which = 'W';
        double value = tr;
        if (a > value) { which = 'X'; value = a; }
        if (b > value) { which = 'Y'; value = b; }
        if (c > value) { which = 'Z'; value = c; }
        double J = 0.5 * std::sqrt(value + 1);
        double H = 0.25 / J;
        double x, y, z, w;
        switch (which)
        {
        case 'W': w = J; x = (m21 - m12) * H; y = (m02 - m20) * H; z = (m10 - m01) * H; break;
        case 'X': x = J; w = (m21 - m12) * H; y = (m01 + m10) * H; z = (m20 + m02) * H; break;
        case 'Y': y = J; w = (m02 - m20) * H; x = (m01 + m10) * H; z = (m12 + m21) * H; break;
        default: z = -J; w = (m01 - m10) * H; x = -(m20 + m02) * H; y = -(m12 + m21) * H; break;
        }
        q = Quat(float(x), float(y), float(z), float(w));
    }

    dMat4 dMat4::Normalize() const { return dMat4(i.Normalize(), j.Normalize(), k.Normalize(), t); }

    void dMat4::AlignToVector(const dVec3& d, uint8_t axis)
    {
        double h = std::sqrt(d.x * d.x + d.z * d.z);
        double pitch = Math::ATan2(float(-d.y), float(h));
        double yaw = Math::ATan2(float(-d.x), float(d.z));
        dMat4 m;
        m.SetEuler(pitch, yaw, 0);
        switch (axis)
        {
        case 2: i = m.i; j = m.j; k = m.k; break;
        case 1: i = m.i * -1; j = m.k; k = m.j; break;
        case 0: i = m.k; j = m.j * -1; k = m.i; break;
        default: break;
        }
    }

    void dMat4::SetIdentity()
    {
        i = dVec4(1, 0, 0, 0);
        j = dVec4(0, 1, 0, 0);
        k = dVec4(0, 0, 1, 0);
        t = dVec4(0, 0, 0, 1);
    }

    void dMat4::SetTransform(const dVec3& position, const Quat& q, const dVec3& scale)
    {
        QuaternionRows(q, scale.x, scale.y, scale.z, i, j, k);
        t = dVec4(position.x, position.y, position.z, 1);
    }

    void dMat4::SetTranslation(const dVec3& v) { SetTranslation(v.x, v.y, v.z); }

    void dMat4::SetTranslation(double x, double y, double z)
    {
        SetIdentity();
        t = dVec4(x, y, z, 1);
    }

    void dMat4::SetEuler(const dVec3& angles) { SetEuler(angles.x, angles.y, angles.z); }

    void dMat4::SetEuler(double pitch, double yaw, double roll)
    {
        dMat4 m, r;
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

    void dMat4::SetQuaternion(const Quat& q)
    {
        QuaternionRows(q, 1, 1, 1, i, j, k);
        t = dVec4(0, 0, 0, 1);
    }

    void dMat4::SetRotation(const Quat& q) { QuaternionRows(q, 1, 1, 1, i, j, k); }

    void dMat4::SetScale(const dVec3& s)
    {
        i = dVec4(s.x, 0, 0, 0);
        j = dVec4(0, s.y, 0, 0);
        k = dVec4(0, 0, s.z, 0);
        t = dVec4(0, 0, 0, 1);
    }

    void dMat4::SetRotationX(double angle)
    {
        SetIdentity();
        double s = Math::Sin(angle), c = Math::Cos(angle);
        j.y = c;
        j.z = s;
        k.y = -s;
        k.z = c;
    }

    void dMat4::SetRotationY(double angle)
    {
        SetIdentity();
        double s = Math::Sin(angle), c = Math::Cos(angle);
        i.x = c;
        i.z = s;
        k.x = -s;
        k.z = c;
    }

    void dMat4::SetRotationZ(double angle)
    {
        SetIdentity();
        double s = Math::Sin(angle), c = Math::Cos(angle);
        i.x = c;
        i.y = s;
        j.x = -s;
        j.y = c;
    }

    bool dMat4::operator<(const dMat4& m) const
    {
        return Math::LessInOrder({i.x, i.y, i.z, i.w, j.x, j.y, j.z, j.w, k.x, k.y, k.z, k.w, t.x, t.y, t.z, t.w},
                                 {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w, m.k.x, m.k.y, m.k.z,
                                  m.k.w, m.t.x, m.t.y, m.t.z, m.t.w});
    }
}

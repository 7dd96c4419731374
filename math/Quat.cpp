// The rotation quaternion.
#include "math/Quat.h"
#include "math/Math.h"
#include "math/Vec3.h"

#include <cmath>

namespace Morvantis
{
    // Builds rotation quaternions from Euler angles, an axis or text, then combines, blends and
    // measures them. Angles are in degrees and are halved, since a quaternion holds the sine and
    // cosine of half the turn. Slerp, GetAxisAngle and CalcAverageOmega expect unit length and do
    // not enforce it. As q and -q are the same rotation, Slerp and CalcAverageOmega flip a sign to
    // take the shorter way.
    Quat::Quat(const Vec3& angles)
    {
        float p = float(Math::Mod(angles.x, 360));
        float h = float(Math::Mod(angles.y, 360));
        float r = float(Math::Mod(angles.z, 360));
        // The half angles are negated: roll first, then pitch, then yaw.
        float hx = 0.5f * -p, hy = 0.5f * -h, hz = 0.5f * -r;
        float cx = Math::Cos(hx), sx = Math::Sin(hx);
        float cy = Math::Cos(hy), sy = Math::Sin(hy);
        float cz = Math::Cos(hz), sz = Math::Sin(hz);
        x = cy * cz * sx - sy * sz * cx;
        y = sy * cz * cx + cy * sz * sx;
        z = sz * cx * cy + cz * sx * sy;
        w = cz * cx * cy - sy * sz * sx;
    }

    Quat::Quat(float angle, const Vec3& axis)
    {
        // Kept in a named double so that the double Sin and Cos are chosen: a bare expression
        // cannot bind to their reference and would fall to the float forms.
        double half = angle * 0.5;
        float s = float(Math::Sin(half));
        float c = float(Math::Cos(half));
        x = axis.x * s;
        y = axis.y * s;
        z = axis.z * s;
        w = c;
    }

    Quat::Quat(const std::string& text)
    {
        double values[4];
        // Empty text keeps the identity of the field defaults. A short text repeats its last
        // number: "1,2" reads as 1, 2, 2, 2.
        if (Math::ReadComponents(text, values, 4) == 0) return;
        x = float(values[0]);
        y = float(values[1]);
        z = float(values[2]);
        w = float(values[3]);
    }

    std::string Quat::ToString() { return Math::Format("%f,%f,%f,%f", x, y, z, w); }

    Quat Quat::Multiply(const Quat& b) const
    {
        return Quat(w * b.x + x * b.w + y * b.z - z * b.y,
                    w * b.y + y * b.w + z * b.x - x * b.z,
                    w * b.z + z * b.w + x * b.y - y * b.x,
                    w * b.w - x * b.x - y * b.y - z * b.z);
    }

    Quat Quat::Cross(const Vec3& v) const
    {
        return Quat(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x, w);
    }

    Quat Quat::Normalize() const
    {
        float l = std::sqrt(x * x + y * y + z * z + w * w);
        return Quat(x / l, y / l, z / l, w / l);
    }

    Quat Quat::Slerp(const Quat& q, float t) const
    {
        float c = x * q.x + y * q.y + z * q.z + w * q.w;
        bool flip = false;
        if (c < 0)
        {
            c = -c;
            flip = true;
        }
        float k0, k1;
        // The ends need no trigonometry: sin(a) / sin(a) is exactly 1 and sin(0) / s exactly 0, so
        // the weights below are the ones the general case gives. Interpolation right after a step
        // comes here with t = 0 for every moving body.
        if (t == 0 || t == 1)
        {
            k0 = 1 - t;
            k1 = t;
        }
        else if (c < 1)
        {
            float theta = Math::ACos(c);
            float s = Math::Sin(theta);
            k0 = Math::Sin((1 - t) * theta) / s;
            k1 = Math::Sin(t * theta) / s;
        }
        else
        {
            // Equal rotations can reach a dot of 1 or, by rounding, more. The sine of the angle
            // between them would then be no usable divisor, so the weights are linear.
            k0 = 1 - t;
            k1 = t;
        }
        if (flip) k1 = -k1;
        return Quat(x * k0 + q.x * k1, y * k0 + q.y * k1, z * k0 + q.z * k1, w * k0 + q.w * k1);
    }

    void Quat::GetAxisAngle(Vec3& axis) const
    {
        // Half the turn, whose sine is the length of the vector part; dividing by it gives the
        // unit axis. The angle itself is not handed out.
        float a = Math::ACos(w);
        if (2 * a > 0)
        {
            float s = Math::Sin(a);
            axis = Vec3(x * (1 / s), y * (1 / s), z * (1 / s));
        }
        else
            axis = Vec3(0, 0, 0);
    }

    Vec3 Quat::CalcAverageOmega(const Quat& q0, const Quat& q1, double dt)
    {
        // The negated q1 has a positive dot, so this recurses once at most.
        if (q0.Dot(q1) < 0) return CalcAverageOmega(q0, Quat(-q1.x, -q1.y, -q1.z, -q1.w), dt);
        Quat d = q0.Inverse().Multiply(q1);
        Vec3 v(d.x, d.y, d.z);
        double s = v.Dot(v);
        if (s < 1e-5 * 1e-5) return Vec3(0, 0, 0);
        double length = std::sqrt(s);
        double m = 1 / length;
        float a = Math::ATan2(float(s * m), d.w);
        // a is half the turn and m brings v to unit length. A turn of 90 degrees in dt = 0.5 has a
        // = 45, so the result is 180 long.
        float k = float(2 * a / dt * m);
        return v * k;
    }
}

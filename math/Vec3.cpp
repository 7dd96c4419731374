// The single-precision 3D vector.
#include "math/Vec3.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "math/Quat.h"
#include "math/Vec2.h"
#include "math/dVec3.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    // Rounds to the nearest float: 16777217 becomes 16777216.
    Vec3::Vec3(const dVec3& v) : x(float(v.x)), y(float(v.y)), z(float(v.z)) {}

    Vec3::Vec3(const Quat& q)
    {
        // The formulas expect a unit quaternion. Clamp keeps rounding from pushing the sine
        // outside the domain of the arcsine. The sign is turned: (sin 15°, 0, 0, cos 15°) has 2 *
        // x * w = 0.5 and gives a pitch of -30.
        float pitch = -Math::ASin(Math::Clamp(2 * q.z * q.y + 2 * q.x * q.w, -1, 1));
        x = pitch;
        // Near the vertical the roll is dropped and the yaw read from the turned X axis alone.
        if (Math::Abs(pitch) > Math::Degrees(0.9999f))
        {
            Mat4 m;
            m.SetQuaternion(q);
            y = -Math::ATan2(m.i.z, m.i.x);
            z = 0;
        }
        else
        {
            y = -Math::ATan2(2 * q.y * q.w - 2 * q.z * q.x, (1 - 2 * q.y * q.y) - 2 * q.x * q.x);
            z = -Math::ATan2(2 * q.z * q.w - 2 * q.y * q.x, (1 - 2 * q.z * q.z) - 2 * q.x * q.x);
        }
    }

    // When ReadComponents returns 0 the vector stays at (0, 0, 0).
    Vec3::Vec3(const std::string& text)
    {
        double values[3];
        if (Math::ReadComponents(text, values, 3) == 0) return;
        x = float(values[0]);
        y = float(values[1]);
        z = float(values[2]);
    }

    std::string Vec3::Debug()
    {
        double values[3] = {x, y, z};
        return Math::DebugComponents(values, 3);
    }

    std::string Vec3::ToString() { return Math::Format("%f, %f, %f", x, y, z); }

    // The order x, y, z is the stored layout that Deserialize relies on.
    void Vec3::Serialize(Stream* stream)
    {
        stream->WriteFloat(x);
        stream->WriteFloat(y);
        stream->WriteFloat(z);
    }

    void Vec3::Deserialize(Stream* stream)
    {
        x = stream->ReadFloat();
        y = stream->ReadFloat();
        z = stream->ReadFloat();
    }

    // Computes v - 2 * (v.n) * n, a mirror image only for a unit normal. (1, -1, 0) on normal (0,
    // 1, 0) has d = -1, so b = (0, -2, 0) and the result is (1, 1, 0).
    Vec3 Vec3::Reflect(const Vec3& normal) const
    {
        float d = Dot(normal);
        Vec3 a = normal.Multiply(2);
        Vec3 b = a.Multiply(d);
        return Subtract(b);
    }

    Vec2 Vec3::xy() const { return Vec2(x, y); }
    // The order follows the name: (1, 2, 3) gives (3, 2).
    Vec2 Vec3::zy() const { return Vec2(z, y); }
    Vec2 Vec3::xz() const { return Vec2(x, z); }

    float Vec3::Length() const { return std::sqrt(x * x + y * y + z * z); }

    // Zero length gives the zero vector, not NaN, so a caller that needs a direction must allow
    // for a result without unit length.
    Vec3 Vec3::Normalize() const
    {
        float l = Length();
        if (l == 0) return Vec3(0, 0, 0);
        return Vec3(x / l, y / l, z / l);
    }

    // The opposite vector, not the reciprocal of each component.
    Vec3 Vec3::Inverse() const { return Multiply(-1); }

    float Vec3::DistanceToPoint(const Vec3& p) const
    {
        float dx = p.x - x, dy = p.y - y, dz = p.z - z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // The order of the operands sets the sign: X cross Y is +Z, Y cross X is -Z.
    Vec3 Vec3::Cross(const Vec3& v) const
    {
        return Vec3(y * v.z - v.y * z, z * v.x - v.z * x, x * v.y - v.x * y);
    }

    Vec3 Vec3::Add(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3 Vec3::Subtract(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3 Vec3::Multiply(const Vec3& v) const { return Vec3(x * v.x, y * v.y, z * v.z); }
    Vec3 Vec3::Multiply(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3 Vec3::Divide(const Vec3& v) const { return Vec3(x / v.x, y / v.y, z / v.z); }
    Vec3 Vec3::Divide(float s) const { return Vec3(x / s, y / s, z / s); }
    float Vec3::Dot(const Vec3& v) const { return (x * v.x + y * v.y) + z * v.z; }


    dVec3 Vec3::operator+(const dVec3& v) const
    {
        // Widening comes before the sum, so small offsets survive at large coordinates: 16777216 +
        // 1 gives 16777217, which a float cannot hold.
        return dVec3(double(x) + v.x, double(y) + v.y, double(z) + v.z);
    }

    bool Vec3::operator<(const Vec3& v) const
    {
        return Math::LessInOrder({x, y, z}, {v.x, v.y, v.z});
    }
}

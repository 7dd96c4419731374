// The double-precision 3D vector.
#include "math/dVec3.h"
#include "math/Math.h"
#include "math/Quat.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    // Implements the double vector, computing mostly in double and narrowing to float in Length,
    // Dot, the two-component views and the stream. Overloads that take a Vec3 widen it first and
    // hand over to the dVec3 version. The named arithmetic methods return new vectors and carry
    // the work of the binary operators.
    dVec3::dVec3(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}

    dVec3::dVec3(const Quat& q)
    {
        // The casts decide where rounding happens: the first product is formed in double, the
        // second in float and then widened, so regrouping can change the last bits. With x = 0.5,
        // w = 0.866 and y = z = 0, s is 0.866 and the angles come out as -60, 0, 0.
        float s = float(2 * double(q.z) * q.y + double(2 * q.x * q.w));
        // Rounding can push s slightly past 1 or -1, where the arcsine has no value; the clamp
        // prevents that.
        x = -Math::ASin(Math::Clamp(s, -1, 1));
        float y0 = float(2.0 * q.y * q.w - 2.0 * q.z * q.x);
        float y1 = float(1.0 - 2.0 * double(q.y * q.y) - 2.0 * double(q.x * q.x));
        y = -Math::ATan2(y0, y1);
        float z0 = float(2.0 * q.z * q.w - 2.0 * q.y * q.x);
        float z1 = float(1.0 - 2.0 * double(q.z * q.z) - 2.0 * double(q.x * q.x));
        z = -Math::ATan2(z0, z1);
    }

    dVec3::dVec3(const std::string& text)
    {
        double values[3];
        // With nothing read, the zeros of the member initialisers stay.
        if (Math::ReadComponents(text, values, 3) == 0) return;
        x = values[0];
        y = values[1];
        z = values[2];
    }

    std::string dVec3::Debug()
    {
        double values[3] = {x, y, z};
        return Math::DebugComponents(values, 3);
    }

    std::string dVec3::ToString() { return Math::Format("%f, %f, %f", x, y, z); }

    void dVec3::Serialize(Stream* stream)
    {
        stream->WriteFloat(float(x));
        stream->WriteFloat(float(y));
        stream->WriteFloat(float(z));
    }

    void dVec3::Deserialize(Stream* stream)
    {
        // Widening does not restore what Serialize rounded off: 16777217 comes back as 16777216.
        x = stream->ReadFloat();
        y = stream->ReadFloat();
        z = stream->ReadFloat();
    }

    float dVec3::Length() const { return float(std::sqrt(x * x + y * y + z * z)); }

    dVec3 dVec3::Normalize() const
    {
        // Float accuracy in the length: a length that rounds to float zero counts as zero.
        float l = Length();
        if (l == 0) return dVec3(0.0, 0.0, 0.0);
        // The division is in double, but l has float rounding, so the result has unit length only
        // to about seven digits.
        return dVec3(x / l, y / l, z / l);
    }

    // Negation, not a reciprocal: (1, -2, 3) gives (-1, 2, -3).
    dVec3 dVec3::Inverse() const { return Multiply(-1.0); }

    double dVec3::DistanceToPoint(const dVec3& p) const
    {
        double dx = p.x - x, dy = p.y - y, dz = p.z - z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    double dVec3::DistanceToPoint(const Vec3& p) const { return DistanceToPoint(dVec3(p)); }

    dVec3 dVec3::Cross(const dVec3& v) const
    {
        // The x axis crossed with the y axis gives (0, 0, 1); swapping the operands flips the
        // sign.
        return dVec3(y * v.z - v.y * z, z * v.x - v.z * x, x * v.y - v.x * y);
    }

    dVec3 dVec3::Add(const dVec3& v) const { return dVec3(x + v.x, y + v.y, z + v.z); }
    dVec3 dVec3::Subtract(const dVec3& v) const { return dVec3(x - v.x, y - v.y, z - v.z); }
    dVec3 dVec3::Multiply(const dVec3& v) const { return dVec3(x * v.x, y * v.y, z * v.z); }
    dVec3 dVec3::Multiply(double s) const { return dVec3(x * s, y * s, z * s); }
    dVec3 dVec3::Divide(const dVec3& v) const { return dVec3(x / v.x, y / v.y, z / v.z); }
    dVec3 dVec3::Divide(double s) const { return dVec3(x / s, y / s, z / s); }
    float dVec3::Dot(const dVec3& v) const { return float(x * v.x + y * v.y + z * v.z); }


    Vec2 dVec3::xy() const { return Vec2(float(x), float(y)); }
    Vec2 dVec3::zy() const { return Vec2(float(z), float(y)); }
    Vec2 dVec3::xz() const { return Vec2(float(x), float(z)); }

    dVec3 dVec3::operator+(const Vec3& v) const { return Add(dVec3(v)); }
    dVec3 dVec3::operator-(const Vec3& v) const { return Subtract(dVec3(v)); }

    bool dVec3::operator<(const dVec3& v) const { return Math::LessInOrder({x, y, z}, {v.x, v.y, v.z}); }
}

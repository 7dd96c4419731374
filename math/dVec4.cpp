// The double-precision 4D vector.
#include "math/dVec4.h"
#include "math/Math.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    // Carries four doubles to and from text and the stream at full width, and narrows them to
    // float only for xy and xyz. Length, Dot and DistanceToPoint stay in double and count w like
    // the other components. Normalize divides by Length, so dMat4, which normalises its rows
    // through it, includes their w as well.
    dVec4::dVec4(const Vec3& v, double w) : x(v.x), y(v.y), z(v.z), w(w) {}

    dVec4::dVec4(const std::string& text)
    {
        double values[4];
        // Nothing read means an early return, with the member initialisers' zeros kept.
        if (Math::ReadComponents(text, values, 4) == 0) return;
        x = values[0];
        y = values[1];
        z = values[2];
        w = values[3];
    }

    std::string dVec4::Debug()
    {
        double values[4] = {x, y, z, w};
        return Math::DebugComponents(values, 4);
    }

    void dVec4::Serialize(Stream* stream)
    {
        stream->WriteDouble(x);
        stream->WriteDouble(y);
        stream->WriteDouble(z);
        stream->WriteDouble(w);
    }

    void dVec4::Deserialize(Stream* stream)
    {
        // Same order as Serialize, and doubles on both sides, where dVec3 stores floats.
        x = stream->ReadDouble();
        y = stream->ReadDouble();
        z = stream->ReadDouble();
        w = stream->ReadDouble();
    }

    Vec2 dVec4::xy() const { return Vec2(float(x), float(y)); }
    Vec3 dVec4::xyz() const { return Vec3(float(x), float(y), float(z)); }

    std::string dVec4::ToString() const { return Math::Format("%f, %f, %f, %f", x, y, z, w); }

    double dVec4::Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

    double dVec4::Dot(const dVec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }

    dVec4 dVec4::Normalize() const
    {
        double l = Length();
        // For (0, 3, 0, 4) l is 5, giving (0, 0.6, 0, 0.8).
        return dVec4(x / l, y / l, z / l, w / l);
    }

    double dVec4::DistanceToPoint(const dVec4& p) const
    {
        double dx = p.x - x, dy = p.y - y, dz = p.z - z, dw = p.w - w;
        return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    }

    bool dVec4::operator<(const dVec4& v) const
    {
        return Math::LessInOrder({x, y, z, w}, {v.x, v.y, v.z, v.w});
    }
}

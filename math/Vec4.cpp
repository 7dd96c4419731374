// The single-precision 4D vector.
#include "math/Vec4.h"
#include "math/Math.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/dVec4.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    // Moves four floats between text, debug output, a stream and the other vector types. Text and
    // debug output go through a local array of doubles, the form Math's helpers take, while the
    // stream gets floats in x, y, z, w order. Normalize builds on Length, and both treat w like
    // the other components.
    Vec4::Vec4(const Vec3& v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}

    Vec4::Vec4(const dVec4& v) : x(float(v.x)), y(float(v.y)), z(float(v.z)), w(float(v.w)) {}

    Vec4::Vec4(const std::string& text)
    {
        double values[4];
        // A count of zero returns before the array is used, so the vector keeps the zeros of its
        // member initialisers.
        if (Math::ReadComponents(text, values, 4) == 0) return;
        x = float(values[0]);
        y = float(values[1]);
        z = float(values[2]);
        w = float(values[3]);
    }

    std::string Vec4::Debug()
    {
        double values[4] = {x, y, z, w};
        return Math::DebugComponents(values, 4);
    }

    void Vec4::Serialize(Stream* stream)
    {
        stream->WriteFloat(x);
        stream->WriteFloat(y);
        stream->WriteFloat(z);
        stream->WriteFloat(w);
    }

    void Vec4::Deserialize(Stream* stream)
    {
        // The reads must stay in the order of Serialize's writes: x, y, z, w.
        x = stream->ReadFloat();
        y = stream->ReadFloat();
        z = stream->ReadFloat();
        w = stream->ReadFloat();
    }

    Vec2 Vec4::xy() const { return Vec2(x, y); }
    Vec3 Vec4::xyz() const { return Vec3(x, y, z); }

    std::string Vec4::ToString() const { return Math::Format("%f, %f, %f, %f", x, y, z, w); }

    float Vec4::Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

    float Vec4::Dot(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }

    Vec4 Vec4::Normalize() const
    {
        float l = Length();
        // For (1, 2, 2, 4) the squares sum to 25, so l is 5 and the result is (0.2, 0.4, 0.4,
        // 0.8).
        return Vec4(x / l, y / l, z / l, w / l);
    }

    float Vec4::DistanceToPoint(const Vec4& p) const
    {
        float dx = p.x - x, dy = p.y - y, dz = p.z - z, dw = p.w - w;
        return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    }

    bool Vec4::operator<(const Vec4& v) const
    {
        return Math::LessInOrder({x, y, z, w}, {v.x, v.y, v.z, v.w});
    }
}

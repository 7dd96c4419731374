// A single-precision pair.
#include "math/Vec2.h"
#include "math/Math.h"
#include "core/Debug.h"
#include "core/Stream.h"

#include <cmath>

namespace Morvantis
{
    // When ReadComponents returns 0 the pair keeps its default of (0, 0).
    Vec2::Vec2(const std::string& text)
    {
        double values[2];
        if (Math::ReadComponents(text, values, 2) == 0) return;
        x = float(values[0]);
        y = float(values[1]);
    }

    std::string Vec2::Debug()
    {
        double values[2] = {x, y};
        return Math::DebugComponents(values, 2);
    }

    // Writes x before y; Deserialize reads in the same order, so the two must change together.
    void Vec2::Serialize(Stream* stream)
    {
        stream->WriteFloat(x);
        stream->WriteFloat(y);
    }

    void Vec2::Deserialize(Stream* stream)
    {
        x = stream->ReadFloat();
        y = stream->ReadFloat();
    }

    float Vec2::Length() const { return std::sqrt(x * x + y * y); }

    float Vec2::DistanceToPoint(const Vec2& p) const
    {
        float dx = p.x - x, dy = p.y - y;
        return std::sqrt(dx * dx + dy * dy);
    }

    // A zero-length pair gives (0, 0) instead of dividing by zero.
    Vec2 Vec2::Normalize() const
    {
        float l = Length();
        if (l == 0) return Vec2(0, 0);
        return Vec2(x / l, y / l);
    }

    std::string Vec2::ToString() const { return Math::Format("%f, %f", x, y); }

    bool Vec2::operator<(const Vec2& v) const
    {
        return Math::LessInOrder({x, y}, {v.x, v.y});
    }

    float& Vec2::operator[](int index)
    {
        if (index == 0) return x;
        if (index == 1) return y;
        Debug::Error("Index out of range.");
    }

    // Forwards to the mutable form so that the index rule is kept in one place. The cast is only
    // used to read: the value is returned as a copy and the pair is not written.
    float Vec2::operator[](int index) const { return const_cast<Vec2&>(*this)[index]; }
}

// A single-precision pair: texture coordinates, screen positions and sizes.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    class Vec2 final : public Object
    {
    public:
        float x = 0, y = 0;

        Vec2() {}
        explicit Vec2(float s) : x(s), y(s) {}
        Vec2(float x, float y) : x(x), y(y) {}
        explicit Vec2(const std::string& text);

        std::string GetClassName() override { return "Vec2"; }
        std::string Debug() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        float Length() const;
        float DistanceToPoint(const Vec2& p) const;
        Vec2 Normalize() const;
        // The vector's own text; through an Object the address text stays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
        std::string ToString() const;
#pragma GCC diagnostic pop

        Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
        Vec2& operator+=(const Vec2& v) { x += v.x; y += v.y; return *this; }
        Vec2& operator*=(const Vec2& v) { x *= v.x; y *= v.y; return *this; }
        Vec2& operator/=(float s) { x /= s; y /= s; return *this; }
        bool operator<(const Vec2& v) const;
        bool operator>(const Vec2& v) const { return v < *this; }
        // Only 0 and 1 are valid; any other index is fatal.
        float& operator[](int index);
        float operator[](int index) const;
    };
}

// A pair of ints: GUI positions and sizes, display modes, keys made of index pairs.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class iVec2 final : public Object
    {
    public:
        int x = 0, y = 0;

        iVec2() {}
        iVec2(int x, int y) : x(x), y(y) {}

        std::string GetClassName() override { return "iVec2"; }

        // Lexicographic: a map key.
        bool operator<(const iVec2& v) const { return x < v.x || (x == v.x && y < v.y); }
        bool operator>(const iVec2& v) const { return v < *this; }
    };
}

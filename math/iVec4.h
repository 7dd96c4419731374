// A plain record of four ints: rectangles, vertex bone indices.
#pragma once

namespace Morvantis
{
    struct iVec4
    {
        int x = 0, y = 0, z = 0, w = 0;

        iVec4() {}
        iVec4(int x, int y, int z, int w) : x(x), y(y), z(z), w(w) {}
    };
}

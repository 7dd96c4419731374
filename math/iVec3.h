// A plain record of three ints: octree cell coordinates, vertex bone indices.
#pragma once

namespace Morvantis
{
    struct iVec3
    {
        int x = 0, y = 0, z = 0;

        iVec3() {}
        iVec3(int x, int y, int z) : x(x), y(y), z(z) {}
    };
}

// A path's corner points; NavMesh::FindPath fills a caller's vector directly.
#pragma once

#include "math/Vec3.h"

#include <vector>

namespace Morvantis
{
    class NavPath
    {
    public:
        std::vector<Vec3> points;

        virtual ~NavPath();
    };
}

// A closed box surface, for tests that need solid geometry without a model file.
#pragma once

#include "graphics/Surface.h"
#include "math/Vec3.h"

namespace MorvantisTest
{
    // From corner a to corner b, two triangles a face, its top facing up.
    inline Morvantis::Surface* BoxSurface(const Morvantis::Vec3& a, const Morvantis::Vec3& b)
    {
        Morvantis::Surface* s = Morvantis::Surface::Create();
        for (int i = 0; i < 8; ++i) s->AddVertex(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
        const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        for (const auto& f : faces)
        {
            s->AddTriangle(f[0], f[1], f[2]);
            s->AddTriangle(f[0], f[2], f[3]);
        }
        return s;
    }
}

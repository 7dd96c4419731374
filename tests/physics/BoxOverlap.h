// How deep boxes lie in each other and in the floor, from where they stand: the separating-axis test
// of two boxes, and the lowest of a box's corners. What the scenes check instead of the distance of
// two centres, which passes a box sunk a little into another.
#pragma once

#include <algorithm>
#include <cmath>

namespace MorvantisTest
{
    // A box as it stands: its centre, its three edge directions (unit length) and its half sizes
    // along them.
    struct StandingBox
    {
        float centre[3];
        float axes[3][3];
        float half[3];
    };

    inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

    // Half the box's extent along a unit direction.
    inline float Reach(const StandingBox& box, const float* direction)
    {
        float reach = 0;
        for (int e = 0; e < 3; ++e) reach += box.half[e] * std::fabs(Dot3(box.axes[e], direction));
        return reach;
    }

    // How far two boxes overlap: the least overlap of their extents along the fifteen directions
    // that can part two boxes (the edges of each and the crossings of an edge of one with an edge
    // of the other). Zero or less where one of them parts the boxes.
    inline float OverlapDepth(const StandingBox& a, const StandingBox& b)
    {
        float between[3] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
        float depth = 1e30f;
        auto along = [&](const float* direction) {
            float length = std::sqrt(Dot3(direction, direction));
            // Crossings of nearly parallel edges part nothing that the edges themselves do not.
            if (length < 1e-4f) return;
            float unit[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
            float overlap = Reach(a, unit) + Reach(b, unit) - std::fabs(Dot3(between, unit));
            depth = std::min(depth, overlap);
        };
        for (int e = 0; e < 3; ++e)
        {
            along(a.axes[e]);
            along(b.axes[e]);
        }
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                const float* u = a.axes[i];
                const float* v = b.axes[j];
                float crossing[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                along(crossing);
            }
        }
        return depth;
    }

    // The height of the box's lowest corner.
    inline float LowestCorner(const StandingBox& box)
    {
        float up[3] = {0, 1, 0};
        return box.centre[1] - Reach(box, up);
    }
}

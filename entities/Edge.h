// An edge of a convex hull: two hull vertex indices and the faces on either side of it.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class Face;

    class Edge : public Object
    {
    public:
        int vertex0 = 0;
        int vertex1 = 0;
        // Referenced, not owned: the hull owns its faces.
        Face* face0 = nullptr;
        Face* face1 = nullptr;

        Edge() {}
        Edge(const Edge&) = delete;
        Edge& operator=(const Edge&) = delete;

        std::string GetClassName() override { return "Edge"; }

        // The same indices and the same face references; a hull's copy repoints the faces.
        virtual Edge* Copy();
    };
}

// The convex hull's edge.
#include "entities/Edge.h"

namespace Morvantis
{
    // Fills a new edge field by field, because the copy constructor is deleted.
    Edge* Edge::Copy()
    {
        Edge* edge = new Edge;
        edge->vertex0 = vertex0;
        edge->vertex1 = vertex1;
        edge->face0 = face0;
        edge->face1 = face1;
        return edge;
    }
}

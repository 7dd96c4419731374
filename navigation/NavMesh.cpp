// A world's tiled navigation mesh, without tiles until the navigation library is built in.
#include "navigation/NavMesh.h"

namespace Morvantis
{
    NavMesh::NavMesh(World* world, float width, float height, float depth, float agentradius, float agentheight,
                     float maxclimb)
        : world(world), width(width), height(height), depth(depth), agentradius(agentradius),
          agentheight(agentheight), maxclimb(maxclimb)
    {
    }

    NavMesh::~NavMesh() { Clear(); }

    std::string NavMesh::GetClassName() { return "NavMesh"; }

    void NavMesh::Clear() {}

    bool NavMesh::BuildTile(int, int, float, float) { return false; }

    void NavMesh::Invalidate(const AABB&) {}

    bool NavMesh::IsReady() { return true; }

    void NavMesh::Refresh() {}

    NavMesh* NavMesh::Create(World* world, float width, float height, float depth, float, float, float,
                             float agentradius, float agentheight, float maxclimb)
    {
        return new NavMesh(world, width, height, depth, agentradius, agentheight, maxclimb);
    }
}

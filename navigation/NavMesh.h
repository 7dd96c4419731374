// A world's tiled navigation mesh. Tiles, their building and path queries come with the navigation
// library; until then a mesh has no tiles, so it is always ready and builds nothing.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"

namespace Morvantis
{
    class World;

    class NavMesh : public Object
    {
    public:
        World* world;                       // not counted
        float width, height, depth;         // the box the mesh covers, centred on the world's
        float agentradius, agentheight, maxclimb;
        int tilesperside = 0;

        NavMesh(World* world, float width, float height, float depth, float agentradius, float agentheight,
                float maxclimb);
        virtual ~NavMesh();
        virtual std::string GetClassName();

        // Frees every tile.
        virtual void Clear();
        virtual bool BuildTile(int x, int z, float maxedgelength, float maxedgeerror);
        // Queues the tiles that touch the box for rebuilding.
        virtual void Invalidate(const AABB& box);
        // True when no tile is still being built.
        virtual bool IsReady();
        // Rebuilds the queued tiles.
        virtual void Refresh();

        static NavMesh* Create(World* world, float width, float height, float depth, float x, float y, float z,
                               float agentradius, float agentheight, float maxclimb);
    };
}

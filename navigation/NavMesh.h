// A world's tiled navigation mesh: 64 by 64 tiles built from the geometry of the entities whose
// navigation mode is on, all at once or tile by tile on worker threads, with path queries and the
// crowd that moves the agents. Recast and Detour stay behind the navigation builder's files.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"
#include "math/Vec3.h"

#include <list>
#include <vector>

struct rcConfig;
class rcContext;
class dtNavMesh;
class dtNavMeshQuery;
class dtCrowd;

namespace Morvantis
{
    class Agent;
    class Entity;
    class Material;
    class NavTile;
    class Surface;
    class World;

    // Tiles waiting to be rebuilt, oldest first, linked through the tiles themselves: queuing one
    // allocates nothing, so that an entity's destructor can queue the tiles it stood on.
    class TileQueue
    {
    public:
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
        NavTile* front() const { return first; }
        static NavTile* next(NavTile* tile);
        void push_back(NavTile* tile);
        void erase(NavTile* tile);

    private:
        NavTile* first = nullptr;
        NavTile* last = nullptr;
        size_t count = 0;
    };

    class NavMesh : public Object
    {
    public:
        static constexpr int TilesPerSide = 64;

        // The crowd's agents, in creation order; not counted.
        std::list<Agent*> agents;
        float slope = 45;
        float agentheight;
        float climb;
        AABB bounds;
        float agentradius;
        rcContext* context = nullptr;
        // The build settings every tile copies.
        rcConfig* config = nullptr;
        // Indexed [x][z].
        NavTile* tiles[TilesPerSide][TilesPerSide] = {};
        int tilesperside = TilesPerSide;
        int tilesize = 0;
        World* world;                       // the owner; not counted
        dtNavMesh* detourmesh = nullptr;
        dtNavMeshQuery* query = nullptr;
        float cellsize = 0.125f;
        // Tiles waiting to be rebuilt, oldest first.
        TileQueue queue;
        // Tiles whose worker thread runs.
        std::list<NavTile*> building;
        dtCrowd* crowd = nullptr;

        // The solid collision surface of an entity (with one more reference for the caller), or null.
        // Unset, the solid debug surface of the shape of the entity's body serves; tests install their own.
        static Surface* (*collisionsurface)(Entity* entity);

        virtual ~NavMesh();
        std::string GetClassName() override;

        // Builds one tile at once on the calling thread; false when its heightfield cannot be made.
        virtual bool BuildTile(int x, int z, float maxedgelength = 12, float maxerror = 1.3f);
        // Takes every tile out of the Detour mesh (waiting for tiles still building).
        virtual void ClearTiles();
        // Builds every tile on worker threads; the progress function gets the fraction done and
        // returns 0 to cancel, which leaves every tile empty and returns false.
        virtual bool Build(int (*progress)(float) = nullptr);
        // One step of the incremental rebuild: starts at most one queued tile, adds at most one built.
        virtual void UpdateTiles();
        // Moves the crowd by dt seconds and copies each agent's position.
        virtual void Update(float dt);
        // Queues every tile that the box, widened by the agent's diameter, touches.
        virtual void InvalidateAABB(const AABB& box);
        virtual bool IsReady();
        // Appends the path's corners, each one unit up, to points; false (points untouched) without
        // a whole path from start to end.
        virtual bool FindPath(const Vec3& start, const Vec3& end, std::vector<Vec3>& points);

        // "Materials/Common/NavMesh.mat", which the tiles' debug surfaces draw with: loaded when a
        // camera first draws them, not at the build (a mesh built without a window needs none),
        // then kept; null when it failed to load, which is tried once.
        Material* GetDebugMaterial();

        // Waits for the tile's worker, if it has one, and drops what it built.
        void WaitForTile(NavTile* tile);

        // Gathers the geometry of the world's entities in the tile's box, widened by the agent's
        // diameter, into the tile; true when something was gathered.
        bool Gather(NavTile* tile);

        static NavMesh* Create(World* world, float sizex, float sizey, float sizez, float centerx, float centery,
                               float centerz, float radius, float height, float climb);

    private:
        Material* debugmaterial = nullptr;
        bool debugmaterialtried = false;

        NavMesh() = default;
        // Starts the tile's worker, or builds it here when no thread can be had; true when a worker runs.
        bool StartTile(NavTile* tile);
        // Collects a finished worker and adds its tile; true when the tile's thread had finished.
        bool FinishTile(NavTile* tile);
    };
}

// Navigation meshes: the shared Recast settings, the 64 by 64 tiles, building them at once or on
// worker threads, the incremental rebuild of moved geometry, path queries and the crowd.
#include "navigation/NavMesh.h"

#include "core/Debug.h"
#include "core/SetBack.h"
#include "core/System.h"
#include "core/Thread.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "navigation/Agent.h"
#include "navigation/NavTile.h"
#include "navigation/NavigationHeap.h"
#include "physics/Body.h"
#include "physics/Shape.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/World.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPatch.h"
#include "terrain/VegetationLayer.h"

#include <algorithm>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <memory>
#include <new>
#include <thread>

namespace Morvantis
{
    Surface* (*NavMesh::collisionsurface)(Entity* entity) = nullptr;

    namespace
    {
        // Runs a library object's init. One whose init failed halfway by a throw cannot be
        // destroyed (its destructor walks arrays it may not have made): it is dropped, and the
        // navigation heap's transaction frees its blocks.
        template <typename Object, typename Init>
        auto InitOrDrop(Object*& object, Init init) -> decltype(init())
        {
            try
            {
                return init();
            }
            catch (...)
            {
                object = nullptr;
                throw;
            }
        }

        // The solid debug surface of the shape of the entity's body, with a reference for the caller.
        Surface* ShapeSurface(Entity* entity)
        {
            if (!entity->body || !entity->body->shape) return nullptr;
            Surface* surface = entity->body->shape->GetDebugModel(0);
            if (surface) surface->AddRef();
            return surface;
        }

        // The terrain's grid under the tile (its box with the gather's margin) within the patch, in
        // world space, two triangles a cell facing up; null when none of it is there. The grid ends
        // at the terrain's last sample, where its physics ground ends.
        Surface* PatchSurface(TerrainPatch* patch, const AABB& box)
        {
            Terrain* terrain = patch->terrain;
            if (!terrain || !terrain->heights) return nullptr;
            const int n = terrain->patchsize, r = terrain->resolution, half = r / 2;
            const Vec3 s = terrain->scale;
            // Samples whose cells may meet the box, as doubles first: a box far outside stays in range.
            auto first = [&](float world, float spacing, int lo) {
                double at = std::floor(double(world) / spacing) + half;
                return at < lo ? lo : int(std::min(at, double(r)));
            };
            auto last = [&](float world, float spacing, int hi) {
                double at = std::ceil(double(world) / spacing) + half;
                return at > hi ? hi : int(std::max(at, -1.0));
            };
            const int x0 = first(box.min.x, s.x, patch->xindex * n), z0 = first(box.min.z, s.z, patch->zindex * n);
            const int x1 = last(box.max.x, s.x, std::min(patch->xindex * n + n, r - 1));
            const int z1 = last(box.max.z, s.z, std::min(patch->zindex * n + n, r - 1));
            if (x1 <= x0 || z1 <= z0) return nullptr;
            const int columns = x1 - x0 + 1, rows = z1 - z0 + 1;
            std::vector<float> positions;
            positions.reserve(size_t(columns) * size_t(rows) * 3);
            // z runs fastest, as the patch meshes are laid out.
            for (int x = x0; x <= x1; ++x)
            {
                for (int z = z0; z <= z1; ++z)
                {
                    float height = terrain->heights[size_t(x) + size_t(z) * size_t(r)] / 65535.0f;
                    positions.insert(positions.end(), {float(x - half) * s.x, height * s.y, float(z - half) * s.z});
                }
            }
            std::vector<int> indices;
            indices.reserve(size_t(columns - 1) * size_t(rows - 1) * 6);
            for (int i = 1; i < columns; ++i)
            {
                for (int j = 1; j < rows; ++j)
                {
                    int o = i * rows + j;
                    indices.insert(indices.end(), {o, o - 1, o - rows - 1, o, o - rows - 1, o - rows});
                }
            }
            Surface* surface = Surface::Create();
            if (!surface) return nullptr;
            surface->AddVertices(columns * rows, positions.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            surface->AddIndices(int(indices.size()), indices.data());
            return surface;
        }

        // An entity with navigation mode off adds nothing, and its children are not visited.
        void GatherEntity(Entity* entity, NavTile* tile)
        {
            if (!entity->navigationmode) return;
            if (entity->classid == TerrainPatchClass)
            {
                AABB box = tile->box;
                float widen = 2 * tile->mesh->agentradius;
                box.min.x -= widen;
                box.min.z -= widen;
                box.max.x += widen;
                box.max.z += widen;
                if (Surface* surface = PatchSurface(static_cast<TerrainPatch*>(entity), box))
                {
                    tile->AddGeometry(surface, Mat4());
                    surface->Release();
                }
                return;
            }
            // A vegetation layer's plants are its instances, each gathered at its own matrix
            // (GatherVegetation), never its template at the layer's.
            if (entity->classid == VegetationLayerClass) return;
            Surface* surface = NavMesh::collisionsurface ? NavMesh::collisionsurface(entity) : ShapeSurface(entity);
            if (surface)
            {
                tile->AddGeometry(surface, entity->mat);
                surface->Release();
            }
            for (Entity* kid : entity->kids) GatherEntity(kid, tile);
        }

        void GatherRoot(Entity* entity, void* tile) { GatherEntity(entity, static_cast<NavTile*>(tile)); }

        // The plants of the terrain's colliding vegetation layers in the box: each instance adds its
        // layer's collision template at its own matrix.
        void GatherVegetation(World* world, const AABB& box, NavTile* tile)
        {
            auto* terrain = world ? static_cast<Terrain*>(world->terrain) : nullptr;
            if (!terrain) return;
            std::vector<Mat4> instances;
            for (VegetationLayer* layer : terrain->vegetationlayers)
            {
                if (layer->GetCollisionType() == 0 || !layer->body || !layer->body->shape) continue;
                Surface* surface = layer->body->shape->GetDebugModel(0);
                if (!surface || surface->CountTriangles() == 0) continue;
                instances.clear();
                layer->GetInstancesInAABB(box, instances, 0);
                for (const Mat4& m : instances) tile->AddGeometry(surface, m);
            }
        }

        // At most this many workers run at once.
        int WorkerLimit()
        {
            unsigned int cores = std::thread::hardware_concurrency();
            return cores > 0 ? int(cores) : 1;
        }
        // A cell count from a size that a map or script chose: NaN, infinities and sizes past any
        // grid a tile could hold are clamped rather than converted out of int's range.
        int ToCells(double cells)
        {
            if (!(cells > 0)) return 0;
            return cells > 1048576.0 ? 1048576 : int(cells);
        }
    }

    NavMesh* NavMesh::Create(World* world, float sizex, float, float, float centerx, float centery, float centerz,
                             float radius, float height, float climb)
    {
        NavigationHeap::Install();
        // Held until whole: a failed allocation frees what was made (the destructor takes a mesh
        // at any stage), then the transaction what the library held in its own locals.
        NavigationHeap::Transaction transaction;
        std::unique_ptr<NavMesh> mesh(new NavMesh);
        mesh->world = world;
        mesh->agentradius = radius;
        mesh->agentheight = height;
        mesh->climb = climb;
        // At least one cell a tile, so that the cell height below is never 0.
        mesh->tilesize = std::max(1, ToCells(double(sizex) * (1.0 / 1024.0) * 128.0));
        float extent = float(TilesPerSide) * mesh->cellsize * float(mesh->tilesize);
        Vec3 center(centerx, centery, centerz);
        mesh->bounds = AABB(center - Vec3(extent / 2), center + Vec3(extent / 2));

        rcConfig& c = *(mesh->config = new rcConfig());
        c.cs = mesh->cellsize;
        c.ch = c.cs * float(mesh->tilesize) / 128;
        c.walkableSlopeAngle = mesh->slope;
        c.walkableHeight = ToCells(std::ceil(double(height) / c.ch));
        c.walkableClimb = ToCells(std::floor(double(climb) / c.ch));
        c.walkableRadius = ToCells(std::ceil(double(radius) / c.cs));
        c.maxEdgeLen = ToCells(12.0 / c.cs);
        c.maxSimplificationError = 1.3f;
        c.minRegionArea = 64;
        c.mergeRegionArea = 400;
        c.maxVertsPerPoly = 6;
        c.detailSampleDist = c.cs * 6;
        c.detailSampleMaxError = c.ch;
        c.tileSize = mesh->tilesize;
        c.borderSize = int(c.walkableRadius + 3);
        c.width = c.height = c.tileSize + 2 * c.borderSize;
        mesh->context = new rcContext(false);

        const AABB& b = mesh->bounds;
        for (int x = 0; x < TilesPerSide; ++x)
        {
            for (int z = 0; z < TilesPerSide; ++z)
            {
                AABB box(Vec3(b.min.x + float(x) / TilesPerSide * extent, b.min.y,
                              b.min.z + float(z) / TilesPerSide * extent),
                         Vec3(b.min.x + float(x + 1) / TilesPerSide * extent, b.max.y,
                              b.min.z + float(z + 1) / TilesPerSide * extent));
                mesh->tiles[x][z] = new NavTile(mesh.get(), x, z, box);
            }
        }

        mesh->detourmesh = dtAllocNavMesh();
        if (mesh->detourmesh == nullptr) Debug::Error("Could not allocate navmesh.");
        dtNavMeshParams params = {};
        params.orig[0] = b.min.x;
        params.orig[1] = b.min.y;
        params.orig[2] = b.min.z;
        params.tileWidth = params.tileHeight = float(mesh->tilesize) * c.cs;
        params.maxTiles = TilesPerSide * TilesPerSide;
        params.maxPolys = 640;
        dtStatus status = InitOrDrop(mesh->detourmesh, [&] { return mesh->detourmesh->init(&params); });
        if (dtStatusFailed(status))
        {
            if (status & DT_OUT_OF_MEMORY) System::Print("Error: Out of memory.");
            if (status & DT_INVALID_PARAM) System::Print("Error: Invalid parameter.");
            Debug::Error("Could not init navmesh.");
        }
        mesh->query = dtAllocNavMeshQuery();
        if (mesh->query == nullptr || dtStatusFailed(InitOrDrop(mesh->query, [&] { return mesh->query->init(mesh->detourmesh, 2048); })))
            Debug::Error("Could not init Detour navmesh query");
        mesh->crowd = dtAllocCrowd();
        // Only the crowd's allocations can fail, and those throw (navigation/NavigationHeap.cpp).
        if (mesh->crowd == nullptr || !InitOrDrop(mesh->crowd, [&] { return mesh->crowd->init(64, radius, mesh->detourmesh); }))
            throw std::bad_alloc();
        const unsigned char settings[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
        for (int i = 0; i < 4; ++i)
        {
            dtObstacleAvoidanceParams avoidance = *mesh->crowd->getObstacleAvoidanceParams(i);
            avoidance.velBias = 0.5f;
            avoidance.adaptiveDivs = settings[i][0];
            avoidance.adaptiveRings = settings[i][1];
            avoidance.adaptiveDepth = settings[i][2];
            mesh->crowd->setObstacleAvoidanceParams(i, &avoidance);
        }
        return mesh.release();
    }

    NavTile* TileQueue::next(NavTile* tile) { return tile->queuenext; }

    void TileQueue::push_back(NavTile* tile)
    {
        tile->queueprevious = last;
        tile->queuenext = nullptr;
        (last ? last->queuenext : first) = tile;
        last = tile;
        ++count;
    }

    void TileQueue::erase(NavTile* tile)
    {
        (tile->queueprevious ? tile->queueprevious->queuenext : first) = tile->queuenext;
        (tile->queuenext ? tile->queuenext->queueprevious : last) = tile->queueprevious;
        tile->queueprevious = tile->queuenext = nullptr;
        --count;
    }

    NavMesh::~NavMesh()
    {
        // Agents their owners still hold lose the crowd: they stay valid objects that do nothing.
        for (Agent* agent : agents)
        {
            agent->mesh = nullptr;
            agent->index = -1;
        }
        agents.clear();
        for (int x = 0; x < TilesPerSide; ++x)
        {
            for (int z = 0; z < TilesPerSide; ++z) delete tiles[x][z];
        }
        delete context;
        dtFreeCrowd(crowd);
        dtFreeNavMesh(detourmesh);
        dtFreeNavMeshQuery(query);
        delete config;
        building.clear();
        if (debugmaterial) debugmaterial->Release();
    }

    std::string NavMesh::GetClassName() { return "NavMesh"; }

    Material* NavMesh::GetDebugMaterial()
    {
        if (!debugmaterialtried && GraphicsDriver::GetCurrent())
        {
            debugmaterialtried = true;
            debugmaterial = Material::Load("Materials/Common/NavMesh.mat", 0, 0);
        }
        return debugmaterial;
    }

    void NavMesh::WaitForTile(NavTile* tile)
    {
        if (tile->thread == nullptr) return;
        tile->thread->Wait();
        tile->thread->Release();
        tile->thread = nullptr;
        building.remove(tile);
    }

    bool NavMesh::Gather(NavTile* tile)
    {
        AABB box = tile->box;
        float widen = 2 * agentradius;
        box.min.x -= widen;
        box.min.z -= widen;
        box.max.x += widen;
        box.max.z += widen;
        if (world)
        {
            // The walk places moved entities: their refresh must not start building this tile too.
            SetFor<bool> refreshing(world->refreshingnavigation, true);
            world->ForEachEntityInAABB(box, GatherRoot, tile);
            GatherVegetation(world, box, tile);
        }
        return !tile->geometry.empty();
    }

    bool NavMesh::BuildTile(int x, int z, float maxedgelength, float maxerror)
    {
        if (x < 0 || z < 0 || x >= TilesPerSide || z >= TilesPerSide) return false;
        NavTile* tile = tiles[x][z];
        WaitForTile(tile);
        tile->Free();
        if (Gather(tile))
        {
            if (!tile->Allocate())
            {
                tile->Free();
                return false;
            }
            // A cell count as given: the edge length is not divided by the cell size.
            // Clamped first: a float past the int range has no int value.
            tile->config->maxEdgeLen = int(std::min(std::max(maxedgelength, 0.0f), 1e6f));
            tile->config->maxSimplificationError = maxerror;
            tile->BuildMesh();
        }
        tile->AddTile();
        if (tile->outofmemory) throw std::bad_alloc();
        return true;
    }

    void NavMesh::ClearTiles()
    {
        for (int x = 0; x < TilesPerSide; ++x)
        {
            for (int z = 0; z < TilesPerSide; ++z)
            {
                NavTile* tile = tiles[x][z];
                if (tile->thread)
                {
                    tile->thread->Wait();
                    tile->thread->Release();
                    tile->thread = nullptr;
                }
                tile->Free();
                tile->AddTile();
            }
        }
        building.clear();
        while (NavTile* tile = queue.front())
        {
            queue.erase(tile);
            tile->queued = 0;
            tile->isqueued = false;
        }
    }

    bool NavMesh::StartTile(NavTile* tile)
    {
        tile->thread = Thread::Create(&NavTile::BuildMeshThread, tile);
        if (tile->thread) return true;
        // No thread to be had: the tile is built here instead.
        tile->BuildMesh();
        tile->AddTile();
        return false;
    }

    bool NavMesh::FinishTile(NavTile* tile)
    {
        if (tile->thread == nullptr || tile->thread->GetState() != Thread::Finished) return false;
        tile->thread->Wait();
        tile->thread->Release();
        tile->thread = nullptr;
        tile->AddTile();
        return true;
    }

    bool NavMesh::Build(int (*progress)(float))
    {
        const int limit = WorkerLimit();
        std::list<NavTile*> running;
        // Collects finished workers; with wait set, blocks until at least one has finished.
        auto collect = [&](bool wait) {
            for (;;)
            {
                bool any = false;
                for (auto it = running.begin(); it != running.end();)
                {
                    if (FinishTile(*it))
                    {
                        it = running.erase(it);
                        any = true;
                    }
                    else
                        ++it;
                }
                if (any || !wait || running.empty()) return;
                std::this_thread::yield();
            }
        };
        try
        {
            for (int x = 0; x < TilesPerSide; ++x)
            {
                for (int z = 0; z < TilesPerSide; ++z)
                {
                    NavTile* tile = tiles[x][z];
                    if (tile->thread)
                    {
                        tile->thread->Wait();
                        FinishTile(tile);
                        building.remove(tile);
                    }
                    tile->Free();
                    if (!Gather(tile) || !tile->Allocate())
                    {
                        tile->Free();
                        tile->AddTile();
                    }
                    else
                    {
                        // No more workers at once than the machine runs threads.
                        if (int(running.size()) >= limit) collect(true);
                        if (StartTile(tile)) running.push_back(tile);
                    }
                    if (progress && progress(float(x * TilesPerSide + z) / float(TilesPerSide * TilesPerSide)) == 0)
                    {
                        for (NavTile* started : running) started->thread->Wait();
                        collect(false);
                        ClearTiles();
                        return false;
                    }
                }
            }
            while (!running.empty()) collect(true);
        }
        catch (...)
        {
            // No worker outlives a failed build, and its tiles are cleared as a stopped build's are.
            ClearTiles();
            throw;
        }
        for (int x = 0; x < TilesPerSide; ++x)
        {
            for (int z = 0; z < TilesPerSide; ++z)
            {
                if (!tiles[x][z]->outofmemory) continue;
                ClearTiles();
                throw std::bad_alloc();
            }
        }
        return true;
    }

    void NavMesh::InvalidateAABB(const AABB& box)
    {
        float widen = 2 * agentradius;
        AABB wide = box;
        wide.min.x -= widen;
        wide.min.z -= widen;
        wide.max.x += widen;
        wide.max.z += widen;
        for (int x = 0; x < TilesPerSide; ++x)
        {
            for (int z = 0; z < TilesPerSide; ++z)
            {
                NavTile* tile = tiles[x][z];
                if (!tile->isqueued && tile->box.IntersectsAABB(wide)) tile->Queue();
            }
        }
    }

    void NavMesh::UpdateTiles()
    {
        // 1. Start the first queued tile that is not building: a tile queued again while its
        // worker runs waits for the next call.
        // The tile leaves the queue only once its build is under way and listed: a failure on the
        // way leaves it queued, to start again, and no worker that no list finishes.
        for (NavTile* tile = queue.front(); tile; tile = TileQueue::next(tile))
        {
            if (tile->thread) continue;
            if (int(building.size()) >= WorkerLimit()) break;
            std::list<NavTile*> entry(1, tile);
            tile->FreeBuild();
            if (!Gather(tile) || !tile->Allocate())
            {
                tile->Free();
                tile->AddTile();
            }
            else if (StartTile(tile))
            {
                building.splice(building.end(), entry);
            }
            queue.erase(tile);
            tile->queued = 0;
            tile->isqueued = false;
            break;
        }
        // 2. Add the first finished tile.
        for (auto it = building.begin(); it != building.end(); ++it)
        {
            if (FinishTile(*it))
            {
                // The refresh goes on without the tile; a whole build fails instead (Build).
                if ((*it)->outofmemory) System::Print("Error: Not enough memory to build a navigation tile.");
                building.erase(it);
                break;
            }
        }
    }

    void NavMesh::Update(float dt)
    {
        crowd->update(dt, nullptr);
        for (Agent* agent : agents)
        {
            // Agents without a crowd slot stand where they are.
            if (agent->index == -1) continue;
            const dtCrowdAgent* moved = crowd->getAgent(agent->index);
            agent->position = Vec3(moved->npos[0], moved->npos[1], moved->npos[2]);
        }
    }

    bool NavMesh::IsReady() { return true; }

    bool NavMesh::FindPath(const Vec3& start, const Vec3& end, std::vector<Vec3>& points)
    {
        dtQueryFilter filter;
        filter.setIncludeFlags(1);
        const float extents[3] = {2.01f * agentradius, 2.01f * agentheight, 2.01f * agentradius};
        const float from[3] = {start.x, start.y, start.z};
        const float to[3] = {end.x, end.y, end.z};
        dtPolyRef first = 0, last = 0;
        float nearest[3];
        if (dtStatusFailed(query->findNearestPoly(from, extents, &filter, &first, nearest)) || first == 0) return false;
        if (dtStatusFailed(query->findNearestPoly(to, extents, &filter, &last, nearest)) || last == 0) return false;
        dtPolyRef corridor[256];
        int count = 0;
        if (dtStatusFailed(query->findPath(first, last, from, to, &filter, corridor, &count, 256))) return false;
        // A partial path ends elsewhere: that is no path.
        if (count == 0 || corridor[count - 1] != last) return false;
        float corners[256 * 3];
        int found = 0;
        if (dtStatusFailed(query->findStraightPath(from, to, corridor, count, corners, nullptr, nullptr, &found, 256)) ||
            found == 0)
            return false;
        for (int i = 0; i < found; ++i) points.push_back(Vec3(corners[i * 3], corners[i * 3 + 1] + 1, corners[i * 3 + 2]));
        return true;
    }
}

// World:BuildNavMesh of a scene 16 by 16 tiles large (a floor with a grid of boxes), against the
// same triangles and settings through Recast and Detour by hand, tile by tile on one thread; and the
// threaded NavMesh::Build of the same scene. The counter "ratio" is the world's build over the one by hand,
// timed in turns in one run; "cores" is the machine's thread count.
// Target: WorldBuildNavMesh ≤ 1.25.
#include "graphics/Surface.h"
#include "navigation/NavMesh.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "entities/Pivot.h"
#include "scene/World.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

using namespace Morvantis;

namespace
{
    // Tiles 32 to 47 on both axes of a world of 1024: 0 to 256 units.
    const float Extent = 256;
    std::map<Entity*, Surface*> shapes;

    Surface* ShapeOf(Entity* entity)
    {
        auto found = shapes.find(entity);
        if (found == shapes.end()) return nullptr;
        found->second->AddRef();
        return found->second;
    }

    void Quad(Surface* s, Vec3 a, Vec3 b, Vec3 c, Vec3 d)
    {
        int v = s->CountVertices();
        s->AddVertex(a.x, a.y, a.z);
        s->AddVertex(b.x, b.y, b.z);
        s->AddVertex(c.x, c.y, c.z);
        s->AddVertex(d.x, d.y, d.z);
        s->AddTriangle(v, v + 1, v + 2);
        s->AddTriangle(v, v + 2, v + 3);
    }

    struct Scene
    {
        World* world = nullptr;
        // Every triangle in the world, as the engine hands them to Recast.
        std::vector<float> triangles;
        std::vector<unsigned char> areas;

        Scene()
        {
            if (!GraphicsDriver::current) GraphicsDriver::SetCurrent(new GraphicsDriver);
            NavMesh::collisionsurface = &ShapeOf;
            world = World::Create();
            // The floor in 4-unit cells, facing up.
            Add(Floor(), AABB(0, 0, 0, Extent, 0, Extent));
            // A grid of boxes, 2 by 2 by 2 units, every 12 units.
            for (float x = 6; x < Extent; x += 12)
                for (float z = 6; z < Extent; z += 12) Add(Box(Vec3(x - 1, 0, z - 1), Vec3(x + 1, 2, z + 1)), AABB(x - 1, 0, z - 1, x + 1, 2, z + 1));
        }

        Surface* Floor()
        {
            Surface* s = Surface::Create();
            for (float x = 0; x < Extent; x += 4)
                for (float z = 0; z < Extent; z += 4) Quad(s, Vec3(x, 0, z), Vec3(x, 0, z + 4), Vec3(x + 4, 0, z + 4), Vec3(x + 4, 0, z));
            return s;
        }

        Surface* Box(Vec3 a, Vec3 b)
        {
            Surface* s = Surface::Create();
            Quad(s, Vec3(a.x, b.y, a.z), Vec3(a.x, b.y, b.z), Vec3(b.x, b.y, b.z), Vec3(b.x, b.y, a.z));
            Quad(s, Vec3(a.x, a.y, a.z), Vec3(a.x, b.y, a.z), Vec3(b.x, b.y, a.z), Vec3(b.x, a.y, a.z));
            Quad(s, Vec3(a.x, a.y, b.z), Vec3(b.x, a.y, b.z), Vec3(b.x, b.y, b.z), Vec3(a.x, b.y, b.z));
            Quad(s, Vec3(a.x, a.y, a.z), Vec3(a.x, a.y, b.z), Vec3(a.x, b.y, b.z), Vec3(a.x, b.y, a.z));
            Quad(s, Vec3(b.x, a.y, a.z), Vec3(b.x, b.y, a.z), Vec3(b.x, b.y, b.z), Vec3(b.x, a.y, b.z));
            return s;
        }

        void Add(Surface* surface, const AABB& box)
        {
            Pivot* pivot = Pivot::Create();
            shapes[pivot] = surface;
            pivot->SetPickAABB(box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
            pivot->SetPickMode(Entity::BoxPick);
            pivot->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
            pivot->InvalidateAABB();
            pivot->SetNavigationMode(true);
            for (int t = 0; t < surface->CountTriangles(); ++t)
            {
                Vec3 p[3];
                for (int k = 0; k < 3; ++k) p[k] = surface->GetVertexPosition(surface->GetTriangleVertex(t, k));
                Vec3 n = (p[1] - p[0]).Cross(p[2] - p[0]);
                float slope = std::acos(n.y / n.Length()) * 180 / float(M_PI);
                const float corners[9] = {p[0].x, p[0].y, p[0].z, p[2].x, p[2].y, p[2].z, p[1].x, p[1].y, p[1].z};
                triangles.insert(triangles.end(), corners, corners + 9);
                areas.push_back(45 > slope ? RC_WALKABLE_AREA : RC_NULL_AREA);
            }
        }
    };

    Scene& TheScene()
    {
        static Scene scene;
        return scene;
    }

    // The same tiles by hand: the mesh's settings, the triangles culled to each tile, the Recast
    // pipeline and Detour, on this thread.
    void BuildByHand(const Scene& scene, dtNavMesh* detour, const rcConfig& shared, const NavMesh& mesh)
    {
        rcContext context(false);
        std::vector<float> verts;
        std::vector<unsigned char> areas;
        for (int tx = 32; tx < 48; ++tx)
        {
            for (int tz = 32; tz < 48; ++tz)
            {
                float size = mesh.tilesize * shared.cs;
                float bmin[3] = {mesh.bounds.min.x + tx * size, mesh.bounds.min.y, mesh.bounds.min.z + tz * size};
                float bmax[3] = {bmin[0] + size, mesh.bounds.max.y, bmin[2] + size};
                rcConfig c = shared;
                c.maxEdgeLen = 12;
                float border = c.borderSize * c.cs;
                rcVcopy(c.bmin, bmin);
                rcVcopy(c.bmax, bmax);
                c.bmin[0] -= border;
                c.bmin[2] -= border;
                c.bmax[0] += border;
                c.bmax[2] += border;
                verts.clear();
                areas.clear();
                float widen = 2 * mesh.agentradius;
                for (size_t t = 0; t < scene.areas.size(); ++t)
                {
                    const float* v = &scene.triangles[t * 9];
                    float minx = std::min({v[0], v[3], v[6]}) - widen, maxx = std::max({v[0], v[3], v[6]}) + widen;
                    float minz = std::min({v[2], v[5], v[8]}) - widen, maxz = std::max({v[2], v[5], v[8]}) + widen;
                    if (maxx < bmin[0] || minx > bmax[0] || maxz < bmin[2] || minz > bmax[2]) continue;
                    verts.insert(verts.end(), v, v + 9);
                    areas.push_back(scene.areas[t]);
                }
                rcHeightfield* hf = rcAllocHeightfield();
                rcCreateHeightfield(&context, *hf, c.width, c.height, c.bmin, c.bmax, c.cs, c.ch);
                rcRasterizeTriangles(&context, verts.data(), areas.data(), int(areas.size()), *hf, 1);
                rcFilterLowHangingWalkableObstacles(&context, c.walkableClimb, *hf);
                rcFilterLedgeSpans(&context, c.walkableHeight, c.walkableClimb, *hf);
                rcFilterWalkableLowHeightSpans(&context, c.walkableHeight, *hf);
                rcCompactHeightfield* chf = rcAllocCompactHeightfield();
                rcBuildCompactHeightfield(&context, c.walkableHeight, c.walkableClimb, *hf, *chf);
                rcErodeWalkableArea(&context, c.walkableRadius, *chf);
                rcBuildDistanceField(&context, *chf);
                rcBuildRegions(&context, *chf, c.borderSize, c.minRegionArea, c.mergeRegionArea);
                rcContourSet* cset = rcAllocContourSet();
                rcBuildContours(&context, *chf, c.maxSimplificationError, c.maxEdgeLen, *cset);
                rcPolyMesh* pmesh = rcAllocPolyMesh();
                rcBuildPolyMesh(&context, *cset, c.maxVertsPerPoly, *pmesh);
                for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? 1 : 0;
                rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
                rcBuildPolyMeshDetail(&context, *pmesh, *chf, c.detailSampleDist, c.detailSampleMaxError, *dmesh);
                dtNavMeshCreateParams p = {};
                p.verts = pmesh->verts;
                p.vertCount = pmesh->nverts;
                p.polys = pmesh->polys;
                p.polyFlags = pmesh->flags;
                p.polyAreas = pmesh->areas;
                p.polyCount = pmesh->npolys;
                p.nvp = pmesh->nvp;
                p.detailMeshes = dmesh->meshes;
                p.detailVerts = dmesh->verts;
                p.detailVertsCount = dmesh->nverts;
                p.detailTris = dmesh->tris;
                p.detailTriCount = dmesh->ntris;
                p.walkableHeight = mesh.agentheight;
                p.walkableRadius = mesh.agentradius;
                p.walkableClimb = mesh.climb;
                p.tileX = tx;
                p.tileY = tz;
                rcVcopy(p.bmin, bmin);
                rcVcopy(p.bmax, bmax);
                p.cs = c.cs;
                p.ch = c.ch;
                p.buildBvTree = true;
                unsigned char* data = nullptr;
                int datasize = 0;
                if (dtCreateNavMeshData(&p, &data, &datasize))
                {
                    dtTileRef old = detour->getTileRefAt(tx, tz, 0);
                    if (old) detour->removeTile(old, nullptr, nullptr);
                    detour->addTile(data, datasize, DT_TILE_FREE_DATA, 0, nullptr);
                }
                rcFreeHeightField(hf);
                rcFreeCompactHeightfield(chf);
                rcFreeContourSet(cset);
                rcFreePolyMesh(pmesh);
                rcFreePolyMeshDetail(dmesh);
            }
        }
    }

    // A Detour mesh with the world's mesh's tiling, for the build by hand.
    dtNavMesh* HandMesh(const NavMesh& mesh)
    {
        dtNavMesh* detour = dtAllocNavMesh();
        dtNavMeshParams params = {};
        rcVcopy(params.orig, &mesh.bounds.min.x);
        params.tileWidth = params.tileHeight = mesh.tilesize * mesh.config->cs;
        params.maxTiles = 4096;
        params.maxPolys = 640;
        detour->init(&params);
        return detour;
    }

    double Seconds(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }

    // The world's build and the build by hand in turns: their ratio comes from one run.
    void WorldBuildNavMesh(benchmark::State& state)
    {
        Scene& scene = TheScene();
        NavMesh& mesh = *scene.world->navmesh;
        dtNavMesh* detour = HandMesh(mesh);
        double engine = 0, byhand = 0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(scene.world->BuildNavMesh());
            double took = Seconds(start);
            start = std::chrono::steady_clock::now();
            BuildByHand(scene, detour, *mesh.config, mesh);
            byhand += Seconds(start);
            engine += took;
            state.SetIterationTime(took);
        }
        dtFreeNavMesh(detour);
        state.counters["byhand_ms"] = byhand / double(state.iterations()) * 1e3;
        state.counters["ratio"] = byhand > 0 ? engine / byhand : 0.0;
    }

    void ByHand(benchmark::State& state)
    {
        Scene& scene = TheScene();
        NavMesh& mesh = *scene.world->navmesh;
        dtNavMesh* detour = HandMesh(mesh);
        for (auto _ : state) BuildByHand(scene, detour, *mesh.config, mesh);
        dtFreeNavMesh(detour);
    }

    void ThreadedBuild(benchmark::State& state)
    {
        Scene& scene = TheScene();
        for (auto _ : state) benchmark::DoNotOptimize(scene.world->navmesh->Build());
        state.counters["cores"] = double(std::thread::hardware_concurrency());
    }
}

BENCHMARK(ByHand)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(WorldBuildNavMesh)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ThreadedBuild)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();

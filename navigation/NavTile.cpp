// Navigation tiles: gathering, the Recast build on a worker thread, the hand-over of the Detour
// data to the mesh, and the tile record of maps, which is outside input.
#include "navigation/NavTile.h"

#include "core/Debug.h"
#include "core/Stream.h"
#include "core/System.h"
#include "core/Thread.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "navigation/NavMesh.h"
#include "navigation/NavMeshDebugger.h"
#include "navigation/NavigationHeap.h"

#include <cstdint>
#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>
#include <recastnavigation/RecastDebugDraw.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace Morvantis
{
    namespace
    {
        // Hooks of this id run whenever a tile is handed to the Detour mesh.
        const int AddTileHook = 5;

        // Rounds up to the next multiple of four: 13 becomes 16 and 16 stays 16. Detour pads each
        // section of its tile data this way, so the size sum and the pointer walk in CheckTileData
        // must both go through it.
        int Align4(int x) { return (x + 3) & ~3; }

        // The size dtCreateNavMeshData gives data with the header's counts.
        int64_t ExpectedSize(const dtMeshHeader& h)
        {
            // The sum runs in 64 bits but each product is still an int, so CheckTileData limits
            // the counts before it calls this. The terms stand in the order of the sections in the
            // data.
            return int64_t(Align4(sizeof(dtMeshHeader))) + Align4(int(sizeof(float)) * 3 * h.vertCount) +
                   Align4(int(sizeof(dtPoly)) * h.polyCount) + Align4(int(sizeof(dtLink)) * h.maxLinkCount) +
                   Align4(int(sizeof(dtPolyDetail)) * h.detailMeshCount) +
                   Align4(int(sizeof(float)) * 3 * h.detailVertCount) + Align4(4 * h.detailTriCount) +
                   Align4(int(sizeof(dtBVNode)) * h.bvNodeCount) +
                   Align4(int(sizeof(dtOffMeshConnection)) * h.offMeshConCount);
        }

        // Whether the bytes are a Detour tile for place (x, z) that Detour can take without reading
        // outside them: the header, the layout's size and every index the mesh and its queries follow.
        const char* CheckTileData(const unsigned char* data, int size, int x, int z)
        {
            // Must come first: the header copy below reads sizeof(dtMeshHeader) bytes whatever the
            // size is.
            if (size < int(sizeof(dtMeshHeader))) return "Navigation tile data is too short.";
            dtMeshHeader h;
            std::copy(data, data + sizeof(h), reinterpret_cast<unsigned char*>(&h));
            if (h.magic != DT_NAVMESH_MAGIC) return "Navigation tile data has the wrong magic number.";
            if (h.version != DT_NAVMESH_VERSION) return "Navigation tile data has the wrong version.";
            // Detour's grid is x and y, so the tile's z is compared with the header's y. addTile
            // places a tile by its header, not by what the caller had in mind, so a mismatch would
            // fill another place.
            if (h.x != x || h.y != z || h.layer != 0) return "Navigation tile data is for another tile.";
            // Counts within what a tile of this mesh holds (640 polygons), so the size sum cannot overflow.
            const int limit = 1 << 20;
            // The detail mesh count must equal the polygon count because the loop below reads
            // details[i] for each polygon. Without off-mesh connections, the base where their
            // polygons would start is the polygon count itself.
            if (h.polyCount < 0 || h.polyCount > 640 || h.vertCount < 0 || h.vertCount > limit ||
                h.maxLinkCount < 0 || h.maxLinkCount > limit || h.detailMeshCount != h.polyCount ||
                h.detailVertCount < 0 || h.detailVertCount > limit || h.detailTriCount < 0 ||
                h.detailTriCount > limit || h.bvNodeCount < 0 || h.bvNodeCount > limit || h.offMeshConCount != 0 ||
                h.offMeshBase != h.polyCount)
                return "Navigation tile data has counts out of range.";
            // Equality, not just enough bytes: from here on each section pointer computed from the
            // counts lies inside the block.
            if (ExpectedSize(h) != size) return "Navigation tile data does not match its size.";

            const unsigned char* at = data + Align4(sizeof(dtMeshHeader));
            const float* verts = reinterpret_cast<const float*>(at);
            at += Align4(int(sizeof(float)) * 3 * h.vertCount);
            const dtPoly* polys = reinterpret_cast<const dtPoly*>(at);
            at += Align4(int(sizeof(dtPoly)) * h.polyCount);
            // The links are stepped over unread, since addTile builds the list of free links anew.
            at += Align4(int(sizeof(dtLink)) * h.maxLinkCount);
            const dtPolyDetail* details = reinterpret_cast<const dtPolyDetail*>(at);
            at += Align4(int(sizeof(dtPolyDetail)) * h.detailMeshCount);
            const float* detailverts = reinterpret_cast<const float*>(at);
            at += Align4(int(sizeof(float)) * 3 * h.detailVertCount);
            const unsigned char* tris = at;
            at += Align4(4 * h.detailTriCount);
            const dtBVNode* nodes = reinterpret_cast<const dtBVNode*>(at);
            // Detour's nearest-point search finds no edge when a distance is not a number, and then
            // reads through a null pointer: every coordinate must be finite and of a size whose squares
            // stay finite.
            auto sane = [](const float* v, int count) {
                for (int i = 0; i < count; ++i)
                {
                    // Written as a negated comparison so that a NaN, which compares false with
                    // everything, is refused too. The limit squared is 1e14, far below the largest
                    // float.
                    if (!(std::fabs(v[i]) <= 1.0e7f)) return false;
                }
                return true;
            };
            if (!sane(h.bmin, 3) || !sane(h.bmax, 3) || !sane(verts, 3 * h.vertCount) ||
                !sane(detailverts, 3 * h.detailVertCount))
                return "Navigation tile data has a bad vertex.";
            for (int i = 0; i < h.polyCount; ++i)
            {
                const dtPoly& p = polys[i];
                // The upper bound keeps the corner loop inside the fixed verts and neis arrays of
                // dtPoly. Only ground polygons are accepted, in line with the off-mesh count of
                // zero.
                if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON ||
                    p.getType() != DT_POLYTYPE_GROUND)
                    return "Navigation tile data has a bad polygon.";
                for (int j = 0; j < p.vertCount; ++j)
                {
                    if (p.verts[j] >= h.vertCount) return "Navigation tile data has a bad polygon.";
                    unsigned short n = p.neis[j];
                    // Neighbours are stored one-based: 0 is a wall, and n names polygon n - 1.
                    // With 10 polygons 10 passes and 11 is refused. A value with DT_EXT_LINK marks
                    // a tile border and names no polygon, so it is not compared.
                    if (n != 0 && !(n & DT_EXT_LINK) && n - 1 >= h.polyCount)
                        return "Navigation tile data has a bad polygon.";
                }
                const dtPolyDetail& d = details[i];
                // Bases are unsigned: compared in 64 bits, a huge base cannot wrap below the counts.
                // A polygon without detail triangles has no edge for that search either.
                if (d.triCount == 0 || int64_t(d.vertBase) + d.vertCount > h.detailVertCount ||
                    int64_t(d.triBase) + d.triCount > h.detailTriCount)
                    return "Navigation tile data has a bad detail mesh.";
                for (int t = 0; t < d.triCount; ++t)
                {
                    // A detail triangle takes four bytes: three corner indices, then edge flags,
                    // which are not checked.
                    const unsigned char* tri = tris + (d.triBase + t) * 4;
                    for (int k = 0; k < 3; ++k)
                    {
                        // Indices below p.vertCount mean the polygon's own corners, and the rest
                        // count on into its detail vertices. With 4 corners and 2 detail vertices,
                        // 0 to 5 are valid.
                        if (tri[k] >= p.vertCount + d.vertCount) return "Navigation tile data has a bad detail mesh.";
                    }
                }
            }
            for (int i = 0; i < h.bvNodeCount; ++i)
            {
                // A leaf holds a polygon index. A negative value is the escape offset of an inner
                // node and passes.
                if (nodes[i].i >= h.polyCount) return "Navigation tile data has a bad bounding tree.";
            }
            return nullptr;
        }
    }

    NavTile::NavTile(NavMesh* owner, int tx, int tz, const AABB& tilebox)
        : x(tx), z(tz), box(tilebox), mesh(owner)
    {
        // Held until all three are made: a failed allocation loses none of them.
        std::unique_ptr<rcConfig> madeconfig(new rcConfig);
        // False turns off the context's logging and timers.
        std::unique_ptr<rcContext> madecontext(new rcContext(false));
        // The last allocation of the three, so nothing can throw between it and the two releases
        // that follow.
        debugger = new NavMeshDebugger;
        config = madeconfig.release();
        context = madecontext.release();
    }

    NavTile::~NavTile()
    {
        // A running worker still uses the tile.
        if (thread)
        {
            // The wait must come before Free: the worker writes the intermediates, data and
            // datasize that Free releases.
            thread->Wait();
            thread->Release();
            thread = nullptr;
        }
        // Needs the debugger, whose surfaces it clears, so the deletes come after it.
        Free();
        delete debugger;
        delete context;
        delete config;
    }

    std::string NavTile::GetClassName() { return "NavTile"; }

    void NavTile::Queue()
    {
        // A tile that already waits is not pushed again, so it stands in the queue once however
        // often it is asked for.
        if (isqueued) return;
        mesh->queue.push_back(this);
        queued = 1;
        isqueued = true;
    }

    void NavTile::AddGeometry(Surface* surface, const Mat4& matrix)
    {
        // The reference comes before Rasterize, which asserts that somebody holds the surface.
        // ClearGeometry gives it back.
        surface->AddRef();
        geometry.push_back(NavGeom{surface, matrix});
        Rasterize(surface, matrix);
    }

    void NavTile::ClearGeometry()
    {
        // The three lists go together: areas[i] belongs to the nine floats from triangles[9 * i],
        // and a leftover in one list would shift the pairing for the next build.
        for (NavGeom& record : geometry) record.surface->Release();
        geometry.clear();
        triangles.clear();
        areas.clear();
    }

    void NavTile::FreeIntermediates()
    {
        rcFreeHeightField(heightfield);
        rcFreeCompactHeightfield(compactheightfield);
        rcFreeContourSet(contourset);
        rcFreePolyMesh(polymesh);
        rcFreePolyMeshDetail(detailmesh);
        // The pointers are nulled because this runs from several places, often twice for one
        // build: after a failed build, for example, and again in AddTile. The rcFree functions
        // accept null.
        heightfield = nullptr;
        compactheightfield = nullptr;
        contourset = nullptr;
        polymesh = nullptr;
        detailmesh = nullptr;
    }

    void NavTile::Free()
    {
        FreeBuild();
        debugger->Clear();
    }

    void NavTile::FreeBuild()
    {
        // Only data not yet handed over is freed here. AddTile nulls the pointer once Detour owns
        // the block, so the tile in the mesh is untouched.
        if (data) dtFree(data);
        data = nullptr;
        datasize = 0;
        outofmemory = false;
        FreeIntermediates();
        ClearGeometry();
    }

    bool NavTile::Prepare()
    {
        // This drops the gathered geometry as well, so gathering has to follow Prepare. When the
        // geometry is already there, call Allocate instead.
        Free();
        return Allocate();
    }

    bool NavTile::Allocate()
    {
        FreeIntermediates();
        *config = *mesh->config;
        // The border in world units: 4 cells of 0.25 widen the box by 1 on each side in x and z.
        // The height range is not widened. The cell counts come with the mesh's config and are not
        // worked out from the box here.
        float border = float(config->borderSize) * config->cs;
        config->bmin[0] = box.min.x - border;
        config->bmin[1] = box.min.y;
        config->bmin[2] = box.min.z - border;
        config->bmax[0] = box.max.x + border;
        config->bmax[1] = box.max.y;
        config->bmax[2] = box.max.z + border;
        heightfield = rcAllocHeightfield();
        if (heightfield == nullptr) return false;
        if (!rcCreateHeightfield(context, *heightfield, config->width, config->height, config->bmin, config->bmax,
                                 config->cs, config->ch))
        {
            System::Print("Error: Failed to create heightfield.");
            return false;
        }
        compactheightfield = rcAllocCompactHeightfield();
        contourset = rcAllocContourSet();
        polymesh = rcAllocPolyMesh();
        detailmesh = rcAllocPolyMeshDetail();
        // On false, whatever was made stays in the members, and the next FreeIntermediates
        // releases it.
        return compactheightfield && contourset && polymesh && detailmesh;
    }

    void NavTile::Rasterize(Surface* surface, const Mat4& matrix)
    {
        Debug::Assert(surface->GetRefCount() > 0, "A navigation tile was given a surface that nothing holds.");
        // Triangles a little outside the tile are kept, because they still shape the walkable area
        // at its edge. With a radius of 0.5 the margin is 1: for a tile starting at x = 10, a
        // triangle ending at 9.5 is kept and one ending at 8.9 is dropped.
        float widen = 2 * mesh->agentradius;
        // Each vertex is placed once, however many triangles share it.
        int vertices = surface->CountVertices();
        std::vector<Vec3> placed(size_t(std::max(vertices, 0)));
        for (int v = 0; v < vertices; ++v) placed[size_t(v)] = matrix * surface->GetVertexPosition(v);
        int count = surface->CountTriangles();
        for (int t = 0; t < count; ++t)
        {
            int ia = surface->GetTriangleVertex(t, 0), ib = surface->GetTriangleVertex(t, 1),
                ic = surface->GetTriangleVertex(t, 2);
            // A triangle with an index outside the vertex list is skipped whole, before placed is
            // read with it.
            if (ia < 0 || ib < 0 || ic < 0 || ia >= vertices || ib >= vertices || ic >= vertices) continue;
            const Vec3& a = placed[size_t(ia)];
            const Vec3& b = placed[size_t(ib)];
            const Vec3& c = placed[size_t(ic)];
            float minx = std::min({a.x, b.x, c.x}) - widen, maxx = std::max({a.x, b.x, c.x}) + widen;
            float miny = std::min({a.y, b.y, c.y}), maxy = std::max({a.y, b.y, c.y});
            float minz = std::min({a.z, b.z, c.z}) - widen, maxz = std::max({a.z, b.z, c.z}) + widen;
            // Compares bounding boxes, so a slanted triangle may pass without touching the tile.
            // The comparisons are strict: one that just meets the boundary is kept.
            if (maxx < box.min.x || minx > box.max.x || maxy < box.min.y || miny > box.max.y ||
                maxz < box.min.z || minz > box.max.z)
                continue;
            Vec3 normal = (b - a).Cross(c - a);
            float length = normal.Length();
            // The angle between the normal and straight up, in degrees: 0 for a floor, 90 for a
            // wall, more for a face that looks down. A triangle without area has no normal and
            // counts as a wall, which also avoids dividing by zero.
            float slope = length > 0 ? Math::ACos(normal.y / length) : 90;
            // The corners go to Recast as first, third, second: its winding is the other way round.
            const float corners[9] = {a.x, a.y, a.z, c.x, c.y, c.z, b.x, b.y, b.z};
            triangles.insert(triangles.end(), corners, corners + 9);
            // A slope of exactly 45 is not walkable. Steep triangles are still added, with the
            // null area, so that they take up space in the heightfield and block what lies under
            // them.
            areas.push_back(45 > slope ? RC_WALKABLE_AREA : RC_NULL_AREA);
        }
    }

    bool NavTile::BuildMesh()
    {
        outofmemory = false;
        // Declared outside the try so that the catch can still reach it. It notes the blocks that
        // Recast and Detour take on this thread.
        NavigationHeap::Transaction transaction;
        try
        {
            return BuildSteps();
        }
        catch (const std::bad_alloc&)
        {
            // A worker's throw would end the process: the failure waits for the main thread
            // (NavMesh::BuildTile and Build), and what the library made so far goes now.
            outofmemory = true;
            // Must come before Abandon. Blocks freed here leave the transaction's set, so Abandon
            // deletes just those that no member reaches any more. The other way round, the members
            // would point to deleted blocks and free them again.
            FreeIntermediates();
            transaction.Abandon();
            return false;
        }
    }

    bool NavTile::BuildSteps()
    {
        rcConfig& c = *config;
        int count = int(areas.size());
        // Areas counts the triangles, one entry for each nine floats.
        if (count > 0 && !rcRasterizeTriangles(context, triangles.data(), areas.data(), count, *heightfield, 1))
            return false;
        // The filters change the areas of heightfield spans, and the compact heightfield takes
        // over only walkable ones, so they must run before it is built. The low obstacle filter
        // goes first, since it could undo what the ledge filter marks.
        rcFilterLowHangingWalkableObstacles(context, c.walkableClimb, *heightfield);
        rcFilterLedgeSpans(context, c.walkableHeight, c.walkableClimb, *heightfield);
        rcFilterWalkableLowHeightSpans(context, c.walkableHeight, *heightfield);
        if (!rcBuildCompactHeightfield(context, c.walkableHeight, c.walkableClimb, *heightfield, *compactheightfield))
            return false;
        // Pulls the walkable area back from walls by the agent's radius, so that later path
        // queries can treat the agent as a point.
        if (!rcErodeWalkableArea(context, c.walkableRadius, *compactheightfield)) return false;
        // rcBuildRegions grows its regions from these distances and fails to work without them.
        if (!rcBuildDistanceField(context, *compactheightfield)) return false;
        if (!rcBuildRegions(context, *compactheightfield, c.borderSize, c.minRegionArea, c.mergeRegionArea))
            return false;
        if (!rcBuildContours(context, *compactheightfield, c.maxSimplificationError, c.maxEdgeLen, *contourset,
                             RC_CONTOUR_TESS_WALL_EDGES))
            return false;
        // Nothing walkable is left. With no data made, AddTile takes the old tile out of the mesh.
        if (contourset->nconts == 0) return false;
        if (!rcBuildPolyMesh(context, *contourset, c.maxVertsPerPoly, *polymesh)) return false;
        for (int i = 0; i < polymesh->npolys; ++i)
        {
            // rcBuildPolyMesh leaves the flags at zero, and Detour's standard query filter passes
            // over a polygon without flags. Without this the tile would be in the mesh but no path
            // could use it.
            if (polymesh->areas[i] == RC_WALKABLE_AREA) polymesh->flags[i] = 1;
        }
        if (!rcBuildPolyMeshDetail(context, *polymesh, *compactheightfield, c.detailSampleDist,
                                   c.detailSampleMaxError, *detailmesh))
            return false;
        dtNavMeshCreateParams params;
        // The parameters point into polymesh and detailmesh, so both must live until
        // dtCreateNavMeshData has copied them.
        FillCreateParams(&params);
        unsigned char* made = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &made, &size)) return false;
        // The members are set only after the last step that can fail, so a false return never
        // leaves half-made data.
        data = made;
        datasize = size;
        return true;
    }

    void* NavTile::BuildMeshThread(void* tile)
    {
        // The result is not passed back through the thread: it shows in data and outofmemory, to
        // be read once the worker has finished.
        static_cast<NavTile*>(tile)->BuildMesh();
        return nullptr;
    }

    void NavTile::FillCreateParams(void* where)
    {
        dtNavMeshCreateParams& p = *static_cast<dtNavMeshCreateParams*>(where);
        // Clears the fields not set below. Among them is the off-mesh connection count, which
        // CheckTileData requires to be zero when the data comes back from a map.
        p = dtNavMeshCreateParams();
        p.verts = polymesh->verts;
        p.vertCount = polymesh->nverts;
        p.polys = polymesh->polys;
        p.polyFlags = polymesh->flags;
        p.polyAreas = polymesh->areas;
        p.polyCount = polymesh->npolys;
        p.nvp = polymesh->nvp;
        p.detailMeshes = detailmesh->meshes;
        p.detailVerts = detailmesh->verts;
        p.detailVertsCount = detailmesh->nverts;
        p.detailTris = detailmesh->tris;
        p.detailTriCount = detailmesh->ntris;
        p.walkableHeight = mesh->agentheight;
        p.walkableRadius = mesh->agentradius;
        p.walkableClimb = mesh->climb;
        p.tileX = x;
        // The tile's z becomes Detour's y, the same mapping that CheckTileData tests.
        p.tileY = z;
        p.tileLayer = 0;
        // The plain box, not the widened bounds in config: Recast takes the border off again when
        // it builds the contours, so the polygon vertices count from the box's corner.
        p.bmin[0] = box.min.x;
        p.bmin[1] = box.min.y;
        p.bmin[2] = box.min.z;
        p.bmax[0] = box.max.x;
        p.bmax[1] = box.max.y;
        p.bmax[2] = box.max.z;
        p.cs = config->cs;
        p.ch = config->ch;
        p.buildBvTree = true;
    }

    bool NavTile::AddTile()
    {
        // Runs before the data is looked at, so the hooks are also called for a tile that turns
        // out empty.
        System::CallHooks(AddTileHook);
        ClearGeometry();
        if (tileref != 0)
        {
            // The old tile must leave first, since Detour refuses a second one at the same place.
            // Its data was added with DT_TILE_FREE_DATA, so Detour frees it here.
            mesh->detourmesh->removeTile(dtTileRef(tileref), nullptr, nullptr);
            tileref = 0;
        }
        if (data == nullptr)
        {
            FreeIntermediates();
            debugger->Clear();
            return false;
        }
        // A tile read from a map has data but no polymesh, and keeps the debug surfaces from its
        // record.
        if (polymesh && polymesh->npolys > 0)
        {
            debugger->Clear();
            duDebugDrawPolyMesh(debugger, *polymesh);
        }
        // Only after the drawing above, which reads polymesh.
        FreeIntermediates();
        dtTileRef ref = 0;
        dtStatus status = mesh->detourmesh->addTile(data, datasize, DT_TILE_FREE_DATA, 0, &ref);
        if (dtStatusFailed(status))
        {
            // Built and read data are checked first: this is a broken invariant.
            Debug::Error("dtNavMesh::addTile failed");
        }
        // The Detour mesh owns the data now.
        data = nullptr;
        tileref = ref;
        return true;
    }

    NavTile* NavTile::Copy()
    {
        // Only the place, the box and the debug colour carry over. The copy starts without data,
        // geometry or a tile in the Detour mesh.
        NavTile* copy = new NavTile(mesh, x, z, box);
        copy->debugger->color = debugger->color;
        return copy;
    }

    int NavTile::GetDataSize()
    {
        if (tileref == 0) return 0;
        const dtMeshTile* tile = mesh->detourmesh->getTileByRef(dtTileRef(tileref));
        // Asks Detour rather than datasize, which describes only data still waiting for AddTile. A
        // reference Detour no longer knows gives 0.
        return tile ? tile->dataSize : 0;
    }

    const std::vector<Surface*>& NavTile::GetDebugSurfaces() { return debugger->surfaces; }

    void NavTile::Serialize(Stream* stream)
    {
        stream->WriteInt(int(debugger->surfaces.size()));
        for (Surface* surface : debugger->surfaces)
        {
            stream->WriteInt(surface->drawmode == Surface::Lines ? 2 : 1);
            int vertices = surface->CountVertices();
            // Block lengths are in bytes: 10 vertices of three floats give 120, and 6 indices of
            // two bytes give 12. Read divides by the same sizes.
            stream->WriteInt(vertices * 12);
            for (int v = 0; v < vertices; ++v)
            {
                Vec3 p = surface->GetVertexPosition(v);
                stream->WriteFloat(p.x);
                stream->WriteFloat(p.y);
                stream->WriteFloat(p.z);
            }
            int indices = surface->CountIndices();
            stream->WriteInt(indices * 2);
            for (int i = 0; i < indices; ++i) stream->WriteUShort((unsigned short)surface->GetIndiceVertex(i));
        }
        // Only data inside the Detour mesh is saved. A tile that is built but not yet added writes
        // a size of 0, which Read takes as an empty tile.
        const dtMeshTile* tile = tileref ? mesh->detourmesh->getTileByRef(dtTileRef(tileref)) : nullptr;
        if (tile == nullptr || tile->data == nullptr)
        {
            stream->WriteInt(0);
            return;
        }
        stream->WriteInt(tile->dataSize);
        stream->Write(tile->data, tile->dataSize);
    }

    void NavTile::Deserialize(Stream* stream)
    {
        if (const char* why = Read(stream)) System::Print(std::string("Error: ") + why);
    }

    const char* NavTile::Read(Stream* stream)
    {
        if (tileref != 0)
        {
            mesh->detourmesh->removeTile(dtTileRef(tileref), nullptr, nullptr);
            tileref = 0;
        }
        // After the old tile is out and everything is freed, a failure has only to undo what Read
        // itself made.
        Free();
        // Every count is checked against what the stream still holds before anything is made.
        auto left = [stream]() { return stream->GetSize() - stream->GetPos(); };
        auto fail = [this](const char* why) {
            debugger->Clear();
            if (data) dtFree(data);
            data = nullptr;
            datasize = 0;
            return why;
        };
        if (left() < 4) return fail("Navigation tile record is truncated.");
        int surfaces = stream->ReadInt();
        // Each surface takes at least its three counts.
        if (surfaces < 0 || int64_t(surfaces) * 12 > left()) return fail("Navigation tile record has a bad surface count.");
        for (int s = 0; s < surfaces; ++s)
        {
            if (left() < 8) return fail("Navigation tile record is truncated.");
            int primitive = stream->ReadInt();
            int vertexbytes = stream->ReadInt();
            if (primitive != 1 && primitive != 2) return fail("Navigation tile record has a bad primitive.");
            if (vertexbytes < 0 || vertexbytes % 12 != 0 || vertexbytes > left())
                return fail("Navigation tile record has a bad vertex block.");
            Surface* surface = debugger->AddSurface(primitive == 2 ? Surface::Lines : Surface::Triangles);
            int vertices = vertexbytes / 12;
            for (int v = 0; v < vertices; ++v)
            {
                // Read into variables, which are initialised in order. As arguments of AddVertex
                // the three reads could happen in any order and mix up the coordinates.
                float px = stream->ReadFloat(), py = stream->ReadFloat(), pz = stream->ReadFloat();
                if (surface) surface->AddVertex(px, py, pz);
            }
            if (left() < 4) return fail("Navigation tile record is truncated.");
            int indexbytes = stream->ReadInt();
            // Indices take two bytes each, and a triangle surface needs them in threes: 12 bytes
            // are 6 indices, or two triangles.
            if (indexbytes < 0 || indexbytes % 2 != 0 || indexbytes > left() ||
                (primitive == 1 && (indexbytes / 2) % 3 != 0))
                return fail("Navigation tile record has a bad index block.");
            int indices = indexbytes / 2;
            for (int i = 0; i < indices; ++i)
            {
                int v = stream->ReadUShort();
                // Checked against this surface's own vertices. The surface made so far is already
                // in the debugger's list, and fail clears it.
                if (v >= vertices) return fail("Navigation tile record has an index out of range.");
                if (surface) surface->AddIndice(v);
            }
            if (surface) surface->UpdateAABB();
        }
        if (left() < 4) return fail("Navigation tile record is truncated.");
        int size = stream->ReadInt();
        // No Detour data is a valid record and not an error: the tile ends up empty, without the
        // surfaces just read.
        if (size < 1)
        {
            debugger->Clear();
            return nullptr;
        }
        if (size > left()) return fail("Navigation tile record is truncated.");
        // Taken with Detour's allocator because Detour's dtFree releases it, here on failure or
        // later inside the mesh.
        data = static_cast<unsigned char*>(dtAlloc(size, DT_ALLOC_PERM));
        if (data == nullptr) Debug::Error("Failed to allocate memory block of size " + std::to_string(size) + ".");
        datasize = size;
        stream->Read(data, size);
        // The check runs on the filled block, and fail frees it if it is refused. Data that passes
        // waits in the tile until AddTile hands it to the mesh.
        if (const char* why = CheckTileData(data, size, x, z)) return fail(why);
        return nullptr;
    }
}

// One tile of a navigation mesh: what was gathered for it, the Recast build that runs on a worker
// thread, the Detour data handed to the mesh, its debug surfaces and its record in a map.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"
#include "math/Mat4.h"

#include <cstdint>
#include <vector>

struct rcConfig;
class rcContext;
struct rcHeightfield;
struct rcCompactHeightfield;
struct rcContourSet;
struct rcPolyMesh;
struct rcPolyMeshDetail;

namespace Morvantis
{
    class NavMesh;
    class NavMeshDebugger;
    class Surface;
    class Thread;

    // A gathered surface and the matrix that places it in the world. The tile's list holds one
    // reference to each surface.
    struct NavGeom
    {
        Surface* surface;
        Mat4 matrix;
    };

    class NavTile : public Object
    {
    public:
        int x = 0, z = 0;
        AABB box;
        rcConfig* config = nullptr;
        rcHeightfield* heightfield = nullptr;
        rcCompactHeightfield* compactheightfield = nullptr;
        rcContourSet* contourset = nullptr;
        rcPolyMesh* polymesh = nullptr;
        rcPolyMeshDetail* detailmesh = nullptr;
        rcContext* context = nullptr;
        NavMesh* mesh = nullptr;             // the owner; not counted
        NavMeshDebugger* debugger = nullptr;
        unsigned char* data = nullptr;
        int datasize = 0;
        Thread* thread = nullptr;
        int queued = 0;
        bool isqueued = false;
        // The tile's links in its mesh's queue.
        NavTile* queueprevious = nullptr;
        NavTile* queuenext = nullptr;
        uint64_t tileref = 0;
        std::vector<NavGeom> geometry;
        // The gathered triangles in the world, culled to the tile: nine floats (in the order Recast
        // rasterises them) and one area each. Filled on the main thread, read by the worker.
        std::vector<float> triangles;
        std::vector<unsigned char> areas;

        NavTile(NavMesh* mesh, int x, int z, const AABB& box);
        virtual ~NavTile();
        std::string GetClassName() override;

        // The tile record: debug surfaces, then the Detour data.
        void Serialize(Stream* stream) override;
        // Reads a record; a record that does not fit (short, oversized, not Detour's tile for this
        // place) prints an "Error: " line and leaves the tile empty.
        void Deserialize(Stream* stream) override;
        // Deserialize without the line: null, or why the record does not fit.
        const char* Read(Stream* stream);

        virtual void FillCreateParams(void* params);
        virtual void Queue();
        // Hands the built data to the Detour mesh (taking out what it held); false without data.
        virtual bool AddTile();
        // Frees the data, the build's intermediates, the gathered geometry and the debug surfaces.
        virtual void Free();
        // Free, but the debug surfaces stay: a tile being rebuilt shows its old mesh (Detour keeps
        // it too) until AddTile puts in the new one or takes the tile out.
        void FreeBuild();
        virtual NavTile* Copy();
        // The size of the tile's data in the Detour mesh, 0 without.
        virtual int GetDataSize();
        // The debug surfaces of the built tile (lines and triangles in the world), which cameras
        // draw in their debug navigation view; not counted.
        const std::vector<Surface*>& GetDebugSurfaces();
        // Frees the tile and makes the Recast objects of a new build; false when the heightfield
        // cannot be made.
        virtual bool Prepare();
        // Adds the surface's triangles that touch the tile (main thread).
        virtual void Rasterize(Surface* surface, const Mat4& matrix);
        // The Recast pipeline and the Detour data: the worker's body; false leaves no data. A build
        // that ran out of memory sets outofmemory, for the main thread to report.
        virtual bool BuildMesh();
        bool outofmemory = false;

        // Adds a gathered surface: one more reference, and its triangles.
        void AddGeometry(Surface* surface, const Mat4& matrix);
        // Prepare without freeing what was gathered: the builds gather first, so that a tile with
        // nothing in it makes no heightfield.
        bool Allocate();
        void ClearGeometry();
        // Frees the Recast intermediates.
        void FreeIntermediates();

        // The worker thread's entry point.
        static void* BuildMeshThread(void* tile);

    private:
        // BuildMesh's steps, which the library's allocations may leave by std::bad_alloc.
        bool BuildSteps();
    };
}

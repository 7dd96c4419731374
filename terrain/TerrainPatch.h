// A 64 x 64-sample square of a terrain: an entity of the world of its own, placed in the octree by
// its box, that draws one of the terrain's five shared meshes, picking the level by distance.
#pragma once

#include "core/Held.h"
#include "math/Vec3.h"
#include "scene/Entity.h"

#include <cstdint>

namespace Morvantis
{
    class Surface;
    class Terrain;

    class TerrainPatch : public Entity
    {
    public:
        int xindex = 0, zindex = 0;
        Terrain* terrain = nullptr;     // not counted: the terrain clears it before it goes
        // Corner and centre in sample units, relative to the terrain's centre.
        Vec3 origin;
        Vec3 centre;
        // The box must be recomputed from the samples.
        bool dirty = true;
        Held<Surface> surfaces[5];      // the terrain's lodsurfaces

        TerrainPatch();
        virtual ~TerrainPatch();
        std::string GetClassName() override;
        // Local: the patch's square over the least and greatest height (the terrain's space, before
        // its scale); global: that box in world space, and the matrix the patch draws with.
        void UpdateAABB(int flags) override;
        // Queues the mesh of the level the camera's distance (or zoom) calls for, with the
        // material the terrain chooses for the camera.
        void Draw(Camera* camera, bool recursive, bool flag) override;
        // A patch cannot be duplicated: null.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        // Writes terrain heights into the vertices of the shared meshes (the last caller decides).
        virtual void UpdateVertexHeights();

        // The detail level for a camera at distance d from the patch's centre with the terrain's
        // scale x (perspective), or with the camera's zoom (any other projection).
        static int LevelForDistance(float distance, float scalex);
        static int LevelForZoom(float zoom);
        // Sets the local box from the least and greatest sample over the patch's mesh, found by the
        // caller; the box is clean afterwards.
        void SetHeightRange(uint16_t lo, uint16_t hi);
        // Widens lo..hi to hold the samples of a block of rows, each width samples from first on,
        // stride samples apart.
        static void SampleRange(const uint16_t* first, int width, int rows, int stride, uint16_t& lo, uint16_t& hi);
        // Fills the five shared meshes (level 0 the full 65 x 65 grid, 1..4 coarser interiors
        // with full borders).
        static void BuildLevelMesh(Surface* surface, int level);
    };
}

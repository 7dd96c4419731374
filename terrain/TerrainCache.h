// A camera's clipmap levels of the terrain: square render targets holding the blended colour and
// normal of the terrain around the camera, each twice as wide as the next finer one; level 0 spans
// the whole terrain and is shared by the world's cameras.
#pragma once

#include "math/Vec2.h"
#include "math/iVec2.h"

#include <vector>

namespace Morvantis
{
    class Buffer;
    class Terrain;

    class TerrainCache
    {
    public:
        static constexpr int MaxLevels = 8;

        std::vector<Buffer*> levels;        // counted; level 0 first
        Vec2 cameraposition;
        // Per level, where it was last drawn, in quarters of the level's extent.
        iVec2 leveloffsets[MaxLevels];
        std::vector<bool> stalelevels;      // must be redrawn
        std::vector<bool> redrawnlevels;    // redrawn; mipmaps to rebuild

        TerrainCache(int texturesize, int levelcount, int attachments, Terrain* terrain);
        virtual ~TerrainCache();
        TerrainCache(const TerrainCache&) = delete;
        TerrainCache& operator=(const TerrainCache&) = delete;
    };
}

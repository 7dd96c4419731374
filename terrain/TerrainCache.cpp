// A camera's clipmap levels of the terrain.
#include "terrain/TerrainCache.h"

#include "render/Buffer.h"

namespace Morvantis
{
    TerrainCache::TerrainCache(int, int levelcount, int, Terrain*)
    {
        // The level targets are made by the renderer's terrain pass.
        if (levelcount < 0) levelcount = 0;
        if (levelcount > MaxLevels) levelcount = MaxLevels;
        levels.assign(size_t(levelcount), nullptr);
        stalelevels.assign(size_t(levelcount), false);
        redrawnlevels.assign(size_t(levelcount), false);
    }

    TerrainCache::~TerrainCache()
    {
        for (Buffer*& level : levels)
        {
            if (level) level->Release();
            level = nullptr;
        }
    }
}

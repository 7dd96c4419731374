// The camera's side of the terrain: its clipmap cache, made and dropped here, and the terrain's
// preparation for each render.
#include "render/opengl/OpenGL4Camera.h"

#include "render/GraphicsDriver.h"
#include "scene/World.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainCache.h"

#include <algorithm>

namespace Morvantis
{
    namespace
    {
        // Levels of an ordinary camera's cache; a reflection camera keeps level 0 alone.
        const int CacheLevels = 7;
        const int ReflectionCacheSize = 1024;
    }

    int OpenGL4Camera::GetTerrainCacheSize(int quality)
    {
        switch (quality)
        {
        case 0: return 1024;
        case 1: return 2048;
        case 2: return 4096;
        case 3: return 8192;
        default: return 2048;
        }
    }

    void OpenGL4Camera::UpdateTerrain()
    {
        Entity* entity = world ? world->terrain : nullptr;
        Terrain* terrain = entity && entity->GetClass() == TerrainClass ? static_cast<Terrain*>(entity) : nullptr;
        if (texturemode == 0 || !terrain)
        {
            delete terraincache;
            terraincache = nullptr;
            return;
        }
        if (!terraincache)
        {
            GraphicsDriver* driver = GraphicsDriver::GetCurrent();
            int attachments = std::min(driver->GetMaxColorAttachments(), 2);
            if (reflectionflag)
                terraincache = new TerrainCache(ReflectionCacheSize, 1, attachments, terrain);
            else
                terraincache = new TerrainCache(GetTerrainCacheSize(world->terrainquality), CacheLevels, attachments, terrain);
        }
        terrain->Render(this);
    }
}

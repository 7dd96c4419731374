// The per-camera clipmap cache: making its level targets, and releasing them.
#include "terrain/TerrainCache.h"

#include "core/Debug.h"
#include "core/System.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "scene/World.h"
#include "terrain/Terrain.h"

#include <algorithm>

namespace Morvantis
{
    namespace
    {
        // Attaches a new texture of the size as colour texture index: RGB, else RGBA; neither is fatal.
        void AttachLevelTexture(Buffer* buffer, int index, int size, const std::string& kind)
        {
            // RGBA is tried only when the RGB texture cannot be created or attached; the error
            // below is reached once both have failed.
            for (int format : {Texture::RGB, Texture::RGBA})
            {
                Texture* texture = Texture::Create(size, size, format);
                bool attached = texture && buffer->SetColorTexture(texture, index);
                // The buffer holds its own reference.
                if (texture) texture->Release();
                if (attached) return;
                if (format == Texture::RGB) System::Print("Warning: Failed to set clipmap " + kind + " texture.");
            }
            Debug::Error("Failed to set clipmap " + kind + " texture.");
        }
    }

    TerrainCache::TerrainCache(int texturesize, int levelcount, int attachments, Terrain* terrain)
    {
        // Kept within 0..MaxLevels because leveloffsets has a fixed MaxLevels entries: a request
        // for 12 gives 8, and -1 gives none.
        levelcount = std::min(std::max(levelcount, 0), int(MaxLevels));
        levels.assign(size_t(levelcount), nullptr);
        stalelevels.assign(size_t(levelcount), false);
        redrawnlevels.assign(size_t(levelcount), false);
        World* world = terrain ? terrain->world : nullptr;
        for (int i = 0; i < levelcount; ++i)
        {
            if (i == 0 && world && world->terrainclipmap)
            {
                levels[0] = world->terrainclipmap;
                levels[0]->AddRef();
                // The shared level keeps what was drawn for another camera, so its stale flag
                // stays false and RenderClipmaps does not redraw it just because a camera was
                // added.
                continue;
            }
            // A new level holds no drawn terrain yet, so RenderClipmaps has to fill it.
            stalelevels[size_t(i)] = true;
            Buffer* level = Buffer::Create(64, 64, 1, false, 0);
            if (!level) Debug::Error("Failed to create clipmap buffer.");
            levels[size_t(i)] = level;
            AttachLevelTexture(level, 0, texturesize, "color");
            AttachLevelTexture(level, 1, texturesize, "normal");
            // attachments limits only the filtering, as both textures are attached regardless:
            // with 1, just the colour texture is set to Smooth.
            for (int n = 0; n < std::min(attachments, 2); ++n)
            {
                if (Texture* texture = level->GetColorTexture(n)) texture->SetFilter(Texture::Smooth);
            }
            if (i == 0 && world)
            {
                world->terrainclipmap = level;
                // The creation reference belongs to levels; this second one is for the world's
                // pointer, so level 0 outlives this cache.
                level->AddRef();
            }
        }
    }

    TerrainCache::~TerrainCache()
    {
        for (Buffer* level : levels)
        {
            if (level) level->Release();
        }
    }
}

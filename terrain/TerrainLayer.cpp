// Terrain layers hold their textures counted.
#include "terrain/TerrainLayer.h"

#include "graphics/Texture.h"

namespace Morvantis
{
    TerrainLayer::~TerrainLayer()
    {
        for (Texture*& texture : textures)
        {
            if (texture) texture->Release();
            texture = nullptr;
        }
    }
}

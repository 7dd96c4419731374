// Terrain layers: their held textures go with them, where the texture class is known.
#include "terrain/TerrainLayer.h"

#include "graphics/Texture.h"

namespace Morvantis
{
    TerrainLayer::TerrainLayer() = default;

    TerrainLayer::~TerrainLayer() = default;
}

// One of a terrain's sixteen texture layers: its textures, mapping scale, the slope and height range
// where it shows, and the values the clipmap shader reads unchanged.
#pragma once

#include "core/Held.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class Texture;

    class TerrainLayer
    {
    public:
        static constexpr int TextureCount = 3;

        // 0 diffuse, 1 normal, 2 displacement.
        Held<Texture> textures[TextureCount];
        Vec2 scale = Vec2(2, 2);
        Vec3 slopeconstraints = Vec3(0, 90, 5);
        // In world units; the clipmap shader gets them divided by the terrain's vertical scale.
        Vec3 heightconstraints = Vec3(0, 10000, 5);
        float displacement = 0.1f;
        int texturelookupmode = 1;
        int texturemappingmode = 0;

        TerrainLayer();
        virtual ~TerrainLayer();
        TerrainLayer(const TerrainLayer&) = delete;
        TerrainLayer& operator=(const TerrainLayer&) = delete;
    };
}

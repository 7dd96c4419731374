// The map reader's terrain section: the heights, the sixteen layers, the vegetation layers with
// their map, and the alpha maps, made into the world's terrain.
#include "scene/Map.h"

#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/System.h"
#include "entities/Light.h"
#include "entities/Model.h"
#include "graphics/Texture.h"
#include "physics/Collision.h"
#include "scene/World.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPatch.h"
#include "terrain/VegetationLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // Slope, height and density floats, billboard mode, the two distances, seed, collision and
        // shadows: what a vegetation record holds after its model path.
        const int VegetationFields = 44;

        const char* const billboardsuffixes[6] = {"_billboard0_diffuse.tex", "_billboard0_normal.tex",
                                                  "_billboard0_emission.tex", "_billboard1_diffuse.tex",
                                                  "_billboard1_normal.tex", "_billboard1_emission.tex"};

        bool SupportedResolution(int resolution)
        {
            for (int size = 64; size <= 8192; size *= 2)
            {
                if (resolution == size) return true;
            }
            return false;
        }
    }

    bool Map::Skip(int64_t count, int64_t size, const char* what)
    {
        if (!Fits(count, size, what)) return false;
        // Positions are ints: a file past 2 GB cannot be sought through.
        int64_t end = stream->GetPos() + count * size;
        if (end > INT32_MAX)
        {
            damaged = true;
            System::Print("Error: Map file \"" + path + "\" is damaged: " + what + " beyond the end of the file.");
            return false;
        }
        stream->Seek(int(end));
        return true;
    }

    bool Map::TerrainFits(int resolution)
    {
        if (version >= 18 && !Skip(3, 4, "the terrain's scale")) return false;
        const int64_t samples = int64_t(resolution) * int64_t(resolution);
        if (!Skip(samples, 2, "terrain heights")) return false;
        for (int layer = 0; layer < Terrain::LayerCount; ++layer)
        {
            int64_t fixed = 7 * 4 + (version >= 36 ? 4 : 0) + (version >= 37 ? 8 : 0);
            if (!Skip(1, fixed, "terrain layers")) return false;
            for (int slot = 0; slot < TerrainLayer::TextureCount; ++slot)
            {
                // A path line takes its line feed at least.
                if (!Fits(1, 1, "terrain layers")) return false;
                stream->ReadLine();
                if (version >= 24 && !Skip(1, 8, "terrain layers")) return false;
            }
        }
        if (version >= 40)
        {
            if (!Fits(1, 4, "vegetation layers")) return false;
            int count = stream->ReadInt();
            if (count > 0)
            {
                if (!Fits(count, 1 + VegetationFields, "vegetation layers")) return false;
                for (int n = 0; n < count; ++n)
                {
                    stream->ReadLine();
                    if (!Skip(1, VegetationFields, "vegetation layers")) return false;
                }
            }
            if (count != 0 && !Skip(samples, 4, "the vegetation map")) return false;
        }
        for (int map = 0; map < Terrain::AlphaMapCount; ++map)
        {
            if (!Fits(1, 4, "alpha maps")) return false;
            if (stream->ReadInt() != 0 && !Skip(samples, 4, "alpha maps")) return false;
        }
        return true;
    }

    void Map::ReadTerrain()
    {
        const int start = int(stream->GetPos());
        if (!Fits(1, 4, "the terrain")) return;
        int resolution = stream->ReadInt();
        if (resolution <= 0) return;
        // The whole section is measured before anything is made: a damaged one makes no terrain
        // and loads none of its textures and models.
        if (!TerrainFits(resolution)) return;
        World* world = World::GetCurrent();
        if (!world) return;
        if (!SupportedResolution(resolution))
        {
            System::Print("Warning: Map file \"" + path + "\" holds a terrain of resolution " +
                          std::to_string(resolution) + ", which is not supported.");
            return;
        }
        if (world->terrain)
        {
            System::Print("Warning: Map file \"" + path + "\" holds a terrain, but the world has one already.");
            return;
        }
        stream->Seek(start + 4);
        Vec3 scale(1, 300, 1);
        if (version >= 18)
        {
            scale.x = stream->ReadFloat();
            scale.y = stream->ReadFloat();
            scale.z = stream->ReadFloat();
        }
        // The world's terrain: World::Clear releases the creation reference.
        Terrain* terrain = Terrain::Create(resolution, false);
        if (!terrain)
        {
            System::Print("Warning: Map file \"" + path + "\" holds a terrain, which could not be made.");
            return;
        }
        terrain->SetScale(scale.x, scale.y, scale.z);

        // The samples are the file's own layout: straight into the physics field that holds them.
        const int64_t samples = int64_t(resolution) * int64_t(resolution);
        stream->Read(terrain->heights, int(samples * 2));
        terrain->heightschanged = true;
        for (TerrainPatch* patch : terrain->patches)
        {
            if (patch) patch->dirty = true;
        }
        terrain->patchesdirty = true;

        for (int layer = 0; layer < Terrain::LayerCount; ++layer)
        {
            float layerscale = stream->ReadFloat();
            float slope[3], height[3];
            for (float& f : slope) f = stream->ReadFloat();
            for (float& f : height) f = stream->ReadFloat();
            terrain->SetLayerScale(layer, layerscale, layerscale);
            terrain->SetLayerSlopeConstraints(layer, slope[0], slope[1], slope[2]);
            terrain->SetLayerHeightConstraints(layer, height[0], height[1], height[2]);
            if (version >= 36) terrain->SetLayerDisplacement(layer, stream->ReadFloat());
            if (version >= 37)
            {
                int mapping = stream->ReadInt(), lookup = stream->ReadInt();
                terrain->SetLayerTextureMappingMode(layer, mapping);
                terrain->SetLayerTextureLookupMode(layer, lookup);
            }
            for (int slot = 0; slot < TerrainLayer::TextureCount; ++slot)
            {
                std::string texturepath = stream->ReadLine();
                if (version >= 24) stream->ReadLong();
                if (texturepath.empty()) continue;
                Texture* texture = Texture::Load(texturepath, 0, 0);
                if (!texture) continue;
                terrain->SetLayerTexture(layer, texture, slot);
                texture->Release();
            }
        }

        // One scratch block for the vegetation map and the alpha maps, each resolution^2 texels.
        std::vector<unsigned char> texels;
        if (version >= 40)
        {
            int count = stream->ReadInt();
            bool full = false;
            for (int n = 0; n < count; ++n)
            {
                std::string modelpath = stream->ReadLine();
                float slopemin = stream->ReadFloat(), slopemax = stream->ReadFloat();
                float heightmin = stream->ReadFloat(), heightmax = stream->ReadFloat();
                float density = stream->ReadFloat();
                int billboardmode = stream->ReadInt();
                float billboarddistance = stream->ReadFloat(), viewdistance = stream->ReadFloat();
                int seed = stream->ReadInt(), collision = stream->ReadInt(), shadows = stream->ReadInt();
                if (modelpath.empty()) continue;
                Model* model = Model::Load(modelpath, 0, 0);
                if (!model) continue;
                VegetationLayer* layer = terrain->AddVegetationLayer();
                if (!layer)
                {
                    // The vegetation map has one bit a layer.
                    if (!full)
                        System::Print("Warning: Map file \"" + path + "\" holds more vegetation layers than a "
                                      "terrain keeps; the rest are left out.");
                    full = true;
                    model->Release();
                    continue;
                }
                // The layer keeps a copy of the model.
                layer->SetModel(model);
                model->Release();
                layer->SetSlopeConstraints(slopemin, slopemax);
                layer->SetHeightConstraints(heightmin, heightmax);
                layer->SetDensity(density);
                layer->SetBillboardMode(billboardmode != 0);
                layer->SetBillboardDistance(billboarddistance);
                layer->SetViewDistance(viewdistance);
                layer->SetSeed(seed);
                if (shadows != 0) layer->SetShadowMode(Light::Static, false);
                layer->SetCollisionType(collision != 0 ? Collision::Scene : Collision::None);
                std::string base = FileSystem::StripExt(modelpath);
                for (int slot = 0; slot < 6; ++slot)
                {
                    Texture* texture = Texture::Load(base + billboardsuffixes[slot], 0, 0);
                    if (!texture) continue;
                    layer->SetBillboardTexture(texture, slot);
                    texture->Release();
                }
            }
            if (count != 0)
            {
                texels.resize(size_t(samples) * 4);
                stream->Read(texels.data(), int(texels.size()));
                Texture* map = terrain->GetVegetationMap();
                if (map) map->SetPixels(texels.data(), 0, 0, 0);
                terrain->ReadVegetationMap();
            }
        }

        for (int k = 0; k < Terrain::AlphaMapCount; ++k)
        {
            if (stream->ReadInt() == 0) continue;
            Texture* alpha = terrain->alphamaps[k];
            if (!alpha)
            {
                stream->Seek(int(stream->GetPos() + samples * 4));
                continue;
            }
            texels.resize(size_t(samples) * 4);
            stream->Read(texels.data(), int(texels.size()));
            alpha->SetPixels(texels.data(), 0, 0, 0);
        }

        // The normals are computed from the height texture, which would otherwise catch up with
        // the samples only at the next render.
        if (terrain->heightmap) terrain->heightmap->SetPixels(terrain->heights);
        terrain->UpdateNormals();
        terrain->UpdateShape();
    }
}

// The map reader's terrain section: the heights, the sixteen layers, the vegetation layers with
// their map, and the alpha maps. The section is read once into a record, each field checked
// against the bytes left as it is read, and only a whole record is made into the world's terrain.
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
#include "terrain/VegetationLayer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Morvantis
{
    // The section as the file holds it. The bulk parts (heights, vegetation map, alpha maps) stay
    // in the file: the record keeps where each begins, -1 for one the file leaves out.
    struct Map::TerrainSection
    {
        struct Layer
        {
            float scale = 0, slope[3] = {}, height[3] = {}, displacement = 0;
            int mappingmode = 0, lookupmode = 0;
            std::string textures[TerrainLayer::TextureCount];
        };
        struct Plant
        {
            std::string model;
            float slope[2] = {}, height[2] = {}, density = 0;
            int billboardmode = 0;
            float billboarddistance = 0, viewdistance = 0;
            int seed = 0, collision = 0, shadows = 0;
        };

        int resolution = 0;
        Vec3 scale = Vec3(1, 300, 1);
        int heights = -1;
        Layer layers[Terrain::LayerCount];
        std::vector<Plant> vegetation;
        int vegetationmap = -1;
        int alphamaps[Terrain::AlphaMapCount] = {-1, -1, -1, -1};

        int64_t Samples() const { return int64_t(resolution) * int64_t(resolution); }
    };

    namespace
    {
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

    bool Map::ReadTerrainSection(TerrainSection& section)
    {
        // Past the first field that does not fit the map is damaged: the fields after it read 0
        // (or "") and leave the stream where it is.
        auto field = [this](auto& value, const char* what) {
            value = {};
            if (Fits(1, sizeof value, what)) stream->Read(&value, int(sizeof value));
        };
        // A line takes its line feed at least.
        auto line = [this](std::string& text, const char* what) {
            if (Fits(1, 1, what)) text = stream->ReadLine();
        };
        auto block = [this](int& start, int64_t count, int64_t size, const char* what) {
            start = int(stream->GetPos());
            Skip(count, size, what);
        };
        if (version >= Since::TerrainScale)
        {
            field(section.scale.x, "the terrain's scale");
            field(section.scale.y, "the terrain's scale");
            field(section.scale.z, "the terrain's scale");
        }
        block(section.heights, section.Samples(), 2, "terrain heights");
        for (TerrainSection::Layer& layer : section.layers)
        {
            field(layer.scale, "terrain layers");
            for (float& f : layer.slope) field(f, "terrain layers");
            for (float& f : layer.height) field(f, "terrain layers");
            if (version >= Since::LayerDisplacement) field(layer.displacement, "terrain layers");
            if (version >= Since::LayerTextureModes)
            {
                field(layer.mappingmode, "terrain layers");
                field(layer.lookupmode, "terrain layers");
            }
            for (std::string& texture : layer.textures)
            {
                line(texture, "terrain layers");
                int64_t source = 0;
                if (version >= Since::SourceIds) field(source, "terrain layers");
            }
        }
        if (version >= Since::Vegetation)
        {
            int count = 0;
            field(count, "vegetation layers");
            // A count past the records ends at the first record that does not fit.
            for (int n = 0; n < count && !damaged; ++n)
            {
                TerrainSection::Plant plant;
                line(plant.model, "vegetation layers");
                for (float& f : plant.slope) field(f, "vegetation layers");
                for (float& f : plant.height) field(f, "vegetation layers");
                field(plant.density, "vegetation layers");
                field(plant.billboardmode, "vegetation layers");
                field(plant.billboarddistance, "vegetation layers");
                field(plant.viewdistance, "vegetation layers");
                field(plant.seed, "vegetation layers");
                field(plant.collision, "vegetation layers");
                field(plant.shadows, "vegetation layers");
                section.vegetation.push_back(std::move(plant));
            }
            if (count != 0) block(section.vegetationmap, section.Samples(), 4, "the vegetation map");
        }
        for (int& start : section.alphamaps)
        {
            int present = 0;
            field(present, "alpha maps");
            if (present != 0) block(start, section.Samples(), 4, "alpha maps");
        }
        return !damaged;
    }

    void Map::ReadTerrain()
    {
        if (!Fits(1, 4, "the terrain")) return;
        TerrainSection section;
        section.resolution = stream->ReadInt();
        if (section.resolution <= 0) return;
        // The whole section is read before anything is made: a damaged one makes no terrain and
        // loads none of its textures and models.
        if (!ReadTerrainSection(section)) return;
        World* world = World::GetCurrent();
        if (!world) return;
        if (!SupportedResolution(section.resolution))
        {
            System::Print("Warning: Map file \"" + path + "\" holds a terrain of resolution " +
                          std::to_string(section.resolution) + ", which is not supported.");
            return;
        }
        if (world->terrain)
        {
            System::Print("Warning: Map file \"" + path + "\" holds a terrain, but the world has one already.");
            return;
        }
        // The world's terrain: World::Clear releases the creation reference.
        Terrain* terrain = Terrain::Create(section.resolution, false);
        if (!terrain)
        {
            System::Print("Warning: Map file \"" + path + "\" holds a terrain, which could not be made.");
            return;
        }
        terrain->SetScale(section.scale.x, section.scale.y, section.scale.z);

        // The samples are the file's own layout: straight into the physics field that holds them.
        const int64_t samples = section.Samples();
        stream->Seek(section.heights);
        stream->Read(terrain->heights, int(samples * 2));

        for (int l = 0; l < Terrain::LayerCount; ++l)
        {
            const TerrainSection::Layer& layer = section.layers[l];
            terrain->SetLayerScale(l, layer.scale, layer.scale);
            terrain->SetLayerSlopeConstraints(l, layer.slope[0], layer.slope[1], layer.slope[2]);
            terrain->SetLayerHeightConstraints(l, layer.height[0], layer.height[1], layer.height[2]);
            if (version >= Since::LayerDisplacement) terrain->SetLayerDisplacement(l, layer.displacement);
            if (version >= Since::LayerTextureModes)
            {
                terrain->SetLayerTextureMappingMode(l, layer.mappingmode);
                terrain->SetLayerTextureLookupMode(l, layer.lookupmode);
            }
            for (int slot = 0; slot < TerrainLayer::TextureCount; ++slot)
            {
                const std::string& texturepath = layer.textures[slot];
                if (texturepath.empty()) continue;
                Texture* texture = Texture::Load(texturepath, 0, 0);
                if (!texture) continue;
                terrain->SetLayerTexture(l, texture, slot);
                texture->Release();
            }
        }

        bool full = false;
        for (const TerrainSection::Plant& plant : section.vegetation)
        {
            if (plant.model.empty()) continue;
            Model* model = Model::Load(plant.model, 0, 0);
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
            layer->SetSlopeConstraints(plant.slope[0], plant.slope[1]);
            layer->SetHeightConstraints(plant.height[0], plant.height[1]);
            layer->SetDensity(plant.density);
            layer->SetBillboardMode(plant.billboardmode != 0);
            layer->SetBillboardDistance(plant.billboarddistance);
            layer->SetViewDistance(plant.viewdistance);
            layer->SetSeed(plant.seed);
            if (plant.shadows != 0) layer->SetShadowMode(Light::Static, false);
            layer->SetCollisionType(plant.collision != 0 ? Collision::Scene : Collision::None);
            std::string base = FileSystem::StripExt(plant.model);
            for (int slot = 0; slot < 6; ++slot)
            {
                Texture* texture = Texture::Load(base + billboardsuffixes[slot], 0, 0);
                if (!texture) continue;
                layer->SetBillboardTexture(texture, slot);
                texture->Release();
            }
        }

        // One scratch block for the vegetation map and the alpha maps, each resolution^2 texels.
        std::vector<unsigned char> texels;
        if (section.vegetationmap >= 0)
        {
            texels.resize(size_t(samples) * 4);
            stream->Seek(section.vegetationmap);
            stream->Read(texels.data(), int(texels.size()));
            Texture* map = terrain->GetVegetationMap();
            if (map) map->SetPixels(texels.data(), 0, 0, 0);
            terrain->ReadVegetationMap();
        }
        for (int k = 0; k < Terrain::AlphaMapCount; ++k)
        {
            Texture* alpha = terrain->alphamaps[k];
            if (section.alphamaps[k] < 0 || !alpha) continue;
            texels.resize(size_t(samples) * 4);
            stream->Seek(section.alphamaps[k]);
            stream->Read(texels.data(), int(texels.size()));
            alpha->SetPixels(texels.data(), 0, 0, 0);
        }
        // The height texture, normals and physics field follow the samples now.
        terrain->HeightsLoaded(true);
    }
}

// The terrain's vegetation layers and the vegetation map they share.
#include "terrain/Terrain.h"

#include "core/Room.h"
#include "core/SetBack.h"
#include "graphics/Texture.h"
#include "scene/World.h"
#include "terrain/VegetationLayer.h"

namespace Morvantis
{
    Texture* Terrain::GetVegetationMap()
    {
        if (!vegetationmap)
        {
            vegetationmap.Adopt(Texture::Create(resolution, resolution, VegetationMapFormat));
            // A new map holds no plants, whatever the driver leaves in new storage.
            if (vegetationmap)
            {
                std::vector<int> zeros(size_t(resolution) * size_t(resolution), 0);
                vegetationmap->SetPixels(zeros.data());
            }
        }
        return vegetationmap;
    }

    int Terrain::CountVegetationLayers() { return int(vegetationlayers.size()); }

    VegetationLayer* Terrain::GetVegetationLayer(int index)
    {
        if (index < 0 || index >= int(vegetationlayers.size())) return nullptr;
        return vegetationlayers[size_t(index)];
    }

    VegetationLayer* Terrain::AddVegetationLayer()
    {
        // One bit a layer in the map's 32-bit cells.
        if (vegetationlayers.size() >= 32) return nullptr;
        // What may fail comes before the layer: the map, its copy here and the list's room.
        GetVegetationMap();
        if (vegetationdata.empty())
        {
            vegetationdata.assign(size_t(resolution) * size_t(resolution), 0);
            if (vegetationmap) vegetationmap->GetPixels(vegetationdata.data());
        }
        MakeRoom(vegetationlayers);
        VegetationLayer* layer = nullptr;
        {
            // The layer is an entity of the terrain's world, whichever world is current.
            World* previous = World::GetCurrent();
            SetBack back([previous] { World::SetCurrent(previous); });
            if (world) World::SetCurrent(world);
            layer = new VegetationLayer(this);
        }
        vegetationlayers.push_back(layer);
        for (size_t i = 0; i < vegetationlayers.size(); ++i) vegetationlayers[i]->index = int(i);
        return layer;
    }

    void Terrain::ReadVegetationMap()
    {
        vegetationdata.resize(size_t(resolution) * size_t(resolution), 0);
        if (vegetationmap) vegetationmap->GetPixels(vegetationdata.data());
    }

    void Terrain::ReleaseVegetationLayers()
    {
        // Each layer forgets the terrain first, so that it leaves the map and the list alone.
        std::vector<VegetationLayer*> layers;
        layers.swap(vegetationlayers);
        for (VegetationLayer* layer : layers) layer->terrain = nullptr;
        for (VegetationLayer* layer : layers) layer->Release();
    }
}

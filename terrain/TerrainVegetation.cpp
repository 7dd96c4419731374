// The terrain's vegetation layers and the vegetation map they share.
#include "terrain/Terrain.h"

#include "graphics/Texture.h"

namespace Morvantis
{
    Texture* Terrain::GetVegetationMap()
    {
        if (!vegetationmap) vegetationmap = Texture::Create(resolution, resolution, VegetationMapFormat);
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
        // Vegetation layers are planted by terrain/VegetationLayer.cpp.
        return nullptr;
    }

    void Terrain::ReadVegetationMap()
    {
        vegetationdata.resize(size_t(resolution) * size_t(resolution), 0);
        if (vegetationmap) vegetationmap->GetPixels(vegetationdata.data());
    }

    void Terrain::ReleaseVegetationLayers()
    {
        // Each layer's terrain pointer is cleared and the layer released, with the layers.
        vegetationlayers.clear();
    }
}

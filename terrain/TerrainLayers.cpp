// Terrain layers and alpha maps: layer textures, scales, constraints and modes, the alpha maps that
// come and go with the layers' textures, and the SetLayerAlpha writers of alpha map 0.
#include "terrain/Terrain.h"

#include "core/SetBack.h"
#include "graphics/Texture.h"
#include "math/Vec4.h"
#include "render/Buffer.h"

#include <vector>

namespace Morvantis
{
    namespace
    {
        // An alpha value as a texel byte: truncated, limited to 0..255; NaN 0.
        int AlphaByte(float value)
        {
            // The test is negated so that NaN, which fails every comparison, returns here and
            // never reaches the conversion to int, where its result would be undefined.
            if (!(value > 0)) return 0;
            if (value >= 1) return 255;
            // Truncation takes 0.5 to 127.5 and then 127, so only values of 1 and above give 255.
            return int(value * 255);
        }

        // An alpha value as a clear colour component: the texel byte the writers would store, so that
        // a fill and a texel write of one value agree.
        float AlphaLevel(float value) { return AlphaByte(value) / 255.0f; }
    }

    // Four layers share one alpha map, a channel each: layer 6 falls in group 1 with layers 4, 5
    // and 7. A texture in any slot creates the group's map if it has none; clearing a slot drops
    // the map once no layer of the group has a texture in slot 0.
    void Terrain::SetLayerTexture(int layer, Texture* texture, int index)
    {
        if (!ValidLayer(layer) || !ValidTextureIndex(index)) return;
        TerrainLayer& target = layers[layer];
        if (target.textures[index] == texture) return;
        clipmapsdirty = true;
        InvalidateClipmaps();
        target.textures[index].Set(texture);
        int group = layer / 4;
        if (texture)
        {
            if (alphamaps[group]) return;
            Buffer* buffer = nullptr;
            {
                // The current buffer is noted before the new one is created and put back when this
                // block ends, so the caller's render target survives the call.
                Buffer* previous = Buffer::GetCurrent();
                SetBack back([previous] { Buffer::SetCurrent(previous); });
                buffer = Buffer::Create(resolution, resolution, 1, false, 0);
            }
            // On failure the layer keeps its new texture but the group has no map; the next
            // different texture set in the group tries again.
            if (!buffer) return;
            alphabuffers[group].Adopt(buffer);
            alphamaps[group] = buffer->GetColorTexture(0);
            if (alphamaps[group])
            {
                alphamaps[group]->SetFilter(Texture::Smooth);
                // Four zero bytes a texel: all four layers of the group start with no weight until
                // something writes their alpha.
                std::vector<unsigned char> zeros(size_t(resolution) * size_t(resolution) * 4, 0);
                alphamaps[group]->SetPixels(zeros.data());
            }
            return;
        }
        if (!alphabuffers[group] && !alphamaps[group]) return;
        // Only slot 0 counts here, so a layer left with just a normal or displacement texture does
        // not hold the map. Painted alpha is lost with it, and a map created later starts from
        // zeros.
        for (int n = group * 4; n < group * 4 + 4; ++n)
        {
            if (layers[n].textures[0]) return;
        }
        // The map is the buffer's colour texture and goes with it.
        alphamaps[group] = nullptr;
        alphabuffers[group].Reset();
    }

    Texture* Terrain::GetLayerTexture(int layer, int index)
    {
        if (!ValidLayer(layer) || !ValidTextureIndex(index)) return nullptr;
        return layers[layer].textures[index];
    }

    void Terrain::SetLayerScale(int layer, float x, float y)
    {
        if (!ValidLayer(layer)) return;
        Vec2& stored = layers[layer].scale;
        // Setting the same scale again leaves the clipmaps as they are.
        if (stored.x == x && stored.y == y) return;
        clipmapsdirty = true;
        stored = Vec2(x, y);
        InvalidateClipmaps();
    }

    Vec2 Terrain::GetLayerScale(int layer) { return ValidLayer(layer) ? layers[layer].scale : Vec2(0, 0); }

    void Terrain::SetLayerSlopeConstraints(int layer, float a, float b, float c)
    {
        if (!ValidLayer(layer)) return;
        clipmapsdirty = true;
        layers[layer].slopeconstraints = Vec3(a, b, c);
        InvalidateClipmaps();
    }

    void Terrain::SetLayerHeightConstraints(int layer, float a, float b, float c)
    {
        if (!ValidLayer(layer)) return;
        layers[layer].heightconstraints = Vec3(a, b, c);
        InvalidateClipmaps();
    }

    Vec3 Terrain::GetLayerSlopeConstraints(int layer) { return ValidLayer(layer) ? layers[layer].slopeconstraints : Vec3(); }

    Vec3 Terrain::GetLayerHeightConstraints(int layer)
    {
        return ValidLayer(layer) ? layers[layer].heightconstraints : Vec3();
    }

    void Terrain::SetLayerDisplacement(int layer, float displacement)
    {
        if (!ValidLayer(layer)) return;
        layers[layer].displacement = displacement;
        InvalidateClipmaps();
    }

    float Terrain::GetLayerDisplacement(int layer) { return ValidLayer(layer) ? layers[layer].displacement : 0; }

    void Terrain::SetLayerTextureLookupMode(int layer, int mode)
    {
        if (!ValidLayer(layer) || layers[layer].texturelookupmode == mode) return;
        layers[layer].texturelookupmode = mode;
        InvalidateClipmaps();
    }

    // The 0 for an invalid layer can also be a stored mode, so it does not tell the two apart.
    int Terrain::GetLayerTextureLookupMode(int layer) { return ValidLayer(layer) ? layers[layer].texturelookupmode : 0; }

    void Terrain::SetLayerTextureMappingMode(int layer, int mode)
    {
        if (!ValidLayer(layer) || layers[layer].texturemappingmode == mode) return;
        layers[layer].texturemappingmode = mode;
        InvalidateClipmaps();
    }

    int Terrain::GetLayerTextureMappingMode(int layer) { return ValidLayer(layer) ? layers[layer].texturemappingmode : 0; }

    void Terrain::SetLayerAlpha(int, int, int, bool) {}

    bool Terrain::GetLayerAlpha(int, int, int) { return false; }

    int Terrain::GetLayerAtPoint(int, int) { return -1; }

    // Fills one layer's channel over the whole of map 0 and keeps the other three. Layer 2 with
    // alpha 0.5 sets every texel's third channel to 127.
    void Terrain::SetLayerAlpha(int layer, float alpha)
    {
        clipmapsdirty = true;
        if (!alphabuffers[0] || layer < 0 || layer > 3) return;
        Buffer* previous = Buffer::GetCurrent();
        Buffer* buffer = alphabuffers[0];
        Buffer::SetCurrent(buffer);
        float level = AlphaLevel(alpha);
        buffer->SetColor(level, level, level, level);
        // The colour holds the level in all four components; the mask lets only the layer's own
        // one through.
        buffer->SetMask(layer == 0, layer == 1, layer == 2, layer == 3);
        buffer->Clear(Buffer::Color);
        // The mask is opened again because the four-value fill clears this same buffer without
        // setting one, and would otherwise change a single channel.
        buffer->SetMask(true, true, true, true);
        Buffer::SetCurrent(previous);
        InvalidateClipmaps();
    }

    // Writes all four channels of one texel; the layer is only checked for range and does not
    // select a channel.
    void Terrain::SetLayerAlpha(int layer, int x, int z, float r, float g, float b, float a)
    {
        clipmapsdirty = true;
        if (!alphamaps[0] || layer < 0 || layer > 3 || !ValidSample(x, z)) return;
        alphamaps[0]->WritePixel(x, z, AlphaByte(r), AlphaByte(g), AlphaByte(b), AlphaByte(a));
        InvalidateClipmaps();
    }

    void Terrain::SetLayerAlpha(int layer, int x, int z, float alpha)
    {
        clipmapsdirty = true;
        if (!alphamaps[0] || layer < 0 || layer > 3 || !ValidSample(x, z)) return;
        int channels[4] = {0, 0, 0, 0};
        // The other three channels are written as 0, unlike in the whole-map fill: layer 1 with
        // alpha 1 stores 0, 255, 0, 0, replacing what the texel held.
        channels[layer] = AlphaByte(alpha);
        alphamaps[0]->WritePixel(x, z, channels[0], channels[1], channels[2], channels[3]);
        InvalidateClipmaps();
    }

    // Fills all four channels of map 0 at once; as in the four-value texel write, the layer only
    // has to be 0 to 3.
    void Terrain::SetLayerAlpha(int layer, float r, float g, float b, float a)
    {
        if (!alphabuffers[0] || layer < 0 || layer > 3) return;
        Buffer* previous = Buffer::GetCurrent();
        Buffer* buffer = alphabuffers[0];
        Buffer::SetCurrent(buffer);
        buffer->SetColor(AlphaLevel(r), AlphaLevel(g), AlphaLevel(b), AlphaLevel(a));
        buffer->Clear(Buffer::Color);
        Buffer::SetCurrent(previous);
        InvalidateClipmaps();
    }
}

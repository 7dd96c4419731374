// Terrain clipmaps: redrawing the stale levels of a camera's cache layer by layer, their
// invalidation, and the clipmap shader variants by layer features.
#include "terrain/Terrain.h"

#include "core/SetBack.h"
#include "entities/Camera.h"
#include "graphics/Shader.h"
#include "graphics/ShaderVariants.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "math/Vec4.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "render/TextureUnits.h"
#include "scene/World.h"
#include "terrain/TerrainCache.h"
#include "terrain/TerrainPatch.h"

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // Where a level centred on the camera goes, in quarters of its extent; a level without an
        // extent (a stage distance of 0, a far position) stays at the origin.
        int QuarterStep(float position, float extent)
        {
            float steps = position / (extent * 0.25f);
            if (!(extent > 0) || !std::isfinite(steps) || std::fabs(steps) > 1e9f) return 0;
            return int(Math::Round(steps));
        }

        void SetQuadCorner(Surface* quad, int v, float x, float y, float u0, float v0, float u1, float v1)
        {
            quad->SetVertexPosition(v, x, y, 0);
            quad->SetVertexTexCoords(v, u0, v0, 0);
            quad->SetVertexTexCoords(v, u1, v1, 1);
        }

        // Whether a finer level of the cache than f shows wholly over every point of the terrain,
        // so that nothing of level f is seen. The terrain shader lays level g over the coarser ones
        // undimmed within 0.4 of its extent from its centre; a little is kept back for rounding.
        bool HiddenByFinerLevel(Terrain* terrain, TerrainCache* cache, int f, int levels, const iVec2* targets)
        {
            float halfx = std::fabs(terrain->scale.x) * float(terrain->resolution) * 0.5f;
            float halfz = std::fabs(terrain->scale.z) * float(terrain->resolution) * 0.5f;
            for (int g = f + 1; g < levels; ++g)
            {
                float extent = terrain->texturerange[g];
                if (!(extent > 0) || !cache->levels[size_t(g)]) continue;
                float reach = extent * 0.399f, step = extent * 0.25f;
                if (std::fabs(float(targets[g].x) * step) + halfx <= reach &&
                    std::fabs(float(targets[g].y) * step) + halfz <= reach)
                    return true;
            }
            return false;
        }

        // Level f of the cache: cleared when layer 0 has no diffuse texture, then every layer with
        // one drawn over it, the first solid and the others blended by their weights.
        void DrawLevel(Terrain* terrain, TerrainCache* cache, int f)
        {
            Buffer* target = cache->levels[size_t(f)];
            if (!target) return;
            GraphicsDriver* driver = GraphicsDriver::GetCurrent();
            // The level is drawn square-on: an anisotropic filter has no slant to follow here, and
            // the software rasteriser's costs many trilinear lookups (on steep ground, where the side
            // lookups' coordinates jump with the heights, its widest footprint in every pixel).
            // Texture::Bind sets each texture's filter from the process-wide anisotropy, which comes
            // back however the drawing ends.
            SetBack anisotropic([anisotropy = Texture::GetAnisotropy()] { Texture::SetAnisotropy(anisotropy); });
            Texture::SetAnisotropy(1);
            target->Enable();
            if (!terrain->layers[0].textures[0])
            {
                driver->SetBlendMode(Blend::Solid);
                terrain->ClearClipmap();
            }

            float extent = terrain->texturerange[f], res = float(terrain->resolution), a = extent / res;
            float width = float(target->GetWidth()), height = float(target->GetHeight());
            iVec2 offset = cache->leveloffsets[f];
            Vec2 o = f == 0 ? Vec2(0, 0) : Vec2(offset.x * extent * 0.25f / res, offset.y * extent * 0.25f / res);
            Vec2 texcoordoffset = f == 0 ? Vec2(0, 0) : Vec2(offset.x - extent * 0.5f, offset.y - extent * 0.5f);
            bool first = true;
            for (int n = 0; n < Terrain::LayerCount; ++n)
            {
                TerrainLayer& layer = terrain->layers[n];
                Texture* diffuse = layer.textures[0];
                if (!diffuse) continue;
                driver->SetBlendMode(n == 0 ? Blend::Solid : Blend::Alpha);
                // Without its shader the layer draws nothing, rather than with whatever shader was current.
                Shader* shader = terrain->GetClipmapLayerShader(n);
                driver->SetShader(shader);
                if (shader)
                {
                    shader->SetFloat("clipmaplevel", float(f));
                    shader->SetInt("blendwithprevious", first ? 0 : 1);
                    shader->SetInt("texturelookupmode", layer.texturelookupmode);
                    shader->SetInt("texturemappingmode", layer.texturemappingmode);
                    shader->SetVec2("texturescale", Vec2(extent * 0.5f, extent * 0.5f));
                    shader->SetVec3("layerslopeconstraints", layer.slopeconstraints);
                    float vertical = terrain->scale.y != 0 ? terrain->scale.y : 1;
                    shader->SetVec3("layerheightconstraints", Vec3(layer.heightconstraints.x / vertical,
                                                                    layer.heightconstraints.y / vertical,
                                                                    layer.heightconstraints.z / vertical));
                    shader->SetVec3("terrainscale", terrain->scale);
                    shader->SetFloat("terrainresolution", res);
                    shader->SetInt("isfirstlayer", n == 0 ? 1 : 0);
                    shader->SetFloat("alphamapscale", a);
                    shader->SetVec2("layerscale", layer.scale);
                    shader->SetFloat("layerdisplacement", layer.displacement);
                    const float masks[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
                    const float* mask = masks[n % 4];
                    shader->SetVec4("layermask", Vec4(mask[0], mask[1], mask[2], mask[3]));
                    shader->SetVec2("texcoordoffset", texcoordoffset);
                    shader->SetVec2("alphacoordoffset", o);
                    shader->SetInt("displacementblend", layer.textures[2] ? 1 : 0);
                }
                if (first)
                {
                    if (terrain->heightmap)
                    {
                        terrain->heightmap->SetFilter(Texture::Smooth);
                        terrain->heightmap->Bind(TextureUnit::ClipmapHeights);
                    }
                    if (terrain->normalmap)
                    {
                        terrain->normalmap->SetFilter(Texture::Smooth);
                        terrain->normalmap->StreamMipmaps();
                        terrain->normalmap->Bind(TextureUnit::ClipmapNormals);
                    }
                }
                if (Texture* alphamap = terrain->alphamaps[n / 4]) alphamap->Bind(TextureUnit::ClipmapAlpha);
                diffuse->StreamMipmaps();
                diffuse->Bind(TextureUnit::ClipmapDiffuse);
                Texture* normal = layer.textures[1] ? layer.textures[1].Get() : terrain->flatnormalmap.Get();
                if (normal)
                {
                    normal->StreamMipmaps();
                    normal->Bind(TextureUnit::ClipmapNormal);
                }
                if (Texture* displacement = layer.textures[2])
                {
                    displacement->StreamMipmaps();
                    displacement->Bind(TextureUnit::ClipmapDisplacement);
                }
                if (n > 0) driver->SetSurfaceBlendMode(Blend::Alpha);

                if (terrain->clipmapquad && terrain->clipmapquad->CountVertices() >= 4)
                {
                    // The layer's texture coordinates over the level, in repeats of the layer's scale.
                    float sx = layer.scale.x != 0 ? layer.scale.x : 1, sy = layer.scale.y != 0 ? layer.scale.y : 1;
                    float span = terrain->scale.x * res;
                    float ua = (0.5f - a / 2 + o.x) * span / sx, ub = (0.5f + a / 2 + o.x) * span / sx;
                    float va = (0.5f - a / 2 + o.y) * span / sy, vb = (0.5f + a / 2 + o.y) * span / sy;
                    SetQuadCorner(terrain->clipmapquad, 0, 0, 0, ua, va, 0, 0);
                    SetQuadCorner(terrain->clipmapquad, 1, width, 0, ub, va, 1, 0);
                    SetQuadCorner(terrain->clipmapquad, 2, width, height, ub, vb, 1, 1);
                    SetQuadCorner(terrain->clipmapquad, 3, 0, height, ua, vb, 0, 1);
                    terrain->clipmapquad->Enable(0, 0);
                    terrain->clipmapquad->Draw(0);
                    terrain->clipmapquad->Disable();
                }
                if (n > 0) driver->SetSurfaceBlendMode(Blend::Solid);
                first = false;
            }
            driver->SetBlendMode(Blend::Solid);
            cache->redrawnlevels[size_t(f)] = true;
        }
    }

    void Terrain::RenderClipmaps(Camera* camera)
    {
        clipmapsdirty = true;
        Buffer* previous = Buffer::GetCurrent();
        for (int level = 6; level >= 1; --level)
            texturerange[level] = texturestagedistance * std::pow(texturestagemultiplier, float(6 - level));
        if (patchesdirty)
        {
            patchesdirty = false;
            for (TerrainPatch* patch : patches)
            {
                if (patch && patch->dirty) patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
            }
        }
        PrepareClipmaps();
        TerrainCache* cache = camera ? camera->terraincache : nullptr;
        if (!cache) return;

        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Vec3 position = camera->GetPosition(true);
        cache->cameraposition = Vec2(position.x, position.z);
        texturerange[0] = float(resolution) * scale.x;
        int levels = std::min(int(cache->levels.size()), int(ClipmapRanges));
        if (camera->reflectionflag) levels = std::min(levels, 1);
        // Where each level goes; level 0 stays at the origin, spanning the whole terrain.
        iVec2 targets[ClipmapRanges];
        for (int f = 1; f < levels; ++f)
            targets[f] = iVec2(QuarterStep(position.x, texturerange[f]), QuarterStep(position.z, texturerange[f]));
        {
            // The levels draw into their own buffers: the caller's comes back however they end.
            SetBack back([previous] { Buffer::SetCurrent(previous); });
            for (int f = 0; f < levels; ++f)
            {
                iVec2& offset = cache->leveloffsets[f];
                if (offset.x != targets[f].x || offset.y != targets[f].y) cache->stalelevels[size_t(f)] = true;
                if (!cache->stalelevels[size_t(f)]) continue;
                // A level that no pixel shows stays stale until one does: it is drawn then. Level 0
                // is shared with the world's other cameras, a reflection's among them, and always drawn.
                if (f > 0 && HiddenByFinerLevel(this, cache, f, levels, targets)) continue;
                offset = targets[f];
                DrawLevel(this, cache, f);
            }
        }
        driver->SetBlendMode(Blend::Solid);

        bool redrawn = false;
        for (int f = 0; f < int(cache->levels.size()); ++f)
        {
            if (!cache->redrawnlevels[size_t(f)]) continue;
            redrawn = true;
            cache->redrawnlevels[size_t(f)] = false;
            cache->stalelevels[size_t(f)] = false;
            Buffer* level = cache->levels[size_t(f)];
            if (!level) continue;
            if (Texture* color = level->GetColorTexture(0)) color->GenerateMipmaps();
            if (Texture* normal = level->GetColorTexture(1)) normal->GenerateMipmaps();
        }
        if (!redrawn) clipmapsdirty = false;
    }

    void Terrain::PrepareClipmaps() {}

    void Terrain::ClearClipmap()
    {
        // Without its shader the level keeps what it held; drawing with no shader current would
        // pick the driver's own.
        Buffer* target = Buffer::GetCurrent();
        if (!clearshader || !target) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Mat4 drawmatrix = driver->drawmatrix;
        driver->drawmatrix = Mat4();
        driver->SetShader(clearshader);
        driver->DrawRect(0, 0, float(target->GetWidth()), float(target->GetHeight()));
        driver->drawmatrix = drawmatrix;
    }

    void Terrain::InvalidateClipmaps()
    {
        if (!world) return;
        for (Camera* camera : world->cameras)
        {
            if (!camera->terraincache) continue;
            std::vector<bool>& stale = camera->terraincache->stalelevels;
            stale.assign(stale.size(), true);
        }
    }

    Shader* Terrain::GetClipmapShader(bool diffuse0, bool diffuse1, bool diffuse2, bool diffuse3, bool normal0,
                                      bool normal1, bool normal2, bool normal3, bool displacement0, bool displacement1,
                                      bool displacement2, bool displacement3)
    {
        const bool flags[12] = {diffuse0, diffuse1, diffuse2, diffuse3, normal0, normal1,
                                normal2, normal3, displacement0, displacement1, displacement2, displacement3};
        int mask = 0;
        for (int bit = 0; bit < 12; ++bit)
        {
            if (flags[bit]) mask |= 1 << bit;
        }
        Held<Shader>& shader = clipmapshaders[mask];
        // A variant that failed to load is tried again the next time.
        if (!shader) shader.Adopt(ShaderVariants::LoadClipmap(mask));
        return shader;
    }

    Shader* Terrain::GetClipmapLayerShader(int n)
    {
        if (!clipmapshader || !ValidLayer(n)) return clipmapshader;
        const TerrainLayer& layer = layers[n];
        int features = (n == 0 ? ShaderVariants::ClipmapFirst : 0) |
                       (layer.texturemappingmode != 0 ? ShaderVariants::ClipmapSideLookups : 0) |
                       (layer.texturelookupmode == 2 ? ShaderVariants::ClipmapLookupMix : 0) |
                       (layer.textures[1] ? ShaderVariants::ClipmapNormalTexture : 0) |
                       (layer.textures[2] ? ShaderVariants::ClipmapDisplacement : 0);
        Held<Shader>& shader = clipmaplayershaders[features];
        // A program that failed to load is tried again the next time.
        if (!shader) shader.Adopt(ShaderVariants::LoadClipmapLayer(features));
        return shader ? shader.Get() : clipmapshader.Get();
    }

    void Terrain::ReleaseClipmapShaders()
    {
        clipmapshaders.clear();
        clipmaplayershaders.clear();
    }

    void Terrain::DeleteClipmapCaches()
    {
        if (!world) return;
        for (Camera* camera : world->cameras)
        {
            delete camera->terraincache;
            camera->terraincache = nullptr;
        }
    }
}

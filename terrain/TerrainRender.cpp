// Terrain rendering: the frame passes that give each camera its clipmap cache, bringing the GPU
// copies of the heights up to date, the patches' material and its uniforms and textures for a
// camera, and the normal map computed on the GPU.
#include "terrain/Terrain.h"

#include "core/SetBack.h"
#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Mat4.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"
#include "terrain/TerrainCache.h"
#include "terrain/TerrainPatch.h"

#include <algorithm>

namespace Morvantis
{
    namespace
    {
        // Levels of an ordinary camera's cache; a reflection camera keeps level 0 alone.
        const int CacheLevels = 7;
        const int ReflectionCacheSize = 1024;

        // The clipmap size of a terrain quality: 0 1024, 1 2048, 2 4096, 3 8192, anything else 2048.
        int CacheSize(int quality)
        {
            switch (quality)
            {
            case 0: return 1024;
            case 1: return 2048;
            case 2: return 4096;
            case 3: return 8192;
            default: return 2048;
            }
        }

        // The shader's uniforms and the material's textures for the camera: the height texture at 0,
        // the L levels' colours from 1, the normal map at L + 1, the levels' detail normals after it.
        void PrepareMaterial(Terrain* terrain, Material* material, Camera* camera)
        {
            Shader* shader = material->GetShader(0);
            World* world = terrain->world;
            if (shader)
            {
                shader->SetFloat("terrainsize", float(terrain->resolution) * terrain->scale.x);
                shader->SetFloat("texturerange", terrain->texturerange, Terrain::ClipmapRanges);
            }
            if (material == terrain->terrainmaterial && shader)
            {
                shader->SetVec4("lightdirection", Vec4(0, 0, 1, 0));
                if (world && !world->directionallights.empty())
                {
                    Entity* sun = world->directionallights.front();
                    Vec3 direction = Entity::TransformVector(Vec3(0, 0, 1), sun, nullptr).Normalize();
                    shader->SetVec4("lightdirection", Vec4(direction.x, direction.y, direction.z, 1));
                    shader->SetVec4("lightcolor", sun->GetColor(0));
                }
            }

            TerrainCache* cache = camera->terraincache;
            int levels = cache ? int(cache->levels.size()) : 0;
            if (shader)
            {
                float positions[16] = {};
                for (int i = 0; cache && i < Terrain::ClipmapRanges && i < TerrainCache::MaxLevels; ++i)
                {
                    positions[i * 2] = float(cache->leveloffsets[i].x) * terrain->texturerange[i] / 4;
                    positions[i * 2 + 1] = float(cache->leveloffsets[i].y) * terrain->texturerange[i] / 4;
                }
                shader->SetVec2("renderposition", positions, 8);
            }
            material->SetTexture(terrain->heightmap, 0);
            for (int level = 0; level < levels; ++level)
            {
                Buffer* target = cache->levels[size_t(level)];
                material->SetTexture(target ? target->GetColorTexture(0) : nullptr, 1 + level);
                material->SetTexture(target ? target->GetColorTexture(1) : nullptr, levels + 2 + level);
            }
            material->SetTexture(terrain->normalmap, levels + 1);
        }
    }

    void Terrain::PrepareFrame(Camera* camera)
    {
        if (camera->texturemode == 0)
        {
            ForgetCamera(camera);
            return;
        }
        if (!camera->terraincache)
        {
            GraphicsDriver* driver = GraphicsDriver::GetCurrent();
            int attachments = std::min(driver->GetMaxColorAttachments(), 2);
            if (camera->reflectionflag)
                camera->terraincache = new TerrainCache(ReflectionCacheSize, 1, attachments, this);
            else
                camera->terraincache = new TerrainCache(CacheSize(world->terrainquality), CacheLevels, attachments, this);
        }
        Render(camera);
    }

    void Terrain::ForgetCamera(Camera* camera)
    {
        delete camera->terraincache;
        camera->terraincache = nullptr;
    }

    void Terrain::QualityChanged() { DeleteClipmapCaches(); }

    Material* Terrain::ChooseMaterial(Camera* camera, bool render)
    {
        // A water reflection draws the low-resolution twins.
        bool reflection = camera->reflectionowner != nullptr;
        Material* lit = reflection ? lowresmaterial.Get() : terrainmaterial.Get();
        Material* textured = reflection ? texturedlowresmaterial.Get() : texturedmaterial.Get();
        switch (camera->rendermode)
        {
        case 3: return lit;
        case 2: return textured;
        case 1: return solidmaterial;
        case 0: return wireframematerial;
        default: break;
        }
        if (!render) return nullptr;
        if (camera->texturemode == 0) return camera->drawmode == 2 ? wireframematerial.Get() : solidmaterial.Get();
        return camera->lightingmode == 1 ? lit : textured;
    }

    void Terrain::Render(Camera* camera)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Shader* previousshader = Shader::GetCurrent();

        if (heightschanged)
        {
            for (TerrainPatch* patch : patches)
            {
                if (patch && patch->dirty)
                {
                    patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
                    patch->UpdateOctreeNode(false);
                }
            }
            heightschanged = false;
            if (heightmap && heights) heightmap->SetPixels(heights);
            UpdateNormals();
            InvalidateClipmaps();
        }

        // Without a camera only the heights are brought up to date.
        if (!camera) return;
        // The caller's shader comes back however the preparing ends.
        SetBack shading([driver, previousshader] { driver->SetShader(previousshader); });
        if (camera->texturemode != 0)
        {
            PrepareClipmaps();
            RenderClipmaps(camera);
        }

        // The material the patches draw with for this camera gets its clipmaps and uniforms.
        if (Material* material = ChooseMaterial(camera, true))
        {
            for (Surface* surface : lodsurfaces)
            {
                if (surface && surface->material != material) surface->SetMaterial(material);
            }
            PrepareMaterial(this, material, camera);
        }
    }

    void Terrain::UpdateNormals()
    {
        // Without its shader (or its target) the pass is skipped; the normal map keeps what it had.
        if (!updatenormalsshader || !normalmapbuffer || !heightmap) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        {
            // The caller's buffer, shader, blend mode and 2D transform come back however the pass ends.
            Shader* previousshader = Shader::GetCurrent();
            Buffer* previous = Buffer::GetCurrent();
            const int blend = driver->blendmode;
            SetBack back([driver, previousshader, previous, blend] {
                driver->SetBlendMode(blend);
                Buffer::SetCurrent(previous);
                driver->SetShader(previousshader);
            });
            SetFor<Mat4> untransformed(driver->drawmatrix, Mat4());

            normalmapbuffer->Enable();
            driver->SetShader(updatenormalsshader);
            updatenormalsshader->SetVec3("terrainscale", scale);
            driver->SetBlendMode(Blend::Solid);
            // The normal map's alpha is not ours to write.
            normalmapbuffer->SetMask(true, true, true, false);
            driver->DrawImage(heightmap, 0, 0, float(resolution), float(resolution));
            normalmapbuffer->SetMask(true, true, true, true);
        }
        if (normalmap) normalmap->GenerateMipmaps();
    }
}

// Terrain rendering: bringing the GPU copies of the heights up to date, the patches' material and
// its uniforms and textures for a camera, and the normal map computed on the GPU.
#include "terrain/Terrain.h"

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

namespace Morvantis
{
    namespace
    {
        // The material the patches draw with for a camera: by texture mode, draw mode, lighting
        // mode, and whether it renders a water reflection.
        Material* ChooseMaterial(Terrain* terrain, Camera* camera)
        {
            bool reflection = camera->reflectionflag;
            if (camera->texturemode == 0)
                return camera->drawmode == 2 ? terrain->wireframematerial : terrain->solidmaterial;
            if (camera->lightingmode == 1) return reflection ? terrain->lowresmaterial : terrain->terrainmaterial;
            return reflection ? terrain->texturedlowresmaterial : terrain->texturedmaterial;
        }

        // The material TerrainPatch::Draw takes for the camera's render mode; null keeps the mesh's.
        Material* PatchMaterial(Terrain* terrain, Camera* camera)
        {
            bool reflection = camera->reflectionowner != nullptr;
            switch (camera->rendermode)
            {
            case 3: return reflection ? terrain->lowresmaterial : terrain->terrainmaterial;
            case 2: return reflection ? terrain->texturedlowresmaterial : terrain->texturedmaterial;
            case 1: return terrain->solidmaterial;
            case 0: return terrain->wireframematerial;
            default: return nullptr;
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
        Material* material = ChooseMaterial(this, camera);
        if (camera->texturemode != 0)
        {
            PrepareClipmaps();
            RenderClipmaps(camera);
        }

        // Without a material of its own for this camera (textures off on a terrain that is not
        // editable), the meshes keep the one they had.
        if (material)
        {
            for (Surface* surface : lodsurfaces)
            {
                if (surface && surface->material != material) surface->SetMaterial(material);
            }
            PrepareMaterial(this, material, camera);
        }
        // A patch draws with the material of the camera's render mode, which may be another one:
        // it gets this camera's clipmaps and uniforms too, not those another camera left.
        Material* patchmaterial = PatchMaterial(this, camera);
        if (patchmaterial && patchmaterial != material) PrepareMaterial(this, patchmaterial, camera);
        driver->SetShader(previousshader);
    }

    void Terrain::UpdateNormals()
    {
        // Without its shader (or its target) the pass is skipped; the normal map keeps what it had.
        if (!updatenormalsshader || !normalmapbuffer || !heightmap) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Shader* previousshader = Shader::GetCurrent();
        Buffer* previous = Buffer::GetCurrent();
        int blend = driver->blendmode;
        Mat4 drawmatrix = driver->drawmatrix;

        normalmapbuffer->Enable();
        driver->SetShader(updatenormalsshader);
        updatenormalsshader->SetVec3("terrainscale", scale);
        driver->SetBlendMode(Blend::Solid);
        // The normal map's alpha is not ours to write.
        normalmapbuffer->SetMask(true, true, true, false);
        driver->drawmatrix = Mat4();
        driver->DrawImage(heightmap, 0, 0, float(resolution), float(resolution));
        normalmapbuffer->SetMask(true, true, true, true);

        driver->drawmatrix = drawmatrix;
        driver->SetBlendMode(blend);
        Buffer::SetCurrent(previous);
        driver->SetShader(previousshader);
        if (normalmap) normalmap->GenerateMipmaps();
    }
}

// Terrain clipmaps: redrawing the stale levels of a camera's cache layer by layer, their
// invalidation, and the clipmap shader variants by layer features.
#include "terrain/Terrain.h"

#include "entities/Camera.h"
#include "graphics/Shader.h"
#include "scene/World.h"
#include "terrain/TerrainCache.h"

namespace Morvantis
{
    void Terrain::RenderClipmaps(Camera*)
    {
        // Drawn by the renderer's terrain pass.
    }

    void Terrain::PrepareClipmaps() {}

    void Terrain::ClearClipmap()
    {
        // Drawn by the renderer's terrain pass.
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
        static const char* const names[3] = {"DIFFUSE", "NORMAL", "DISPLACEMENT"};
        int mask = 0;
        std::string defines;
        for (int bit = 0; bit < 12; ++bit)
        {
            if (!flags[bit]) continue;
            mask |= 1 << bit;
            defines += std::string("#define TERRAIN_LAYER_") + names[bit / 4] + std::to_string(bit % 4) + "\n";
        }
        Shader*& shader = clipmapshaders[mask];
        // A variant that failed to load is tried again the next time.
        if (!shader) shader = Shader::Load("Shaders/Terrain/clipmap.shader", Asset::Unmanaged, defines);
        return shader;
    }

    void Terrain::ReleaseClipmapShaders()
    {
        for (auto& entry : clipmapshaders)
        {
            if (entry.second) entry.second->Release();
        }
        clipmapshaders.clear();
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

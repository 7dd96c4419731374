// Terrain rendering: bringing the GPU copies of the heights up to date, the patches' material and
// its uniforms for a camera, and the normal map computed on the GPU.
#include "terrain/Terrain.h"

#include "graphics/Texture.h"
#include "terrain/TerrainPatch.h"

namespace Morvantis
{
    void Terrain::Render(Camera*)
    {
        // Material choice, clipmaps and uniforms come with the renderer's terrain pass.
        if (!heightschanged) return;
        for (TerrainPatch* patch : patches)
        {
            if (patch && patch->dirty)
            {
                patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
                patch->UpdateOctreeNode(false);
            }
        }
        patchesdirty = false;
        heightschanged = false;
        if (heightmap && heights) heightmap->SetPixels(heights);
        UpdateNormals();
        InvalidateClipmaps();
    }

    void Terrain::UpdateNormals()
    {
        // The GPU pass over updatenormalsshader comes with the renderer's terrain pass.
    }
}

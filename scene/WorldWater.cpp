// The world's water: its normal-map frames and materials, made when the water is switched on and
// released with every camera's reflection when it is switched off.
#include "scene/World.h"

#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"

#include <string>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // Returns null when no material can be made; otherwise the caller holds a reference, which
        // ReleaseWater gives back. Back faces are kept, so the surface shows from both sides.
        Material* MakeWaterMaterial(const std::string& shader, int blend)
        {
            Material* material = Material::Create();
            if (!material) return nullptr;
            material->SetShader(shader, 0);
            material->SetBlendMode(blend);
            material->alwaysuseshader = true;
            material->depthmask = true;
            material->cullbackfaces = false;
            material->drawmode = 4;
            return material;
        }
    }

    void World::SetWaterMode(bool mode)
    {
        if (mode == watermode) return;
        watermode = mode;
        if (mode)
        {
            for (int i = 0; i < 64; ++i)
            {
                // Only empty slots are loaded. One that stays null is not tried again here until
                // the water has been switched off and on, as a repeated call returns early.
                if (!watertextures[i])
                    watertextures[i] = Texture::Load("Materials/Effects/Water/water1_" + std::to_string(i) + ".tex", 0, 0);
            }
            // Quality 0 or less takes the low shaders with blend mode 1, anything higher the full
            // ones with 0.
            bool full = graphicsquality > 0;
            if (!watermaterial)
                watermaterial = MakeWaterMaterial(full ? "Shaders/Water/water.shader" : "Shaders/Water/water_low.shader",
                                                  full ? 0 : 1);
            if (!underwatermaterial)
                underwatermaterial = MakeWaterMaterial(
                    full ? "Shaders/Water/underwater.shader" : "Shaders/Water/underwater_low.shader", full ? 0 : 1);
            return;
        }
        ReleaseWater();
        // Collection stays off until the walk is over, since the snapshot's bare pointers keep no
        // camera alive.
        System::GCSuspension suspended;
        // Reflection cameras are cameras of this world too: walk a snapshot.
        std::vector<Camera*> snapshot(cameras.begin(), cameras.end());
        for (Camera* camera : snapshot) camera->ReleaseWaterBuffers();
        suspended.Resume();
    }

    void World::ReleaseWater()
    {
        if (watermaterial) watermaterial->Release();
        if (underwatermaterial) underwatermaterial->Release();
        // Cleared so that a second call releases nothing twice and SetWaterMode(true) makes both
        // anew.
        watermaterial = underwatermaterial = nullptr;
        // Taken by reference, so that the null is written to the array itself.
        for (Texture*& texture : watertextures)
        {
            if (texture) texture->Release();
            texture = nullptr;
        }
    }
}

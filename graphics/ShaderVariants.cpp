// The engine's shader variants: the files it loads with defines, how it writes those defines, and
// every set it writes, which is all the shader check lets an engine file skip its helper with.
#include "graphics/ShaderVariants.h"

#include "graphics/Shader.h"

#include <algorithm>
#include <iterator>

namespace Morvantis
{
    const int ShaderVariants::Kernels[3] = {2, 3, 5};
    const int ShaderVariants::ShadowStages[3] = {2, 3, 4};

    namespace
    {
        const char* const lightpaths[4] = {"Shaders/Lighting/ambientlight.shader",
                                           "Shaders/Lighting/directionallight.shader",
                                           "Shaders/Lighting/pointlight.shader",
                                           "Shaders/Lighting/spotlight.shader"};
        const char* const clipmappath = "Shaders/Terrain/clipmap.shader";
        const char* const layerfeatures[3] = {"DIFFUSE", "NORMAL", "DISPLACEMENT"};
        // The sample counts a camera takes. A light shader under another count is compiled all the
        // same, but checked first.
        const int samplecounts[] = {1, 2, 4, 8, 16, 32};
        const int SampleCounts = int(std::size(samplecounts));

        // An engine file loaded with defines: the defines of each variant the engine loads, by number.
        struct VariedFile
        {
            const char* path;
            int variants;
            std::string (*defines)(int variant);
        };

        // Variant v of a light shader: sample count v / 6, quality v / 2 % 3, shadowed v % 2.
        template <int kind>
        std::string LightVariant(int variant)
        {
            return ShaderVariants::GetLightDefines(kind, samplecounts[variant / 6], variant / 2 % 3, variant % 2 != 0);
        }

        const VariedFile variedfiles[] = {
            {lightpaths[0], SampleCounts * 6, LightVariant<0>},
            {lightpaths[1], SampleCounts * 6, LightVariant<1>},
            {lightpaths[2], SampleCounts * 6, LightVariant<2>},
            {lightpaths[3], SampleCounts * 6, LightVariant<3>},
            {clipmappath, 1 << 12, ShaderVariants::GetClipmapDefines},
        };
    }

    Shader* ShaderVariants::LoadLight(int kind, int samples, int quality, bool shadowed)
    {
        kind = std::min(std::max(kind, 0), 3);
        return Shader::Load(lightpaths[kind], 0, GetLightDefines(kind, samples, quality, shadowed), 0);
    }

    std::string ShaderVariants::GetLightDefines(int kind, int samples, int quality, bool shadowed)
    {
        quality = std::min(std::max(quality, 0), 2);
        std::string defines = "#define SAMPLES " + std::to_string(samples) + "\n";
        if (kind == AmbientLight) return defines;
        defines += "#define KERNEL " + std::to_string(Kernels[quality]) + "\n";
        if (kind == DirectionalLight) defines += "#define SHADOWSTAGES " + std::to_string(ShadowStages[quality]) + "\n";
        if (shadowed) defines += "#define USESHADOW\n";
        return defines;
    }

    Shader* ShaderVariants::LoadClipmap(int layers)
    {
        return Shader::Load(clipmappath, Asset::Unmanaged, GetClipmapDefines(layers));
    }

    std::string ShaderVariants::GetClipmapDefines(int layers)
    {
        std::string defines;
        for (int bit = 0; bit < 12; ++bit)
        {
            if (layers & (1 << bit))
                defines += std::string("#define TERRAIN_LAYER_") + layerfeatures[bit / 4] + std::to_string(bit % 4) + "\n";
        }
        return defines;
    }

    bool ShaderVariants::IsEngineVariant(const std::string& path, const std::string& defines)
    {
        if (defines.empty()) return true;
        // Every variant made again and compared: the engine's loads and this list cannot part.
        for (const VariedFile& file : variedfiles)
        {
            if (path != file.path) continue;
            for (int variant = 0; variant < file.variants; ++variant)
            {
                if (file.defines(variant) == defines) return true;
            }
        }
        return false;
    }
}

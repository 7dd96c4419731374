// The engine's own shader files that it loads with defines, and every set of defines it loads them
// with. The engine's loads take path and defines from here, and the shader check lets an engine
// file skip its helper only with one of these sets (or none): a game that loads an engine file
// under any other defines is checked like any game's shader.
#pragma once

#include <string>

namespace Morvantis
{
    class Shader;

    class ShaderVariants
    {
    public:
        // Light shader kinds.
        static const int AmbientLight = 0;
        static const int DirectionalLight = 1;
        static const int PointLight = 2;
        static const int SpotLight = 3;
        // KERNEL (shadow samples per axis) and SHADOWSTAGES (cascade stages) by light quality 0..2.
        static const int Kernels[3];
        static const int ShadowStages[3];

        // The light shader of a kind with the defines of a camera's sample count, a light quality and
        // shadows; null as Shader::Load gives it.
        static Shader* LoadLight(int kind, int samples, int quality, bool shadowed);
        static std::string GetLightDefines(int kind, int samples, int quality, bool shadowed);
        // The terrain's clipmap shader (uncached) with a define for each layer feature of the mask:
        // bits 0-3 diffuse, 4-7 normal, 8-11 displacement, of layers 0-3.
        static Shader* LoadClipmap(int layers);
        static std::string GetClipmapDefines(int layers);

        // Whether the engine loads its file of this path (as under the content folder, such as
        // "Shaders/Terrain/clipmap.shader") with these defines; no defines count as the engine's.
        static bool IsEngineVariant(const std::string& path, const std::string& defines);
    };
}

// The texture units the renderer binds, by what each pass puts there. The engine's shaders read
// unit n as the sampler "texture<n>", and a material binds its texture slot n to unit n.
#pragma once

namespace Morvantis
{
    struct TextureUnit
    {
        // 2D drawing and text: the image or the glyph atlas.
        static constexpr int Image = 0;
        // Blits: the texture copied (colour, or depth copied alone), and the depth copied beside colour.
        static constexpr int BlitSource = 0;
        static constexpr int BlitDepth = 1;
        // The light passes: the G-buffer's depth and colour textures, and the light's shadow map.
        static constexpr int SceneDepth = 0;
        static constexpr int SceneColor = 1;
        static constexpr int SceneNormal = 2;
        static constexpr int SceneThird = 3;
        static constexpr int ShadowMap = 5;
        // Shader post effects: the scene depth, the effect's input image and the scene's normals.
        // Script effects find the scene depth on unit 1.
        static constexpr int EffectDepth = 0;
        static constexpr int EffectColor = 1;
        static constexpr int EffectNormal = 2;
        static constexpr int ScriptEffectDepth = 1;
        // A surface's two extra textures (Surface::textures).
        static constexpr int SurfaceExtra = 3;
        // The decal pass: the scene depth, the undisturbed normals and the owner kinds (the
        // G-buffer's third channel).
        static constexpr int DecalDepth = 5;
        static constexpr int DecalNormal = 6;
        static constexpr int DecalOwner = 7;
        // The water material: its reflection (the skybox at low quality), the normal-map frame and
        // the next, the refraction and the scene depth.
        static constexpr int WaterReflection = 0;
        static constexpr int WaterNormals = 1;
        static constexpr int WaterNextNormals = 2;
        static constexpr int WaterRefraction = 3;
        static constexpr int WaterDepth = 4;
        // Vegetation layers: the variation records, the terrain's heights, normals and vegetation
        // map (culling only), and the billboard pictures, side atlas and top view (colour, normal
        // and third channel each).
        static constexpr int VegetationVariation = 5;
        static constexpr int VegetationHeights = 6;
        static constexpr int VegetationNormals = 7;
        static constexpr int VegetationMap = 8;
        static constexpr int BillboardSide = 0;
        static constexpr int BillboardTop = 9;
        // A terrain layer drawn into a clipmap level: the terrain's heights and normals, the layer's
        // alpha map, and the layer's diffuse, normal and displacement textures.
        static constexpr int ClipmapHeights = 0;
        static constexpr int ClipmapNormals = 1;
        static constexpr int ClipmapAlpha = 2;
        static constexpr int ClipmapDiffuse = 5;
        static constexpr int ClipmapNormal = 6;
        static constexpr int ClipmapDisplacement = 7;
        // "Materials/Common/bfn.tex", bound for every frame.
        static constexpr int BFN = 15;
    };
}

// Textured lit models through the player at 160x120 under a sun: materials that name the shipped
// model shaders and materials that name none (a texture loaded as a material, a ".mat" of
// textures only, brush faces of a map) show their textures; a normal map turns a face's light;
// skinned and alpha-tested surfaces draw. With the camera at the origin looking along +z, a point
// (X, Y, Z) shows at x = 80 + 60 X / Z, y = 60 - 60 Y / Z.
#include "TgaFrame.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/ModelWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    typedef std::array<unsigned char, 4> Texel;

    // A 2D RGBA texture file of one level, rows from the top, with the filter given (0 pixel).
    std::string TextureFile(int width, int height, const std::vector<Texel>& texels, int filter = 0)
    {
        std::string out("TEX\0", 4);
        auto put = [&out](int v) {
            for (int i = 0; i < 4; ++i) out += char((unsigned(v) >> (8 * i)) & 0xFF);
        };
        for (int v : {1, 1, 2, width, height, 1, filter, 0, 0, 0, 0, 1}) put(v);
        put(width);
        put(height);
        put(width * height * 4);
        for (const Texel& t : texels) out.append(reinterpret_cast<const char*>(t.data()), 4);
        return out;
    }

    const Texel Red = {255, 0, 0, 255}, Green = {0, 255, 0, 255}, Blue = {0, 0, 255, 255}, White = {255, 255, 255, 255};
    const Texel Hole = {255, 255, 0, 0};

    // Red, green on the first row; blue, white on the second.
    const std::vector<Texel> Quarters = {Red, Green, Blue, White};

    // The texel of the quarters texture at texture coordinates (u, v), repeated.
    Texel QuarterAt(double u, double v)
    {
        int column = int(std::floor((u - std::floor(u)) * 2)), row = int(std::floor((v - std::floor(v)) * 2));
        return Quarters[size_t(row * 2 + column)];
    }

    // The pixel is the texel's colour scaled by the light.
    ::testing::AssertionResult Shows(const TgaFrame& frame, int x, int y, const Texel& texel, double light)
    {
        return frame.Near(x, y, int(std::lround(texel[0] * light)), int(std::lround(texel[1] * light)),
                          int(std::lround(texel[2] * light)));
    }

    // Where a point of the scene shows.
    int PixelX(double x, double z) { return int(std::floor(80 + 60 * x / z)); }
    int PixelY(double y, double z) { return int(std::floor(60 - 60 * y / z)); }
}

// A box 2 wide whose near face (z = 3) holds the four quarters of the texture, lit by the ambient
// 0.25 and a sun of 0.5 falling straight onto it: each quarter shows its texel x 0.75, whether its
// material names the diffuse shader or names no shader at all. So does a model file's quad in its
// place whose material is named by a texture ("crate_diffuse.tex", which finds "crate.mat").
TEST(TexturedModel, TexturedBoxShowsItsTexelsUnderTheSun)
{
    using namespace ModelFile;
    SceneRun game;
    WriteFile(game.game / "Materials/quarters.tex", TextureFile(2, 2, Quarters));
    WriteFile(game.game / "Materials/named.mat", "texture0=./quarters.tex\nshader=Shaders/Model/diffuse.shader\n");
    WriteFile(game.game / "Materials/texturesonly.mat", "texture0=./quarters.tex\n");
    WriteFile(game.game / "Models/crate.tex", TextureFile(2, 2, Quarters));
    WriteFile(game.game / "Models/crate.mat", "texture0=./crate.tex\n");
    ModelChunk quad = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0),
                                                 {QuadChunk(-1, -1, 1, 1, 0,
                                                            {FloatArray(3, 2, {0, 1, 0, 0, 1, 0, 1, 1}),
                                                             PropertiesChunk({{"material", "crate_diffuse.tex"}})})})});
    WriteFile(game.game / "Models/crate.mdl", quad.Bytes());
    game.RunScene(R"(print("---")
world:SetAmbientLight(0.25, 0.25, 0.25, 1)
local camera = Camera:Create()
local sun = DirectionalLight:Create()
sun:SetIntensity(0.5)
local box = Model:Box(2)
box:SetPosition(0, 0, 4)
for _, path in ipairs({'Materials/named.mat', 'Materials/texturesonly.mat', 'Materials/quarters.tex'}) do
    local material = Material:Load(path)
    box:SetMaterial(material)
    material:Release()
    world:Render()
    context:Screenshot()
end
box:Hide()
local crate = Model:Load('Models/crate.mdl')
crate:SetPosition(0, 0, 3)
world:Render()
context:Screenshot()
)",
                  "Textured");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_EQ(ScriptOutputLines(game.result.output).find("Error"), std::string::npos) << game.result.output;
    for (int n = 1; n <= 4; ++n)
    {
        TgaFrame frame = game.Frame(n);
        ASSERT_EQ(frame.width, 160) << game.result.output;
        // The face's corners (-1, 1) to (1, -1) take texture coordinates (0, 0) to (1, 1).
        for (double x : {-0.5, 0.5})
            for (double y : {-0.5, 0.5})
                EXPECT_TRUE(Shows(frame, PixelX(x, 3), PixelY(y, 3), QuarterAt((x + 1) / 2, (1 - y) / 2), 0.75)) << n;
        EXPECT_TRUE(frame.Near(40, 60, 0, 0, 0)) << n;
    }
}

namespace
{
    // Two boxes of a map whose faces show the 2-texel quarters texture, one box's faces naming the
    // texture itself, the other's a ".mat" that only names it; their near faces at z = 3 run from
    // x = -2.5 to -0.5 and 0.5 to 2.5. Faces count 1024 texels to a unit at texture scale 1.
    // Expects one repeat per unit, u along +x and v down (-y): probes in the middle of each
    // quarter texel, away from the repeat's seams.
    void ExpectBrushQuarters(int version, float scale)
    {
        SceneRun game;
        WriteFile(game.game / "Materials/quarters.tex", TextureFile(2, 2, Quarters));
        WriteFile(game.game / "Materials/quarters.mat", "texture0=./quarters.tex\n");
        MapLayout layout;
        layout.version = version;
        const char* materials[2] = {"Materials/quarters.tex", "Materials/quarters.mat"};
        for (int i = 0; i < 2; ++i)
        {
            MapEntity box = MapBox(i, "box" + std::to_string(i));
            box.position[0] = i == 0 ? -1.5f : 1.5f;
            box.position[2] = 4;
            for (MapFace& face : box.faces)
            {
                face.material = materials[i];
                face.scale[0] = face.scale[1] = scale;
                face.axisv[1] = -1;
                face.axisv[2] = 0;
            }
            layout.entities.push_back(box);
        }
        WriteFile(game.game / "Maps/brushes.map", MapFileBytes(layout));
        game.RunScene(R"(print("---")
local camera = Camera:Create()
print('map', Map:Load('Maps/brushes.map'))
world:SetAmbientLight(0.25, 0.25, 0.25, 1)
local sun = DirectionalLight:Create()
sun:SetIntensity(0.5)
world:Render()
context:Screenshot()
)",
                      "Brushes");
        ASSERT_EQ(game.result.status, 0) << game.result.output;
        EXPECT_NE(game.result.output.find("map\ttrue"), std::string::npos) << game.result.output;
        TgaFrame frame = game.Frame(1);
        ASSERT_EQ(frame.width, 160) << game.result.output;
        for (double x : {-2.25, -1.75, -1.25, -0.75, 0.75, 1.25, 1.75, 2.25})
            for (double y : {-0.75, -0.25, 0.25, 0.75})
                EXPECT_TRUE(Shows(frame, PixelX(x, 3), PixelY(y, 3), QuarterAt(x, -y), 0.75))
                    << "version " << version << ": " << x << ", " << y;
    }
}

// Brush faces of a map show their materials' textures under the sun: a 2-texel texture at scale
// 512 repeats once per unit.
TEST(TexturedModel, MapBrushesShowTheirTexturesUnderTheSun)
{
    ExpectBrushQuarters(40, 512);
}

// Maps before mapping planes gave texture scales in texels of a 1024-texel texture: the reader
// turns them into the texture's own, so scale 1 repeats the 2-texel texture once per unit too.
TEST(TexturedModel, OldMapsScaleTheirBrushTexturesByTheTexturesSize)
{
    ExpectBrushQuarters(25, 1);
}

// A white box whose normal map tilts every normal 45 degrees towards the face's +u (world +x)
// beside a plain white box. A sun falling straight along +z lights the plain face fully and the
// mapped one by cos 45; turned to fall along the tilted normal, the other way round; turned to
// fall along the mirror direction, it misses the mapped face and still lights the plain one by cos 45.
TEST(TexturedModel, NormalMapTurnsTheLight)
{
    SceneRun game;
    WriteFile(game.game / "Materials/white.tex", TextureFile(1, 1, {White}));
    // (0.707, 0, 0.707) as n * 0.5 + 0.5.
    WriteFile(game.game / "Materials/tilted.tex", TextureFile(1, 1, {Texel{218, 128, 218, 255}}));
    WriteFile(game.game / "Materials/plain.mat", "texture0=./white.tex\n");
    WriteFile(game.game / "Materials/bumped.mat", "texture0=./white.tex\ntexture1=./tilted.tex\n");
    game.RunScene(R"(print("---")
world:SetAmbientLight(0, 0, 0, 1)
local camera = Camera:Create()
local sun = DirectionalLight:Create()
local plain = Model:Box()
plain:SetPosition(-1.5, 0, 4)
plain:SetMaterial((Material:Load('Materials/plain.mat')))
local bumped = Model:Box()
bumped:SetPosition(1.5, 0, 4)
bumped:SetMaterial((Material:Load('Materials/bumped.mat')))
for _, yaw in ipairs({0, -45, 45}) do
    sun:SetRotation(0, yaw, 0)
    world:Render()
    context:Screenshot()
end
)",
                  "Bumped");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_EQ(ScriptOutputLines(game.result.output).find("Error"), std::string::npos) << game.result.output;
    const double c45 = std::sqrt(0.5);
    const double expected[3][2] = {{1, c45}, {c45, 1}, {c45, 0}};
    for (int n = 1; n <= 3; ++n)
    {
        TgaFrame frame = game.Frame(n);
        ASSERT_EQ(frame.width, 160) << game.result.output;
        EXPECT_TRUE(Shows(frame, PixelX(-1.5, 3.5), 60, White, expected[n - 1][0])) << n;
        EXPECT_TRUE(Shows(frame, PixelX(1.5, 3.5), 60, White, expected[n - 1][1])) << n;
    }
}

// A two-bone arm (as in SkinnedModelTest) whose texture is red on the lower half of v and green
// on the upper: bent, its upper segment shows green where only the bent pose reaches, both with a
// material that names the skinned diffuse shader and with one that names no shader.
TEST(TexturedModel, SkinnedTexturedArmBends)
{
    using namespace ModelFile;
    SceneRun game;
    WriteFile(game.game / "Models/arm.tex", TextureFile(1, 2, {Green, Red}));
    WriteFile(game.game / "Models/named.mat", "texture0=./arm.tex\ncullbackfaces=0\nshader=Shaders/Model/Animated/diffuse.shader\n");
    WriteFile(game.game / "Models/unnamed.mat", "texture0=./arm.tex\ncullbackfaces=0\n");
    for (const char* name : {"named", "unnamed"})
    {
        // v runs from 1 at the foot (y 0) to 0 at the tip (y 2).
        ModelChunk surface = SurfaceChunk({
            FloatArray(1, 3, {-0.25f, 0, 0, -0.25f, 1, 0, 0.25f, 1, 0, 0.25f, 0, 0, -0.25f, 1, 0, -0.25f, 2, 0, 0.25f, 2, 0, 0.25f, 1, 0}),
            FloatArray(2, 3, std::vector<float>{0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}),
            FloatArray(3, 2, {0, 1, 0, 0.5f, 1, 0.5f, 1, 1, 0, 0.5f, 0, 0, 1, 0, 1, 0.5f}),
            IndiceChunk(4, 2, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}),
            ByteArray(7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}),
            ByteArray(8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}),
            PropertiesChunk({{"material", std::string(name) + ".mat"}}),
        });
        ModelChunk upper = BoneChunk(TranslationMatrix(0, 1, 0), 1,
                                     {AnimationChunk({TranslationMatrix(0, 1, 0), RollMatrix(-90, 0, 1, 0)}, "bend")});
        ModelChunk file = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {surface, BoneChunk(TranslationMatrix(0, 0, 0), 0, {upper})})});
        WriteFile(game.game / (std::string("Models/") + name + ".mdl"), file.Bytes());
    }
    game.RunScene(R"(print("---")
local camera = Camera:Create()
camera:SetLightingMode(0)
for _, name in ipairs({'named', 'unnamed'}) do
    local arm = Model:Load('Models/' .. name .. '.mdl')
    arm:SetPosition(0, 0, 5)
    world:Render()
    context:Screenshot()
    arm:SetAnimationFrame(1, 1, 'bend')
    world:Render()
    context:Screenshot()
    arm:Release()
end
)",
                  "Skin");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_EQ(ScriptOutputLines(game.result.output).find("Error"), std::string::npos) << game.result.output;
    for (int n : {1, 3})
    {
        TgaFrame rest = game.Frame(n), bent = game.Frame(n + 1);
        ASSERT_EQ(rest.width, 160) << game.result.output;
        // The lower segment red in both poses; the upper one green, from (0, 1.8) to (0.75, 1).
        EXPECT_TRUE(rest.Near(80, 54, 255, 0, 0)) << n;
        EXPECT_TRUE(rest.Near(80, 39, 0, 255, 0)) << n;
        EXPECT_TRUE(rest.Near(89, 48, 0, 0, 0)) << n;
        EXPECT_TRUE(bent.Near(80, 54, 255, 0, 0)) << n;
        EXPECT_TRUE(bent.Near(80, 39, 0, 0, 0)) << n;
        EXPECT_TRUE(bent.Near(89, 48, 0, 255, 0)) << n;
    }
}

// A quad whose texture's left half has alpha 0, before a green box: with the alpha-mask shader (or
// the "alphamask" switch and no shader) the box shows through the left half; without either the
// quad covers it, in the texel's own colour.
TEST(TexturedModel, AlphaMaskCutsHoles)
{
    using namespace ModelFile;
    SceneRun game;
    WriteFile(game.game / "Models/half.tex", TextureFile(2, 1, {Hole, Red}));
    WriteFile(game.game / "Models/named.mat", "texture0=./half.tex\nshader=Shaders/Model/diffuse+alphamask.shader\n");
    WriteFile(game.game / "Models/switch.mat", "texture0=./half.tex\nalphamask=1\n");
    WriteFile(game.game / "Models/solid.mat", "texture0=./half.tex\n");
    // The quad (-1, -1) to (1, 1) at z = 3, u along +x, v down.
    ModelChunk quad = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0),
                                                 {QuadChunk(-1, -1, 1, 1, 0,
                                                            {FloatArray(3, 2, {0, 1, 0, 0, 1, 0, 1, 1}),
                                                             PropertiesChunk({{"material", "Models/named.mat"}})})})});
    WriteFile(game.game / "Models/quad.mdl", quad.Bytes());
    game.RunScene(R"(print("---")
world:SetAmbientLight(1, 1, 1, 1)
local camera = Camera:Create()
local white = Material:Load('Materials/white.mat')
local back = Model:Box()
back:SetMaterial(white)
back:SetColor(0, 1, 0)
back:SetScale(4, 4, 1)
back:SetPosition(0, 0, 6)
local quad = Model:Load('Models/quad.mdl')
quad:SetPosition(0, 0, 3)
for _, name in ipairs({'named', 'switch', 'solid'}) do
    local material = Material:Load('Models/' .. name .. '.mat')
    quad:SetMaterial(material)
    material:Release()
    world:Render()
    context:Screenshot()
end
)",
                  "Masked");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_EQ(ScriptOutputLines(game.result.output).find("Error"), std::string::npos) << game.result.output;
    for (int n = 1; n <= 3; ++n)
    {
        TgaFrame frame = game.Frame(n);
        ASSERT_EQ(frame.width, 160) << game.result.output;
        EXPECT_TRUE(frame.Near(PixelX(0.5, 3), 60, 255, 0, 0)) << n;
        if (n < 3) EXPECT_TRUE(frame.Near(PixelX(-0.5, 3), 60, 0, 255, 0)) << n;
        else EXPECT_TRUE(frame.Near(PixelX(-0.5, 3), 60, 255, 255, 0)) << n;
    }
}

// The alpha mask cuts shadows too. Seen from straight above a white floor (top at y = -1, the
// camera at (0, 6, 6)), a box 4 x 2 x 2 floats over it under a sun falling at 60 degrees towards
// +z, as in ShadowSceneTest: its shadow lies around z = 8.2, where a floor point (x, z) shows at
// (80 + 60 x / 7, 60 - 60 (z - 6) / 7). Masked, its half x < 0 casts none: the floor there gets the
// open 255 x (0.2 + 0.3 x cos 30) = 117; the solid half, and the whole unmasked box, leave the
// ambient 51.
TEST(TexturedModel, AlphaMaskCutsShadows)
{
    SceneRun game;
    WriteFile(game.game / "Models/half.tex", TextureFile(2, 1, {Hole, Red}));
    WriteFile(game.game / "Models/masked.mat", "texture0=./half.tex\nalphamask=1\n");
    WriteFile(game.game / "Models/solid.mat", "texture0=./half.tex\n");
    game.RunScene(R"(print("---")
world:SetAmbientLight(0.2, 0.2, 0.2, 1)
local camera = Camera:Create()
camera:SetPosition(0, 6, 6)
camera:SetRotation(90, 0, 0)
local floor = Model:Box()
floor:SetMaterial((Material:Load('Materials/white.mat')))
floor:SetScale(20, 1, 20)
floor:SetPosition(0, -1.5, 6)
local box = Model:Box()
box:SetScale(4, 2, 2)
box:SetPosition(0, 1, 6)
local sun = DirectionalLight:Create()
sun:SetRotation(60, 0, 0)
sun:SetIntensity(0.3)
for _, name in ipairs({'masked', 'solid'}) do
    box:SetMaterial((Material:Load('Models/' .. name .. '.mat')))
    world:Render()
    context:Screenshot()
end
)",
                  "Shadows");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_EQ(ScriptOutputLines(game.result.output).find("Error"), std::string::npos) << game.result.output;
    TgaFrame masked = game.Frame(1), solid = game.Frame(2);
    ASSERT_EQ(masked.width, 160) << game.result.output;
    const int y = 60 - int(60 * 2.2 / 7), cut = 80 - int(60 * 1.0 / 7), kept = 80 + int(60 * 1.0 / 7);
    EXPECT_TRUE(masked.Near(cut, y, 117, 117, 117));
    EXPECT_TRUE(masked.Near(kept, y, 51, 51, 51));
    EXPECT_TRUE(solid.Near(cut, y, 51, 51, 51));
    EXPECT_TRUE(solid.Near(kept, y, 51, 51, 51));
}

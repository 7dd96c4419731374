// Lit 3D scenes through the player at 160x120: frames read back from the context's screenshots
// and probed at points whose colour follows from the geometry.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

using namespace MorvantisTest;

// Ambient light only: the box's colour halved; lighting mode 0 draws the colour itself.
TEST(LitScene, AmbientLightsARedBox)
{
    SceneRun game;
    // The marker up and to the left: the image keeps world up at the top and world left at the left.
    game.RunScene(SceneRun::RedBox + SceneRun::Marker + R"(world:Render()
context:Screenshot()
camera:SetLightingMode(0)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame frame = game.Frame(1);
    ASSERT_EQ(frame.width, 160) << game.result.output;
    EXPECT_TRUE(frame.Near(80, 60, 128, 0, 0)) << game.result.output;
    // The near face (z = 2.5, half size 0.5) spans 12 pixels each way from the centre at 90 degrees.
    EXPECT_TRUE(frame.Near(89, 51, 128, 0, 0));
    EXPECT_TRUE(frame.Near(100, 60, 0, 0, 0));
    EXPECT_TRUE(frame.Near(80, 40, 0, 0, 0));
    // The marker: x = 80 - (2 / 6) * 60, y = 60 - (1.5 / 6) * 60.
    EXPECT_TRUE(frame.Near(60, 45, 0, 128, 0));
    EXPECT_TRUE(frame.Near(100, 75, 0, 0, 0));
    // Around the boxes, the clear colour.
    EXPECT_TRUE(frame.Near(2, 2, 0, 0, 0));
    EXPECT_TRUE(frame.Near(157, 117, 0, 0, 0));
    TgaFrame unlit = game.Frame(2);
    EXPECT_TRUE(unlit.Near(80, 60, 255, 0, 0));
    EXPECT_TRUE(unlit.Near(2, 2, 0, 0, 0));
}

// The lighting passes read the G-buffer pixel on pixel: under a full ambient light, through the
// ambient pass and through a sun of no intensity, a box of four colours shows exactly as unlit.
TEST(LitScene, TheLitImageLiesOnTheUnlitOne)
{
    SceneRun game;
    game.RunScene(R"(
world:SetAmbientLight(1, 1, 1, 1)
local camera = Camera:Create()
local t = Texture:Create(2, 2)
t:SetFilter(Texture.Pixel)
t:SetPixels(string.char(255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255))
local material = Material:Create()
material:SetTexture(t, 0)
local box = Model:Box(2)
box:SetMaterial(material)
box:SetPosition(0.3, -0.2, 4)
world:Render()
context:Screenshot()
local sun = DirectionalLight:Create()
sun:SetIntensity(0)
world:Render()
context:Screenshot()
camera:SetLightingMode(0)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame ambient = game.Frame(1), sun = game.Frame(2), unlit = game.Frame(3);
    ASSERT_EQ(unlit.width, 160) << game.result.output;
    int differing[2] = {0, 0};
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c)
            {
                differing[0] += std::abs(ambient.At(x, y, c) - unlit.At(x, y, c)) > 2;
                differing[1] += std::abs(sun.At(x, y, c) - unlit.At(x, y, c)) > 2;
            }
    EXPECT_EQ(differing[0], 0);
    EXPECT_EQ(differing[1], 0);
    // The quarters' corner: (0.3, -0.2) at z = 3.
    EXPECT_TRUE(unlit.Near(85, 63, 255, 0, 0));
    EXPECT_TRUE(unlit.Near(86, 63, 0, 255, 0));
    EXPECT_TRUE(unlit.Near(85, 64, 0, 0, 255));
}

// A directional light adds colour x intensity x facing over the ambient; a second light adds again;
// a light travelling away from the face adds nothing.
TEST(LitScene, DirectionalLightsAdd)
{
    SceneRun game;
    game.RunScene(SceneRun::RedBox + R"(-- Travelling along +z, into the face that looks at the camera.
local sun = DirectionalLight:Create()
sun:SetIntensity(0.25)
world:Render()
context:Screenshot()
local second = DirectionalLight:Create()
second:SetIntensity(0.25)
world:Render()
context:Screenshot()
second:Release()
sun:SetRotation(0, 180, 0)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame one = game.Frame(1), two = game.Frame(2), away = game.Frame(3);
    ASSERT_EQ(one.width, 160) << game.result.output;
    EXPECT_TRUE(one.Near(80, 60, 192, 0, 0)) << game.result.output;
    EXPECT_TRUE(two.Near(80, 60, 255, 0, 0));
    EXPECT_TRUE(away.Near(80, 60, 128, 0, 0));
    // Lights leave the clear colour alone.
    EXPECT_TRUE(one.Near(2, 2, 0, 0, 0));
}

// Without its shader a light's pass is skipped with the loader's message (tried again each frame);
// the ambient pass still lights the frame.
TEST(LitScene, MissingLightShaderSkipsTheLight)
{
    SceneRun run;
    std::filesystem::remove(run.game / "Shaders/Lighting/directionallight.shader");
    RunResult result = run.RunScene(SceneRun::RedBox + R"(local sun = DirectionalLight:Create()
world:Render()
world:Render()
context:Screenshot()
print('rendered')
)");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("rendered"), std::string::npos) << result.output;
    size_t first = result.output.find("directionallight.shader");
    ASSERT_NE(first, std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Error: "), std::string::npos) << result.output;
    TgaFrame frame = run.Frame(1);
    EXPECT_TRUE(frame.Near(80, 60, 128, 0, 0));
}

// Point and spot lights over a white floor (top at y = -1) without ambient light: each lights the
// floor it reaches and leaves the rest black. Floor points at depth z show at y = 60 + 60 / z and
// x = 80 + 60 * X / z.
TEST(LitScene, PointAndSpotLightsReachTheirVolumes)
{
    SceneRun game;
    game.RunScene(R"(
world:SetAmbientLight(0, 0, 0, 1)
local camera = Camera:Create()
local white = Pivot:Create()
white:SetMaterial('Materials/white.mat')
local floor = Model:Box()
floor:SetMaterial(white:GetMaterial())
floor:SetScale(20, 1, 20)
floor:SetPosition(0, -1.5, 6)
local point = PointLight:Create()
point:SetRange(3)
point:SetPosition(0, -0.5, 4)
world:Render()
context:Screenshot()
point:Hide()
-- Two units above the floor, shining down with a 30 degree cone: 1.15 units of floor around (0, 4).
local spot = SpotLight:Create()
spot:SetRange(10)
spot:SetConeAngles(30, 20)
spot:SetRotation(90, 0, 0)
spot:SetPosition(0, 1, 4)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame point = game.Frame(1), spot = game.Frame(2);
    ASSERT_EQ(point.width, 160) << game.result.output;
    // About half a unit below the light: the pixel's centre lies 0.13 units nearer the camera, so
    // 255 x (1 - 0.517 / 3) for the range x 0.967 for the slant.
    EXPECT_TRUE(point.Near(80, 75, 204, 204, 204)) << game.result.output;
    // Five units off, past the range.
    EXPECT_TRUE(point.Near(155, 75, 0, 0, 0));
    // Inside the cone, straight below: 255 x (1 - 2 / 10).
    EXPECT_TRUE(spot.Near(80, 75, 204, 204, 204));
    // Two units off the axis, outside the cone but within range.
    EXPECT_TRUE(spot.Near(110, 75, 0, 0, 0));
    EXPECT_TRUE(spot.Near(50, 75, 0, 0, 0));
}

// A camera rendering into an RGBA texture, drawn over the window each frame, gives the window's own
// image; a y scale of -1 mirrors it top to bottom.
TEST(LitScene, RenderTargetEqualsTheWindow)
{
    SceneRun game;
    game.RunScene(SceneRun::RedBox + SceneRun::Marker + R"(world:Render()
context:Screenshot()
local target = Texture:Create(160, 120, Texture.RGBA)
camera:SetRenderTarget(target)
for frame = 1, 2 do
  context:SetColor(0, 0, 1, 1)
  context:Clear()
  world:Render()
  context:SetColor(1, 1, 1, 1)
  context:DrawImage(target, 0, 0, 160, 120)
end
context:Screenshot()
local pixels = target:GetPixels(string.rep('\0', 160 * 120 * 4))
for _, row in ipairs({45, 74}) do
  local at = (row * 160 + 60) * 4
  print(string.format('row %d: %d %d %d %d', row, pixels:byte(at + 1), pixels:byte(at + 2), pixels:byte(at + 3), pixels:byte(at + 4)))
end
camera:SetScale(1, -1, 1)
for frame = 1, 2 do
  context:SetColor(0, 0, 1, 1)
  context:Clear()
  world:Render()
  context:SetColor(1, 1, 1, 1)
  context:DrawImage(target, 0, 0, 160, 120)
end
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame window = game.Frame(1), texture = game.Frame(2), mirrored = game.Frame(3);
    ASSERT_EQ(texture.width, 160) << game.result.output;
    // The texture itself holds the image top row first: the marker at row 45, nothing at row 74.
    const std::pair<const char*, std::array<int, 4>> rows[] = {{"row 45:", {0, 128, 0, 255}}, {"row 74:", {0, 0, 0, 0}}};
    for (const auto& row : rows)
    {
        size_t at = game.result.output.find(row.first);
        ASSERT_NE(at, std::string::npos) << game.result.output;
        std::array<int, 4> got{};
        ASSERT_EQ(std::sscanf(game.result.output.c_str() + at + 7, "%d %d %d %d", &got[0], &got[1], &got[2], &got[3]), 4);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], row.second[c], 3) << row.first;
    }
    struct Probe { int x, y; };
    const Probe probes[] = {{80, 60}, {89, 51}, {100, 60}, {60, 45}, {100, 75}, {2, 2}, {157, 117}, {60, 75}};
    for (const Probe& p : probes)
    {
        EXPECT_TRUE(texture.Near(p.x, p.y, window.At(p.x, p.y, 0), window.At(p.x, p.y, 1), window.At(p.x, p.y, 2)))
            << "texture at " << p.x << ", " << p.y << "\n" << game.result.output;
        EXPECT_TRUE(mirrored.Near(p.x, 119 - p.y, window.At(p.x, p.y, 0), window.At(p.x, p.y, 1), window.At(p.x, p.y, 2)))
            << "mirrored at " << p.x << ", " << 119 - p.y;
    }
}

// Post effects run after the lit image: a shader inverting colour gives 255 - c everywhere, and a
// script's "Render" gets the camera, context, output buffer, depth, input colour and the G-buffer's
// other two textures.
TEST(LitScene, PostEffectsInvertAndCallScripts)
{
    SceneRun run;
    run.InvertEffect();
    WriteFile(run.game.Path() + "/Scripts/Effect.lua", R"(
function Script:Start(camera) end

function Script:Render(camera, context, buffer, depth, color, normal, third)
  print('render', select('#', self, camera, context, buffer, depth, color, normal, third),
        camera:GetClassName(), context:GetClassName(), buffer:GetClassName(),
        depth:GetClassName(), color:GetClassName(), normal:GetClassName(), third:GetClassName())
end
)");
    RunResult result = run.RunScene(SceneRun::RedBox + SceneRun::Marker + R"(print('shader effect', camera:AddPostEffect('Shaders/PostEffects/invert.shader'))
world:Render()
context:Screenshot()
camera:ClearPostEffects()
print('script effect', camera:AddPostEffect('Scripts/Effect.lua'))
world:Render()
)");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("shader effect\t0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("script effect\t0"), std::string::npos) << result.output;
    // The output buffer is the window's, the context itself.
    EXPECT_NE(result.output.find("render\t8\tCamera\tContext\tContext\tTexture\tTexture\tTexture\tTexture"), std::string::npos)
        << result.output;
    TgaFrame frame = run.Frame(1);
    ASSERT_EQ(frame.width, 160) << result.output;
    EXPECT_TRUE(frame.Near(80, 60, 127, 255, 255)) << result.output;
    EXPECT_TRUE(frame.Near(60, 45, 255, 127, 255));
    EXPECT_TRUE(frame.Near(2, 2, 255, 255, 255));
    EXPECT_TRUE(frame.Near(100, 75, 255, 255, 255));
}

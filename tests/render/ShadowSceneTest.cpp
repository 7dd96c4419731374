// Shadows in lit scenes through the player at 160x120, seen from straight above a white floor
// (top at y = -1, 7 units below the camera at (0, 6, 6)): a floor point (x, z) shows at pixel
// (80 + 60 x / 7, 60 - 60 (z - 6) / 7).
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace MorvantisTest;

namespace
{
    // The camera above the floor, and a white box for the script to place.
    struct ShadowGame : SceneRun
    {
        explicit ShadowGame(const std::string& script)
        {
            RunScene(R"(camera = Camera:Create()
camera:SetPosition(0, 6, 6)
camera:SetRotation(90, 0, 0)
local white = Pivot:Create()
white:SetMaterial('Materials/white.mat')
floor = Model:Box()
floor:SetMaterial(white:GetMaterial())
floor:SetScale(20, 1, 20)
floor:SetPosition(0, -1.5, 6)
box = Model:Box()
box:SetMaterial(white:GetMaterial())
)" + script, "Shadows");
        }
    };

    // The grey level of a pixel, after checking that it is grey.
    int Grey(const TgaFrame& frame, int x, int y)
    {
        int r = frame.At(x, y, 0);
        EXPECT_NEAR(frame.At(x, y, 1), r, 3) << x << ", " << y;
        EXPECT_NEAR(frame.At(x, y, 2), r, 3) << x << ", " << y;
        return r;
    }
}

// A box floating 1.5 units over the floor under a sun falling at 60 degrees towards +z: its shadow
// lies on the floor around z = 7.2, beside the box as the camera sees it. Open floor gets
// 255 x (0.2 + 0.3 x cos 30) = 117 from each light, the shadow the ambient 51 only.
TEST(ShadowScene, DirectionalShadowsByQualityModeAndLights)
{
    ShadowGame game(R"(
world:SetAmbientLight(0.2, 0.2, 0.2, 1)
box:SetPosition(0, 1, 6)
local sun = DirectionalLight:Create()
sun:SetRotation(60, 0, 0)
sun:SetIntensity(0.3)
world:Render()
context:Screenshot()
world:SetLightQuality(0)
world:Render()
context:Screenshot()
sun:SetShadowMode(0)
world:Render()
context:Screenshot()
sun:SetShadowMode(Light.Static + Light.Dynamic)
local second = DirectionalLight:Create()
second:SetRotation(60, 0, 0)
second:SetIntensity(0.3)
world:Render()
context:Screenshot()
print('quality', world:GetLightQuality())
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_NE(game.result.output.find("quality\t0"), std::string::npos) << game.result.output;
    const int shadowx = 80, shadowy = 48, openx = 80, openy = 95;
    for (int n : {1, 2})
    {
        TgaFrame frame = game.Frame(n);
        ASSERT_EQ(frame.width, 160) << game.result.output;
        int open = Grey(frame, openx, openy), shadow = Grey(frame, shadowx, shadowy);
        EXPECT_NEAR(open, 117, 3) << "frame " << n;
        EXPECT_NEAR(shadow, 51, 3) << "frame " << n;
        EXPECT_GE(open - shadow, 40) << "frame " << n;
        // Beside the shadow the floor is open again.
        EXPECT_NEAR(Grey(frame, 20, shadowy), 117, 3) << "frame " << n;
    }
    TgaFrame unshadowed = game.Frame(3), two = game.Frame(4);
    EXPECT_NEAR(Grey(unshadowed, shadowx, shadowy), Grey(unshadowed, openx, openy), 3);
    // The second light adds its own share on open floor; in the shadow of both only the ambient is left.
    EXPECT_NEAR(Grey(two, openx, openy), 183, 3);
    EXPECT_NEAR(Grey(two, shadowx, shadowy), 51, 3);
}

// A point and then a spot light at (2, 1.5, 6) over a box at (0.5, 0, 6): the box's shadow falls on
// the floor towards -x, where the same light without shadows reaches it. The spot light looks
// straight down with a 60 degree cone.
TEST(ShadowScene, PointAndSpotLightsCastShadows)
{
    ShadowGame game(R"(
world:SetAmbientLight(0, 0, 0, 1)
box:SetPosition(0.5, 0, 6)
local point = PointLight:Create()
point:SetRange(10)
point:SetPosition(2, 1.5, 6)
world:Render()
context:Screenshot()
point:SetShadowMode(0)
world:Render()
context:Screenshot()
point:Hide()
local spot = SpotLight:Create()
spot:SetRange(10)
spot:SetConeAngles(60, 50)
spot:SetRotation(90, 0, 0)
spot:SetPosition(2, 1.5, 6)
world:Render()
context:Screenshot()
spot:SetShadowMode(0)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    // The floor at x = -1.2, in the box's shadow; and at x = 2.6, on the light's open side.
    const int shadowx = 70, openx = 102, y = 60;
    for (int n : {1, 3})
    {
        TgaFrame shadowed = game.Frame(n), open = game.Frame(n + 1);
        ASSERT_EQ(shadowed.width, 160) << game.result.output;
        EXPECT_LE(Grey(shadowed, shadowx, y), 5) << "frame " << n;
        EXPECT_GE(Grey(open, shadowx, y), 60) << "frame " << n + 1;
        int lit = Grey(open, openx, y);
        EXPECT_GE(lit, 150) << "frame " << n + 1;
        EXPECT_NEAR(Grey(shadowed, openx, y), lit, 3) << "frame " << n;
    }
}

// The light volumes drawn into a render target (drawn to the window each frame) give the window's
// own image; a camera with a y scale of -1 mirrors it, its volumes culled the other way round.
TEST(ShadowScene, VolumesIntoARenderTargetMatchTheWindow)
{
    ShadowGame game(R"(
world:SetAmbientLight(0, 0, 0, 1)
box:SetPosition(0.5, 0, 6)
local point = PointLight:Create()
point:SetRange(10)
point:SetPosition(2, 1.5, 6)
local spot = SpotLight:Create()
spot:SetRange(10)
spot:SetConeAngles(30, 20)
spot:SetRotation(90, 0, 0)
spot:SetPosition(-3, 1, 4)
world:Render()
context:Screenshot()
local target = Texture:Create(160, 120, Texture.RGBA)
camera:SetRenderTarget(target)
for _, scale in ipairs({1, -1}) do
  camera:SetScale(1, scale, 1)
  for frame = 1, 2 do
    context:SetColor(0, 0, 1, 1)
    context:Clear()
    world:Render()
    context:SetColor(1, 1, 1, 1)
    context:DrawImage(target, 0, 0, 160, 120)
  end
  context:Screenshot()
end
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame window = game.Frame(1), texture = game.Frame(2), mirrored = game.Frame(3);
    ASSERT_EQ(texture.width, 160) << game.result.output;
    // The point light's open side, its shadow, the spot light's pool at (-3, 4) and dark floor.
    struct Probe { int x, y; };
    const Probe probes[] = {{102, 60}, {70, 60}, {54, 77}, {130, 100}, {80, 110}};
    EXPECT_GE(Grey(window, 102, 60), 150);
    EXPECT_GE(Grey(window, 54, 77), 100);
    for (const Probe& p : probes)
    {
        int expected = Grey(window, p.x, p.y);
        EXPECT_NEAR(Grey(texture, p.x, p.y), expected, 3) << "texture at " << p.x << ", " << p.y;
        EXPECT_NEAR(Grey(mirrored, p.x, 119 - p.y), expected, 3) << "mirrored at " << p.x << ", " << 119 - p.y;
    }
}

// A point or spot light whose shader is missing is skipped with the loader's message; the rest of
// the frame is drawn.
TEST(ShadowScene, MissingVolumeShaderSkipsTheLight)
{
    for (const char* kind : {"point", "spot"})
    {
        SceneRun run;
        std::filesystem::remove(run.game / (std::string("Shaders/Lighting/") + kind + "light.shader"));
        RunResult result = run.RunScene(SceneRun::RedBox + R"(local light = )" + std::string(kind == std::string("point") ? "PointLight" : "SpotLight") + R"(:Create()
light:SetPosition(0, 0, 1)
world:Render()
world:Render()
context:Screenshot()
print('rendered')
)", "Shadows");
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("rendered"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(std::string("Error: Failed to load shader \"Shaders/Lighting/") + kind + "light.shader\""),
                  std::string::npos)
            << result.output;
        TgaFrame frame = run.Frame(1);
        ASSERT_EQ(frame.width, 160) << result.output;
        EXPECT_NEAR(frame.At(80, 60, 0), 128, 3) << kind;
        EXPECT_NEAR(frame.At(80, 60, 1), 0, 3) << kind;
    }
}

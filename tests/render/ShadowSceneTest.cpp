// Shadows in lit scenes through the player at 160x120, seen from straight above a white floor
// (top at y = -1, 7 units below the camera at (0, 6, 6)): a floor point (x, z) shows at pixel
// (80 + 60 x / 7, 60 - 60 (z - 6) / 7).
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace MorvantisTest;

namespace
{
    struct ShadowGame
    {
        GameRun run;
        RunResult result;

        explicit ShadowGame(const std::string& script)
        {
            CopyContent(run.game.Path());
            WriteFile(run.game.Path() + "/Materials/white.mat", "diffuse=1,1,1,1\nshader=Shaders/Model/default.shader\n");
            run.Script(R"(
window = Window:Create("Shadows", 0, 0, 160, 120)
context = Context:Create(window)
world = World:Create()
camera = Camera:Create()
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
)" + script);
            result = run.Run();
        }

        TgaFrame Frame(int n) const { return TgaFrame(run.home / ("morvantis/Screenshots/screenshot" + std::to_string(n) + ".tga")); }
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

// A camera's frame as a game sees it, through the player at 160x120: the 2D state a HUD starts
// from after World:Render, a render target drawn smaller than its size (a minimap), the debug
// view's entity boxes, and the camera script's "Render" function. With the camera at the origin
// looking along +z, a point (X, Y, Z) shows at x = 80 + 60 X / Z, y = 60 - 60 Y / Z.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace MorvantisTest;

namespace
{
    // A camera script that counts its renders.
    const std::string Counting = "Script.renders = 0\n"
                                 "function Script:Render() self.renders = self.renders + 1 end\n";

    // The brightest of the pixels within one of (x, y) on each axis, by its smallest channel: a
    // white line one pixel off its computed place still counts.
    int WhiteNear(const TgaFrame& frame, int x, int y)
    {
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
        {
            for (int dx = -1; dx <= 1; ++dx)
            {
                int r = frame.At(x + dx, y + dy, 0), g = frame.At(x + dx, y + dy, 1), b = frame.At(x + dx, y + dy, 2);
                best = std::max(best, std::min({r, g, b}));
            }
        }
        return best;
    }
}

// A HUD drawn after World:Render without SetColor or SetBlendMode is white and solid, whatever the
// camera's clear colour and whatever the last frame's HUD left: a half-transparent red rectangle
// covers the scene instead of mixing with it.
TEST(CameraFrameScene, HudAfterWorldRenderStartsWhiteAndSolid)
{
    SceneRun run;
    run.RunScene(SceneRun::RedBox + R"(
camera:SetClearColor(0, 0, 1, 1)
world:Render()
context:SetColor(0, 1, 0, 1)
context:SetBlendMode(Blend.Alpha)
context:Sync()
world:Render()
context:DrawRect(10, 10, 20, 20)
context:SetColor(1, 0, 0, 0.5)
context:DrawRect(10, 40, 20, 20)
context:Screenshot()
)");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    TgaFrame frame = run.Frame(1);
    ASSERT_EQ(frame.width, 160) << run.result.output;
    EXPECT_TRUE(frame.Near(2, 100, 0, 0, 255));
    EXPECT_TRUE(frame.Near(20, 20, 255, 255, 255));
    EXPECT_TRUE(frame.Near(20, 50, 255, 0, 0));
}

// A second camera renders a red box into a 64 x 64 texture with mipmaps that the HUD draws at
// 16 x 16 and at full size: both show the box (red at their centres, the clear colour at their
// corners). The texture stops rendering once nothing shows it (the camera's renders stand still),
// and goes on when the HUD draws it again.
TEST(CameraFrameScene, MinimapDrawnSmallerShowsItsScene)
{
    SceneRun run;
    WriteFile(run.game / "Scripts/Counting.lua", Counting);
    run.RunScene(SceneRun::RedBox + R"(
camera:SetPosition(0, 0, -100)
local map = Texture:Create(64, 64, 1, 2) -- RGBA with mipmaps
map:SetFilter(Texture.Smooth)
local above = Camera:Create()
above:SetScript('Scripts/Counting.lua')
above:SetClearColor(0, 0, 1, 1)
above:SetRenderTarget(map)
above:SetPosition(0, 0, 1)
for i = 1, 3 do
    world:Render()
    context:DrawImage(map, 10, 10, 16, 16)
    context:DrawImage(map, 60, 10, 64, 64)
    context:Sync()
end
world:Render()
context:DrawImage(map, 10, 10, 16, 16)
context:DrawImage(map, 60, 10, 64, 64)
context:Screenshot()
local shown = above.script.renders
world:Render()
world:Render()
world:Render()
local hidden = above.script.renders
context:DrawImage(map, 10, 10, 16, 16)
world:Render()
print('frames', shown, hidden, above.script.renders)
)");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    TgaFrame frame = run.Frame(1);
    ASSERT_EQ(frame.width, 160) << run.result.output;
    EXPECT_TRUE(frame.Near(18, 18, 127, 0, 0)) << frame.At(18, 18, 0) << " " << frame.At(18, 18, 1) << " " << frame.At(18, 18, 2);
    EXPECT_TRUE(frame.Near(11, 11, 0, 0, 255));
    EXPECT_TRUE(frame.Near(92, 42, 127, 0, 0));
    EXPECT_TRUE(frame.Near(62, 12, 0, 0, 255));
    // Four frames shown, then one more before the texture is known unshown, then one again.
    EXPECT_NE(ScriptOutputLines(run.result.output).find("frames\t4\t5\t6"), std::string::npos) << run.result.output;
}

// The debug view outlines each entity's global box in white over the lit image: a box turned 45
// degrees about y, 3 ahead, has a box 1.414 wide and deep, whose near vertical edges (at z = 2.29)
// show at x = 80 -+ 18.5, beside the turned box's own outline; without the view they are dark.
TEST(CameraFrameScene, DebugEntityBoxesOutlineEntities)
{
    SceneRun run;
    run.RunScene(SceneRun::RedBox + R"(
box:SetRotation(0, 45, 0)
world:Render()
context:Screenshot()
camera:SetDebugEntityBoxesMode(true)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    TgaFrame plain = run.Frame(1), boxes = run.Frame(2);
    ASSERT_EQ(boxes.width, 160) << run.result.output;
    for (int x : {62, 98})
    {
        EXPECT_LT(WhiteNear(plain, x, 60), 40) << x;
        EXPECT_GT(WhiteNear(boxes, x, 60), 200) << x;
    }
    // The box itself is drawn as before.
    EXPECT_TRUE(boxes.Near(80, 60, plain.At(80, 60, 0), plain.At(80, 60, 1), plain.At(80, 60, 2)));
}

// A camera's script gets "Render" at the start of each of its renders, also in a render-target
// camera's renders, and not in the frames that camera skips because nothing shows its target.
TEST(CameraFrameScene, CameraScriptRenderRunsInEachRender)
{
    SceneRun run;
    WriteFile(run.game / "Scripts/Counting.lua", Counting);
    run.RunScene(SceneRun::RedBox + R"(
camera:SetScript('Scripts/Counting.lua')
local hidden = Camera:Create()
hidden:SetScript('Scripts/Counting.lua')
hidden:SetRenderTarget(Texture:Create(32, 32))
for i = 1, 3 do world:Render() end
print('renders', camera.script.renders, hidden.script.renders)
)");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_NE(ScriptOutputLines(run.result.output).find("renders\t3\t1"), std::string::npos) << run.result.output;
}

// A camera's "Render" that releases the camera: that render still completes, and the camera is
// gone from the next frame on.
TEST(CameraFrameScene, CameraScriptReleasingItsCamera)
{
    SceneRun run;
    WriteFile(run.game / "Scripts/Leaving.lua", "function Script:Render() print('render') self.entity:Release() end\n");
    run.RunScene(SceneRun::RedBox + R"(
local leaving = Camera:Create()
leaving:SetScript('Scripts/Leaving.lua')
leaving = nil
world:Render()
world:Render()
context:Screenshot()
print('cameras', world:CountEntities(Object.CameraClass))
)");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    std::string lines = ScriptOutputLines(run.result.output);
    size_t render = lines.find("render\n");
    ASSERT_NE(render, std::string::npos) << lines;
    EXPECT_EQ(lines.find("render\n", render + 1), std::string::npos) << lines;
    EXPECT_NE(lines.find("cameras\t1"), std::string::npos) << lines;
    TgaFrame frame = run.Frame(1);
    ASSERT_EQ(frame.width, 160) << run.result.output;
    EXPECT_TRUE(frame.Near(80, 60, 127, 0, 0));
}

// The debug navigation view, from 10 straight above an 8 x 8 floor whose top is at y = 0 (a floor
// point (x, z) shows at pixel (80 + 6 x, 60 - 6 z), the floor from 56 to 104 across): without a
// mesh the view changes nothing; once the world's mesh is built, the floor the walkers may use (up
// to half a unit, the agent's radius, from its edges) shows the navigation material's blue (0, 0.6,
// 1) half over the white of the lit floor, crossed by the black lines of its polygons' edges, the
// rim of the floor beyond it and the clear colour beyond the floor are as before, and so is the
// frame without the view.
TEST(CameraFrameScene, DebugNavigationShowsTheBuiltMesh)
{
    SceneRun run;
    // The material and its shader load without an error line.
    WriteFile(run.game / "Scripts/Error.lua", "");
    run.RunScene(R"(
world:SetAmbientLight(1, 1, 1, 1)
local camera = Camera:Create()
camera:SetClearColor(0.5, 0, 0, 1)
camera:SetPosition(0, 10, 0)
camera:SetRotation(90, 0, 0)
local white = Pivot:Create()
white:SetMaterial('Materials/white.mat')
local floor = Model:Box(8, 1, 8)
floor:SetMaterial(white:GetMaterial())
floor:SetPosition(0, -0.5, 0)
floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 8, 1, 8))
world:Render() context:Screenshot()
camera:SetDebugNavigationMode(true)
world:Render() context:Screenshot()
floor:SetNavigationMode(true)
print('built', world:BuildNavMesh())
world:Render() context:Screenshot()
camera:SetDebugNavigationMode(false)
world:Render() context:Screenshot()
)", "Navigation");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_NE(ScriptOutputLines(run.result.output).find("built\ttrue"), std::string::npos) << run.result.output;
    EXPECT_EQ(run.result.output.find("Error: "), std::string::npos) << run.result.output;
    TgaFrame before = run.Frame(1), nomesh = run.Frame(2), shown = run.Frame(3), after = run.Frame(4);
    ASSERT_EQ(after.width, 160) << run.result.output;
    auto same = [](const TgaFrame& a, const TgaFrame& b, int x, int y) {
        return b.Near(x, y, a.At(x, y, 0), a.At(x, y, 1), a.At(x, y, 2));
    };
    EXPECT_TRUE(before.Near(80, 60, 255, 255, 255));
    EXPECT_TRUE(before.Near(5, 5, 127, 0, 0));
    for (int y = 0; y < 120; y += 3)
    {
        for (int x = 0; x < 160; x += 3)
        {
            EXPECT_TRUE(same(before, nomesh, x, y));
            EXPECT_TRUE(same(before, after, x, y));
        }
    }
    // Over the mesh (within 3 units of the middle): mostly the blue, with lines of black.
    int blue = 0, black = 0, other = 0;
    for (int y = 42; y <= 78; ++y)
    {
        for (int x = 62; x <= 98; ++x)
        {
            if (shown.Near(x, y, 127, 204, 255)) ++blue;
            else if (std::max({shown.At(x, y, 0), shown.At(x, y, 1), shown.At(x, y, 2)}) < 60) ++black;
            else ++other;
        }
    }
    EXPECT_GT(blue, 37 * 37 * 3 / 4) << black << " " << other;
    EXPECT_GT(black, 37) << blue << " " << other;
    // The floor's rim beyond the mesh, and what lies beyond the floor.
    const int rim[4][2] = {{57, 60}, {103, 60}, {80, 37}, {80, 83}};
    for (const auto& p : rim) EXPECT_TRUE(same(before, shown, p[0], p[1]));
    EXPECT_TRUE(same(before, shown, 5, 5));
    EXPECT_TRUE(same(before, shown, 120, 60));
}

// Picks through the screen at 160x120: the pixel a box is drawn on picks that box.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

// The picks come after the render and the screenshot, so the pixel checks and the first picks
// speak of the same scene at the same three pixels. The z printed for each hit tells where the ray
// met the box: 2.5 at first, and 7.5 once the box stands at z = 8, half a unit nearer than its
// centre.
TEST(CameraPick, PixelsPickWhatIsDrawnThere)
{
    SceneRun run;
    // Lighting mode 0 draws the colours themselves, the ambient light aside.
    RunResult result = run.RunScene(SceneRun::RedBox + SceneRun::Marker + R"(camera:SetLightingMode(0)
world:Render()
context:Screenshot()
print('---')
local function show(x, y, closest)
    local pick = PickInfo()
    local hit = camera:Pick(x, y, pick, 0, closest)
    local what = pick.entity == box and 'box' or pick.entity == marker and 'marker' or tostring(pick.entity)
    print(x, y, hit, what, string.format('%.3f', pick.position.z))
end
show(80, 60, true)
show(80, 60, false)
show(60, 45, true)
show(2, 2, true)
-- Moved since the last frame: the pick places it first.
box:SetPosition(0, 0, 8)
show(80, 60, true)
-- A camera in no world has nothing to pick.
World:SetCurrent(nil)
local lone = Camera:Create()
print('lone', lone:Pick(80, 60, PickInfo()))
)", "Pick");
    ASSERT_EQ(result.status, 0) << result.output;
    TgaFrame frame = run.Frame(1);
    ASSERT_EQ(frame.width, 160) << result.output;
    EXPECT_TRUE(frame.Is(80, 60, 255, 0, 0));
    EXPECT_TRUE(frame.Is(60, 45, 0, 255, 0));
    EXPECT_TRUE(frame.Is(2, 2, 0, 0, 0));
    // The whole output is compared, so the order of the script's prints matters. A miss returns
    // false with a nil entity and z at 0.000. The fifth line has the new z although no render
    // follows SetPosition.
    EXPECT_EQ(ScriptOutputLines(result.output), "80\t60\ttrue\tbox\t2.500\n"
                                                "80\t60\ttrue\tbox\t2.500\n"
                                                "60\t45\ttrue\tmarker\t5.750\n"
                                                "2\t2\tfalse\tnil\t0.000\n"
                                                "80\t60\ttrue\tbox\t7.500\n"
                                                "lone\tfalse\n")
        << result.output;
}

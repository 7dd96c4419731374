// The window sample as ./run.sh runs it: its scripts with the engine's content in one folder, three
// frames, the last one saved and probed (sky, 2D drawing, the painted terrain under it and the
// trees of its vegetation layer).
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace MorvantisTest;

TEST(WindowSample, DrawsThreeFramesAndEnds)
{
    GameRun run;
    CopyContent(run.game.Path());
    for (const char* name : {"Scripts/Main.lua", "Scripts/Error.lua"})
        WriteFile(run.game / name, ReadFile(SourcePath(std::string("samples/window/") + name)));
    RunResult r = run.Run({"+frames", "3", "+screenshot", "1"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    TgaFrame frame(run.home / "morvantis/Screenshots/screenshot1.tga");
    ASSERT_EQ(frame.width, 320) << r.output;
    ASSERT_EQ(frame.height, 240);
    if (r.output.find("NULL Draw surface") != std::string::npos) GTEST_SKIP() << "the driver's drawing surfaces are not built";
    // The background, the red rectangle and the white title.
    EXPECT_TRUE(frame.Is(5, 5, 20, 26, 46)) << frame.At(5, 5, 0) << " " << frame.At(5, 5, 1) << " " << frame.At(5, 5, 2);
    EXPECT_TRUE(frame.Is(60, 85, 217, 38, 38)) << frame.At(60, 85, 0);
    EXPECT_TRUE(frame.Is(19, 85, 20, 26, 46));
    int white = 0;
    for (int y = 16; y < 45; ++y)
        for (int x = 20; x < 160; ++x)
            if (frame.At(x, y, 0) > 200 && frame.At(x, y, 1) > 200 && frame.At(x, y, 2) > 200) ++white;
    EXPECT_GT(white, 40);
    // The ground: grass on the left, the dirt path on the right of the near ground.
    for (int y : {130, 150})
    {
        int r = frame.At(10, y, 0), g = frame.At(10, y, 1), b = frame.At(10, y, 2);
        EXPECT_TRUE(g > r + 30 && g > b + 30) << r << " " << g << " " << b;
    }
    for (int y : {170, 200})
    {
        int r = frame.At(295, y, 0), g = frame.At(295, y, 1), b = frame.At(295, y, 2);
        EXPECT_TRUE(r > g + 20 && g > b + 20) << r << " " << g << " " << b;
    }
    // The trees' crowns: a green of equal red and blue, which neither the grass (more red than
    // blue) nor the rock and dirt hold. Without the layer there are none.
    int crowns = 0;
    for (int y = 0; y < 240; ++y)
    {
        for (int x = 0; x < 320; ++x)
        {
            int r = frame.At(x, y, 0), g = frame.At(x, y, 1), b = frame.At(x, y, 2);
            if (g > 100 && std::abs(r - b) < 16 && g > r + 60) ++crowns;
        }
    }
    EXPECT_GT(crowns, 300);
}

// Contexts, render buffers and screenshots as a game's script sees them, through the player under
// Xvfb in a 64 x 48 window.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    bool Has(const RunResult& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

    // A 64 x 48 window with its context, cleared black.
    const std::string Open = R"(
local window = Window:Create("Test", 0, 0, 64, 48)
local context = Context:Create(window)
context:SetColor(0, 0, 0, 1)
context:Clear()
context:SetColor(1, 1, 1, 1)
)";
}

TEST(ContextScript, ScreenshotsNumberedUprightAndSandboxed)
{
    GameRun run;
    run.Script(Open + R"(
print("current", Context:GetCurrent() == context, Buffer:GetCurrent() == context, context:GetWindow() == window)
print("size", context:GetWidth(), context:GetHeight(), context:CountColorTextures(), context:GetColorTexture(0))
-- Row 10 blue from x 8 to x 12, by clearing a scissored strip with the 2D colour.
context:SetColor(0, 0, 1, 1)
context:Clear(Buffer.Color)
context:SetColor(0, 0, 0, 1)
context:Clear(4)
print("first", context:Screenshot())
print("second", context:Screenshot())
print("path", context:Screenshot("shot.tga"))
context:Sync()
)",
               "Scripts/Main.lua");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\ncurrent\ttrue\ttrue\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nsize\t64\t48\t0\tnil\n")) << r.output;
    std::string folder = run.home / "morvantis/Screenshots";
    EXPECT_TRUE(Has(r, "Writing screenshot \"" + folder + "/screenshot1.tga\"...\nSaved screenshot \"" + folder +
                           "/screenshot1.tga\".\nfirst\ttrue\n"))
        << r.output;
    EXPECT_TRUE(Has(r, "\nsecond\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\npath\ttrue\tshot.tga\n")) << r.output;
    TgaFrame frame(folder + "/screenshot2.tga");
    ASSERT_EQ(frame.bytes.size(), 18u + 64 * 48 * 3);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x30, 0, 0x18, 0};
    EXPECT_EQ(frame.bytes.substr(0, 18), std::string(reinterpret_cast<const char*>(header), 18));
    // Clear(4) cleared nothing: the frame is all blue.
    EXPECT_TRUE(frame.Is(0, 0, 0, 0, 255));
    EXPECT_TRUE(frame.Is(63, 47, 0, 0, 255));
    EXPECT_TRUE(FileExists(run.game / "shot.tga"));
}

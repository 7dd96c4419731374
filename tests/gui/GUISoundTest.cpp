// The interface sounds of a GUI game without a world, through the player: nothing updates the sound
// driver there, so each click lets go of the sounds that ended before it, and those still playing
// when the game ends go with the driver. tools/sanitize.sh runs this suite against the player built
// with the leak checker.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace MorvantisTest;

namespace
{
    // A button on a GUI of the game's own, the content's click and rollover sounds, and `Click`,
    // a press and a release on the button, which plays the click; `Live` counts the sources that
    // hold the click sound (its references less the GUI's and the script's).
    const std::string Game = R"(
window = Window:Create("Sounds", 0, 0, 160, 120)
context = Context:Create(window)
gui = GUI:Create()
gui:Update(0, 0, 0, 0, 0)
button = Button:Create("Save", 20, 20, 100, 30, gui:GetRoot())
click = Sound:Load("Sound/UI/click.wav")
function Click()
    gui:Update(60, 35, 1, 0, 0)
    gui:Update(60, 35, 0, 0, 0)
end
function Live() return click:GetRefCount() - 2 end
)";

    RunResult RunGame(const std::string& script)
    {
        GameRun run;
        CopyContent(run.game.Path());
        run.Script(Game + script);
        return run.Run();
    }
}

// The game ends at once after its clicks, while their sounds still play.
TEST(GUISounds, AGameThatEndsWhileClicksPlayEndsCleanly)
{
    RunResult r = RunGame(R"(
for i = 1, 3 do Click() end
print("live " .. Live())
)");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nlive 3\n")) << r.output;
    EXPECT_FALSE(Has(r, "LeakSanitizer")) << r.output;
}

// Bursts of clicks, each followed by a wait for its sounds (35 ms long) to end: a click after the
// wait finds only its own source alive, whatever came before.
TEST(GUISounds, ClicksDoNotPileUpSources)
{
    RunResult r = RunGame(R"(
for round = 1, 4 do
    for i = 1, 25 do Click() end
    local waits = 0
    repeat
        Time:Delay(100)
        Click()
        waits = waits + 1
    until Live() <= 1 or waits == 20
    print("round " .. round .. " live " .. Live())
end
)");
    EXPECT_EQ(r.status, 0) << r.output;
    for (int round = 1; round <= 4; ++round)
        EXPECT_TRUE(Has(r, "\nround " + std::to_string(round) + " live 1\n")) << r.output;
    EXPECT_FALSE(Has(r, "LeakSanitizer")) << r.output;
}

// The GUI in the player under Xvfb, driven by GUI:Update with explicit pointer and buttons, read
// from the events the widgets post, the sound loader's lines (the game holds no interface sounds,
// so each attempt prints an error) and screenshots of what GUI:Draw drew.
#include "render/TgaFrame.h"
#include "support/CaseLines.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace MorvantisTest;

namespace
{
    // A 240 x 120 window cleared black, a GUI of the script's own laid on it, and `Step`, which
    // runs one input step and prints the actions it posted.
    struct GUIGame
    {
        GameRun run;
        RunResult result;

        explicit GUIGame(const std::string& script)
        {
            CopyContent(run.game.Path());
            // Without the interface sounds every attempt to play one prints a line to count.
            std::remove((run.game / "Sound/UI/click.wav").c_str());
            std::remove((run.game / "Sound/UI/rollover.wav").c_str());
            run.Script(R"(
window = Window:Create("GUI", 0, 0, 240, 120)
context = Context:Create(window)
gui = GUI:Create()
gui:Update(0, 0, 0, 0, 0)
root = gui:GetRoot()
function Blank()
    context:SetBlendMode(Blend.Solid)
    context:SetColor(0, 0, 0, 1)
    context:Clear()
    context:SetColor(1, 1, 1, 1)
end
function Shot()
    Blank()
    gui:Draw(context)
    context:Screenshot()
end
function Step(name, x, y, b1, b2, b3)
    gui:Update(x, y, b1, b2 or 0, b3 or 0)
    local line = name
    while EventQueue:Peek() do
        local e = EventQueue:Wait()
        if e.id == Event.WidgetAction then line = line .. " " .. (names[e.source] or e.source:GetClassName()) .. "=" .. e.data end
    end
    print(line)
end
names = {}
print("---")
)" + script);
            result = run.Run();
        }

        // The game's lines after the marker, the sound loader's error lines shortened.
        std::string Lines() const
        {
            size_t at = result.output.find("---\n");
            if (at == std::string::npos) return result.output;
            std::istringstream in(result.output.substr(at + 4));
            std::string line, lines;
            while (std::getline(in, line))
            {
                if (line == "Error: Failed to load sound \"Sound/UI/rollover.wav\"") line = "(rollover)";
                else if (line == "Error: Failed to load sound \"Sound/UI/click.wav\"") line = "(click)";
                else if (line.rfind("Writing screenshot", 0) == 0 || line.rfind("Saved screenshot", 0) == 0 || line.rfind("Error: ", 0) == 0 ||
                         line.rfind("Loading ", 0) == 0 || line.rfind("ALSA", 0) == 0 || line.rfind("AL lib", 0) == 0)
                    continue;
                lines += line + "\n";
            }
            return lines;
        }

        TgaFrame Frame(int n) const { return TgaFrame(run.home / ("morvantis/Screenshots/screenshot" + std::to_string(n) + ".tga")); }
    };

    std::string Pixel(const TgaFrame& f, int x, int y)
    {
        return std::to_string(f.At(x, y, 0)) + " " + std::to_string(f.At(x, y, 1)) + " " + std::to_string(f.At(x, y, 2));
    }
}

TEST(GUIPlayer, ButtonsTextButtonsAndTheButtonArguments)
{
    GUIGame game(R"(
local b, text = Button:Create("Go", 10, 10, 60, 20, root)
print("create", tolua.type(b), text)
names[b] = "button"
names[TextButton:Create("Text", 10, 40, 60, 20, root)] = "text"
Step("hover", 20, 15, 0)
Step("press", 20, 15, 1)
Step("release", 20, 15, 0)
Step("text press", 20, 45, 1)
Step("text release", 20, 45, 0)
Step("right alone", 20, 15, 0, 0, 1)
Step("right release", 20, 15, 0, 0, 0)
Step("second only", 20, 15, 0, 1, 0)
Step("second release", 20, 15, 0, 0, 0)
Step("third", 20, 15, 1, 0, 0)
Step("third release", 20, 15, 0, 0, 0)
Step("edge press", 70, 30, 1)
Step("edge release", 70, 30, 0)
Step("away press", 71, 31, 1)
Step("away release", 71, 31, 0)
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_EQ(game.Lines(), "create\tButton\tGo\n"
                            "(rollover)\nhover\n"
                            "press\n"
                            "(click)\nrelease button=0\n"
                            "(rollover)\n(click)\ntext press text=0\n"
                            "text release\n"
                            "(rollover)\nright alone\n"
                            "right release\n"
                            "second only\n"
                            "second release\n"
                            "third\n"
                            "(click)\nthird release button=0\n"
                            "edge press\n"
                            "(click)\nedge release button=0\n"
                            "away press\n"
                            "away release\n");
}

TEST(GUIPlayer, OverlapsClippingSlidersAndChoiceBoxes)
{
    GUIGame game(R"(
-- Overlapping siblings: the older (red) is hit, the younger (blue) drawn on top.
local older = Button:Create("", 10, 10, 40, 40, root)
older:SetColor(1, 0, 0, 1)
names[older] = "older"
local younger = Button:Create("", 30, 30, 40, 40, root)
younger:SetColor(0, 0, 1, 1)
names[younger] = "younger"
-- A child reaching out of its parent: cut at the parent, not hit outside it.
local parent = Panel:Create(100, 10, 40, 40, root)
parent:SetColor(0, 1, 0, 1)
local child = Button:Create("", 20, 20, 40, 40, parent)
child:SetColor(1, 1, 0, 1)
names[child] = "child"
Shot()
Step("overlap", 40, 40, 1) Step("overlap up", 40, 40, 0)
Step("child inside", 130, 40, 1) Step("child up", 130, 40, 0)
Step("child outside", 150, 55, 1) Step("outside up", 150, 55, 0)
-- A slider 200 wide over 0 to 100.
local slider = Slider:Create(10, 80, 200, 10, root)
Step("s0", 60, 85, 0) Step("s1", 60, 85, 1) print("value", slider:GetValue()) Step("s2", 60, 85, 0)
Step("s3", 210, 85, 1) print("value", slider:GetValue())
Step("s4", 260, 85, 1) print("value", slider:GetValue()) Step("s5", 260, 85, 0)
-- A choice box: nothing without items, then wrapping both ways.
local box = ChoiceBox:Create(10, 95, 100, 20, root)
names[box] = "box"
Step("c0", 100, 100, 0) Step("c1", 100, 100, 1) Step("c2", 100, 100, 0)
print("add", box:AddItem("one"))
box:AddItem("two") box:AddItem("three")
-- The side is the one the pointer last moved over within the box.
Step("move", 101, 100, 0) Step("right", 101, 100, 1) Step("c3", 101, 100, 0)
Step("move", 20, 100, 0) Step("left", 20, 100, 1) Step("c4", 20, 100, 0)
Step("left again", 20, 100, 1) Step("c5", 20, 100, 0)
print("shown", box:GetItemText(box:GetSelectedItem()), box:GetItemText(99))
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    std::string lines = game.Lines();
    for (const char* expected : {"overlap\n", "overlap up older=0\n", "child up child=0\n", "outside up\n", "value\t25\n",
                                 "value\t100\n", "value\t125\n", "c2\n", "add\t0\tone\n", "right box=0\n", "left box=2\n",
                                 "left again box=1\n", "shown\ttwo\t\n", "c5\n"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in\n" << lines;
    if (game.result.output.find("NULL Draw surface") != std::string::npos) GTEST_SKIP() << "the driver's drawing surfaces are not built";
    TgaFrame frame = game.Frame(1);
    ASSERT_EQ(frame.width, 240) << game.result.output;
    EXPECT_TRUE(frame.Is(15, 15, 255, 0, 0)) << Pixel(frame, 15, 15);
    EXPECT_TRUE(frame.Is(40, 40, 0, 0, 255)) << Pixel(frame, 40, 40);
    EXPECT_TRUE(frame.Is(65, 65, 0, 0, 255)) << Pixel(frame, 65, 65);
    EXPECT_TRUE(frame.Is(105, 15, 0, 255, 0)) << Pixel(frame, 105, 15);
    EXPECT_TRUE(frame.Is(130, 40, 255, 255, 0)) << Pixel(frame, 130, 40);
    // The child's part outside the parent is not drawn.
    EXPECT_TRUE(frame.Is(150, 55, 0, 0, 0)) << Pixel(frame, 150, 55);
    EXPECT_TRUE(frame.Is(139, 49, 255, 255, 0)) << Pixel(frame, 139, 49);
    EXPECT_TRUE(frame.Is(140, 40, 0, 0, 0)) << Pixel(frame, 140, 40);
}

// Positions and sizes at the ints' ends, of either sign, in nested panels holding one widget of
// each kind: laid out, hit, pressed, dragged and drawn over frames, with the pointer and the root
// at the ends too. Sums of them stop at the ends instead of wrapping (or, in the sanitized player,
// being reported); each case gives the button's position on the context.
TEST(GUIPlayer, CoordinatesAtTheIntsEndsStopThere)
{
    struct Case
    {
        std::string code;  // the rectangles (x, y, width, height) of the outer panel, the inner panel and the widgets
        std::string expected;
    };
    const std::vector<Case> cases = {
        // One argument at an end in every rectangle.
        {"{M, 10, 100, 50}, {M, 10, 100, 50}, {M, 10, 100, 50}", "2147483647 30"},
        {"{-M, 10, 100, 50}, {-M, 10, 100, 50}, {-M, 10, 100, 50}", "-2147483648 30"},
        {"{10, M, 100, 50}, {10, M, 100, 50}, {10, M, 100, 50}", "30 2147483647"},
        {"{10, m, 100, 50}, {10, m, 100, 50}, {10, m, 100, 50}", "30 -2147483648"},
        {"{10, 10, M, 50}, {10, 10, M, 50}, {10, 10, M, 50}", "30 30"},
        {"{10, 10, -M, 50}, {10, 10, -M, 50}, {10, 10, -M, 50}", "30 30"},
        {"{10, 10, 100, M}, {10, 10, 100, M}, {10, 10, 100, M}", "30 30"},
        {"{10, 10, 100, m}, {10, 10, 100, m}, {10, 10, 100, m}", "30 30"},
        // Mixed signs: sums that come back from the ends, and far-off panels reaching onto the context.
        {"{M, -M, -M, M}, {-M, M, M, -M}, {M, -M, M, -M}", "2147483647 -2147483647"},
        {"{-M, -M, M, M}, {M, M, M, M}, {0, 0, 100, 50}", "0 0"},
        {"{-M, -M, M, M}, {0, 0, 10, 10}, {m, M, -M, M}", "-2147483648 0"},
        {"{m, M, -M, M}, {M, m, M, -M}, {-M, M, m, -M}", "-2147483648 2147483646"},
        {"{M, M, M, M}, {m, m, m, m}, {M, M, M, M}", "2147483646 2147483646"},
    };
    std::string script = R"(
M, m = 2^31 - 1, -2^31
-- The pointer's path: onto the widgets, to the ends and back, pressing, dragging and releasing.
local path = {{0, 0, 0}, {20, 20, 0}, {20, 20, 1}, {M, M, 1}, {m, m, 1}, {M, m, 0}, {0, 0, 1}, {m, M, 1}, {0, 0, 0}}
local function Frames()
    for _, p in ipairs(path) do
        gui:Update(p[1], p[2], p[3], 0, 0)
        gui:Draw(context)
    end
end
function Case(outer, inner, leaf)
    local a = Panel:Create(outer[1], outer[2], outer[3], outer[4], root)
    local b = Panel:Create(inner[1], inner[2], inner[3], inner[4], a)
    local x, y, w, h = leaf[1], leaf[2], leaf[3], leaf[4]
    local box = ChoiceBox:Create(x, y, w, h, b)
    box:AddItem("one") box:AddItem("two") box:SelectItem(1)
    local kinds = {box, Slider:Create(x, y, w, h, b), TextButton:Create("text", x, y, w, h, b),
                   Label:Create("label", x, y, w, h, b), (Button:Create("button", x, y, w, h, b))}
    -- Each kind in turn first in the hit order, the older ones hidden.
    for _, widget in ipairs(kinds) do Frames() widget:Hide() end
    for _, widget in ipairs(kinds) do widget:Show() end
    for _, at in ipairs({{M, M}, {m, m}, {-M, M}, {M, -M}}) do
        root:SetPosition(at[1], at[2])
        Frames()
    end
    root:SetPosition(0, 0)
    -- The default GUI, from a pointer a script put beyond the ints, at the frame's end.
    local loose = Button:Create("loose", x, y, w, h)
    window:SetMousePosition(1e308, -1e308)
    context:Sync()
    local p = kinds[5]:GetPosition(true)
    loose:Release()
    a:Release()
    return p.x .. " " .. p.y
end
)";
    for (const Case& c : cases) script += "print('>' .. Case(" + c.code + "))\n";
    script += "print('>end')\n";
    GUIGame game(script);
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    ExpectCaseLines(game.result.output, cases);
}

// With the engine's content the interface sounds load once and play: no error, one load each.
TEST(GUIPlayer, TheEnginesInterfaceSoundsLoadOnce)
{
    GameRun run;
    CopyContent(run.game.Path());
    run.Script(R"(
window = Window:Create("GUI", 0, 0, 160, 120)
context = Context:Create(window)
gui = GUI:Create()
gui:Update(0, 0, 0, 0, 0)
local a = Button:Create("a", 10, 10, 40, 20, gui:GetRoot())
local b = Button:Create("b", 60, 10, 40, 20, gui:GetRoot())
for i = 1, 3 do
    gui:Update(20, 15, 0, 0, 0) gui:Update(20, 15, 1, 0, 0) gui:Update(20, 15, 0, 0, 0)
    gui:Update(70, 15, 0, 0, 0)
end
print("done")
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Error: Failed to load sound"), std::string::npos) << r.output;
    auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = r.output.find(text); at != std::string::npos; at = r.output.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Loading sound"), 2) << r.output;
    EXPECT_EQ(count("Sound/UI/click.wav"), 1) << r.output;
}

TEST(GUIPlayer, SliderBarsAndTextCutAtTheParent)
{
    GUIGame game(R"(
local across = Slider:Create(10, 10, 100, 10, root)
across:SetColor(0, 0, 1, 1)
across:SetColor(1, 0, 0, 1, 1)
across:SetValue(50)
local up = Slider:Create(130, 10, 10, 100, root)
up:SetColor(0, 0, 1, 1)
up:SetColor(1, 0, 0, 1, 1)
up:SetValue(25)
local parent = Panel:Create(10, 60, 50, 30, root)
TextButton:Create("WWWWWWWWWW", 30, 5, 150, 20, parent)
Shot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame frame = game.Frame(1);
    ASSERT_EQ(frame.width, 240) << game.result.output;
    // Half of 0..100: the bar fills the left half of the track.
    EXPECT_TRUE(frame.Is(20, 15, 255, 0, 0)) << Pixel(frame, 20, 15);
    EXPECT_TRUE(frame.Is(57, 15, 255, 0, 0)) << Pixel(frame, 57, 15);
    EXPECT_TRUE(frame.Is(70, 15, 0, 0, 255)) << Pixel(frame, 70, 15);
    // A quarter of a vertical slider: the lowest quarter.
    EXPECT_TRUE(frame.Is(135, 100, 255, 0, 0)) << Pixel(frame, 135, 100);
    EXPECT_TRUE(frame.Is(135, 50, 0, 0, 255)) << Pixel(frame, 135, 50);
    // The text shows inside the panel and is cut at its right edge.
    int inside = 0, outside = 0;
    for (int y = 60; y < 90; ++y)
    {
        for (int x = 40; x < 60; ++x) inside += frame.At(x, y, 0) > 40;
        for (int x = 61; x < 125; ++x) outside += frame.At(x, y, 0) > 0;
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

// The engine's content holds the textures the widgets load: no loader errors, each file read once
// however many widgets hold it, and a choice box draws its arrows, white images tinted by its
// foreground colour, pointing out of the box on either side.
TEST(GUIPlayer, TheEnginesWidgetTexturesLoadAndTheArrowsDraw)
{
    GameRun run;
    CopyContent(run.game.Path());
    run.Script(R"(
window = Window:Create("GUI", 0, 0, 160, 120)
context = Context:Create(window)
gui = GUI:Create()
gui:Update(0, 0, 0, 0, 0)
local root = gui:GetRoot()
TextButton:Create("Text", 10, 50, 60, 20, root)
Slider:Create(10, 80, 100, 10, root)
local box = ChoiceBox:Create(10, 10, 100, 20, root)
box:SetColor(0, 0, 1, 1)
box:SetColor(1, 1, 0, 1, 1)
for _, name in ipairs({"guigradient", "guigradient2", "arrow_left", "arrow_right"}) do
    local texture = Texture:Load("Materials/GUI/" .. name .. ".tex")
    print(name, texture:GetWidth(), texture:GetHeight())
end
context:SetBlendMode(Blend.Solid)
context:SetColor(0, 0, 0, 1)
context:Clear()
gui:Draw(context)
context:Screenshot()
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Error: Failed to load texture"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Error: Texture"), std::string::npos) << r.output;
    for (const char* line : {"guigradient\t32\t32\n", "guigradient2\t32\t32\n", "arrow_left\t16\t16\n", "arrow_right\t16\t16\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << " in\n" << r.output;
    for (const char* name : {"guigradient.tex\"", "guigradient2.tex\"", "arrow_left.tex\"", "arrow_right.tex\""})
    {
        size_t first = r.output.find(name);
        EXPECT_NE(first, std::string::npos) << name;
        EXPECT_EQ(r.output.find(name, first + 1), std::string::npos) << name << " loaded twice:\n" << r.output;
    }
    if (r.output.find("NULL Draw surface") != std::string::npos) GTEST_SKIP() << "the driver's drawing surfaces are not built";
    TgaFrame frame(run.Screenshot(1));
    ASSERT_EQ(frame.width, 160) << r.output;
    // The arrows stand 16 x 16 at 2 pixels in from either end of the box and centred in its height.
    const int lefttop = 12, righttop = 92, top = 12;
    // Tinted: the arrow covers at least about half of the pixel (its edges are smooth).
    auto tinted = [&](int x, int y) { return frame.At(x, y, 0) > 110 && frame.At(x, y, 1) > 110 && frame.At(x, y, 2) < 150; };
    // Their middles are yellow, their corners and the box between them blue.
    EXPECT_TRUE(frame.Is(righttop + 6, top + 8, 255, 255, 0)) << Pixel(frame, righttop + 6, top + 8);
    EXPECT_TRUE(frame.Is(lefttop + 9, top + 8, 255, 255, 0)) << Pixel(frame, lefttop + 9, top + 8);
    for (int x : {lefttop + 1, righttop + 1, 60})
        EXPECT_TRUE(frame.Is(x, top + 1, 0, 0, 255)) << x << ": " << Pixel(frame, x, top + 1);
    // Each is a triangle: tall at its back, narrow at its tip.
    auto column = [&](int x) {
        int n = 0;
        for (int y = top; y < top + 16; ++y) n += tinted(x, y);
        return n;
    };
    EXPECT_GT(column(righttop + 5), column(righttop + 10) + 3);
    EXPECT_GT(column(righttop + 10), 0);
    EXPECT_GT(column(lefttop + 10), column(lefttop + 5) + 3);
    EXPECT_GT(column(lefttop + 5), 0);
}

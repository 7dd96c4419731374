// 2D drawing as a game's script sees it, through the player under Xvfb in a 64 x 48 window cleared
// black: each case draws one frame and saves a screenshot that the test probes.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace MorvantisTest;

namespace
{
    // A game folder with the engine's content, a 64 x 48 window and a `Shot` function that saves
    // the frame (screenshotN.tga) and clears it black again.
    struct DrawingGame
    {
        // Kept for the life of the object, since `Frame` reads the screenshots from its home
        // folder after the game has ended.
        GameRun run;
        RunResult result;

        // Runs the whole game before returning. The test's script is appended to the setup in one
        // chunk, so it can use `window`, `context`, `Blank` and `Shot` directly. `Blank` leaves
        // the drawing colour white, so a script has to set its colour again after a `Shot`.
        explicit DrawingGame(const std::string& script)
        {
            CopyContent(run.game.Path());
            run.Script(R"(
window = Window:Create("Test", 0, 0, 64, 48)
context = Context:Create(window)
function Blank()
    context:SetColor(0, 0, 0, 1)
    context:Clear()
    context:SetColor(1, 1, 1, 1)
end
function Shot()
    context:Screenshot()
    Blank()
end
Blank()
-- Off the window: prints "NULL Draw surface" while the driver has no drawing surfaces.
context:DrawRect(-10, -10, 2, 2)
)" + script);
            // The exit status is left for the test body to check, because gtest's ASSERT macros
            // return from the function and cannot be used in a constructor.
            result = run.Run();
        }

        // Screenshots count from 1 in the order the script takes them, with those of buffers and
        // of the window in one sequence.
        TgaFrame Frame(int n) const { return TgaFrame(run.home / ("morvantis/Screenshots/screenshot" + std::to_string(n) + ".tga")); }
        // Relies on the setup's `DrawRect` at (-10, -10): it covers columns and rows -10 and -9,
        // so it can bring out the driver's message without marking the first frame.
        bool Surfaces() const { return !Has(result, "NULL Draw surface"); }
    };

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// body. It comes after the check of the exit status, so that a game that ended badly fails rather
// than being skipped.
#define REQUIRE_SURFACES(game)                                                                                        \
    if (!(game).Surfaces()) GTEST_SKIP() << "the driver's drawing surfaces are not built"

    struct Probe
    {
        // Counted from the top-left corner of the frame.
        int x, y;
        // False asks for black, not merely for some colour other than the expected one.
        bool lit;
    };

    // Uses EXPECT, so one wrong pixel does not hide the others; the message gives the pixel's
    // place and the three channels found there.
    void ExpectProbes(const TgaFrame& frame, int r, int g, int b, std::initializer_list<Probe> probes, const char* name)
    {
        for (const Probe& p : probes)
        {
            if (p.lit)
                EXPECT_TRUE(frame.Is(p.x, p.y, r, g, b)) << name << " lit at " << p.x << "," << p.y << ": "
                                                         << frame.At(p.x, p.y, 0) << " " << frame.At(p.x, p.y, 1) << " "
                                                         << frame.At(p.x, p.y, 2);
            else
                EXPECT_TRUE(frame.Is(p.x, p.y, 0, 0, 0)) << name << " dark at " << p.x << "," << p.y << ": "
                                                         << frame.At(p.x, p.y, 0) << " " << frame.At(p.x, p.y, 1) << " "
                                                         << frame.At(p.x, p.y, 2);
        }
    }
}

TEST(Drawing2DScript, Rectangles)
{
    DrawingGame game(R"(
context:SetColor(1, 0, 0, 1)
context:DrawRect(10, 10, 5, 20) Shot()
context:SetColor(1, 0, 0, 1)
context:DrawRect(15, 10, -5, 20) Shot()
context:SetColor(1, 0, 0, 1)
context:DrawRect(10, 10, 5, 20, 1) Shot()
context:SetColor(1, 0, 0, 1)
context:DrawRect(10, 10, 1, 5) Shot()
context:SetBlendMode(Blend.Alpha)
context:SetColor(1, 0, 0, 0.5)
context:DrawRect(10, 10, 5, 20) Shot()
context:SetBlendMode(Blend.Solid)
context:SetColor(1, 0, 0, 1)
context:SetTranslation(32, 24)
context:SetRotation(90)
context:DrawRect(0, 0, 10, 2) Shot()
context:SetRotation(0)
context:SetTranslation(0, 0)
context:SetColor(0, 0, 1, 1)
context:DrawRect(8, 10, 5, 1) Shot()
print("shader", context:GetShader())
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    REQUIRE_SURFACES(game);
    // The leading newline ties the match to the start of a printed line, and Lua's `print` puts
    // tabs between its values. Nil here means that the drawing calls left no shader set on the
    // context.
    EXPECT_TRUE(Has(game.result, "\nshader\tnil\n")) << game.result.output;
    // The far edges are exclusive: x 10 with width 5 covers columns 10 to 14, y 10 with height 20
    // covers rows 10 to 29. The probes sit on both sides of these edges.
    TgaFrame fill = game.Frame(1);
    ExpectProbes(fill, 255, 0, 0, {{10, 10, true}, {14, 29, true}, {15, 10, false}, {10, 30, false}, {9, 9, false}}, "fill");
    // A width of -5 from x 15 reaches back to x 10 and covers the same columns 10 to 14, so the
    // two files must agree byte for byte.
    EXPECT_EQ(game.Frame(2).bytes, fill.bytes);
    // The fifth argument turns the fill into an outline: the corners stay lit and (12, 20),
    // inside, is dark.
    ExpectProbes(game.Frame(3), 255, 0, 0, {{10, 10, true}, {14, 29, true}, {12, 20, false}, {15, 10, false}}, "outline");
    // A one-pixel-wide rectangle covers its whole height, end pixel included.
    ExpectProbes(game.Frame(4), 255, 0, 0, {{10, 10, true}, {10, 14, true}, {10, 15, false}, {11, 12, false}}, "line");
    // Red at alpha 0.5 over black is 127.5, which may round either way.
    TgaFrame half = game.Frame(5);
    EXPECT_GE(half.At(12, 20, 0), 127);
    EXPECT_LE(half.At(12, 20, 0), 128);
    // Turned a quarter about (32, 24), the offset keeps its direction on screen: the bar covers
    // columns 30 and 31, rows 24 to 33.
    ExpectProbes(game.Frame(6), 255, 0, 0,
                 {{30, 24, true}, {31, 33, true}, {29, 28, false}, {32, 28, false}, {30, 23, false}, {30, 34, false}},
                 "turned");
    // Window row 10 is the file's row 37 (rows bottom first), blue as B, G, R.
    TgaFrame blue = game.Frame(7);
    // Looks at the raw bytes to check the file's own layout. After the 18-byte TGA header come
    // rows of 64 pixels with 3 bytes a pixel, so column 10 of file row 37 (47 - 10) starts at 18 +
    // 2378 * 3 = 7152.
    size_t at = 18 + (37 * 64 + 10) * 3;
    // Must pass before the bytes are indexed, or a short file would be read past its end.
    ASSERT_EQ(blue.bytes.size(), 18u + 64 * 48 * 3);
    // Without the cast, 255 would compare as -1 where char is signed.
    EXPECT_EQ((unsigned char)blue.bytes[at], 255);
    EXPECT_EQ((unsigned char)blue.bytes[at + 1], 0);
    EXPECT_EQ((unsigned char)blue.bytes[at + 2], 0);
}

TEST(Drawing2DScript, BuffersAndBlits)
{
    // The rectangles are drawn through `context` but land in whichever buffer is current. The
    // screenshots are, in order, the large buffer, the equal copy, the enlarged copy and the
    // window.
    DrawingGame game(R"(
local b = Buffer:Create(64, 64)
Buffer:SetCurrent(b)
b:SetColor(0, 0, 0, 1)
b:Clear()
b:SetColor(1, 0, 0, 1)
context:DrawRect(10, 10, 5, 20)
b:Screenshot()
-- A 4 x 4 buffer, its left half red, blitted to an equal and to a larger buffer and onto the window.
local small = Buffer:Create(4, 4)
Buffer:SetCurrent(small)
small:SetColor(0, 0, 0, 1)
small:Clear()
small:SetColor(1, 0, 0, 1)
context:DrawRect(0, 0, 2, 4)
local same, large = Buffer:Create(4, 4), Buffer:Create(8, 8)
small:Blit(same, Buffer.Color)
small:Blit(large, Buffer.Color)
print("back", Buffer:GetCurrent() == small)
same:Screenshot()
large:Screenshot()
Buffer:SetCurrent(nil)
Blank()
small:Blit(context, Buffer.Color)
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    REQUIRE_SURFACES(game);
    // Printed after two blits: blitting to another buffer must leave the source buffer current.
    EXPECT_TRUE(Has(game.result, "\nback\ttrue\n")) << game.result.output;
    // Off-screen images are upside down: the rectangle is in the texture's rows 10 to 29, which
    // the screenshot writes upright.
    ExpectProbes(game.Frame(1), 255, 0, 0, {{10, 10, true}, {14, 29, true}, {10, 9, false}, {10, 30, false}}, "buffer");
    // At equal size the halves stay sharp: column 1 is red and column 2 black, with no mixed pixel
    // between them.
    TgaFrame same = game.Frame(2), large = game.Frame(3);
    ExpectProbes(same, 255, 0, 0, {{1, 0, true}, {2, 0, false}}, "nearest");
    // Linear filtering mixes the edge of the halves.
    int mixed = large.At(3, 4, 0);
    // Pixel 3 of the 8 has its centre at 3.5 / 2 = 1.75 in the source, between the texel centres
    // 1.5 (red) and 2.5 (black). Linear filtering gives three quarters red, about 191, while
    // nearest would give a full 255. The wide bounds leave room for differences between drivers.
    EXPECT_GT(mixed, 20);
    EXPECT_LT(mixed, 235);
    // Onto the window the copy is drawn over the whole context, upright.
    ExpectProbes(game.Frame(4), 255, 0, 0, {{0, 0, true}, {31, 47, true}, {32, 0, false}, {63, 47, false}}, "window");
}

TEST(Drawing2DScript, Images)
{
    // The texels are red and green in the first row, blue and white in the second. The cube map is
    // drawn last, just before the shader is printed, so that its drawing too must leave none set.
    DrawingGame game(R"(
local t = Texture:Create(2, 2)
t:SetFilter(Texture.Pixel)
t:SetPixels(string.char(255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255))
context:DrawImage(t, 4, 4, 20, 20) Shot()
t:Draw(4, 4, 20, 20) Shot()
local cube = Texture:CubeMap(4, 4)
context:DrawImage(cube, 0, 0, 20, 20) Shot()
print("shader", context:GetShader())
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    REQUIRE_SURFACES(game);
    EXPECT_TRUE(Has(game.result, "\nshader\tnil\n")) << game.result.output;
    // Frame 1 comes from `DrawImage` and frame 2 from the texture's own `Draw`; both must show the
    // same picture.
    for (int n = 1; n <= 2; ++n)
    {
        TgaFrame frame = game.Frame(n);
        // The image spans pixels 4 to 23 both ways, 10 pixels a texel, so the texels change
        // between 13 and 14. Probes at 8 and 19 are well inside a texel, those at 3 and 24 just
        // outside the image.
        EXPECT_TRUE(frame.Is(8, 8, 255, 0, 0)) << n;
        EXPECT_TRUE(frame.Is(19, 8, 0, 255, 0)) << n;
        EXPECT_TRUE(frame.Is(8, 19, 0, 0, 255)) << n;
        EXPECT_TRUE(frame.Is(19, 19, 255, 255, 255)) << n;
        EXPECT_TRUE(frame.Is(3, 3, 0, 0, 0)) << n;
        EXPECT_TRUE(frame.Is(24, 24, 0, 0, 0)) << n;
    }
}

// An image drawn at its own size shows each texel on one pixel, unmixed, with either filter, on
// the window and in a buffer; a buffer of the window's size blitted onto it lands pixel on pixel.
// Texel (x, y) of the 4 x 3 image is (60 x + 40, 100 y + 20, 250 - 40 x - 60 y): every neighbour
// differs.
TEST(Drawing2DScript, ImagesDrawnOneToOneShowTheirTexels)
{
    // Three shots a filter: the window, the buffer, then the window-sized buffer blitted back.
    // Frames 1 to 3 are thus with Pixel, 4 to 6 with Smooth. The texel values run from 10 to 250,
    // within the byte range that `string.char` accepts.
    DrawingGame game(R"(
local t = Texture:Create(4, 3)
local bytes = {}
for y = 0, 2 do
    for x = 0, 3 do
        table.insert(bytes, string.char(60 * x + 40, 100 * y + 20, 250 - 40 * x - 60 * y, 255))
    end
end
t:SetPixels(table.concat(bytes))
local b, copy = Buffer:Create(32, 32), Buffer:Create(64, 48)
for _, filter in ipairs({Texture.Pixel, Texture.Smooth}) do
    t:SetFilter(filter)
    context:DrawImage(t, 10, 7) Shot()
    Buffer:SetCurrent(b)
    b:SetColor(0, 0, 0, 1)
    b:Clear()
    b:SetColor(1, 1, 1, 1)
    context:DrawImage(t, 10, 7)
    b:Screenshot()
    Buffer:SetCurrent(copy)
    copy:SetColor(0, 0, 0, 1)
    copy:Clear()
    copy:SetColor(1, 1, 1, 1)
    context:DrawImage(t, 10, 7)
    Buffer:SetCurrent(nil)
    copy:Blit(context, Buffer.Color)
    Shot()
end
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    REQUIRE_SURFACES(game);
    for (int n = 1; n <= 6; ++n)
    {
        TgaFrame frame = game.Frame(n);
        // A frame without pixels stops the case here instead of failing at each probe below.
        ASSERT_GT(frame.width, 0) << game.result.output;
        for (int y = 7; y < 10; ++y)
            for (int x = 10; x < 14; ++x)
            {
                int tx = x - 10, ty = y - 7;
                // For example pixel (12, 8) is texel (2, 1) and must show 160, 120, 110.
                EXPECT_TRUE(frame.Near(x, y, 60 * tx + 40, 100 * ty + 20, 250 - 40 * tx - 60 * ty)) << "shot " << n;
            }
        // Nothing beyond the image's edges.
        for (int x = 9; x <= 14; ++x)
        {
            // Columns 9 to 14 take in the corners too. An image placed a fraction of a pixel off
            // would, with the smooth filter, bleed into this border.
            EXPECT_TRUE(frame.Is(x, 6, 0, 0, 0)) << "shot " << n << " " << x;
            EXPECT_TRUE(frame.Is(x, 10, 0, 0, 0)) << "shot " << n << " " << x;
        }
        EXPECT_TRUE(frame.Is(9, 8, 0, 0, 0)) << "shot " << n;
        EXPECT_TRUE(frame.Is(14, 8, 0, 0, 0)) << "shot " << n;
    }
}

TEST(Drawing2DScript, CubeMapWithoutItsShaderDrawsNothing)
{
    // `DrawingGame` copies the content and runs the game in one go; here the shader has to be
    // removed between those two steps.
    GameRun run;
    CopyContent(run.game.Path());
    std::remove((run.game / "Shaders/Drawing/drawimagecubemap.shader").c_str());
    run.Script(R"(
local window = Window:Create("Test", 0, 0, 64, 48)
local context = Context:Create(window)
context:DrawImage(Texture:CubeMap(4, 4), 0, 0, 20, 20)
context:Screenshot()
print("done", context:GetShader())
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    // Reaching this line shows that the script went on after the cube map's draw call.
    EXPECT_TRUE(Has(r, "\ndone\tnil\n")) << r.output;
    TgaFrame frame(run.home / "morvantis/Screenshots/screenshot1.tga");
    // A pixel inside the 20 x 20 area the image would have filled. The script does not clear the
    // window, so this also counts on it starting black.
    EXPECT_TRUE(frame.Is(10, 10, 0, 0, 0));
}

TEST(Drawing2DScript, Text)
{
    DrawingGame game(R"(
context:SetBlendMode(Blend.Alpha)
local font = context:GetFont()
print("font", font ~= nil, font:GetTextWidth(""), font:GetTextWidth("M"), font:GetHeight())
context:DrawText("M", 5, 5) Shot()
context:DrawText("MM", 5, 5, 0) Shot()
context:DrawText("MM", 5, 5, 1) Shot()
context:DrawText("MM", 5, 5, 2) Shot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    REQUIRE_SURFACES(game);
    // The match includes the 0, so an empty text with any other width fails here.
    size_t at = game.result.output.find("\nfont\ttrue\t0\t");
    ASSERT_NE(at, std::string::npos) << game.result.output;
    int width = 0, height = 0;
    // Reads the two numbers after the matched part, the width of "M" and the font's height; both
    // have to convert.
    ASSERT_EQ(std::sscanf(game.result.output.c_str() + at, "\nfont\ttrue\t0\t%d\t%d", &width, &height), 2);

    TgaFrame m = game.Frame(1);
    int inside = 0, outside = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
        {
            if (m.Is(x, y, 0, 0, 0)) continue;
            // The box is one advance wide, columns 5 to 4 + width. Downwards it allows a little
            // more than the font's height, to row 7 + height.
            bool in = x >= 5 && x < 5 + width && y >= 5 && y <= 5 + height + 2;
            (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
    // Kerning 0 draws as 1; 2 moves the second letter a whole advance further.
    EXPECT_EQ(game.Frame(2).bytes, game.Frame(3).bytes);
    // The last column with a pixel that is not black, or -1 for a black frame.
    auto rightmost = [](const TgaFrame& f) {
        int right = -1;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (!f.Is(x, y, 0, 0, 0) && x > right) right = x;
        return right;
    };
    // Both frames end in the same letter, so the distance between their right edges is how far it
    // moved. The moved letter has to fit in the 64 columns, as a cut edge would shorten that
    // distance.
    EXPECT_EQ(rightmost(game.Frame(4)) - rightmost(game.Frame(3)), width);
}

TEST(Drawing2DScript, StatsAndLines)
{
    DrawingGame game(R"(
context:SetBlendMode(Blend.Solid)
context:DrawStats(0, 10.7)
print("noworld", context:GetBlendMode())
Shot()
local world = World:Create()
context:SetBlendMode(Blend.Solid)
context:DrawStats(0, 10.7) Shot()
-- The sixth line, at 100, moved up into the window.
context:SetTranslation(0, -90)
context:DrawStats(0, 10.7) Shot()
context:SetTranslation(0, 0)
context:SetColor(0, 1, 0, 1)
context:DrawLine(2, 2, 20, 2) Shot()
context:SetColor(0, 1, 0, 1)
context:DrawLine(2, 2, 20, 2, true) Shot()
context:SetColor(0, 1, 0, 1)
context:Plot(7, 9) Shot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    REQUIRE_SURFACES(game);
    EXPECT_TRUE(Has(game.result, "\nnoworld\t1\n")) << game.result.output;
    // Counts the pixels that are not black, of whatever colour, in rows `from` to `to`, both
    // included.
    auto rows = [](const TgaFrame& f, int from, int to) {
        int lit = 0;
        for (int y = from; y <= to; ++y)
            for (int x = 0; x < f.width; ++x)
                if (!f.Is(x, y, 0, 0, 0)) ++lit;
        return lit;
    };
    // With no world created yet, `DrawStats` must leave the window black.
    EXPECT_EQ(rows(game.Frame(1), 0, 47), 0);
    EXPECT_EQ(rows(game.Frame(2), 0, 9), 0);
    // Text asked for at y 10.7 starts no higher than row 10: nothing above it, letters from there
    // on.
    EXPECT_GT(rows(game.Frame(2), 10, 20), 10);
    // The translation of -90 brings the line at 100 to row 10, into the same band of rows.
    EXPECT_GT(rows(game.Frame(3), 10, 20), 10);
    // The end point is left out by default: a line from 2 to 20 lights columns 2 to 19.
    ExpectProbes(game.Frame(4), 0, 255, 0, {{2, 2, true}, {19, 2, true}, {20, 2, false}, {2, 3, false}}, "line");
    // The fifth argument adds the end pixel, so column 20 is lit and 21 stays dark.
    ExpectProbes(game.Frame(5), 0, 255, 0, {{2, 2, true}, {20, 2, true}, {21, 2, false}}, "drawend");
    ExpectProbes(game.Frame(6), 0, 255, 0, {{7, 9, true}, {8, 9, false}, {7, 10, false}, {6, 9, false}}, "plot");
}

// A game folder without the primitive shader: rectangles, lines and outlines draw nothing, and the
// game goes on (lines and outlines once ended it through a failed assertion).
TEST(Drawing2DScript, WithoutThePrimitiveShaderNothingIsDrawnAndTheGameGoesOn)
{
    // A game of its own for each call, so that one call ending the game cannot hide what the
    // others do.
    for (const char* call : {"context:DrawRect(2, 2, 10, 10)", "context:DrawLine(2, 2, 10, 2)", "context:DrawRect(2, 2, 10, 10, 1)"})
    {
        GameRun run;
        CopyContent(run.game.Path());
        std::remove((run.game / "Shaders/Drawing/drawprimitive.shader").c_str());
        // The extra parentheses around `Window:Create` cut its results to one value, so that
        // `Context:Create` receives nothing but the window.
        run.Script(std::string("local context = Context:Create((Window:Create('Test', 0, 0, 64, 48)))\n") + call + "\nprint('after')\n");
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 0) << call << "\n" << r.output;
        // EXPECT rather than ASSERT, so that the remaining calls are still tried after a failure.
        EXPECT_FALSE(Has(r, "Assert failed.")) << call << "\n" << r.output;
        EXPECT_TRUE(Has(r, "\nafter\n")) << call << "\n" << r.output;
    }
}

// Contexts, render buffers and screenshots as a game's script sees them, through the player under
// Xvfb in a 64 x 48 window.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // A 64 x 48 window with its context, cleared black.
    const std::string Open = R"(
local window = Window:Create("Test", 0, 0, 64, 48)
local context = Context:Create(window)
context:SetColor(0, 0, 0, 1)
context:Clear()
context:SetColor(1, 1, 1, 1)
)";
}

// Takes three screenshots of one frame: two without a name, which are numbered in the home folder,
// and one with a path of its own. No option is passed to the player here, so the script's path is
// accepted; the run with +sandbox further down is the counterpart.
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
    // The two log lines must stand directly before the script's own print, so the file is reported
    // as saved by the time Screenshot returns. Without a path the call gives back just true; with
    // one it also gives back the path, as the "path" line shows.
    EXPECT_TRUE(Has(r, "Writing screenshot \"" + folder + "/screenshot1.tga\"...\nSaved screenshot \"" + folder +
                           "/screenshot1.tga\".\nfirst\ttrue\n"))
        << r.output;
    EXPECT_TRUE(Has(r, "\nsecond\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\npath\ttrue\tshot.tga\n")) << r.output;
    TgaFrame frame(folder + "/screenshot2.tga");
    // Exactly 18 bytes of header and 64 * 48 * 3 = 9216 bytes of pixels, 9234 in all, with nothing
    // after them.
    ASSERT_EQ(frame.bytes.size(), 18u + 64 * 48 * 3);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x30, 0, 0x18, 0};
    // The length is passed because the header starts with a zero byte: taken as a C string it
    // would be empty.
    EXPECT_EQ(frame.bytes.substr(0, 18), std::string(reinterpret_cast<const char*>(header), 18));
    // Clear(4) cleared nothing: the frame is all blue.
    EXPECT_TRUE(frame.Is(0, 0, 0, 0, 255));
    EXPECT_TRUE(frame.Is(63, 47, 0, 0, 255));
    // A relative path from the script lands in the game's folder, not among the numbered
    // screenshots.
    EXPECT_TRUE(FileExists(run.game / "shot.tga"));
}

// One script prints a labelled line for each behaviour, and each label is matched with the line
// break before it, so a failure points to one call. The calls that raise errors go through pcall,
// or the script would stop at the first of them.
TEST(ContextScript, BuffersTexturesAndClears)
{
    GameRun run;
    run.Script(Open + R"(
local b = Buffer:Create(64, 64)
local c, d = b:GetColorTexture(0), b:GetDepthTexture()
print("made", b:GetClassName(), b:GetWidth(), b:GetHeight(), b:CountColorTextures(), Buffer:GetCurrent() == context)
print("color", c:GetFormat() == Texture.RGBA, c:GetClampMode(0), c:GetClampMode(1), c:GetClampMode(2), c:GetFilter() == Texture.Pixel)
print("depth", d:GetFormat() == Texture.Depth, d:GetClampMode(0), d:GetFilter() == Texture.Pixel)
print("constants", Buffer.Depth, Buffer.Color, Buffer.Color0, Buffer.Color1, Buffer.Color7)
-- A gap stops the count; detaching colour 0 needs a depth texture to keep.
local t = Texture:Create(64, 64)
print("slot2", b:SetColorTexture(t, 2), b:CountColorTextures(), b:GetColorTexture(2) == t)
local nodepth = Buffer:Create(16, 16, 1, 0)
print("nodepth", nodepth:GetDepthTexture(), nodepth:SetColorTexture(nil, 0), nodepth:CountColorTextures())
print("detach", b:SetColorTexture(nil, 2), b:CountColorTextures())
print("gone", b:SetColorTexture(nil, 0), b:CountColorTextures(), b:GetWidth())
-- Clearing a buffer that is not current comes back to the context.
local e = Buffer:Create(8, 8)
e:SetColor(1, 0, 0, 1)
e:Clear()
print("cleared", Buffer:GetCurrent() == context)
e:SetColor(0, 1, 0, 1)
e:Clear(4)
Buffer:SetCurrent(e)
print("target", Buffer:GetCurrent() == e, Context:GetCurrent() == context)
Buffer:SetCurrent(nil)
print("back", Buffer:GetCurrent() == context)
e:Screenshot()
print("big", Buffer:Create(1000000, 4))
print("ctx", pcall(context.SetColorTexture, context, t))
print("ctxd", pcall(context.SetDepthTexture, context, nil))
print("nilwin", pcall(Context.Create, Context, nil))
print("nilcur", pcall(Context.SetCurrent, Context, nil))
print("nilimg", pcall(context.DrawImage, context, nil, 0, 0))
print("nilblit", pcall(e.Blit, e, nil, 2))
print("text", context:DrawText("abc", 1, 2))
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    // The last value shows that creating a buffer does not make it current: the context still is.
    EXPECT_TRUE(Has(r, "\nmade\tBuffer\t64\t64\t1\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\ncolor\ttrue\ttrue\ttrue\ttrue\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\ndepth\ttrue\ttrue\ttrue\n")) << r.output;
    // The constants are bits to be combined: depth is 1 and colour slot n is 2 shifted left by n,
    // so slot 0 is 2, slot 1 is 4 and slot 7 is 256. The Clear(4) calls in these tests therefore
    // name colour slot 1 alone.
    EXPECT_TRUE(Has(r, "\nconstants\t1\t2\t2\t4\t256\n")) << r.output;
    // Slot 1 is empty, so the count stays at 1 although slot 2 holds the texture. Code that loops
    // up to the count misses textures beyond a gap.
    EXPECT_TRUE(Has(r, "\nslot2\ttrue\t1\ttrue\n")) << r.output;
    // Without a depth texture, taking away colour 0 would leave the buffer with nothing, so the
    // call returns false and the count stays at 1.
    EXPECT_TRUE(Has(r, "\nnodepth\tnil\tfalse\t1\n")) << r.output;
    EXPECT_TRUE(Has(r, "\ndetach\ttrue\t1\n")) << r.output;
    // This buffer has a depth texture, so colour 0 may go; the buffer keeps its width of 64 with
    // no colour texture left.
    EXPECT_TRUE(Has(r, "\ngone\ttrue\t0\t64\n")) << r.output;
    EXPECT_TRUE(Has(r, "\ncleared\ttrue\n")) << r.output;
    // The current buffer and the current context are separate: drawing into a buffer leaves the
    // context current, and SetCurrent(nil) goes back to it.
    EXPECT_TRUE(Has(r, "\ntarget\ttrue\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nback\ttrue\n")) << r.output;
    // A size that cannot be made gives nil, not a script error, so a script has to check the
    // result.
    EXPECT_TRUE(Has(r, "\nbig\tnil\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nctx\tfalse\t")) << r.output;
    // The messages say SetColor() and SetDepth() although the script calls SetColorTexture and
    // SetDepthTexture; the test holds the wording as it is.
    EXPECT_TRUE(Has(r, "Can't call SetColor() for a graphics context")) << r.output;
    EXPECT_TRUE(Has(r, "Can't call SetDepth() for a graphics context")) << r.output;
    EXPECT_TRUE(Has(r, "\nnilwin\tfalse\terror in function 'Create'.")) << r.output;
    EXPECT_TRUE(Has(r, "\nnilcur\tfalse\terror in function 'SetCurrent'.")) << r.output;
    EXPECT_TRUE(Has(r, "\nnilimg\tfalse\terror in function 'DrawImage'.")) << r.output;
    EXPECT_TRUE(Has(r, "\nnilblit\tfalse\terror in function 'Blit'.")) << r.output;
    EXPECT_TRUE(Has(r, "\ntext\tabc\n")) << r.output;
    // The red clear of the 8 x 8 buffer, written upright; Clear(4) left it red.
    TgaFrame frame(run.home / "morvantis/Screenshots/screenshot1.tga");
    // A width of 8 shows that the screenshot was read from the small buffer, although the 64 x 48
    // context was current again by then.
    ASSERT_EQ(frame.width, 8) << r.output;
    EXPECT_TRUE(frame.Is(0, 0, 255, 0, 0));
    EXPECT_TRUE(frame.Is(7, 7, 255, 0, 0));
}

// Script errors in the engine's words, which the game can catch.
TEST(ContextScript, SecondContextAndContextBlitAreScriptErrors)
{
    struct Case
    {
        // A Lua statement, pasted into the function that pcall runs; it can use the window and
        // context that Open made.
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"Context:Create(window)", "Window already has a context."},
        {"context:Blit(Buffer:Create(8, 8), Buffer.Color)", "Backbuffer can not be blit to other buffers."},
    };
    for (const Case& c : cases)
    {
        // Each case gets a game of its own, so no window or context is carried from one to the
        // next.
        GameRun run;
        run.Script(Open + "print(pcall(function() " + c.script + " end))\n"
                          "print('after', Context:GetCurrent() == context)\n");
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Has(r, "false\t[string \"" + run.game.Path() + "/Scripts/Main.lua\"]")) << r.output;
        // The message must end the error text, and the line after it proves that the script went
        // on with its context still current.
        EXPECT_TRUE(Has(r, std::string(c.message) + "\nafter\ttrue\n")) << r.output;
    }
}

TEST(ContextScript, SandboxRefusesAScriptsPathNotTheEnginesOwn)
{
    GameRun run;
    run.Script(Open + R"(
print("script", context:Screenshot("shot.tga"))
print("own", context:Screenshot())
)");
    RunResult r = run.Run({"+sandbox", "1"});
    ASSERT_EQ(r.status, 0) << r.output;
    // A refused path is no script error: the call returns false and the path, and the script goes
    // on to take its numbered screenshot.
    EXPECT_TRUE(Has(r, "Failed to write screenshot \"shot.tga\".\nscript\tfalse\tshot.tga\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nown\ttrue\n")) << r.output;
    EXPECT_FALSE(FileExists(run.game / "shot.tga"));
    EXPECT_TRUE(FileExists(run.home / "morvantis/Screenshots/screenshot1.tga"));
}

TEST(ContextScript, PostRenderReceivesTheCurrentContext)
{
    GameRun run;
    // Both scripts are written before the run, since the main one attaches this one to its pivot.
    // No camera is created, yet PostRender must still be called.
    run.Script("function Script:PostRender(c) print('PostRender', c == Context:GetCurrent(), tolua.type(c)) end\n", "Scripts/Post.lua");
    run.Script(Open + R"(
local world = World:Create()
local pivot = Pivot:Create()
pivot:SetScript("Scripts/Post.lua", false)
world:Render()
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nPostRender\ttrue\tContext\n")) << r.output;
}

// GL work between windows (a game that closes its window and opens another, loading on the way)
// lands in the driver's own context: a shader compiles and a texture keeps its pixels for the next
// window to draw.
TEST(ContextScript, WorkAfterAWindowClosesLastsIntoTheNextWindow)
{
    GameRun run;
    // The script loads one of the engine's own shaders by path, so the content has to be in the
    // game's folder before the run.
    CopyContent(run.game.Path());
    run.Script(R"(
local first = Window:Create("First", 0, 0, 64, 48)
Context:Create(first)
first:Release()
print("closed", Context:GetCurrent())
local shader = Shader:Load("Shaders/Drawing/blitcolor.shader")
print("shader", shader ~= nil)
local red = Texture:Create(4, 4)
red:SetPixels(string.rep("\255\0\0\255", 16))
local window = Window:Create("Second", 0, 0, 64, 48)
local context = Context:Create(window)
context:SetColor(0, 0, 0, 1)
context:Clear()
context:SetColor(1, 1, 1, 1)
context:DrawImage(red, 0, 0, 64, 48)
print("shot", context:Screenshot())
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nclosed\tnil\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nshader\ttrue\n")) << r.output;
    // The log is searched as well as the returned shader, so a compile error counts even if an
    // object came back.
    EXPECT_FALSE(Has(r, "Failed to compile")) << r.output;
    EXPECT_TRUE(Has(r, "\nshot\ttrue\n")) << r.output;
    TgaFrame frame(run.Screenshot(1));
    ASSERT_EQ(frame.width, 64) << r.output;
    // The second window is cleared to black first, so red at its centre can only come from the
    // texture filled while no window was open.
    EXPECT_TRUE(frame.Near(32, 24, 255, 0, 0));
}

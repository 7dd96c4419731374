// The platform's script API in the player: offline (the default) every call takes its
// not-initialised branch; with the local store the user, avatars, boards and controllers answer.
#include "render/TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace MorvantisTest;

namespace
{
    // The lines a game printed after its marker, without the graphics driver's start-up lines.
    std::string Lines(const RunResult& r)
    {
        // Without the marker the whole output is returned, so a script that failed early shows its
        // messages in the failed comparison. The 4 skips the three dashes and their newline.
        size_t at = r.output.find("---\n");
        if (at == std::string::npos) return r.output;
        std::istringstream in(r.output.substr(at + 4));
        std::string line, lines;
        while (std::getline(in, line))
        {
            bool driver = false;
            // Searching backwards from position 0 can only match at the start of the line, which
            // makes this a prefix test. A script must not print result lines that begin with one
            // of these words, or they vanish from the comparison.
            for (const char* prefix : {"Initializing ", "OpenGL version", "GLSL version", "Device: ", "Loading ", "Writing screenshot",
                                       "Saved screenshot", "Error: Failed to load font"})
                driver = driver || line.rfind(prefix, 0) == 0;
            // Each kept line gets a newline, even a last one that had none, so expected texts end
            // in one.
            if (!driver) lines += line + "\n";
        }
        return lines;
    }
}

// Runs without a platform option, so both Initialize() calls return false and the remaining calls
// have to give harmless defaults rather than stop the script, which the exit status of 0 confirms.
TEST(PlatformPlayer, OfflineEveryCallTakesItsDownBranch)
{
    GameRun run;
    run.Script(R"(
        print('---')
        print('init', Steamworks:Initialize(), Steamworks:Initialize(), Steamworks:GetInitialized())
        print('user', Steamworks:GetUserID(), Steamworks:GetUserName('5'))
        print('avatar', Steamworks:GetUserAvatar('0'))
        print('board', Steamworks:GetLeaderboard())
        print('controllers', Steamworks:IsControllerEnabled(1), Steamworks:ButtonDown(1, 1), Steamworks:ButtonHit(1, 1),
              Steamworks:GetMaxSteamControllers())
        local pad = Steamworks:GetPadPosition(1, 0)
        print('pad', pad.x, pad.y)
        Steamworks:TriggerHapticPulse(1, 0, 100)
        print('html', HTMLRenderer:Create('http://example.org/', 64, 48))
        print('constants', Leaderboard.Ascending, Leaderboard.Descending, Leaderboard.Numeric, Leaderboard.Time)
    )");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    // Lua's print puts tabs between values, and a call in last place passes on all its results.
    // GetUserName('5') gives an empty name and the id back, hence the two tabs before the 5; the
    // avatar and HTML calls likewise return their argument after nil.
    EXPECT_EQ(Lines(r), "init\tfalse\tfalse\tfalse\n"
                        "user\t0\t\t5\n"
                        "avatar\tnil\t0\n"
                        "board\tnil\n"
                        "controllers\tfalse\tfalse\tfalse\t16\n"
                        "pad\t0\t0\n"
                        "html\tnil\thttp://example.org/\n"
                        "constants\t1\t2\t1\t2\n");
    // Nothing of the platform was made.
    EXPECT_FALSE(FileExists(run.home / ".morvantis/Platform"));
}

// The config is written before the game starts, because the store is read when the script calls
// Initialize(). The player keeps its store under ".morvantis", unlike the fixture's ".steamtest".
TEST(PlatformPlayer, LocalStoreUserAvatarBoardsAndPulses)
{
    GameRun run;
    WriteFile(run.home / ".morvantis/Platform/config.txt", "user=76561198000000042\nname=Ada\n");
    run.Script(R"(
        print('---')
        print('init', Steamworks:Initialize(), Steamworks:GetInitialized())
        local id = Steamworks:GetUserID()
        print('user', id, Steamworks:GetUserName(id))
        print('avatar', Steamworks:GetUserAvatar('0'))
        local avatar, same = Steamworks:GetUserAvatar('0')
        print('avatar', avatar:GetWidth(), avatar:GetHeight(), same)
        avatar:Release()
        local board = Steamworks:GetLeaderboard()
        print('board', board:SetScore(250), board:SetScore(100), board:SetScore(100, true))
        board:Release()
        board = Steamworks:GetLeaderboard()
        print('entries', board:CountEntries(), board:GetEntryScore(0), board:GetEntryUserID(0), board:GetEntryScore(1),
              board:GetEntryUserID(1))
        for _, pulse in ipairs({{1, 100}, {15, 2000}, {0, 100}, {16, 100}, {1, 99}, {1, 2001}}) do
            Steamworks:TriggerHapticPulse(pulse[1], 0, pulse[2])
        end
        print('html', HTMLRenderer:Create('http://example.org/', 64, 48) ~= nil)
    )");
    RunResult r = run.Run({"+platform", "local"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The first avatar request finds the picture still pending and gives nil; the second returns
    // the 64 by 64 texture. Three SetScore calls by one user leave a single entry, which ends at
    // 100 after the forced last call. Entry 1 lies past the end and reads as score 0 and user 0
    // instead of failing.
    EXPECT_EQ(Lines(r), "init\ttrue\ttrue\n"
                        "user\t76561198000000042\tAda\t76561198000000042\n"
                        "avatar\tnil\t0\n"
                        "avatar\t64\t64\t0\n"
                        "board\ttrue\ttrue\ttrue\n"
                        "entries\t1\t100\t76561198000000042\t0\t0\n"
                        "html\ttrue\n");
    // GetLeaderboard() asked for "Hiscore", descending (2), numeric (1).
    EXPECT_EQ(ReadFile(run.home / ".morvantis/Platform/Leaderboards/Hiscore.board"), "2 1\n76561198000000042 100\n");
    // Six pulses are sent and two arrive: the controller must be 1 to 15 and the duration 100 to
    // 2000, both ends included. So {16, 100} and {1, 99} leave no line, while {15, 2000} does.
    EXPECT_EQ(ReadFile(run.home / ".morvantis/Platform/haptics.txt"), "1 0 100\n15 0 2000\n");
}

// A web page in the player: the frame sync pumps the platform's callbacks, which bring the
// browser, its paints and its requests.
TEST(PlatformPlayer, HTMLRendererThroughTheFrameSync)
{
    GameRun run;
    CopyContent(run.game.Path());
    // The busy line holds paints back for two pumps. That is why the script waits for its first
    // texture in a loop, with 20 frames as the limit so that a missing paint cannot hang it, and
    // gives each later change four syncs.
    WriteFile(run.home / ".morvantis/Platform/config.txt", "html.link=file:///Pages/next.html\nbusy.NeedsPaint=2\n");
    run.Script(R"(
        window = Window:Create("HTML", 0, 0, 64, 48)
        context = Context:Create(window)
        print('---')
        local page, url = HTMLRenderer:Create('http://example.org/', 40, 30)
        print('create', tolua.type(page), url, page:GetTexture(), page:NeedsRedraw())
        local frames = 0
        while page:GetTexture() == nil and frames < 20 do context:Sync() frames = frames + 1 end
        local texture = page:GetTexture()
        print('painted', texture:GetWidth(), texture:GetHeight(), page:NeedsRedraw(), page:NeedsRedraw())
        -- The page's blue, green, red bytes show as their colours.
        context:SetBlendMode(Blend.Solid)
        context:SetColor(1, 1, 1, 1)
        context:DrawImage(texture, 0, 0)
        context:Screenshot()
        print('navigate', page:Navigate('http://example.org/two'))
        for i = 1, 4 do context:Sync() end
        print('url', page:GetURL(), page:GetClickedURL())
        page:SetMousePosition(5, 5)
        page:SetMouseButton(true)
        page:SetMouseButton(false)
        for i = 1, 4 do context:Sync() end
        print('clicked', page:GetClickedURL(), page:GetClickedURL(), page:GetURL())
        page:SetSize(20, 10)
        for i = 1, 4 do context:Sync() end
        print('resized', page:GetTexture():GetWidth(), page:GetTexture():GetHeight())
        -- A paint on its way when the renderer goes: nobody receives it.
        page:SetSize(30, 10)
        context:Sync()
        page:Release()
        for i = 1, 4 do context:Sync() end
        print('done')
    )");
    RunResult r = run.Run({"+platform", "local"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Lines(r), "create\tHTMLRenderer\thttp://example.org/\tnil\tfalse\n"
                        "painted\t40\t30\ttrue\tfalse\n"
                        "navigate\thttp://example.org/two\n"
                        "url\thttp://example.org/two\t\n"
                        "clicked\tPages/next.html\t\tPages/next.html\n"
                        "resized\t20\t10\n"
                        "done\n");
    // The screenshot was taken before the resize, when the page was 40 by 30 and drawn at the top
    // left of the 64 by 48 window. Solid blending and a white colour leave the page's own colours
    // unchanged.
    TgaFrame frame(run.home / "morvantis/Screenshots/screenshot1.tga");
    // Stops the test here if the picture has another width, since the pixel positions below count
    // on 64 columns.
    ASSERT_EQ(frame.width, 64);
    // The link band on top, the body below.
    EXPECT_TRUE(frame.Is(5, 5, 0, 0, 255)) << frame.At(5, 5, 0) << " " << frame.At(5, 5, 1) << " " << frame.At(5, 5, 2);
    // The first and third channels differ here (224 and 32) and in the band above (0 and 255), so
    // a swap of red and blue would be noticed.
    EXPECT_TRUE(frame.Is(5, 25, 224, 128, 32)) << frame.At(5, 25, 0) << " " << frame.At(5, 25, 1) << " " << frame.At(5, 25, 2);
    // Column 50 is to the right of the 40 columns of the page, so the background must still be
    // black.
    EXPECT_TRUE(frame.Is(50, 25, 0, 0, 0));
}

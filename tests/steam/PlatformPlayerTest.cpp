// The platform's script API in the player: offline (the default) every call takes its
// not-initialised branch; with the local store the user, avatars, boards and controllers answer.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace MorvantisTest;

namespace
{
    // The lines a game printed after its marker, without the graphics driver's start-up lines.
    std::string Lines(const RunResult& r)
    {
        size_t at = r.output.find("---\n");
        if (at == std::string::npos) return r.output;
        std::istringstream in(r.output.substr(at + 4));
        std::string line, lines;
        while (std::getline(in, line))
        {
            bool driver = false;
            for (const char* prefix : {"Initializing ", "OpenGL version", "GLSL version", "Device: "})
                driver = driver || line.rfind(prefix, 0) == 0;
            if (!driver) lines += line + "\n";
        }
        return lines;
    }
}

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
    EXPECT_EQ(Lines(r), "init\ttrue\ttrue\n"
                        "user\t76561198000000042\tAda\t76561198000000042\n"
                        "avatar\tnil\t0\n"
                        "avatar\t64\t64\t0\n"
                        "board\ttrue\ttrue\ttrue\n"
                        "entries\t1\t100\t76561198000000042\t0\t0\n"
                        "html\ttrue\n");
    // GetLeaderboard() asked for "Hiscore", descending (2), numeric (1).
    EXPECT_EQ(ReadFile(run.home / ".morvantis/Platform/Leaderboards/Hiscore.board"), "2 1\n76561198000000042 100\n");
    EXPECT_EQ(ReadFile(run.home / ".morvantis/Platform/haptics.txt"), "1 0 100\n15 0 2000\n");
}

// The platform classes as scripts see them, without the platform: argument errors and the self
// error of GetEntryUserID, which names the C++ function it is bound from.
#include "ScriptState.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

TEST(PlatformApi, ArgumentAndSelfErrors)
{
    ScriptState s;
    struct Case
    {
        const char* script;
        const char* error;
    } cases[] = {
        {"Leaderboard.GetEntryUserID(nil, 1)", "invalid 'self' in function 'GetEntryUserID_'"},
        {"Leaderboard.GetEntryUserID()", "error in function 'GetEntryUserID'.\n     argument #1 is '[no object]'; 'Leaderboard' expected.\n"},
        {"Leaderboard.CountEntries(nil)", "invalid 'self' in function 'CountEntries'"},
        {"Steamworks.GetLeaderboard(Steamworks, 'Hiscore', 'x')", "error in function 'GetLeaderboard'.\n     argument #3 is 'string'; 'number' expected.\n"},
        {"HTMLRenderer:Create('http://a', 64)", "error in function 'Create'.\n     argument #4 is '[no object]'; 'number' expected.\n"},
        {"HTMLRenderer.GetTexture(nil)", "invalid 'self' in function 'GetTexture'"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutPosition(s.Run(c.script)), c.error) << c.script;
    // GetUserName hands the id back; GetLeaderboard does not hand back its name.
    EXPECT_EQ(s.Eval("Steamworks:GetUserName('7')"), ", 7");
    EXPECT_EQ(s.Eval("select('#', Steamworks:GetLeaderboard('Board'))"), "1");
}

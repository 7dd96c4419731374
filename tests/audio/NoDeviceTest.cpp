// A game on a machine without a sound device, through the player: the first call that makes the
// sound driver ends the game with the driver's error, as the guide and the reference say; OpenAL's
// null output lets the same game run.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

TEST(NoSoundDevice, TheFirstCallThatMakesTheSoundDriverEndsTheGame)
{
    const char* const calls[] = {
        "local made = Sound:Load(\"Sound/UI/click.wav\")",
        "local made = Source:Create()",
        "local made = Listener:Create()",
        "local made = SoundDriver:GetCurrent()",
        "local made = World:Create()\nmade:Update()",
    };
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        GameRun run;
        CopyContent(run.game.Path());
        run.Script(std::string("print(\"before\")\n") + call + "\nprint(\"after: \" .. tostring(made ~= nil))\n");
        // No backend of that name: OpenAL opens no device, as on a machine without sound.
        RunResult none = run.Run({}, "", 60, {{"ALSOFT_DRIVERS", "nodevice"}, {"ALSOFT_CONF", ""}});
        EXPECT_EQ(none.status, 1) << none.output;
        EXPECT_NE(none.output.find("Error: Failed to initialize sound device.  Is OpenAL installed?"), std::string::npos)
            << none.output;
        EXPECT_NE(none.output.find("before"), std::string::npos) << none.output;
        EXPECT_EQ(none.output.find("after"), std::string::npos) << none.output;

        RunResult silent = run.Run({}, "", 60, {{"ALSOFT_DRIVERS", "null"}, {"ALSOFT_CONF", ""}});
        EXPECT_EQ(silent.status, 0) << silent.output;
        EXPECT_NE(silent.output.find("after: true"), std::string::npos) << silent.output;
    }
}

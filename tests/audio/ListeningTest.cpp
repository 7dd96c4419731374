// What the listener hears, read back from OpenAL's wave writer: panning by the listener's place and
// heading, sources without range at full level anywhere, silence beyond a source's range.
#include "AudioTest.h"

#include "audio/OpenALSoundDriver.h"
#include "audio/Sound.h"
#include "audio/Source.h"
#include "math/Mat4.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace AudioTest;

namespace
{
    const float ToneLevel = 0.5f;

    struct Placement
    {
        Vec3 listener;
        float yaw;  // degrees about the y axis
        Vec3 source;
        float range;
        bool loop;
    };

    // Plays a 0.2 s tone once through a fresh driver and returns the levels written.
    Levels Listen(const Placement& placement)
    {
        TempFolder folder;
        WriteFile(folder / "tone.wav", Wave(1, 22050, 16, Tone(0.2f, 22050, ToneLevel)));
        OpenALSoundDriver* driver = OpenALSoundDriver::Create();
        SoundDriver::SetCurrent(driver);
        Mat4 matrix;
        matrix.SetEuler(0, placement.yaw, 0);
        matrix.t = Vec4(placement.listener.x, placement.listener.y, placement.listener.z, 1);
        driver->SetListenerMatrix(matrix);
        Sound* sound = Sound::Load(folder / "tone.wav");
        Source* source = Source::Create();
        source->SetSound(sound);
        source->SetPosition(placement.source);
        source->SetRange(placement.range);
        source->SetLoopMode(placement.loop);
        source->Play();
        UpdateFor(driver, 0.35);
        source->Release();
        sound->Release();
        // Closing the device finishes the file.
        driver->Release();
        return MeasureOutput();
    }
}

TEST(Listening, ASourceToTheRightIsLouderOnTheRight)
{
    Levels right = Listen({Vec3(0, 0, 0), 0, Vec3(5, 0, 0), 10, false});
    ASSERT_TRUE(right.read);
    EXPECT_GT(right.right, 0.05);
    EXPECT_GE(right.right, 2 * right.left) << right.left << " " << right.right;

    // The same source with the listener turned round (and moved) is on its left.
    Levels turned = Listen({Vec3(2, 0, 0), 180, Vec3(7, 0, 0), 10, false});
    ASSERT_TRUE(turned.read);
    EXPECT_GT(turned.left, 0.05);
    EXPECT_GE(turned.left, 2 * turned.right) << turned.left << " " << turned.right;
}

TEST(Listening, ASourceWithoutRangeIsAtFullLevelAnywhere)
{
    Levels near = Listen({Vec3(0, 0, 0), 0, Vec3(0, 0, 0), 0, false});
    Levels far = Listen({Vec3(-500, 3, 7), 90, Vec3(1000, 0, 0), 0, false});
    ASSERT_TRUE(near.read);
    ASSERT_TRUE(far.read);
    // Centred: both channels alike, and no fading with distance.
    EXPECT_NEAR(far.left, far.right, 0.1 * far.right);
    EXPECT_NEAR(far.left, near.left, 0.1 * near.left);
    EXPECT_NEAR(far.right, near.right, 0.1 * near.right);
    // The level of a positional source straight ahead at the listener, where the distance model gives
    // full gain; and something the tone's RMS clearly reaches.
    Levels ahead = Listen({Vec3(0, 0, 0), 0, Vec3(0, 0, -0.01f), 100, false});
    EXPECT_NEAR(far.left, ahead.left, 0.1 * ahead.left) << far.left << " " << ahead.left;
    EXPECT_NEAR(far.right, ahead.right, 0.1 * ahead.right) << far.right << " " << ahead.right;
    EXPECT_GT(far.left, 0.25 * ToneLevel);
}

TEST(Listening, BeyondItsRangeASourceIsSilent)
{
    // A loop keeps its voice beyond its range, where the distance model silences it.
    Levels beyond = Listen({Vec3(0, 0, 0), 0, Vec3(0, 0, -20), 10, true});
    ASSERT_TRUE(beyond.read);
    EXPECT_LT(beyond.left, 0.002);
    EXPECT_LT(beyond.right, 0.002);
    // Within range, halfway: heard at half the level of a source at the listener.
    Levels halfway = Listen({Vec3(0, 0, 0), 0, Vec3(0, 0, -5), 10, true});
    Levels at = Listen({Vec3(0, 0, 0), 0, Vec3(0, 0, 0), 0, true});
    EXPECT_NEAR(halfway.left, at.left / 2, 0.15 * at.left) << halfway.left << " " << at.left;
}

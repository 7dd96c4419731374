// The engine clock.
#include "core/Time.h"

#include <gtest/gtest.h>

using namespace Morvantis;

namespace
{
    // Every case starts from a clock that was never started.
    struct TimeTest : testing::Test
    {
        void SetUp() override
        {
            Time::Resume();
            Time::Reset();
        }
        void TearDown() override
        {
            Time::Resume();
            Time::Reset();
        }
    };
}

TEST_F(TimeTest, FirstUpdateOnlyStartsTheClock)
{
    EXPECT_EQ(Time::GetCurrent(), 0);
    Time::Update();
    EXPECT_EQ(Time::GetCurrent(), 0);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);
}

TEST_F(TimeTest, UpdateFollowsTheWallClockAndSmoothsTheSpeed)
{
    Time::Update(60);
    Time::Delay(50);
    Time::Update(60);
    // 50 ms against 16.67 ms frames: speed 0.5 + 0.5 * 3 = 2 (a few ms of scheduling allowed).
    EXPECT_GE(Time::GetCurrent(), 50);
    EXPECT_LT(Time::GetCurrent(), 150);
    EXPECT_NEAR(Time::GetSpeed(), 0.5f + 0.5f * float(Time::GetCurrent()) / (1000.0f / 60.0f), 0.001f);
}

TEST_F(TimeTest, PausedTimeDoesNotCount)
{
    Time::Update();
    Time::Pause();
    Time::Pause();
    Time::Delay(300);
    Time::Update();
    EXPECT_EQ(Time::GetCurrent(), 0);
    Time::Resume();
    Time::Update();
    EXPECT_LT(Time::GetCurrent(), 250);
}

TEST_F(TimeTest, StepAdvancesByWholeFrameMilliseconds)
{
    for (int i = 0; i < 3; ++i) Time::Step(60);
    EXPECT_EQ(Time::GetCurrent(), 48);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);
    Time::Step(30);
    EXPECT_EQ(Time::GetCurrent(), 81);
    // Stepping holds the frame rate by sleeping.
    int64_t start = Time::Millisecs();
    for (int i = 0; i < 5; ++i) Time::Step(60);
    EXPECT_GE(Time::Millisecs() - start, 60);
}

// A frame rate of 0 or below (a script's number wrapped to an int) holds no rate: the step neither
// sleeps nor moves the clock, where its frame time would be infinite or negative.
TEST_F(TimeTest, StepWithoutAFrameRateLeavesTheClock)
{
    Time::Step(60);
    Time::Step(60);
    int64_t start = Time::Millisecs();
    for (int framerate : {0, -1, -2147483647 - 1}) Time::Step(framerate);
    EXPECT_LT(Time::Millisecs() - start, 100);
    EXPECT_EQ(Time::GetCurrent(), 32);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);
}

TEST_F(TimeTest, UpsDividesTheFrameRateBySpeed)
{
    EXPECT_EQ(Time::UPS(60), 60.0f);
    Time::Update(60);
    Time::Delay(50);
    Time::Update(60);
    EXPECT_NEAR(Time::UPS(60), 60.0f / Time::GetSpeed(), 0.001f);
}

// The settable clock starts the clock where it is set; steps and updates go on from there.
TEST_F(TimeTest, SetPutsTheClockAtATimeAndSpeed)
{
    Time::Set(10500, 2);
    EXPECT_EQ(Time::GetCurrent(), 10500);
    EXPECT_EQ(Time::GetSpeed(), 2.0f);
    EXPECT_EQ(Time::UPS(60), 30.0f);
    Time::Step(60);
    EXPECT_EQ(Time::GetCurrent(), 10516);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);
    Time::Set(200, 0.5f);
    Time::Delay(20);
    Time::Update(60);
    EXPECT_GE(Time::GetCurrent(), 220);
    EXPECT_LT(Time::GetCurrent(), 320);
}

TEST(TimeDelay, SleepsWholeSecondsAndTheRest)
{
    int64_t start = Time::Millisecs();
    Time::Delay(1500);
    int64_t slept = Time::Millisecs() - start;
    EXPECT_GE(slept, 1499);
    EXPECT_LT(slept, 1700);
    start = Time::Millisecs();
    Time::Delay(-5);
    EXPECT_LT(Time::Millisecs() - start, 5);
}

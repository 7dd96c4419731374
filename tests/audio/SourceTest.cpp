// Sources on a driver with four voices: waiting for a voice, fire-and-forget play, range, loops,
// pause and resume, and the switch of the current driver. The voices mix in real time.
#include "AudioTest.h"

#include "audio/Channel.h"
#include "audio/OpenALChannel.h"
#include "audio/OpenALSoundDriver.h"
#include "audio/Sound.h"
#include "audio/Source.h"
#include "core/System.h"
#include "math/Mat4.h"
#include "support/Harness.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace AudioTest;

namespace
{
    class Sources : public ::testing::Test
    {
    protected:
        TempFolder folder;
        SoundDriver* driver = nullptr;
        Sound* brief = nullptr;   // 0.15 s
        Sound* longer = nullptr;  // 0.8 s

        void SetUp() override
        {
            driver = SoundDriver::GetCurrent();
            ASSERT_NE(driver, nullptr);
            brief = Load("brief.wav", 0.15f);
            longer = Load("longer.wav", 0.8f);
            ASSERT_NE(brief, nullptr);
            ASSERT_NE(longer, nullptr);
        }

        void TearDown() override
        {
            if (brief) brief->Release();
            if (longer) longer->Release();
            if (SoundDriver::current != nullptr) SoundDriver::current->Release();
        }

        Sound* Load(const std::string& name, float seconds)
        {
            WriteFile(folder / name, Wave(1, 22050, 16, Tone(seconds)));
            return Sound::Load(folder / name);
        }

        Source* Make(Sound* sound, const Vec3& position = Vec3(), float range = 0, bool loop = false)
        {
            Source* source = Source::Create();
            source->SetSound(sound);
            source->SetPosition(position);
            source->SetRange(range);
            source->SetLoopMode(loop);
            return source;
        }

        void MoveListener(const Vec3& position)
        {
            Mat4 matrix;
            matrix.t = Vec4(position.x, position.y, position.z, 1);
            static_cast<OpenALSoundDriver*>(driver)->SetListenerMatrix(matrix);
        }
    };
}

TEST_F(Sources, TheDeviceOffersTheConfiguredVoices)
{
    EXPECT_EQ(driver->GetClassName(), "OpenALSoundDriver");
    EXPECT_EQ(driver->CountChannels(), Voices);
    EXPECT_TRUE(driver->pool.empty());
    EXPECT_EQ(SoundDriver::GetCurrent(), driver);
}

TEST_F(Sources, AFifthSoundWaitsSilentlyAndStartsFromItsBeginning)
{
    Source* sources[Voices + 1];
    for (int i = 0; i <= Voices; ++i)
    {
        sources[i] = Make(i == 0 ? brief : longer);
        sources[i]->Play();
    }
    EXPECT_EQ(driver->CountUsedChannels(), Voices);
    Source* fifth = sources[Voices];
    EXPECT_EQ(fifth->channel, nullptr);
    EXPECT_EQ(fifth->GetState(), Source::Playing);
    EXPECT_EQ(fifth->GetTime(), 0);
    // The newest at the back of the driver's list.
    EXPECT_EQ(driver->sources.back(), fifth);

    ASSERT_TRUE(UpdateUntil(driver, 2.0, [&] { return fifth->channel != nullptr; }));
    EXPECT_EQ(sources[0]->GetState(), Source::Stopped);
    EXPECT_EQ(sources[0]->channel, nullptr);
    EXPECT_LT(fifth->GetTime(), 0.1f);
    EXPECT_GT(sources[1]->GetTime(), 0.1f);
    EXPECT_EQ(driver->CountUsedChannels(), Voices);
    for (Source* source : sources) source->Release();
    EXPECT_EQ(driver->CountUsedChannels(), 0);
    EXPECT_TRUE(driver->sources.empty());
}

TEST_F(Sources, PlayFreesItsSourceAfterTheEnd)
{
    brief->Play();
    ASSERT_EQ(driver->sources.size(), 1u);
    EXPECT_TRUE(driver->sources.back()->autorelease);
    EXPECT_EQ(brief->GetRefCount(), 2);
    EXPECT_EQ(driver->CountUsedChannels(), 1);
    ASSERT_TRUE(UpdateUntil(driver, 2.0, [&] { return driver->sources.empty(); }));
    EXPECT_EQ(brief->GetRefCount(), 1);
    EXPECT_EQ(driver->CountUsedChannels(), 0);

    // Several ending in one update are each released once, around a source that stays.
    Source* kept = Make(longer, Vec3(), 0, true);
    kept->Play();
    for (int i = 0; i < 3; ++i) brief->Play();
    Source* later = Make(longer, Vec3(), 0, true);
    later->Play();
    EXPECT_EQ(brief->GetRefCount(), 4);
    UpdateFor(driver, 0.4);
    EXPECT_EQ(brief->GetRefCount(), 1);
    ASSERT_EQ(driver->sources.size(), 2u);
    EXPECT_EQ(driver->sources[0], kept);
    EXPECT_EQ(driver->sources[1], later);
    EXPECT_EQ(driver->CountUsedChannels(), 2);
    later->Release();
    kept->Release();
}

// A game without a world never updates the driver: each Play lets go of the fire-and-forget
// sources that ended before it, so that they neither pile up nor keep the voices.
TEST_F(Sources, PlayWithoutUpdatesLetsGoOfTheSoundsThatEnded)
{
    auto ended = [&] {
        for (Source* source : driver->sources)
        {
            ALint state = AL_STOPPED;
            if (source->channel != nullptr)
                alGetSourcei(static_cast<OpenALChannel*>(source->channel)->source, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) return false;
        }
        return true;
    };
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < Voices - 1; ++i) brief->Play();
        EXPECT_EQ(driver->sources.size(), size_t(Voices - 1)) << "round " << round;
        EXPECT_EQ(driver->CountUsedChannels(), Voices - 1) << "round " << round;
        for (int wait = 0; wait < 300 && !ended(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    brief->Play();
    ASSERT_EQ(driver->sources.size(), 1u);
    EXPECT_NE(driver->sources.back()->channel, nullptr);
    EXPECT_EQ(driver->CountUsedChannels(), 1);
    EXPECT_EQ(brief->GetRefCount(), 2);
}

// Nobody else holds a fire-and-forget source: the driver's release takes it, playing or waiting
// for a voice, and its reference to the sound; the caller's own source only forgets the driver.
TEST_F(Sources, FireAndForgetSourcesGoWithTheirDriver)
{
    Source* kept[Voices - 1];
    for (Source*& source : kept)
    {
        source = Make(longer, Vec3(), 0, true);
        source->Play();
    }
    longer->Play();
    longer->Play();
    ASSERT_EQ(driver->sources.size(), size_t(Voices + 1));
    EXPECT_EQ(driver->sources.back()->channel, nullptr);
    EXPECT_EQ(longer->GetRefCount(), 1 + Voices + 1);
    driver->Release();
    driver = nullptr;
    EXPECT_EQ(SoundDriver::current, nullptr);
    EXPECT_EQ(longer->GetRefCount(), 1 + Voices - 1);
    for (Source* source : kept)
    {
        EXPECT_EQ(source->driver, nullptr);
        source->Release();
    }
    EXPECT_EQ(longer->GetRefCount(), 1);
}

TEST_F(Sources, CueStartsAtTheNextUpdate)
{
    Source* source = Make(longer);
    source->Cue();
    EXPECT_EQ(source->GetState(), Source::Playing);
    EXPECT_EQ(source->channel, nullptr);
    driver->Update();
    EXPECT_NE(source->channel, nullptr);
    source->Release();
}

TEST_F(Sources, APausedSourceResumedWithoutAFreeVoiceRestartsFromItsBeginning)
{
    Source* paused = Make(longer);
    paused->Play();
    UpdateFor(driver, 0.2);
    paused->Pause();
    Source* taken[Voices];
    for (Source*& source : taken)
    {
        source = Make(longer, Vec3(), 0, true);
        source->Play();
    }
    paused->Resume();
    EXPECT_EQ(paused->GetState(), Source::Playing);
    EXPECT_EQ(paused->channel, nullptr);
    taken[0]->Stop();
    driver->Update();
    ASSERT_NE(paused->channel, nullptr);
    EXPECT_LT(paused->GetTime(), 0.05f);
    for (Source* source : taken) source->Release();
    paused->Release();
}

TEST_F(Sources, SourcesAndSoundsOutliveTheDriverAtShutDown)
{
    Source* source = Make(longer, Vec3(), 0, true);
    source->Play();
    ASSERT_NE(source->channel, nullptr);
    System::Shutdown();
    EXPECT_EQ(SoundDriver::current, nullptr);
    EXPECT_EQ(source->driver, nullptr);
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(longer->owner, nullptr);
    source->Stop();
    source->Release();
    PrintedLines printed;
    longer->Release();
    longer = nullptr;
    EXPECT_EQ(printed.Count("Deleting sound \"" + (folder / "longer.wav") + "\""), 1);
    // The next use makes a new driver.
    EXPECT_NE(SoundDriver::GetCurrent(), nullptr);
}

TEST_F(Sources, PlayWithEveryVoiceTakenWaits)
{
    Source* taken[Voices];
    for (Source*& source : taken)
    {
        source = Make(longer, Vec3(), 0, true);
        source->Play();
    }
    brief->Play();
    ASSERT_EQ(driver->sources.back()->channel, nullptr);
    EXPECT_EQ(driver->sources.back()->GetState(), Source::Playing);
    taken[0]->Stop();
    // The waiting source gets the voice, plays and is released at its end.
    ASSERT_TRUE(UpdateUntil(driver, 2.0, [&] { return driver->sources.size() == size_t(Voices); }));
    EXPECT_EQ(brief->GetRefCount(), 1);
    for (Source* source : taken) source->Release();
}

TEST_F(Sources, ARangedSourceHasAVoiceOnlyWhileTheListenerIsWithinRange)
{
    Source* source = Make(longer, Vec3(20, 0, 0), 10);
    source->Play();
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
    UpdateFor(driver, 0.05);
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(driver->CountUsedChannels(), 0);

    MoveListener(Vec3(15, 0, 0));
    driver->Update();
    ASSERT_NE(source->channel, nullptr);
    EXPECT_LT(source->GetTime(), 0.05f);
    UpdateFor(driver, 0.1);
    EXPECT_NE(source->channel, nullptr);

    MoveListener(Vec3(0, 0, 0));
    driver->Update();
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
    EXPECT_EQ(driver->CountUsedChannels(), 0);
    UpdateFor(driver, 0.05);
    EXPECT_EQ(source->channel, nullptr);
    source->Release();
}

// The update works from the driver's own copy of each source's place, range, loop and state: every
// change reaches that copy, also after an older source has gone and the list has moved up.
TEST_F(Sources, AWaitingSourceTakesItsVoiceAtTheUpdateAfterAChangeBringsItIn)
{
    struct Change
    {
        const char* name;
        void (*apply)(Source*);
    };
    const Change changes[] = {
        {"moved within range", [](Source* source) { source->SetPosition(Vec3(5, 0, 0)); }},
        {"range widened", [](Source* source) { source->SetRange(30); }},
        {"range taken away", [](Source* source) { source->SetRange(0); }},
        {"set looping", [](Source* source) { source->SetLoopMode(true); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        Source* older = Make(longer, Vec3(50, 0, 0), 1);
        older->Play();
        Source* source = Make(longer, Vec3(20, 0, 0), 10);
        source->Play();
        Source* newer = Make(longer, Vec3(0, 0, 60), 1);
        newer->Play();
        older->Release();
        driver->Update();
        ASSERT_EQ(source->channel, nullptr);
        change.apply(source);
        driver->Update();
        EXPECT_NE(source->channel, nullptr);
        EXPECT_EQ(newer->channel, nullptr);
        EXPECT_EQ(driver->CountUsedChannels(), 1);
        // Stopped, it gives its voice back and is left alone by later updates.
        source->Stop();
        driver->Update();
        EXPECT_EQ(source->channel, nullptr);
        EXPECT_EQ(driver->CountUsedChannels(), 0);
        newer->Release();
        source->Release();
        EXPECT_TRUE(driver->sources.empty());
    }
}

TEST_F(Sources, ALoopKeepsItsVoiceOutOfRange)
{
    Source* source = Make(brief, Vec3(5, 0, 0), 10, true);
    source->Play();
    ASSERT_NE(source->channel, nullptr);
    MoveListener(Vec3(-30, 0, 0));
    // Past the brief sound's end: the loop goes on and keeps its voice.
    UpdateFor(driver, 0.3);
    EXPECT_NE(source->channel, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
    source->Release();
    EXPECT_EQ(driver->CountUsedChannels(), 0);
}

TEST_F(Sources, PauseAndResumeKeepTheOffset)
{
    Source* source = Make(longer);
    source->Play();
    UpdateFor(driver, 0.25);
    source->Pause();
    EXPECT_EQ(source->GetState(), Source::Paused);
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(driver->CountUsedChannels(), 0);
    // Real time, so only roughly: the mixer may lag on a busy machine.
    float paused = source->GetTime();
    EXPECT_GT(paused, 0.02f);
    EXPECT_LT(paused, 0.7f);
    UpdateFor(driver, 0.1);
    EXPECT_EQ(source->GetTime(), paused);

    source->Resume();
    ASSERT_NE(source->channel, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
    EXPECT_GE(source->GetTime(), paused - 0.01f);
    EXPECT_LT(source->GetTime(), paused + 0.1f);

    source->Stop();
    EXPECT_EQ(source->GetState(), Source::Stopped);
    EXPECT_EQ(source->GetTime(), 0);
    EXPECT_EQ(source->channel, nullptr);
    // Resume only continues a paused source; a source without a sound ignores play.
    source->Resume();
    EXPECT_EQ(source->GetState(), Source::Stopped);
    Source* silent = Source::Create();
    silent->Play();
    EXPECT_EQ(silent->GetState(), Source::Stopped);
    silent->Release();
    source->Release();
}

TEST_F(Sources, SettingsReachTheVoice)
{
    Source* source = Make(longer, Vec3(1, 2, 3), 50, true);
    source->Play();
    ASSERT_NE(source->channel, nullptr);
    source->SetVolume(0.25f);
    source->SetPitch(1.5f);
    EXPECT_FLOAT_EQ(source->GetVolume(), 0.25f);
    EXPECT_FLOAT_EQ(source->GetPitch(), 1.5f);
    ALuint name = static_cast<OpenALChannel*>(source->channel)->source;
    source->SetPosition(Vec3(4, 5, 6));
    ALfloat position[3];
    alGetSourcefv(name, AL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 4);
    EXPECT_FLOAT_EQ(position[2], 6);
    // A source without range stays at the listener, wherever it is placed.
    Source* near = Make(longer);
    near->Play();
    ASSERT_NE(near->channel, nullptr);
    near->SetPosition(Vec3(100, 0, 0));
    alGetSourcefv(static_cast<OpenALChannel*>(near->channel)->source, AL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 0);
    near->Release();
    source->Release();
}

TEST_F(Sources, ASourceReleasesItsSoundOnce)
{
    Source* source = Make(longer);
    EXPECT_EQ(longer->GetRefCount(), 2);
    source->SetSound(longer);
    EXPECT_EQ(longer->GetRefCount(), 2);
    source->Play();
    source->Release();
    EXPECT_EQ(longer->GetRefCount(), 1);
    source = Make(longer);
    source->SetSound(nullptr);
    EXPECT_EQ(longer->GetRefCount(), 1);
    source->Release();
    EXPECT_EQ(longer->GetRefCount(), 1);
}

TEST_F(Sources, SetCurrentStopsTheOldDriversVoices)
{
    Source* source = Make(longer, Vec3(), 0, true);
    source->Play();
    ASSERT_NE(source->channel, nullptr);
    ALuint name = static_cast<OpenALChannel*>(source->channel)->source;

    SoundDriver::SetCurrent(driver);
    EXPECT_NE(source->channel, nullptr);
    SoundDriver::SetCurrent(nullptr);
    EXPECT_EQ(SoundDriver::GetCurrent(), driver);

    OpenALSoundDriver* other = OpenALSoundDriver::Create();
    EXPECT_EQ(SoundDriver::GetCurrent(), driver);
    SoundDriver::SetCurrent(other);
    EXPECT_EQ(SoundDriver::GetCurrent(), other);
    EXPECT_EQ(source->channel, nullptr);
    EXPECT_EQ(source->GetState(), Source::Playing);
    EXPECT_EQ(driver->CountUsedChannels(), 0);
    // The old driver's voice itself has stopped, in the old driver's own context.
    static_cast<OpenALSoundDriver*>(driver)->Select();
    ALint state = 0;
    alGetSourcei(name, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);

    // New sources join the new current driver, whichever driver made them.
    Source* made = driver->CreateSource();
    EXPECT_EQ(made->driver, other);
    EXPECT_EQ(other->sources.back(), made);
    made->Release();

    // A source that outlives its driver forgets it.
    driver->Release();
    EXPECT_EQ(source->driver, nullptr);
    source->Play();
    EXPECT_EQ(source->channel, nullptr);
    source->Release();
    driver = other;
}

// A release leaves every other source as it was: its state, its voice, its copy in the driver's
// arrays and its place in the newest-first order that gives out the voices, whichever sources go.
TEST_F(Sources, ReleasesAmongManyLeaveTheOthersAsTheyWere)
{
    const int Count = 40;
    struct Pattern
    {
        const char* name;
        bool (*goes)(int index);
    };
    const Pattern patterns[] = {
        {"oldest first", [](int i) { return i < 30; }},
        {"newest first", [](int i) { return i >= 10; }},
        {"two in three", [](int i) { return i % 3 != 1; }},
        {"a middle block", [](int i) { return i >= 5 && i < 35; }},
        {"all but the newest", [](int i) { return i < Count - 1; }},
    };
    for (const Pattern& pattern : patterns)
    {
        SCOPED_TRACE(pattern.name);
        // Every fourth source lies beyond its range and waits without a voice.
        std::vector<Source*> sources;
        for (int i = 0; i < Count; ++i)
        {
            Source* source = Make(longer, Vec3(i % 4 == 1 ? 50.0f : 1.0f, 0, 0), 10);
            source->Cue();
            sources.push_back(source);
        }
        driver->Update();
        // Releases in the pattern's order, each checked against the survivors.
        std::vector<int> order;
        for (int i = 0; i < Count; ++i)
        {
            if (pattern.goes(i)) order.push_back(i);
        }
        if (std::string(pattern.name) == "newest first") std::reverse(order.begin(), order.end());
        for (int i : order)
        {
            sources[size_t(i)]->Release();
            sources[size_t(i)] = nullptr;
        }
        std::vector<Source*> live;
        for (Source* source : driver->sources)
        {
            if (source != nullptr) live.push_back(source);
        }
        std::vector<Source*> survivors;
        for (Source* source : sources)
        {
            if (source == nullptr) continue;
            survivors.push_back(source);
            ASSERT_GE(source->listindex, 0);
            EXPECT_EQ(driver->sources[size_t(source->listindex)], source);
            EXPECT_EQ(source->GetState(), Source::Playing);
        }
        EXPECT_EQ(live, survivors);
        // The freed voices go to the newest survivors within their range, and to no other.
        driver->Update();
        int voices = 0;
        for (size_t i = survivors.size(); i-- > 0;)
        {
            Source* source = survivors[i];
            bool inrange = source->position.x < 10;
            bool expected = inrange && voices < Voices;
            EXPECT_EQ(source->channel != nullptr, expected) << "survivor " << i;
            if (expected) voices++;
        }
        EXPECT_EQ(driver->CountUsedChannels(), voices);
        for (Source* source : survivors) source->Release();
        EXPECT_EQ(driver->CountUsedChannels(), 0);
        for (Source* source : driver->sources) EXPECT_EQ(source, nullptr);
    }
}

// Entity sounds and the listener entity: emitted sources follow their entity, leave its list and
// are released once when they finish; a listener places the device's listener from its matrix.
#include "AudioTest.h"

#include "audio/OpenALSoundDriver.h"
#include "audio/Sound.h"
#include "audio/Source.h"
#include "entities/Listener.h"
#include "entities/Pivot.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/PlainDriver.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <list>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace AudioTest;

namespace
{
    class EntitySounds : public ::testing::Test
    {
    protected:
        TempFolder folder;
        World* world = nullptr;
        SoundDriver* driver = nullptr;
        Sound* brief = nullptr;   // 0.15 s

        void SetUp() override
        {
            UsePlainGraphicsDriver();
            world = World::Create();
            driver = SoundDriver::GetCurrent();
            ASSERT_NE(driver, nullptr);
            WriteFile(folder / "brief.wav", Wave(1, 22050, 16, Tone(0.15f)));
            brief = Sound::Load(folder / "brief.wav");
            ASSERT_NE(brief, nullptr);
        }

        void TearDown() override
        {
            if (world) world->Release();
            if (brief) brief->Release();
            if (SoundDriver::current != nullptr) SoundDriver::current->Release();
        }
    };

    Vec3 ListenerPosition()
    {
        ALfloat x = 0, y = 0, z = 0;
        alGetListener3f(AL_POSITION, &x, &y, &z);
        return Vec3(x, y, z);
    }
}

TEST_F(EntitySounds, EmittedSourcesFollowTheirEntityNewestFirst)
{
    Pivot* pivot = Pivot::Create();
    pivot->SetPosition(3, 0, 0);
    pivot->EmitSound(brief, 20, 0.5f, 1.5f, true);
    pivot->EmitSound(brief);
    ASSERT_EQ(pivot->sounds.size(), 2u);
    Source* newest = pivot->sounds.front();
    Source* looping = pivot->sounds.back();
    EXPECT_EQ(newest->range, 50);
    EXPECT_EQ(looping->range, 20);
    EXPECT_FLOAT_EQ(looping->GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(looping->GetPitch(), 1.5f);
    EXPECT_TRUE(looping->loop);
    EXPECT_EQ(looping->entity, pivot);
    EXPECT_EQ(looping->GetState(), Source::Playing);
    EXPECT_EQ(looping->position.x, 3);

    // A parent's move reaches the sources of its child too.
    Pivot* parent = Pivot::Create();
    pivot->SetParent(parent, false);
    parent->SetPosition(0, 0, 10);
    EXPECT_EQ(looping->position.z, 10);
    Mat4 placed;
    placed.t = Vec4(-4, 1, 2, 1);
    pivot->SetMatrix(placed);
    EXPECT_EQ(newest->position.x, -4);
    EXPECT_EQ(looping->position.y, 1);

    // The finished one leaves the list at the update that sees it end and is released; the loop stays.
    EXPECT_EQ(brief->GetRefCount(), 3);
    ASSERT_TRUE(UpdateUntil(driver, 2.0, [&] { return pivot->sounds.size() == 1; }));
    EXPECT_EQ(pivot->sounds.front(), looping);
    EXPECT_EQ(driver->sources.size(), 1u);
    EXPECT_EQ(brief->GetRefCount(), 2);

    // The entity's end releases what it still holds, and the source forgets it.
    pivot->Release();
    EXPECT_TRUE(driver->sources.empty());
    EXPECT_EQ(brief->GetRefCount(), 1);
    parent->Release();
}

TEST_F(EntitySounds, ACallersSourceOutlivesItsEndAndEachReferenceGoesOnce)
{
    Pivot* pivot = Pivot::Create();
    Source* kept = Source::Create();
    kept->SetSound(brief);
    pivot->EmitSound(kept);
    EXPECT_EQ(kept->GetRefCount(), 2);
    EXPECT_EQ(pivot->sounds.front(), kept);
    // Emitting it again keeps one entry and one reference.
    pivot->EmitSound(kept);
    EXPECT_EQ(pivot->sounds.size(), 1u);
    EXPECT_EQ(kept->GetRefCount(), 2);
    ASSERT_TRUE(UpdateUntil(driver, 2.0, [&] { return pivot->sounds.empty(); }));
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(kept->entity, nullptr);
    EXPECT_EQ(kept->GetState(), Source::Stopped);

    // A source stopped by hand never finishes in a voice: it still goes at the next update.
    pivot->EmitSound(brief, 0, 1, 1, true);
    Source* stopped = pivot->sounds.front();
    stopped->Stop();
    driver->Update();
    EXPECT_TRUE(pivot->sounds.empty());
    EXPECT_EQ(driver->sources.size(), 1u);

    // ... or at the entity's next move, when that comes first.
    pivot->EmitSound(brief, 0, 1, 1, true);
    pivot->sounds.front()->Stop();
    pivot->SetPosition(1, 2, 3);
    EXPECT_TRUE(pivot->sounds.empty());
    EXPECT_EQ(driver->sources.size(), 1u);
    kept->Release();
    pivot->Release();
    EXPECT_EQ(brief->GetRefCount(), 1);
}

// Sources leave an entity's list from anywhere in it (emitted again, taken by another entity,
// stopped and dropped at a move, or with the entity), and those that stay keep their order.
TEST_F(EntitySounds, SourcesLeaveTheListFromAnywhereAndTheRestKeepTheirOrder)
{
    Pivot* pivot = Pivot::Create();
    Pivot* other = Pivot::Create();
    Source* kept = Source::Create();
    kept->SetSound(brief);
    const int Count = 30;
    std::vector<Source*> emitted;
    for (int i = 0; i < Count; ++i)
    {
        pivot->EmitSound(brief, 0, 1, 1, true);
        emitted.push_back(pivot->sounds.front());
    }
    pivot->EmitSound(kept);
    // Newest first: the caller's source, then the emitted ones from the last.
    std::list<Source*> expected(emitted.rbegin(), emitted.rend());
    expected.push_front(kept);
    EXPECT_EQ(pivot->sounds, expected);

    // Emitted again from the middle: to the front, one entry, one reference.
    pivot->EmitSound(emitted[10]);
    expected.remove(emitted[10]);
    expected.push_front(emitted[10]);
    EXPECT_EQ(emitted[10]->GetRefCount(), 1);
    // Taken by another entity: out of this list, with the other's one reference.
    other->EmitSound(emitted[5]);
    expected.remove(emitted[5]);
    EXPECT_EQ(emitted[5]->GetRefCount(), 1);
    EXPECT_EQ(emitted[5]->entity, other);
    // Stopped by hand: out at the next move, and released.
    for (int i : {0, 3, 20, Count - 1})
    {
        emitted[size_t(i)]->Stop();
        expected.remove(emitted[size_t(i)]);
    }
    pivot->SetPosition(4, 0, 0);
    EXPECT_EQ(pivot->sounds, expected);
    for (Source* source : pivot->sounds)
    {
        EXPECT_EQ(source->entity, pivot);
        EXPECT_EQ(source->GetState(), Source::Playing);
        EXPECT_EQ(source->position.x, 4);
    }
    // The test's, the caller's source's and one for each source still emitted.
    EXPECT_EQ(brief->GetRefCount(), 2 + int(expected.size()));

    // The entity's end releases its list; the caller's source stays, unlinked, and the other's too.
    pivot->Release();
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(kept->entity, nullptr);
    EXPECT_EQ(brief->GetRefCount(), 3);
    std::vector<Source*> live;
    for (Source* source : driver->sources)
    {
        if (source != nullptr) live.push_back(source);
    }
    EXPECT_EQ(live, (std::vector<Source*>{kept, emitted[5]}));
    other->Release();
    kept->Release();
    EXPECT_EQ(brief->GetRefCount(), 1);
    for (Source* source : driver->sources) EXPECT_EQ(source, nullptr);
}

TEST_F(EntitySounds, ListenerPlacesTheDeviceListenerAndFollowsItsParent)
{
    Pivot* camera = Pivot::Create();
    camera->SetPosition(1, 2, 3);
    Listener* listener = Listener::Create(camera);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->GetClassName(), "Listener");
    EXPECT_EQ(listener->classid, ListenerClass);
    EXPECT_EQ(listener->driver, driver);
    EXPECT_EQ(listener->GetCollisionType(), 0);
    EXPECT_EQ(listener->GetParent(), camera);
    Vec3 at = ListenerPosition();
    EXPECT_FLOAT_EQ(at.x, 1);
    EXPECT_FLOAT_EQ(at.z, 3);

    camera->SetPosition(-5, 0, 7);
    camera->SetRotation(0, 180, 0);
    at = ListenerPosition();
    EXPECT_FLOAT_EQ(at.x, -5);
    EXPECT_FLOAT_EQ(at.z, 7);
    EXPECT_FLOAT_EQ(static_cast<OpenALSoundDriver*>(driver)->listenerposition.z, 7);
    ALfloat orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    // Turned round: it looks along +z, up stays +y.
    EXPECT_NEAR(orientation[2], 1, 1e-5f);
    EXPECT_NEAR(orientation[4], 1, 1e-5f);
    camera->Release();
}

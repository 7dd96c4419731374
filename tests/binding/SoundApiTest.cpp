// Sounds, sources, drivers, the device and the entity's EmitSound as scripts see them.
#include "ScriptState.h"

#include "audio/SoundDriver.h"
#include "core/System.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/PlainDriver.h"
#include "support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace MorvantisTest;

namespace
{
    // Sets up what the scripts act on: a graphics driver, a world and a WAV file in a temporary
    // folder. Each test makes its ScriptState as a local, so the Lua state closes before the
    // destructor here releases the world and the sound driver.
    class SoundApi : public testing::Test
    {
    protected:
        TempFolder folder;
        Morvantis::World* world = nullptr;

        SoundApi()
        {
            // A machine without a sound device plays into nothing.
            setenv("ALSOFT_DRIVERS", "null", 0);
            UsePlainGraphicsDriver();
            world = Morvantis::World::Create();
            WriteFile(folder / "beep.wav", SilentWave(800));
        }
        ~SoundApi() override
        {
            world->Release();
            // The world goes first, then the driver, and only if there is a current one.
            if (Morvantis::SoundDriver::current) Morvantis::SoundDriver::current->Release();
        }
    };
}

TEST_F(SoundApi, SoundsAndSources)
{
    ScriptState s;
    EXPECT_EQ(s.Eval("Sound.Mono8, Sound.Stereo8, Sound.Mono16, Sound.Stereo16, Sound.Mono32, Sound.Stereo32"),
              "1, 2, 3, 4, 5, 6");
    EXPECT_EQ(s.Eval("Source.Stopped, Source.Playing, Source.Paused"), "0, 1, 2");
    // A write to a constant must raise a script error. The text is not compared, only that there
    // is one, and the next check shows the value is still 1.
    EXPECT_NE(s.Run("Source.Playing = 5"), "");
    EXPECT_EQ(s.Eval("Source.Playing"), "1");

    EXPECT_EQ(s.Eval("Sound:Load('" + (folder / "none.wav") + "')"), "nil, " + (folder / "none.wav"));
    // Globals, because each Run and Eval is a chunk of its own and a local would be gone by the
    // next one.
    ASSERT_EQ(s.Run("sound, path = Sound:Load('" + (folder / "beep.wav") + "')"), "");
    // The length is a float: 0.1 widened to Lua's double and printed with %.17g shows as
    // 0.10000000149011612.
    EXPECT_EQ(s.Eval("sound:GetClassName(), path, sound:GetLength()"), "Sound, " + (folder / "beep.wav") + ", 0.10000000149011612");

    // Loop mode keeps the source playing however late the state is read; the clip alone lasts a
    // tenth of a second.
    ASSERT_EQ(s.Run("source = Source:Create() source:SetSound(sound) source:SetVolume(0.5) source:SetPitch(2)"
                    " source:SetRange(10) source:SetLoopMode(true) source:SetPosition(Vec3(1, 2, 3)) source:Play()"),
              "");
    EXPECT_EQ(s.Eval("source:GetState(), source:GetVolume(), source:GetPitch()"), "1, 0.5, 2");
    EXPECT_EQ(s.Run("source:Pause()"), "");
    EXPECT_EQ(s.Eval("source:GetState()"), "2");
    // The colon call passes the source as argument 1, so the nil is argument 2.
    EXPECT_EQ(WithoutPosition(s.Run("source:SetPosition(nil)")),
              "error in function 'SetPosition'.\n     argument #2 is 'nil'; 'value' expected.\n");
    // SetSound(nil) gives the sound's reference back.
    EXPECT_EQ(s.Eval("sound:GetRefCount()"), "2");
    EXPECT_EQ(s.Run("source:SetSound(nil)"), "");
    // What is left is the script's own reference from Load, released below.
    EXPECT_EQ(s.Eval("sound:GetRefCount()"), "1");
    EXPECT_EQ(s.Run("source:Stop() source:Release() sound:Release()"), "");
}

TEST_F(SoundApi, DriversDeviceEmitSoundAndListener)
{
    ScriptState s;
    EXPECT_EQ(s.Eval("SoundDriver:GetCurrent():GetClassName(), SoundDriver:GetCurrent():GetName()"),
              "OpenALSoundDriver, ");
    EXPECT_EQ(s.Eval("NetworkDriver:GetCurrent() ~= nil"), "true");
    EXPECT_EQ(s.Run("SoundDriver:SetCurrent(nil) PhysicsDriver:SetCurrent(nil)"), "");
    // Setting none is ignored, and the physics driver is made on first use: never nil.
    EXPECT_EQ(s.Eval("PhysicsDriver:GetCurrent():GetClassName()"), "NewtonDynamicsPhysicsDriver");
    EXPECT_EQ(s.Eval("NewtonDynamicsPhysicsDriver:Create() ~= PhysicsDriver:GetCurrent()"), "true");

    EXPECT_EQ(s.Eval("Device.Landscape, Device.Portrait, Device:GetOrientation()"), "0, 1, 0");
    EXPECT_EQ(s.Run("Device:SetOrientation(Device.Portrait)"), "");
    EXPECT_EQ(s.Eval("Device:GetOrientation()"), "1");
    // The fixture does not reset the orientation, so the test puts back the 0 it began with.
    s.Run("Device:SetOrientation(Device.Landscape)");
    // A new vector each call, owned by Lua.
    EXPECT_EQ(s.Eval("not rawequal(Device:GetAcceleration(), Device:GetAcceleration()), Device:GetAcceleration():GetClassName()"),
              "true, Vec3");
    EXPECT_EQ(s.Eval("Device:GetAcceleration().x, Device:GetAcceleration().z"), "0, 0");

    ASSERT_EQ(s.Run("sound = Sound:Load('" + (folder / "beep.wav") + "')"
                    " pivot = Pivot:Create() pivot:SetPosition(4, 0, 0) pivot:EmitSound(sound, 5, 1, 1, true)"
                    " pivot:EmitSound(sound)"),
              "");
    // One reference from Load and one for each of the two EmitSound calls.
    EXPECT_EQ(s.Eval("sound:GetRefCount()"), "3");
    EXPECT_NE(s.Run("pivot:EmitSound()"), "");

    ASSERT_EQ(s.Run("listener = Listener:Create(pivot)"), "");
    // The listener was given no position, so its x of 4 comes from the pivot.
    EXPECT_EQ(s.Eval("listener:GetClassName(), listener:GetParent() == pivot, listener:GetPosition(true).x"),
              "Listener, true, 4");
    EXPECT_EQ(s.Eval("Listener:Create():GetParent()"), "nil");
    EXPECT_EQ(s.Run("pivot:Release()"), "");
    // Releasing the pivot gave back both EmitSound references, 3 - 2 = 1.
    EXPECT_EQ(s.Eval("sound:GetRefCount()"), "1");
}

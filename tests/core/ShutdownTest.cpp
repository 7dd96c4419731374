// Engine shut-down over the current drivers, the Steam seam and the platform queries.
#include "audio/SoundDriver.h"
#include "core/System.h"
#include "math/iVec2.h"
#include "render/GraphicsDriver.h"
#include "steam/Steamworks.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    int destroyed = 0;
    void CountDestruction(Object*) { ++destroyed; }
    void* Counter() { return reinterpret_cast<void*>(&CountDestruction); }

    // A sound driver without a device: shut-down only has to release it.
    class QuietSoundDriver : public SoundDriver
    {
    public:
        void StopAll() override {}
        void Activate() override {}
        int CountChannels() override { return 0; }
        Channel* CreateChannel() override { return nullptr; }
        Sound* CreateSound() override { return nullptr; }
        Source* CreateSource() override { return nullptr; }
        void Update() override {}
    };
}

TEST(Shutdown, ReleasesTheBackgroundContextAndTheSoundDriver)
{
    destroyed = 0;
    GraphicsDriver* graphics = new GraphicsDriver;
    Object* context = new Object;
    context->AddHook(Object::DestroyHook, Counter());
    graphics->backgroundcontext = context;
    GraphicsDriver::SetCurrent(graphics);
    SoundDriver* sound = new QuietSoundDriver;
    sound->AddHook(Object::DestroyHook, Counter());
    SoundDriver::SetCurrent(sound);

    System::Shutdown();
    EXPECT_EQ(destroyed, 2);
    // The graphics driver stays current; the sound driver is gone.
    EXPECT_EQ(GraphicsDriver::GetCurrent(), graphics);
    EXPECT_EQ(graphics->backgroundcontext, nullptr);
    EXPECT_EQ(SoundDriver::current, nullptr);
    EXPECT_FALSE(Steamworks::GetInitialized());

    // Once more: nothing is left to release.
    System::Shutdown();
    EXPECT_EQ(destroyed, 2);
    graphics->Release();
    EXPECT_EQ(GraphicsDriver::current, nullptr);
}

TEST(Shutdown, WithoutDriversOnlyTheSteamSeamRuns)
{
    EXPECT_EQ(GraphicsDriver::current, nullptr);
    EXPECT_EQ(SoundDriver::current, nullptr);
    System::Shutdown();
    EXPECT_FALSE(Steamworks::initialized);
}

TEST(Shutdown, NoGraphicsDriverIsFatal)
{
    // GLSL 1.30 is below what the OpenGL 4 driver needs.
    TempFolder home;
    RunResult r = RunProgram({ProbePath("CoreProbe"), "graphics-driver"}, home.Path(),
                             {{"HOME", home.Path()}, {"MESA_GL_VERSION_OVERRIDE", "3.3COMPAT"},
                              {"MESA_GLSL_VERSION_OVERRIDE", "130"}});
    EXPECT_EQ(r.status, 1);
    const std::string fatal = "Error: Failed to initialize graphics.  Please ensure your graphics hardware is compatible "
                              "and install new graphics drivers.\n";
    ASSERT_GE(r.output.size(), fatal.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - fatal.size()), fatal);
}

TEST(PlatformQueries, Constants)
{
    EXPECT_EQ(System::GetEngineVersion(), 400);
    EXPECT_EQ(System::GetPlatformName(), "Unknown");
    EXPECT_EQ(System::GetMemoryUsage(), 0);
    EXPECT_EQ(System::CountGraphicsModes(), 1);
    EXPECT_FALSE(System::IgnoreOpenGLErrors);
    System::Notify("text", true);
}

TEST(PlatformQueries, GraphicsModeIsTheDesktopSize)
{
    // ./test.sh runs the suite on a 1280x1024 Xvfb screen; another display has its own size.
    iVec2 desktop = System::GetGraphicsMode(0);
    EXPECT_GT(desktop.x, 0);
    EXPECT_GT(desktop.y, 0);
    iVec2 other = System::GetGraphicsMode(1);
    EXPECT_EQ(other.x, 0);
    EXPECT_EQ(other.y, 0);
}

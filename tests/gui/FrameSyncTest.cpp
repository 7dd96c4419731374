// The frame's end: Context::Sync updates the default GUI from the current window and draws it,
// pumps the platform's callbacks while the platform is up, and saves and registers a screenshot
// on F12 when the platform reports the app the key is meant for. The window's input state is set
// directly, as its event handling would.
#include "core/EventQueue.h"
#include "core/FileSystem.h"
#include "core/System.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "render/Context.h"
#include "render/opengl/Window.h"
#include "steam/Steamworks.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Morvantis;
using MorvantisTest::TempFolder;

namespace
{
    class FrameSync : public ::testing::Test
    {
    protected:
        TempFolder home;
        std::string previoushome;
        Morvantis::Window* window = nullptr;
        Context* context = nullptr;

        void SetUp() override
        {
            const char* old = std::getenv("HOME");
            previoushome = old != nullptr ? old : "";
            setenv("HOME", home.Path().c_str(), 1);
            System::AppName = "synctest";
            Steamworks::Shutdown();
            Steamworks::initfailed = false;
            System::commandline.clear();
            EventQueue::Flush();
            window = Morvantis::Window::Create("sync", 0, 0, 160, 120);
            context = Context::Create(window);
            ASSERT_NE(context, nullptr);
        }
        void TearDown() override
        {
            Steamworks::Shutdown();
            Steamworks::initfailed = false;
            System::commandline.clear();
            setenv("HOME", previoushome.c_str(), 1);
            EventQueue::Flush();
        }
        void Pointer(int x, int y, bool left)
        {
            window->mouseposition = Vec3(float(x), float(y), 0.0f);
            window->mousedown[0] = left;
        }
    };
}

TEST_F(FrameSync, UpdatesTheDefaultGUIFromTheWindow)
{
    Button* button = Button::Create("sync", 10, 10, 50, 20);
    Pointer(20, 15, false);
    context->Sync();
    EXPECT_EQ(GUI::GetDefault()->hovered, button);
    EXPECT_EQ(GUI::GetDefault()->root->GetWidth(), 160);
    Pointer(20, 15, true);
    context->Sync();
    EXPECT_FALSE(EventQueue::Peek());
    Pointer(20, 15, false);
    context->Sync();
    ASSERT_TRUE(EventQueue::Peek());
    {
        // The event holds a reference on its source until it goes.
        Event e = EventQueue::Wait();
        EXPECT_EQ(e.id, Event::WidgetAction);
        EXPECT_EQ(e.source, button);
    }
    // The right button alone presses nothing.
    window->mousedown[2] = true;
    context->Sync();
    window->mousedown[2] = false;
    context->Sync();
    EXPECT_FALSE(EventQueue::Peek());
    button->Release();
    EXPECT_EQ(GUI::GetDefault()->hovered, nullptr);
    context->Sync();
}

TEST_F(FrameSync, F12SavesAndRegistersAScreenshotForTheConfiguredApp)
{
    std::string shot = home / "synctest/Screenshots/screenshot1.tga";
    // Without the platform F12 does nothing here.
    window->keyhit[123] = true;
    context->Sync();
    EXPECT_FALSE(MorvantisTest::FileExists(shot));
    // Another app: nothing either.
    MorvantisTest::WriteFile(home / ".synctest/Platform/config.txt", "appid=5\n");
    System::commandline["platform"] = "local";
    ASSERT_TRUE(Steamworks::Initialize());
    window->keyhit[123] = true;
    context->Sync();
    EXPECT_FALSE(MorvantisTest::FileExists(shot));
    Steamworks::Shutdown();
    // The local store's own app: saved and registered.
    MorvantisTest::WriteFile(home / ".synctest/Platform/config.txt", "");
    ASSERT_TRUE(Steamworks::Initialize());
    window->keyhit[123] = true;
    context->Sync();
    EXPECT_TRUE(MorvantisTest::FileExists(shot));
    EXPECT_EQ(MorvantisTest::ReadFile(home / ".synctest/Platform/screenshots.txt"), shot + " 160 120\n");
    // Once per press.
    context->Sync();
    EXPECT_FALSE(MorvantisTest::FileExists(home / "synctest/Screenshots/screenshot2.tga"));
}

// Screenshot files: numbered default paths below the documents folder, the TGA layout, upright rows
// from either row order, and the sandbox, which only the engine's own path passes.
#include "core/FileSystem.h"
#include "core/System.h"
#include "render/Screenshot.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A HOME of its own and an application name, both put back afterwards.
    class ScreenshotTest : public testing::Test
    {
    protected:
        TempFolder home;
        std::string oldhome = std::getenv("HOME") ? std::getenv("HOME") : "";
        std::string oldname = System::AppName;
        std::string folder;

        ScreenshotTest()
        {
            setenv("HOME", home.Path().c_str(), 1);
            System::AppName = "Shots";
            folder = home / "Shots/Screenshots";
        }
        ~ScreenshotTest() override
        {
            setenv("HOME", oldhome.c_str(), 1);
            System::AppName = oldname;
            FileSystem::sandbox = false;
        }

        static std::string Output(const std::function<void()>& action)
        {
            testing::internal::CaptureStdout();
            action();
            return testing::internal::GetCapturedStdout();
        }
    };

    // A 64 x 48 frame in GL's row order (bottom row first): black, with blue at window row 10
    // (GL row 37), x 10, and red at the window's top-left pixel.
    std::vector<unsigned char> Frame(bool topfirst)
    {
        std::vector<unsigned char> rgb(64 * 48 * 3, 0);
        auto pixel = [&](int x, int windowrow) { return &rgb[((topfirst ? windowrow : 47 - windowrow) * 64 + x) * 3]; };
        pixel(10, 10)[2] = 255;
        pixel(0, 0)[0] = 255;
        return rgb;
    }
}

TEST_F(ScreenshotTest, NumberedFilesHoldTheFrameUpright)
{
    std::vector<unsigned char> bottomfirst = Frame(false), topfirst = Frame(true);
    std::string out = Output([&] {
        EXPECT_TRUE(Screenshot::Save("", 64, 48, bottomfirst.data(), false));
        EXPECT_TRUE(Screenshot::Save("", 64, 48, topfirst.data(), true));
    });
    std::string first = folder + "/screenshot1.tga", second = folder + "/screenshot2.tga";
    EXPECT_EQ(out, "Writing screenshot \"" + first + "\"...\nSaved screenshot \"" + first + "\".\n" +
                       "Writing screenshot \"" + second + "\"...\nSaved screenshot \"" + second + "\".\n");

    std::string file = ReadFile(first);
    ASSERT_EQ(file.size(), 18u + 64 * 48 * 3);
    EXPECT_EQ(file.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\0\x30\0\x18\0", 18));
    // Window row 10 is stored row 37; blue as blue, green, red.
    auto stored = [&](int x, int row) { return file.substr(18 + (row * 64 + x) * 3, 3); };
    EXPECT_EQ(stored(10, 37), std::string("\xff\0\0", 3));
    EXPECT_EQ(stored(10, 36), std::string("\0\0\0", 3));
    EXPECT_EQ(stored(0, 47), std::string("\0\0\xff", 3));
    // A buffer's rows, top first, give the same file.
    EXPECT_EQ(ReadFile(second), file);

    // The next free number, past files that are there.
    WriteFile(folder + "/screenshot4.tga", "");
    Output([&] { EXPECT_TRUE(Screenshot::Save("", 2, 1, bottomfirst.data(), false)); });
    EXPECT_EQ(ReadFile(folder + "/screenshot3.tga").size(), 18u + 6);
    EXPECT_EQ(Screenshot::NextPath(), folder + "/screenshot5.tga");
}

TEST_F(ScreenshotTest, TheSandboxRefusesScriptPathsButNotTheEnginesOwn)
{
    std::vector<unsigned char> rgb = Frame(false);
    std::string path = home / "mine.tga";
    FileSystem::sandbox = true;
    std::string out = Output([&] { EXPECT_FALSE(Screenshot::Save(path, 64, 48, rgb.data(), false)); });
    EXPECT_EQ(out, "Writing screenshot \"" + path + "\"...\nFailed to write screenshot \"" + path + "\".\n");
    EXPECT_FALSE(FileExists(path));
    // The folder is made and the file written with the sandbox on; it stays on afterwards.
    Output([&] { EXPECT_TRUE(Screenshot::Save("", 64, 48, rgb.data(), false)); });
    EXPECT_EQ(ReadFile(folder + "/screenshot1.tga").size(), 18u + 64 * 48 * 3);
    EXPECT_TRUE(FileSystem::sandbox);

    FileSystem::sandbox = false;
    Output([&] { EXPECT_TRUE(Screenshot::Save(path, 64, 48, rgb.data(), false)); });
    EXPECT_EQ(ReadFile(path), ReadFile(folder + "/screenshot1.tga"));
}

TEST_F(ScreenshotTest, FailuresPrintTheirLineAndGiveFalse)
{
    std::vector<unsigned char> rgb(3, 0);
    struct Case
    {
        std::string path;
        int width, height;
    };
    std::vector<Case> cases = {
        {home / "no/such/folder/shot.tga", 1, 1},
        {home.Path(), 1, 1},
        {home / "huge.tga", 70000, 1},
        {home / "negative.tga", -1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string out = Output([&] { EXPECT_FALSE(Screenshot::Save(c.path, c.width, c.height, rgb.data(), false)); });
        EXPECT_EQ(out, "Writing screenshot \"" + c.path + "\"...\nFailed to write screenshot \"" + c.path + "\".\n");
    }
    // A full disk: the short write is a failure, not a saved screenshot.
    if (FileExists("/dev/full"))
    {
        std::string out = Output([&] { EXPECT_FALSE(Screenshot::Save("/dev/full", 1, 1, rgb.data(), false)); });
        EXPECT_EQ(out, "Writing screenshot \"/dev/full\"...\nFailed to write screenshot \"/dev/full\".\n");
    }
}

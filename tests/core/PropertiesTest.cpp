// Properties: the command line, the settings file and their precedence.
#include "core/System.h"

#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    void Parse(const std::vector<const char*>& arguments)
    {
        // The first argument stands for the program's name, as in main, and must not turn up among
        // the properties.
        std::vector<const char*> argv = {"player"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        System::ParseCommandLine(int(argv.size()), argv.data());
    }

    // The command line and settings maps are static, so they are emptied on both sides of a test.
    // Declare it first, before anything fills them.
    struct Clean
    {
        Clean()
        {
            System::commandline.clear();
            System::settings.clear();
        }
        ~Clean()
        {
            System::commandline.clear();
            System::settings.clear();
        }
    };
}

TEST(Properties, CommandLine)
{
    struct Case
    {
        std::vector<const char*> arguments;
        std::map<std::string, std::string> result;
    };
    // "+key" takes the next argument as its value whatever it looks like, so "+a", "-b" sets a to
    // "-b"; "-key" sets "1". Bare signs, plain arguments and a final "+key" without a value are
    // dropped, and a repeated key keeps its last value.
    const Case cases[] = {
        {{"+width", "800", "-fullscreen", "+name", ""}, {{"width", "800"}, {"fullscreen", "1"}, {"name", ""}}},
        {{"+a", "-b"}, {{"a", "-b"}}},
        {{"-", "+", "game.zip", "+last"}, {}},
        {{"+k", "1", "+k", "2"}, {{"k", "2"}}},
    };
    for (const Case& c : cases)
    {
        Clean clean;
        Parse(c.arguments);
        EXPECT_EQ(System::commandline, c.result);
    }
}

TEST(Properties, SettingsFileLines)
{
    Clean clean;
    TempFolder folder;
    // Blanks and carriage returns are trimmed. A line counts only with one key and one value:
    // a=b=c and key= are dropped, while key2=value= keeps value. "#" starts no comment, and the
    // last line needs no line break.
    WriteFile(folder / "s.cfg", " width = 1024 \r\na=b=c\r\nkey=\r\nkey2=value=\nnoequals\n\n#x=1\nwidth2=5");
    EXPECT_TRUE(System::LoadSettings(folder / "s.cfg"));
    EXPECT_EQ(System::settings, (std::map<std::string, std::string>{{"width", "1024"}, {"key2", "value"}, {"#x", "1"}, {"width2", "5"}}));
    EXPECT_FALSE(System::LoadSettings(folder / "missing.cfg"));
    EXPECT_EQ(System::settings.size(), 4u);
}

TEST(Properties, RoundTripAndPrecedence)
{
    Clean clean;
    TempFolder folder;
    WriteFile(folder / "s.cfg", "b=settings\r\nsize=10\r\n");
    EXPECT_TRUE(System::LoadSettings(folder / "s.cfg"));
    Parse({"+b", "commandline", "-flag"});
    EXPECT_EQ(System::GetProperty("b"), "commandline");
    EXPECT_EQ(System::GetProperty("size"), "10");
    EXPECT_EQ(System::GetProperty("missing", "default"), "default");
    // A property set at run time also beats the command line, which gave b another value above.
    System::SetProperty("b", "new");
    EXPECT_EQ(System::GetProperty("b"), "new");
    // An empty value counts as not set, so the default is returned.
    System::SetProperty("size", "");
    EXPECT_EQ(System::GetProperty("size", "gone"), "gone");
    System::SetProperty("Zeta", "upper first");
    System::SetProperty("alpha", "1");
    System::settings["empty"] = "";
    // Line breaks would forge other settings: such entries are not written.
    System::SetProperty("evil", "x\r\nsandbox=0");
    System::SetProperty("bad\nkey", "1");
    testing::internal::CaptureStdout();
    // Saving succeeds even though entries were left out; only the printed warning tells.
    EXPECT_TRUE(System::SaveSettings(folder / "out.cfg"));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Warning: "), std::string::npos);
    // The map sorts by byte value, so Zeta comes before alpha. Empty settings are not written, nor
    // is flag, which came from the command line.
    EXPECT_EQ(ReadFile(folder / "out.cfg"), "Zeta=upper first\r\nalpha=1\r\nb=new\r\n");
    System::settings.clear();
    EXPECT_TRUE(System::LoadSettings(folder / "out.cfg"));
    EXPECT_EQ(System::settings, (std::map<std::string, std::string>{{"Zeta", "upper first"}, {"alpha", "1"}, {"b", "new"}}));
    // Missing folders are not created, so the save fails.
    EXPECT_FALSE(System::SaveSettings(folder / "no/such/folder/out.cfg"));
}

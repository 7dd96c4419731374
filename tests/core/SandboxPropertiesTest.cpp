// A sandboxed game cannot change the properties that decide the sandbox of its next run.
#include "core/FileSystem.h"
#include "core/System.h"

#include <gtest/gtest.h>

using namespace Morvantis;

// Each case sets the property under one combination of key and sandbox flag, then tells from the
// value read back whether the call was stored or refused.
TEST(SandboxProperties, SandboxAndGameAreRefusedWhileSandboxed)
{
    struct Case
    {
        std::string key;
        bool sandboxed;
        bool stored;
    };
    // Keys match by exact case: "Sandbox" is stored even while sandboxed, whereas "sandbox" is
    // refused.
    for (const Case& c : {Case{"sandbox", true, false}, Case{"game", true, false}, Case{"Sandbox", true, true},
                          Case{"width", true, true}, Case{"sandbox", false, true}, Case{"game", false, true}})
    {
        System::settings.clear();
        System::commandline.clear();
        // With settings empty and "1" on the command line, reading "0" back means the call was
        // stored, and "1" means it was refused.
        System::commandline[c.key] = "1";
        FileSystem::sandbox = c.sandboxed;
        testing::internal::CaptureStdout();
        System::SetProperty(c.key, "0");
        std::string output = testing::internal::GetCapturedStdout();
        FileSystem::sandbox = false;
        EXPECT_EQ(System::GetProperty(c.key), c.stored ? "0" : "1") << c.key << " " << c.sandboxed;
        EXPECT_EQ(output.find("Warning: ") == 0, !c.stored) << output;
    }
    System::settings.clear();
    System::commandline.clear();
}

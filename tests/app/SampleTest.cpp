// The console sample (./run.sh samples/console): it computes, prints and ends with status 0.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

TEST(Sample, ConsoleGameRunsAndEndsWithStatusZero)
{
    // The sample must print the same with the sandbox off and on.
    for (const std::string mode : {"-nothing", "-sandbox"})
    {
        // A new HOME for each mode, since the run count is kept there and both runs expect to be
        // run 1.
        TempFolder home;
        RunResult r = RunProgram({PlayerPath(), mode}, SourcePath("samples/console"), {{"HOME", home.Path()}});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("\nCross product: -3.000000, 6.000000, -3.000000\nDot product: 32\n"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("\nLevel 3: Castle (6 letters)\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\nFrame 3\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\nHello, stranger! This is run 1 of morvantis.\n"), std::string::npos) << r.output;
        // Also matches "Lua Error: ", so a script error fails the test even if the expected lines
        // were printed.
        EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
    }
}

TEST(Sample, RunCountIsKeptInTheSettings)
{
    // Outside the loop, so that the second run finds the count the first one saved.
    TempFolder home;
    for (const std::string expected : {"Hello, stranger! This is run 1", "Hello, Ada! This is run 2"})
    {
        std::vector<std::string> argv = {PlayerPath()};
        // The expected greeting also chooses the arguments: only the run that greets Ada passes
        // her name.
        if (expected.find("Ada") != std::string::npos) argv.insert(argv.end(), {"+player", "Ada"});
        RunResult r = RunProgram(argv, SourcePath("samples/console"), {{"HOME", home.Path()}});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
    }
    // The player's name came from the command line, so only the count is saved.
    EXPECT_EQ(ReadFile(home / ".morvantis/morvantis.cfg"), "runs=2\r\n");
}

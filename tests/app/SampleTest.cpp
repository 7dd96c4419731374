// The sample game that ./run.sh runs: it computes, prints and ends with status 0.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

TEST(Sample, ConsoleGameRunsAndEndsWithStatusZero)
{
    TempFolder home;
    RunResult r = RunProgram({PlayerPath()}, SourcePath("samples/console"), {{"HOME", home.Path()}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nPrimes below 30: 2 3 5 7 11 13 17 19 23 29\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

// The child-process harness itself: exit statuses, output and time-outs.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

// Runs small shell commands through RunProgram to check the exit status, stdout and stderr joined
// in one text, and the stop after a time limit.
TEST(Harness, CapturesOutputAndStatus)
{
    TempFolder dir;
    RunResult r = RunProgram({"/bin/sh", "-c", "echo hello; echo oops >&2; exit 3"}, dir.Path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "hello\noops\n");
}

TEST(Harness, KillsAProgramThatHangs)
{
    TempFolder dir;
    RunResult r = RunProgram({"/bin/sleep", "30"}, dir.Path(), {}, 1);
    EXPECT_TRUE(r.timedout);
}

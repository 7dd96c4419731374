// The physics growth rows' scripts in the player: a row that times the release of k boxes must
// release k of them, however many were made and whatever holes the release leaves in its list
// (one read #boxes after it had set every other entry to nil, and released 4,001 of 4,020).
#include "bench/GrowthPhysicsScripts.h"

#include "support/Harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace MorvantisTest;

namespace
{
    struct Case
    {
        int made;
        int released;
    };

    // Every other box and some of the rest, every other box and one more, all of them, none.
    const Case Cases[] = {{300, 170}, {301, 151}, {300, 300}, {8, 0}};

    class BenchScripts : public testing::TestWithParam<const char*>
    {
    };
}

TEST_P(BenchScripts, ARowReleasesTheBoxesItSays)
{
    for (const Case& c : Cases)
    {
        std::string made = std::to_string(c.made), released = std::to_string(c.released);
        SCOPED_TRACE("Make(" + made + ") and Release(" + released + ")");
        GameRun run;
        run.Script(MorvantisBench::RestingPairs + "local before = world:CountEntities()\nMake(" + made +
                   ")\nlocal ok, err = pcall(Release, " + released +
                   ")\nworld:Update()\nprint('released', ok, err, world:CountEntities() - before)\nFinish()\nprint('done')\n");
        RunResult r = run.Run({"+sandbox", GetParam()});
        EXPECT_EQ(r.status, 0) << r.output;
        std::string line = "released\ttrue\tnil\t" + std::to_string(c.made - c.released) + "\n";
        EXPECT_NE(r.output.find(line), std::string::npos) << "missing: " << line << r.output;
        EXPECT_NE(r.output.find("\ndone\n"), std::string::npos) << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Sandbox, BenchScripts, testing::Values("0", "1"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string("Sandbox") + info.param; });

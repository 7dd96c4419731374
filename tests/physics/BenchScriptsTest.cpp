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
    std::string main = MorvantisBench::RestingPairs + R"(
local cases = {CASES}
for _, case in ipairs(cases) do
    local made, k = case[1], case[2]
    local before = world:CountEntities()
    Make(made)
    local ok, err = pcall(Release, k)
    world:Update()
    print('case ' .. made .. ' ' .. k .. ': ' .. tostring(ok) .. ', ' .. (world:CountEntities() - before) .. ' left'
          .. (ok and '' or ', ' .. tostring(err)))
    Finish()
    -- The next case starts from a world of its own, as the row does.
    world = World:Create()
    floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 160, 1, 160))
    floor:SetPosition(0, -0.5, 0, true)
    shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
    boxes = {}
end
print('done')
)";
    std::string cases;
    for (const Case& c : Cases) cases += "{" + std::to_string(c.made) + ", " + std::to_string(c.released) + "}, ";
    main.replace(main.find("CASES"), 5, cases);
    GameRun run;
    run.Script(main);
    RunResult r = run.Run({"+sandbox", GetParam()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\ndone\n"), std::string::npos) << r.output;
    for (const Case& c : Cases)
    {
        std::string line = "case " + std::to_string(c.made) + " " + std::to_string(c.released) + ": true, " +
                           std::to_string(c.made - c.released) + " left\n";
        EXPECT_NE(r.output.find(line), std::string::npos) << "missing: " << line << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Sandbox, BenchScripts, testing::Values("0", "1"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string("Sandbox") + info.param; });

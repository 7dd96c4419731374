// The player under a real memory limit (`ulimit -v`, set for the child only): a script that fills
// memory ends with the "Lua Error: " report and status 1 however full the heap is when the report is
// made, and a navigation build that runs out of memory fails as a script error, never by a signal.
// The address sanitizer reserves far more address space than these limits for its shadow memory:
// against a sanitized player (tools/sanitize.sh) the cases are skipped.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace MorvantisTest;

namespace
{
    // The end of a run's output, where its report is.
    std::string Tail(const std::string& text, size_t n = 2000)
    {
        return text.size() < n ? text : text.substr(text.size() - n);
    }

    // Whether the player under test carries the address sanitizer's runtime.
    bool SanitizedPlayer()
    {
        const char* other = std::getenv("MORVANTIS_TEST_PLAYER");
        if (!other || !*other) return false;
        return ReadFile(other).find("__asan_init") != std::string::npos;
    }

    // Runs Main.lua in the player with its address space limited to kib KiB. The software
    // renderer reserves address space for each of its threads: one thread leaves room for the game.
    RunResult RunLimited(GameRun& run, int kib, const std::string& main)
    {
        run.Script(main);
        return RunProgram({"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\"", PlayerPath()},
                          run.game.Path(), {{"HOME", run.home.Path()}, {"LP_NUM_THREADS", "1"}}, 120);
    }
}

// Lua's own memory error reaches the top level with the heap full: its report is still made, at
// every limit, and the player ends with status 1, never in std::terminate.
TEST(MemoryLimit, AScriptThatFillsMemoryEndsWithTheLuaErrorReport)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    for (int kib : {200000, 300000, 400000})
    {
        SCOPED_TRACE(kib);
        GameRun run;
        RunResult r = RunLimited(run, kib, R"(
print('filling')
local h, i = nil, 0
while true do
    i = i + 1
    h = {h, 'x' .. i}
end
)");
        EXPECT_EQ(r.signal, 0) << Tail(r.output);
        EXPECT_EQ(r.status, 1) << Tail(r.output);
        EXPECT_TRUE(Has(r, "filling\n")) << r.output;
        EXPECT_TRUE(Has(r, "\nLua Error: not enough memory\n")) << Tail(r.output);
        EXPECT_FALSE(Has(r, "terminate called")) << Tail(r.output);
    }
}

// Memory is filled to the limit, then given back a megabyte at a time, with a navigation build
// after each step: the builds fail at ever later points inside the navigation library, each failure
// is "not enough memory" (or the build's own false), and at last one succeeds.
TEST(MemoryLimit, ANavigationBuildThatRunsOutOfMemoryFailsAsAScriptError)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    GameRun run;
    CopyContent(run.game.Path());
    RunResult r = RunLimited(run, 800000, R"(
local window = Window:Create('Navigation', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
-- A floor over many tiles, with boxes standing on it.
local function solid(w, h, d, x, y, z)
    local e = Pivot:Create()
    e:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, w, h, d))
    e:SetPosition(x, y, z, true)
    e:SetNavigationMode(true)
    return e
end
solid(400, 1, 400, 0, -0.5, 0)
for i = -4, 4 do solid(4, 3, 4, i * 40, 1.5, i * 30) end
-- A first build loads the shapes' debug shaders: the GL driver's compiler is not written for
-- running out of memory.
print('built at first:', world:BuildNavMesh())
-- The first update makes the sound driver, whose threads and device need address space that the
-- ballast below may leave to no one.
world:Update()
-- Pieces small enough for the heap itself, not mappings of their own: what they give back is what
-- the build's allocations can take.
-- The piece is made inside the pcall, and so is nothing else: a closure made for each call would
-- raise the memory error outside it.
local ballast, n = {}, 0
local function add() ballast[n + 1] = string.rep('b', 16384) .. n n = n + 1 end
while n < 100000 and pcall(add) do end
-- Room for the script's own steps up to the first build.
for _ = 1, 16 do
    if n > 0 then ballast[n] = nil n = n - 1 end
end
collectgarbage()
print('filled')
local failures, built = 0, false
for step = 1, 1000 do
    local ok, result = pcall(world.BuildNavMesh, world)
    if ok and result then built = true break end
    if not ok and result ~= 'not enough memory' then print('wrong error: ' .. tostring(result)) break end
    failures = failures + 1
    for _ = 1, 64 do
        if n > 0 then ballast[n] = nil n = n - 1 end
    end
    collectgarbage()
end
print('failures: ' .. (failures > 0 and 'some' or 'none') .. ', built: ' .. tostring(built))
ballast = nil
collectgarbage()
world:Update()
print('done')
)");
    EXPECT_EQ(r.signal, 0) << Tail(r.output);
    EXPECT_EQ(r.status, 0) << Tail(r.output);
    EXPECT_TRUE(Has(r, "built at first:\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nfailures: some, built: true\ndone\n")) << Tail(r.output);
    EXPECT_FALSE(Has(r, "wrong error")) << Tail(r.output);
}

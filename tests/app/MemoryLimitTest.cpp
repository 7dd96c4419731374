// The player under a real memory limit (`ulimit -v`, set for the child only): a script that fills
// memory ends with the "Lua Error: " report and status 1 however full the heap is when the report is
// made, and a navigation build, a world, its bodies and their steps, and a terrain that run out of
// memory fail as a script error, never by a signal.
// The address sanitizer reserves far more address space than these limits for its shadow memory:
// against a sanitized player (tools/sanitize.sh) the cases are skipped.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

using namespace MorvantisTest;

namespace
{
    // The end of a run's output, where its report is.
    std::string Tail(const std::string& text, size_t n = 2000)
    {
        return text.size() < n ? text : text.substr(text.size() - n);
    }

    // Runs Main.lua in the player with its address space limited to kib KiB. The software
    // renderer reserves address space for each of its threads: one thread leaves room for the game.
    RunResult RunLimited(GameRun& run, int kib, const std::string& main)
    {
        run.Script(main);
        return RunProgram({"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\"", PlayerPath()},
                          run.game.Path(), {{"HOME", run.home.Path()}, {"LP_NUM_THREADS", "1"}}, 120);
    }

    // Script lines that fill memory with pieces the heap itself holds (not mappings of their own),
    // then give k back (Fill(k)): what the script does next fails somewhere inside it, and each failure
    // gives back a little more, so that the failures fall at ever later points. GiveBack(k) frees
    // k pieces. The piece is made inside the pcall, and so is nothing else: a closure made for each
    // call would raise the memory error outside it.
    const char* const Ballast = R"(
local ballast, pieces = {}, 0
local function piece() ballast[pieces + 1] = string.rep('b', 16384) .. pieces pieces = pieces + 1 end
function GiveBack(k)
    for _ = 1, k do
        if pieces > 0 then ballast[pieces] = nil pieces = pieces - 1 end
    end
    collectgarbage()
end
function Fill(k)
    while pieces < 100000 and pcall(piece) do end
    GiveBack(k)
end
function DropBallast()
    ballast = nil
    collectgarbage()
end
-- Calls work until it succeeds, giving back k pieces after each failure; every failure must be
-- the memory error. Prints whether some failed and whether it got through.
function UntilDone(work, k)
    local failures, done = 0, false
    for _ = 1, 2000 do
        local ok, why = pcall(work)
        if ok then done = true break end
        if why ~= 'not enough memory' then print('wrong error: ' .. tostring(why)) break end
        failures = failures + 1
        GiveBack(k)
    end
    print('failures: ' .. (failures > 0 and 'some' or 'none') .. ', done: ' .. tostring(done))
end
)";
}

// Worlds are made until one cannot be: the physics library's blocks run out inside its own
// constructors, and the failure is the script's memory error, at every limit.
TEST(MemoryLimit, WorldsMadeUntilMemoryRunsOutFailAsAScriptError)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    for (int kib : {400000, 700000, 1000000})
    {
        SCOPED_TRACE(kib);
        GameRun run;
        CopyContent(run.game.Path());
        RunResult r = RunLimited(run, kib, R"(
local window = Window:Create('Worlds', 0, 0, 64, 48)
local context = Context:Create(window)
local worlds, why = {}, nil
for i = 1, 400 do
    local ok, w = pcall(World.Create, World)
    if not ok then why = w break end
    worlds[i] = w
end
print('stopped by: ' .. tostring(why))
for i = #worlds, 1, -1 do worlds[i]:Release() end
print('done')
)");
        EXPECT_EQ(r.signal, 0) << Tail(r.output);
        EXPECT_EQ(r.status, 0) << Tail(r.output);
        EXPECT_TRUE(Has(r, "\nstopped by: not enough memory\ndone\n")) << Tail(r.output);
    }
}

// A world of falling, touching boxes is filled to the limit; then 200 boxes are added and the world
// stepped until that gets through: the failures land in the bodies' making, in the library's steps
// (pairs, contacts, the solver: the boxes join the world there) and in the scripts, each the
// script's memory error, and the world steps on after them. Each try goes on from the boxes made
// before it, as a script that wants 200 more would.
TEST(MemoryLimit, BodiesAndStepsThatRunOutOfMemoryFailAsAScriptError)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    GameRun run;
    CopyContent(run.game.Path());
    RunResult r = RunLimited(run, 700000, std::string(Ballast) + R"(
local window = Window:Create('Bodies', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
local floor = Pivot:Create()
floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 200, 1, 200))
floor:SetPosition(0, -0.5, 0, true)
local bodies, count = {}, 0
-- Columns of boxes that land on each other and on the floor.
local function add(k)
    for _ = 1, k do
        local e = Pivot:Create()
        e:SetShape(shape)
        e:SetPosition((count % 60) * 1.5 - 45, 1 + math.floor(count / 60) * 1.1, (count % 7) * 0.3, true)
        e:SetMass(1)
        count = count + 1
        bodies[count] = e
    end
end
add(3000)
for _ = 1, 5 do Time:Step(60) world:Update() end
Fill(2)
print('filled')
UntilDone(function()
    while count < 3200 do add(1) end
    Time:Step(60)
    world:Update()
end, 64)
DropBallast()
for _ = 1, 5 do Time:Step(60) world:Update() end
print('bodies: ' .. (count > 3000 and 'more' or 'as before'))
)");
    EXPECT_EQ(r.signal, 0) << Tail(r.output);
    EXPECT_EQ(r.status, 0) << Tail(r.output);
    EXPECT_TRUE(Has(r, "filled\nfailures: some, done: true\nbodies: more\n")) << Tail(r.output);
    EXPECT_FALSE(Has(r, "wrong error")) << Tail(r.output);
}

// Touching boxes, with the script's own pieces between them, are added to a world until memory runs
// out (in their making, or in the steps that pair them); then every body is released: the world's
// next updates step, at each limit, though what was given back lies between pieces still in use.
TEST(MemoryLimit, AWorldThatRanOutOfMemoryStepsOnceItsBodiesAreReleased)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    for (int kib : {1000000, 1400000})
    {
        SCOPED_TRACE(kib);
        GameRun run;
        CopyContent(run.game.Path());
        RunResult r = RunLimited(run, kib, R"(
local window = Window:Create('Bodies', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
local bodies, count, ballast = {}, 0, {}
local function more()
    for _ = 1, 50 do ballast[#ballast + 1] = string.rep('b', 16384) .. #ballast end
    for _ = 1, 1000 do
        local e = Pivot:Create()
        count = count + 1
        bodies[count] = e
        e:SetShape(shape)
        e:SetPosition((count % 200) * 0.98, 0.5 + math.floor(count / 40000) * 1.1, math.floor(count / 200) % 200 * 0.98, true)
        e:SetMass(1)
    end
    Time:Step(60)
    world:Update()
end
local ok, why
repeat ok, why = pcall(more) until not ok
print('stopped by: ' .. tostring(why))
for i = 1, count do if bodies[i] then bodies[i]:Release() end end
bodies = nil
collectgarbage()
ok, why = pcall(function() for _ = 1, 3 do Time:Step(60) world:Update() end end)
print('after the release: ' .. (ok and 'it steps' or tostring(why)))
)");
        EXPECT_EQ(r.signal, 0) << Tail(r.output);
        EXPECT_EQ(r.status, 0) << Tail(r.output);
        EXPECT_TRUE(Has(r, "\nstopped by: not enough memory\nafter the release: it steps\n")) << Tail(r.output);
    }
}

// A large terrain made with memory filled: its heights, its physics and its patches fail as the
// script's memory error (or the maker's nil), and once memory is given back it is made.
TEST(MemoryLimit, ATerrainThatRunsOutOfMemoryFailsAsAScriptError)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    GameRun run;
    CopyContent(run.game.Path());
    RunResult r = RunLimited(run, 700000, std::string(Ballast) + R"(
local window = Window:Create('Terrain', 0, 0, 64, 48)
local context = Context:Create(window)
-- A first terrain, kept, loads the shaders that all terrains share: the GL driver's compiler is
-- not written for running out of memory. The terrain under test is the second world's.
local first = World:Create()
first:Update()
local kept = Terrain:Create(1024)
local world = World:Create()
World:SetCurrent(world)
Fill(16)
print('filled')
local terrain
UntilDone(function()
    terrain = Terrain:Create(1024)
    if not terrain then error('not enough memory', 0) end
end, 64)
DropBallast()
terrain:SetHeight(10, 10, 0.5, true)
print('height: ' .. string.format('%.2f', terrain:GetHeight(10, 10)))
)");
    EXPECT_EQ(r.signal, 0) << Tail(r.output);
    EXPECT_EQ(r.status, 0) << Tail(r.output);
    // The GL driver may say on the way that it could not make a framebuffer.
    EXPECT_TRUE(Has(r, "filled\n")) << Tail(r.output);
    EXPECT_TRUE(Has(r, "\nfailures: some, done: true\nheight: 0.50\n")) << Tail(r.output);
    EXPECT_FALSE(Has(r, "wrong error")) << Tail(r.output);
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

namespace
{
    // Script lines that fill memory with the script's own pieces, then give back 64 MiB of them: what
    // the script makes next runs out of memory after some thousands of entities, not a million.
    const std::string FilledLeavingRoom = R"(
-- Pieces of different lengths, their numbers first: Lua's string table tells them apart at once,
-- where pieces that differ only at their ends are compared whole, each against all the others.
local block = string.rep('b', 16384)
local ballast, pieces = {}, 0
local function piece() ballast[pieces + 1] = pieces .. block:sub(pieces % 1021 + 1) pieces = pieces + 1 end
while pieces < 200000 and pcall(piece) do end
for _ = 1, 4000 do ballast[pieces] = nil pieces = pieces - 1 end
collectgarbage()
)";
}

namespace
{
    // Each limit a case of its own: five runs at each.
    class MemoryLimitScripts : public testing::TestWithParam<int>
    {
    };
}

// Pivots are made and given a script until that fails; then all are released. The failed SetScript
// leaves nothing suspended: every entity is given back, and the player ends without Lua's panic.
TEST_P(MemoryLimitScripts, EntitiesGoBackAfterASetScriptThatRanOutOfMemory)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    int kib = GetParam();
    for (int n = 0; n < 5; ++n)
    {
        SCOPED_TRACE(std::to_string(kib) + " KiB, run " + std::to_string(n));
        GameRun run;
        // A function that the engine calls and that fails ends the player: this one allocates nothing.
        run.Script("function Script:Release() end\n", "Scripts/E.lua");
        RunResult r = RunLimited(run, kib, R"(
local world = World:Create()
)" + FilledLeavingRoom + R"(
-- Room for the lines after the failure.
local room = string.rep('r', 4 * 1024 * 1024)
local made = {}
local why
-- Made once: a closure made for each call would raise the memory error outside the pcall.
local function MakeOne() local p = Pivot:Create() made[#made + 1] = p p:SetScript('Scripts/E.lua') end
while true do
    local ok, err = pcall(MakeOne)
    if not ok then why = err break end
end
room = nil
collectgarbage('collect')
local before = world:CountEntities()
for i = 1, #made do made[i]:Release() end
made = nil
collectgarbage('collect')
print('failed: ' .. tostring(why))
print('entities ' .. (before > 0 and 'some' or 'none') .. ' -> ' .. world:CountEntities())
)");
        EXPECT_EQ(r.signal, 0) << Tail(r.output);
        EXPECT_EQ(r.status, 0) << Tail(r.output);
        EXPECT_TRUE(Has(r, "\nfailed: not enough memory\nentities some -> 0\n")) << Tail(r.output);
        EXPECT_EQ(r.output.find("PANIC"), std::string::npos) << Tail(r.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, MemoryLimitScripts, testing::Values(1000000, 1400000),
                         [](const testing::TestParamInfo<int>& info) { return "At" + std::to_string(info.param) + "KiB"; });

namespace
{
    // Boxes of a grid, touching their neighbours, are made one by one with an update every 500, as a
    // game that fills its world would, until one fails; the script's own pieces filled memory first
    // and gave back room for a few thousand boxes, so that it runs out soon. Then every box is
    // released (its joints first), and the world must step again, a new box fall onto a new floor
    // and rest there, and World:Clear empty the world. FORM is what each box gets beside its shape
    // and its mass.
    const std::string Refilled = R"(
print('---')
local world = World:Create()
-- The first update starts the sound driver, whose context fails the game where memory is short:
-- a game's first frame comes before its world fills memory.
world:Update()
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
)" + FilledLeavingRoom + R"(local bodies, joints, count = {}, {}, 0
-- Made once: a closure made for each call would raise the memory error outside the pcall.
local function one()
    local e = Pivot:Create()
    count = count + 1
    bodies[count] = e
    local x, z = (count % 100) * 0.98, math.floor(count / 100) * 0.98
    e:SetShape(shape)
    e:SetPosition(x, 0.5, z, true)
    e:SetMass(1)
FORM
    if count % 500 == 0 then Time:Step(60) world:Update() end
end
local ok, why
repeat ok, why = pcall(one) until not ok
print('stopped by: ' .. tostring(why))
for i = #joints, 1, -1 do joints[i]:Release() end
joints = nil
for i = 1, count do if bodies[i] then bodies[i]:Release() end end
bodies = nil
collectgarbage()
ok, why = pcall(function() for _ = 1, 3 do Time:Step(60) world:Update() end end)
print('after the release: ' .. (ok and 'it steps' or tostring(why)))
ok, why = pcall(function()
    local floor = Pivot:Create()
    local flat = Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10)
    floor:SetShape(flat)
    flat:Release()
    floor:SetPosition(-20, -0.5, 0, true)
    local box = Pivot:Create()
    box:SetShape(shape)
    box:SetPosition(-20, 1.5, 0, true)
    box:SetMass(1)
    for _ = 1, 40 do Time:Step(60) world:Update() end
    return string.format('%.2f', box:GetPosition(true).y)
end)
print('a new box rests at: ' .. tostring(why))
ok, why = pcall(function() world:Clear() return world:CountEntities() end)
print('entities after World:Clear: ' .. tostring(why))
)";

    struct RefilledForm
    {
        const char* name;
        const char* lines;   // what each box gets beside its shape and mass (FORM)
        const char* script;  // Scripts/E.lua, where the boxes are given it
        int kib;
    };

    const char* const Scripted = "    e:SetScript('Scripts/E.lua')";
    // A function that the engine calls and that fails ends the player: this one allocates nothing.
    const char* const Released = "function Script:Release() end\n";
    const char* const Jointed = "    if count % 2 == 0 then joints[#joints + 1] = Joint:Ball(x - 0.49, 0.5, z, e, bodies[count - 1]) end";

    class MemoryLimitRelease : public testing::TestWithParam<RefilledForm>
    {
    };

    std::string FormName(const testing::TestParamInfo<RefilledForm>& info) { return info.param.name; }
    void PrintTo(const RefilledForm& form, std::ostream* out) { *out << form.name; }
}

// Boxes fill a world until memory runs out; once they are released, the world steps again, five runs
// at each limit: what the physics kept for them (its small blocks' chunks and the bodies' pools, the
// solver's lists at the size of the most crowded step) goes back, and its reserve is made again.
// Plain boxes, boxes each given a script, and boxes jointed in pairs.
TEST_P(MemoryLimitRelease, AWorldThatRanOutOfMemoryStepsAgainOnceItsBoxesAreReleased)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limits";
    const RefilledForm& form = GetParam();
    std::string main = Refilled;
    main.replace(main.find("FORM"), 4, form.lines);
    for (int n = 0; n < 5; ++n)
    {
        SCOPED_TRACE("run " + std::to_string(n));
        GameRun run;
        if (*form.script) run.Script(form.script, "Scripts/E.lua");
        RunResult r = RunLimited(run, form.kib, main);
        EXPECT_EQ(r.signal, 0) << Tail(r.output);
        EXPECT_EQ(r.status, 0) << Tail(r.output);
        // The script's own lines, without the loader's for the boxes' script.
        EXPECT_NE(ScriptOutputLines(r.output).find("stopped by: not enough memory\nafter the release: it steps\n"
                                                   "a new box rests at: 0.50\nentities after World:Clear: 0\n"),
                  std::string::npos)
            << Tail(r.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, MemoryLimitRelease,
                         testing::Values(RefilledForm{"BoxesAt1000000KiB", "", "", 1000000},
                                         RefilledForm{"BoxesAt1400000KiB", "", "", 1400000},
                                         RefilledForm{"ScriptedBoxesAt1000000KiB", Scripted, Released, 1000000},
                                         RefilledForm{"ScriptedBoxesAt1400000KiB", Scripted, Released, 1400000},
                                         RefilledForm{"JointedBoxesAt1000000KiB", Jointed, "", 1000000},
                                         RefilledForm{"JointedBoxesAt1400000KiB", Jointed, "", 1400000}),
                         FormName);

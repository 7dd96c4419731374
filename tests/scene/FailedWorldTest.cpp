// World:Create failed late in its making, again and again (the player of
// tests/probes/AllocationProbe.cpp): each failure frees what the world had made, leaves the current
// world as it was, and leaves no entry in the list of worlds that a later frame walks.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace MorvantisTest;

// 100 failed World:Create calls, each at one of the last allocations of the world's making (after its
// octree, navigation mesh and simulation), raise the resident memory by less than 10 MB; a world
// leaked whole each time would add some 250 MB.
TEST(FailedWorld, AHundredFailedCreationsLeaveNoMemoryBehind)
{
    GameRun run;
    CopyContent(run.game.Path());
    run.Script(R"(
local window = Window:Create('Worlds', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
local box = Model:Box()
local function rss()
    local file = io.open('/proc/self/status')
    local status = file:read('*a')
    file:close()
    return tonumber(status:match('VmRSS:%s*(%d+)'))
end
local function frame()
    world:Update()
    world:Render()
    context:Sync(false)
end
-- Whether World:Create fails when its k-th allocation does.
-- Looked up before the injector is armed (see the lookup in the loop's pcall).
local create = World.Create
local function fails(k)
    FailAllocation(k)
    local ok, made = pcall(create, World)
    local failed = AllocationFailed()
    if ok then
        made:Release()
        World:SetCurrent(world)
        return false
    end
    if made ~= 'not enough memory' then error('wrong error at ' .. k .. ': ' .. tostring(made)) end
    return failed
end
-- The number of allocations of one creation: the first k at which nothing fails.
local low, high = 0, 1
while fails(high) do low, high = high, high * 2 end
while high - low > 1 do
    local middle = math.floor((low + high) / 2)
    if fails(middle) then low = middle else high = middle end
end
print('allocations', high > 1000)
frame()
collectgarbage()
local before = rss()
for i = 1, 100 do
    if not fails(high - 1 - i % 8) then print('did not fail at ' .. (high - 1 - i % 8)) break end
    if World:GetCurrent() ~= world then print('the current world changed') break end
end
collectgarbage()
frame()
frame()
local grown = rss() - before
print('grown under 10 MB', grown < 10240, grown)
print('entities', world:CountEntities())
)");
    // A sanitized probe keeps freed blocks in quarantine, which would count as grown: none here.
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string asan = std::string(options ? options : "") + ":quarantine_size_mb=0";
    RunResult r = RunProgram({AllocationProbePath()}, run.game.Path(), {{"HOME", run.home.Path()}, {"ASAN_OPTIONS", asan}}, 300);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    std::string lines = ScriptOutputLines(r.output);
    EXPECT_NE(lines.find("allocations\ttrue\n"), std::string::npos) << r.output;
    EXPECT_NE(lines.find("grown under 10 MB\ttrue\t"), std::string::npos) << lines;
    EXPECT_NE(lines.find("entities\t1\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("did not fail"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("the current world changed"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("wrong error"), std::string::npos) << lines;
    EXPECT_EQ(r.output.find("ERROR: AddressSanitizer"), std::string::npos) << r.output;
}

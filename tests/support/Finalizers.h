// Script code in the middle of an engine call: Lua runs finalizers at any of its allocations, the
// binding's own conversions and pushes included. Games that try a call once at each of its
// collection cycles start their Scripts/Main.lua with these lines.
#pragma once

#include <string>

namespace MorvantisTest
{
    // A finalizer that makes its successor, so that one runs at every collection cycle, and calls
    // act() on its k-th run; attempt(k, call) runs call with every allocation check of it running a
    // whole cycle, and tells whether the k-th run came. sort(ok, result, use, went) sorts each
    // result into seen: a script error, nil, a plain value (no handle), a live handle (use works on
    // it: GetPosition unless given), a dead one (a value that points at nothing) or one whose object
    // went in the call (went true); the last two must never come. Then a window, its context, a
    // world variable and frame(): the current world updated and rendered, the context synced.
    inline const std::string FinalizerAttempts = R"(local runs, target, act = 0, 0, nil
local function arm()
    local p = newproxy(true)
    getmetatable(p).__gc = function()
        if target == 0 then return end
        runs = runs + 1
        arm()
        if runs == target then act() end
    end
end
local function attempt(k, call)
    -- Made before the finalizer waits, so that its allocation is no point of the call; disarmed as
    -- the call returns: Lua checks its collector again on the way out of the pcall, and what a
    -- finalizer does there is the script's business, after the call.
    local function run()
        local result = call()
        target = 0
        return result
    end
    -- A whole collection with the pause at 0 leaves the threshold at 0: every check from here
    -- steps. It runs, disarmed, the finalizer that an attempt before left waiting, whose chain ends.
    target = 0
    collectgarbage('setpause', 0)
    collectgarbage('setstepmul', 1000000000)
    collectgarbage()
    runs, target = 0, k
    arm()
    local ok, result = pcall(run)
    target = 0
    collectgarbage('setpause', 200)
    collectgarbage('setstepmul', 200)
    return ok, result, runs >= k
end
local seen = {error = 0, none = 0, value = 0, live = 0, dead = 0, gone = 0}
local function sort(ok, result, use, went)
    if not ok then seen.error = seen.error + 1
    elseif result == nil then seen.none = seen.none + 1
    elseif type(result) ~= 'userdata' then seen.value = seen.value + 1
    elseif went then seen.gone = seen.gone + 1
    elseif pcall(use or result.GetPosition, result) then seen.live = seen.live + 1
    else seen.dead = seen.dead + 1 end
end
local window = Window:Create('Held', 0, 0, 64, 48)
local context = Context:Create(window)
local world
local function frame()
    local current = World:GetCurrent()
    if current then
        current:Update()
        current:Render()
    end
    context:Sync(false)
end
)";
    // The re-entry probes' chain: a finalizer that makes its successor waits at every collection
    // cycle, and its K-th run while armed calls perform(), which the game defines after these lines
    // (function perform() ... end). stepping(call) runs call with every allocation check of it a
    // whole cycle and hands back pcall's results; finished = true ends the chain.
    inline const std::string FinalizerChain = R"(local armed, finished, runs, K, perform = false, false, 0, 0, nil
local function chain()
    local proxy = newproxy(true)
    getmetatable(proxy).__gc = function()
        if finished then return end
        chain()
        if armed then
            runs = runs + 1
            if runs == K then perform() end
        end
    end
end
chain()
local function disarm(...)
    armed = false
    return ...
end
local function settled(...)
    armed = false
    collectgarbage('setpause', 200)
    collectgarbage('setstepmul', 200)
    return ...
end
local function stepping(call)
    -- Made before the chain is armed, so that its allocation is no point of the call.
    local function run() return disarm(call()) end
    -- A full collection with the pause at 0 leaves the threshold at 0: every check from here runs a
    -- whole cycle. It runs the finalizer that waits, outside the count.
    collectgarbage('setpause', 0)
    collectgarbage('setstepmul', 1000000000)
    collectgarbage()
    runs, armed = 0, true
    -- Disarmed as soon as the call returns: Lua checks its collector again on the way out of the
    -- pcall, and what a finalizer does there is the script's business, after the call.
    return settled(pcall(run))
end
)";
    // From here every allocation check runs a whole cycle, and with it a finalizer that calls the
    // global act() (a C function of the test's), until the global finished is set.
    inline const std::string ActAtEveryCycle = R"(
local function arm()
    local p = newproxy(true)
    getmetatable(p).__gc = function()
        if finished then return end
        arm()
        act()
    end
end
finished = nil
collectgarbage('setpause', 0)
collectgarbage('setstepmul', 1000000000)
collectgarbage()
arm()
)";
}

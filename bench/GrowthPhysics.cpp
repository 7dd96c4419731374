// How the physics costs grow with the number of bodies: bodies made one by one (a shape, a place,
// then a mass) on a grid and in a row, until they have joined the world; the first steps after them;
// their release, oldest and newest first; walkers' release. Beside them, a spawner's frames: no
// update may stand out from the others (BoxesSpawnedOntoOneFloor, below); nor may the update after
// half a world's boxes are released (BoxesAtRestHalfReleased).
// Target: ratio ≤ 12
// Bullet's own costs, which no public call avoids:
// - a body that leaves the world walks the whole pair cache twice
//   (btHashedOverlappingPairCache::cleanProxyFromPairs, then, from destroyProxy,
//   removeOverlappingPairsContainingProxy), so releasing n boxes that rest on one floor, each with a
//   pair, costs n times the n pairs: quadratic in the library;
// - each step puts every moving body's box back into the broadphase tree from its root
//   (btDbvt::update, from btDbvtBroadphase::setAabb), a walk as deep as the tree, log n, through
//   nodes that leave the cache as the world grows: ten steps of boxes falling on a grid read 11.4
//   to 13.2 on a quiet machine (the code before these bodies waited to join: 11.8), the library's
//   share of the time growing from 2,000 boxes to 16,000 while the engine's walks stay linear.
// Targets: BoxesOnOneFloorReleased ≤ 64, FirstStepsAfterBodiesMadeOnAGrid ≤ 14
// Targets: BoxesSpawnedOntoOneFloor/100 ≤ 3, BoxesSpawnedOntoOneFloor/99 ≤ 2
// The first update after half of 8,000 sleeping boxes are released, against the sleeping updates
// before it, read 3.3 to 4.8 on a quiet core (1.7 before the left boxes woke what they touched):
// Targets: BoxesAtRestHalfReleased ≤ 6
#include "GrowthBench.h"
#include "GrowthPhysicsScripts.h"

#include "core/Time.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
    // Boxes on a grid 100 wide, 3 units apart, or on one line, 3 apart: none touches another.
    const char* const Boxes = R"(
function Prepare(n)
    world = World:Create()
    shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
    boxes = {}
end
-- On one line when asked, as a track or a wall is laid out.
function MakeBoxes(n, line)
    for i = 1, n do
        local e = Pivot:Create()
        e:SetShape(shape)
        if line then e:SetPosition(i * 3, 0.5, 0, true)
        else e:SetPosition((i % 100) * 3, 0.5, math.floor(i / 100) * 3, true) end
        e:SetMass(1)
        boxes[i] = e
    end
end
function Step()
    Time:Step(60)
    world:Update()
end
function ReleaseBoxes(newest)
    local n = #boxes
    for i = 1, n do boxes[newest and n + 1 - i or i]:Release() end
    boxes = {}
    -- The world lets the bodies go by its next update at the latest.
    world:Update()
end
function Finish(n)
    for i = 1, #boxes do boxes[i]:Release() end
    boxes = nil
    shape:Release()
    world:Release()
end
)";

    // The boxes are made in an earlier frame, so that they have joined the world.
    const char* const Made = R"(
local base = Prepare
function Prepare(n)
    base(n)
    MakeBoxes(n, Line)
    world:Update()
end
)";
}

// SetShape, SetPosition, SetMass for each of n boxes, and the update that lets them join.
MORVANTIS_GROWTH(BodiesMadeOneByOneOnAGrid, std::string(Boxes) + R"(
function Work(n) MakeBoxes(n) world:Update() end
)", 4000);

MORVANTIS_GROWTH(BodiesMadeOneByOneInARow, std::string(Boxes) + R"(
function Work(n) MakeBoxes(n, true) world:Update() end
)", 4000);

// Ten steps of n boxes just made (they fall without a floor: every body moves).
MORVANTIS_GROWTH(FirstStepsAfterBodiesMadeOnAGrid, std::string(Boxes) + Made + R"(
function Work(n) for i = 1, 10 do Step() end end
)", 2000);

MORVANTIS_GROWTH(FirstStepsAfterBodiesMadeInARow, std::string("Line = true\n") + Boxes + Made + R"(
function Work(n) for i = 1, 10 do Step() end end
)", 2000);

// Each of n boxes released, oldest first and newest first.
MORVANTIS_GROWTH(BodiesReleasedOldestFirst, std::string(Boxes) + Made + R"(
function Work(n) ReleaseBoxes(false) end
)", 4000);

MORVANTIS_GROWTH(BodiesReleasedNewestFirst, std::string(Boxes) + Made + R"(
function Work(n) ReleaseBoxes(true) end
)", 4000);

MORVANTIS_GROWTH(BodiesInARowReleasedNewestFirst, std::string("Line = true\n") + Boxes + Made + R"(
function Work(n) ReleaseBoxes(true) end
)", 4000);

// n boxes resting on one floor, released oldest first: Bullet's pair cache (see the target above).
MORVANTIS_GROWTH(BoxesOnOneFloorReleased, std::string(Boxes) + R"(
local base = Prepare
function Prepare(n)
    base(n)
    floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 400, 1, 400))
    floor:SetPosition(150, -0.5, 150, true)
    MakeBoxes(n)
    for i = 1, 3 do Step() end
end
function Work(n) ReleaseBoxes(false) end
local finish = Finish
function Finish(n)
    floor:Release()
    finish(n)
end
)", 1000);

// Each of n walkers released, oldest first.
MORVANTIS_GROWTH(WalkersReleased, std::string(Boxes) + R"(
local base = Prepare
function Prepare(n)
    base(n)
    for i = 1, n do
        local e = Pivot:Create()
        e:SetPosition((i % 100) * 3, 0, math.floor(i / 100) * 3, true)
        e:SetMass(1)
        e:SetPhysicsMode(Entity.CharacterPhysics)
        boxes[i] = e
    end
    world:Update()
end
function Work(n) ReleaseBoxes(false) end
)", 2000);

namespace
{
    using MorvantisBench::OneFloor;
    using MorvantisBench::RestingPairs;

    // A game's spawner: 20 boxes made a frame for 500 frames, each frame one step, dropped onto one
    // floor in rows, where they land and fall asleep; 10,000 at the end.
    const int SpawnFrames = 500;
    const int SpawnedAFrame = 20;
    const std::string Spawner = OneFloor + R"(
function Spawn(k)
    for _ = 1, k do
        local i = #boxes
        local e = Pivot:Create()
        e:SetShape(shape)
        e:SetPosition((i % 100) * 1.5 - 74.25, 1.5, math.floor(i / 100) * 1.5 - 74.25, true)
        e:SetMass(1)
        boxes[i + 1] = e
    end
end
)";

    // Each frame's update timed (the boxes made before it join there, and one step runs); the ratio
    // is the slowest update (argument 100) or the 99th percentile (99) against the median, so that
    // the work that grows with the world evens out and a frame that pays for more than its own
    // boxes stands out.
    void BoxesSpawnedOntoOneFloor(benchmark::State& state)
    {
        Morvantis::SetPrintEnabled(false);
        std::vector<double> updates;
        try
        {
            for (auto _ : state)
            {
                MorvantisBench::GrowthScripts scripts;
                scripts.Run(Spawner);
                // The clock one step on each frame, as a game at 60 frames a second has it.
                int64_t base = 1000;
                Morvantis::Time::Set(base, 1);
                scripts.Call("Update", 0);
                for (int frame = 1; frame <= SpawnFrames; ++frame)
                {
                    scripts.Call("Spawn", SpawnedAFrame);
                    Morvantis::Time::Set(base + int64_t(frame) * 1000 / 60 + 1, 1);
                    updates.push_back(scripts.Call("Update", 0));
                }
                scripts.Call("Finish", 0);
                Morvantis::Time::Reset();
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
            return;
        }
        std::sort(updates.begin(), updates.end());
        double median = updates[updates.size() / 2];
        double slowest = updates.back();
        double p99 = updates[std::min(updates.size() - 1, updates.size() * 99 / 100)];
        double asked = state.range(0) >= 100 ? slowest : p99;
        state.counters["median_ms"] = 1000 * median;
        state.counters["p99_ms"] = 1000 * p99;
        state.counters["slowest_ms"] = 1000 * slowest;
        state.counters["ratio"] = median > 0 ? asked / median : 0.0;
    }
    BENCHMARK(BoxesSpawnedOntoOneFloor)->Arg(100)->Arg(99)->Iterations(1)->Unit(benchmark::kMillisecond);

    // A world of 8,000 boxes at rest on one floor, 1.5 apart, of which a game then releases 4,020 at
    // once (every other one, then 20 more): less than half of the world is left, so the world makes
    // its solver anew, and each box that left wakes what it touched (the floor, which stays as it
    // is). The first update after the release (the wakes, the new solver, the step) against the
    // median of the updates before it, once every box sleeps.
    const int RestingBoxes = 8000;
    const int ReleasedBoxes = 4020;
    // Boxes at rest fall asleep after two seconds: 180 frames, and 60 more all asleep.
    const int SettlingFrames = 180;
    const int SleepingFrames = 60;

    void BoxesAtRestHalfReleased(benchmark::State& state)
    {
        Morvantis::SetPrintEnabled(false);
        double first = 0, median = 0;
        try
        {
            for (auto _ : state)
            {
                MorvantisBench::GrowthScripts scripts;
                scripts.Run(RestingPairs);
                scripts.Call("Make", RestingBoxes);
                int64_t base = 1000;
                Morvantis::Time::Set(base, 1);
                scripts.Call("Update", 0);
                std::vector<double> before;
                int frame = 1;
                for (; frame <= SettlingFrames + SleepingFrames; ++frame)
                {
                    Morvantis::Time::Set(base + int64_t(frame) * 1000 / 60 + 1, 1);
                    double took = scripts.Call("Update", 0);
                    if (frame > SettlingFrames) before.push_back(took);
                }
                scripts.Run("assert(Awake() == 0, 'boxes still awake before the release')");
                scripts.Call("Release", ReleasedBoxes);
                Morvantis::Time::Set(base + int64_t(frame) * 1000 / 60 + 1, 1);
                first = scripts.Call("Update", 0);
                scripts.Call("Finish", 0);
                Morvantis::Time::Reset();
                std::sort(before.begin(), before.end());
                median = before[before.size() / 2];
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
            return;
        }
        state.counters["median_ms"] = 1000 * median;
        state.counters["first_ms"] = 1000 * first;
        state.counters["ratio"] = median > 0 ? first / median : 0.0;
    }
    BENCHMARK(BoxesAtRestHalfReleased)->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();

// How the physics costs grow with the number of bodies: bodies made one by one (a shape, a place,
// then a mass) on a grid, the first steps after they are made, and their release; walkers' release.
// Target: ratio ≤ 12
// Bodies made one by one and the first steps after them leave Bullet's broadphase tree as one
// insert after another builds it; balancing it would change the order pairs are found in, and with
// it where bodies come to rest, so their targets hold what the library's tree costs.
// Targets: BodiesMadeOneByOne ≤ 16, FirstStepsAfterBodiesMade ≤ 48
#include "GrowthBench.h"

namespace
{
    // Boxes on a grid 100 wide, 3 units apart: none touches another.
    const char* const Grid = R"(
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
function Finish(n)
    for i = 1, #boxes do boxes[i]:Release() end
    boxes = nil
    shape:Release()
    world:Release()
end
)";
}

// SetShape, SetPosition, SetMass for each of n boxes.
MORVANTIS_GROWTH(BodiesMadeOneByOne, std::string(Grid) + R"(
function Work(n) MakeBoxes(n) end
)", 4000);

// Ten steps of n boxes just made on a line (they fall without a floor: every body moves).
MORVANTIS_GROWTH(FirstStepsAfterBodiesMade, std::string(Grid) + R"(
local base = Prepare
function Prepare(n)
    base(n)
    MakeBoxes(n, true)
end
function Work(n)
    for i = 1, 10 do
        Time:Step(60)
        world:Update()
    end
end
)", 2000);

// Each of n boxes released, oldest first.
MORVANTIS_GROWTH(BodiesReleased, std::string(Grid) + R"(
local base = Prepare
function Prepare(n)
    base(n)
    MakeBoxes(n)
    -- Made in an earlier frame.
    world:Update()
end
function Work(n)
    for i = 1, n do boxes[i]:Release() end
    boxes = {}
    -- The world lets the bodies go by its next update at the latest.
    world:Update()
end
)", 4000);

// Each of n walkers released, oldest first.
MORVANTIS_GROWTH(WalkersReleased, std::string(Grid) + R"(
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
function Work(n)
    for i = 1, n do boxes[i]:Release() end
    boxes = {}
    world:Update()
end
)", 2000);

BENCHMARK_MAIN();

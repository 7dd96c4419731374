// The scripts of the physics growth rows that a test also runs in the player, so that what the
// rows time is what they say (tests/physics/BenchScriptsTest.cpp).
#pragma once

#include <string>

namespace MorvantisBench
{
    // A world with one floor of 160 by 160, a box's shape and a list for the boxes; its update, and
    // its release with every box the list still holds.
    inline const std::string OneFloor = R"(
world = World:Create()
floor = Pivot:Create()
floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 160, 1, 160))
floor:SetPosition(0, -0.5, 0, true)
shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
boxes = {}
function Update() world:Update() end
function Finish()
    for _, e in pairs(boxes) do e:Release() end
    boxes = nil
    floor:Release()
    shape:Release()
    world:Release()
end
)";

    // Make(n) puts n boxes on the floor, 1.5 apart in rows of 100; Release(k) releases k of them,
    // every other one first, and raises an error where it released another count.
    inline const std::string RestingPairs = OneFloor + R"(
function Make(n)
    made = n
    for i = 0, n - 1 do
        local e = Pivot:Create()
        e:SetShape(shape)
        e:SetPosition((i % 100) * 1.5 - 74.25, 0.5, math.floor(i / 100) * 1.5 - 59.25, true)
        e:SetMass(1)
        boxes[i + 1] = e
    end
end
function Awake()
    local awake = 0
    for _, e in pairs(boxes) do if e:Active() then awake = awake + 1 end end
    return awake
end
-- By index up to the count made: once the even entries are nil, #boxes may be any border of the
-- table (it read 4,001 released where 4,020 were meant).
function Release(k)
    local released = 0
    for _, first in ipairs({2, 1}) do
        for i = first, made, 2 do
            if released == k then break end
            boxes[i]:Release()
            boxes[i] = nil
            released = released + 1
        end
    end
    assert(released == k, 'released ' .. released .. ' boxes of ' .. k)
end
)";
}

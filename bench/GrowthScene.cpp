// How the scene's per-item calls grow: walks by index over a world's entities, an entity's kids and
// its keys, look-ups by name, and hierarchies built one SetParent at a time.
// Target: ratio ≤ 12
#include "GrowthBench.h"

namespace
{
    // Prepare makes a world with n pivots, kept in the table "pivots" (oldest first); Finish lets
    // it all go.
    const char* const Pivots = R"(
        function MakePivots(n)
            world = World:Create()
            pivots = {}
            for i = 1, n do pivots[i] = Pivot:Create() end
        end
        function Finish(n)
            pivots = nil
            world:Release()
            world = nil
        end
    )";

    std::string WithPivots(const char* script) { return std::string(Pivots) + script; }
}

MORVANTIS_GROWTH(GetEntityWalk, WithPivots(R"(
    function Prepare(n) MakePivots(n) end
    function Work(n)
        for i = 0, world:CountEntities() - 1 do
            if world:GetEntity(i) == nil then error("no entity " .. i) end
        end
    end
)"), 2000);

// Every other entity released as the walk passes it: the walk goes on at the same index.
MORVANTIS_GROWTH(GetEntityWalkReleasing, WithPivots(R"(
    function Prepare(n) MakePivots(n) end
    function Work(n)
        local i, release = 0, true
        while i < world:CountEntities() do
            local e = world:GetEntity(i)
            if release then e:Release() else i = i + 1 end
            release = not release
        end
        if i ~= n / 2 then error("kept " .. i) end
    end
)"), 2000);

// The same walk over one kind's list: the world's models among its pivots.
MORVANTIS_GROWTH(GetEntityOfKindWalk, WithPivots(R"(
    function Prepare(n)
        MakePivots(n)
        for i = 1, n do pivots[n + i] = Model:Create() end
    end
    function Work(n)
        for i = 0, world:CountEntities(Object.ModelClass) - 1 do
            if world:GetEntity(i, Object.ModelClass) == nil then error("no model " .. i) end
        end
    end
)"), 2000);

MORVANTIS_GROWTH(GetChildWalk, WithPivots(R"(
    function Prepare(n)
        MakePivots(0)
        parent = Pivot:Create()
        for i = 1, n do Pivot:Create(parent) end
    end
    function Work(n)
        for i = 0, parent:CountChildren() - 1 do
            if parent:GetChild(i) == nil then error("no kid " .. i) end
        end
    end
)"), 2500);

MORVANTIS_GROWTH(GetKeyNameWalk, WithPivots(R"(
    function Prepare(n)
        MakePivots(1)
        for i = 1, n do pivots[1]:SetKeyValue("key" .. i, "value") end
    end
    function Work(n)
        local e = pivots[1]
        for i = 0, e:CountKeys() - 1 do
            if e:GetKeyName(i) == "" then error("no key " .. i) end
        end
    end
)"), 3000);

MORVANTIS_GROWTH(FindEntityEach, WithPivots(R"(
    function Prepare(n)
        MakePivots(n)
        for i = 1, n do pivots[i]:SetKeyValue("name", "pivot" .. i) end
    end
    function Work(n)
        for i = 1, n do
            if world:FindEntity("pivot" .. i) ~= pivots[i] then error("not found " .. i) end
        end
    end
)"), 2000);

// Each new pivot becomes the kid of the one before: a chain n deep.
MORVANTIS_GROWTH(SetParentChain, WithPivots(R"(
    function Prepare(n) MakePivots(n) end
    function Work(n)
        for i = 2, n do pivots[i]:SetParent(pivots[i - 1]) end
    end
)"), 2000);

// Point lights at one spot share an octree node; each released leaves the node's list of lights.
MORVANTIS_GROWTH(ReleasePointLights, WithPivots(R"(
    function Prepare(n)
        MakePivots(0)
        lights = {}
        for i = 1, n do
            lights[i] = PointLight:Create()
            lights[i]:SetRange(4)
        end
        world:ForEachEntityInAABBDo(lights[1]:GetAABB(), "Nothing")
    end
    function Nothing() end
    function Work(n)
        for i = 1, n do lights[i]:Release() end
        lights = nil
    end
)"), 1000);

BENCHMARK_MAIN();

// A handle that a script holds never outlives its object unnoticed: whatever frees the object in
// the middle of a call (a finalizer at one of the call's collection cycles: at the conversion of a
// number given for a text, at the check of a value argument, at the push of a field handle or of
// an object handed to Lua's collector) or after it (a field's owner released, the class tables'
// handle cache rewritten by the script), the call gives a script error or a normal result, a handle
// it hands back is live or nil, a handle of what went is a script error, and the game goes on.
// With the sandbox off and on; tools/sanitize.sh runs these against the sanitized player too, where
// a use of freed memory is a report even where the normal player reads it unnoticed.
#include "support/Finalizers.h"
#include "support/Harness.h"
#include "support/ScriptCases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    struct Case
    {
        std::string name;
        std::string main;                  // Scripts/Main.lua after the shared lines
        std::vector<std::string> lines;    // what the output must hold, in this order
    };

    // After the attempts' helpers (tests/support/Finalizers.h): what the finalizer freed, the uses of
    // freed handles that worked (each must have been a script error), and what the cases share.
    const char* const Prelude = R"(local freed, stale = false, 0
local function expectgone(use) if pcall(use) then stale = stale + 1 end end
-- Reads and writes through a handle of a vector or a matrix.
local function readvalue(h)
    if h.GetTranslation then return h:GetTranslation() end
    return h.x
end
local function writevalue(h)
    if h.SetRotation then h:SetRotation(Quat()) else h.x = 2 end
end
local function usevalue(h)
    writevalue(h)
    return readvalue(h)
end
local function position(h) return h:GetPosition() end
-- Makes and releases entities and values, so that freed memory is taken again.
local function churn()
    local current = World:GetCurrent()
    for i = 1, 100 do
        if current then Pivot:Create():Release() end
        Vec3:new(i, i, i):Release()
        Mat4:new():Release()
        PickInfo:new():Release()
        AABB:new():Release()
    end
    collectgarbage()
end
local gui
)";

    // The game goes on after the cases, in a new world.
    const char* const WentOn = R"(world = World:Create()
Context:SetCurrent(context)
Pivot:Create()
for i = 1, 3 do frame() end
print('went on', world:CountEntities())
)";

    // A call tried at each of its cycles, the finalizer freeing its subject at the K-th.
    struct Attempts
    {
        std::string make;                // lays out what the call needs, anew before each attempt
        std::string call;                // the call: a function body
        std::string free;                // what the finalizer frees
        std::vector<std::string> gone;   // uses of what it freed: each a script error after the call
        std::string use = "position";    // works on a handle the call hands back
        int cycles = 400;                // the cycles tried at most
        // A property read: Lua checks its collector once more as the __index event returns, after
        // the getter handed the handle over, and a finalizer there may free the owner. The handle
        // is then one whose object went (its uses are script errors, which stale counts), not one
        // that the call handed back after it saw its owner go.
        bool property = false;
    };

    Attempts Property(Attempts a)
    {
        a.property = true;
        return a;
    }

    // What the finalizer does after freeing the subject: nothing more, a full collection, or raise.
    enum class Then
    {
        Nothing,
        Collects,
        Raises,
    };

    const char* ThenText(Then then)
    {
        switch (then)
        {
            case Then::Collects: return " collectgarbage()";
            case Then::Raises: return " error('raised by a finalizer')";
            default: return "";
        }
    }

    // Every cycle of the call in turn. Prints how many results were dead, handles of what went in
    // the call, and uses of freed handles that worked, and whether any cycle was reached.
    std::string EveryPoint(const Attempts& a, Then then = Then::Nothing)
    {
        std::string text = FinalizerAttempts + Prelude + "act = function() freed = (pcall(function() " + a.free + " end))" +
                           ThenText(then) + " end\nlocal function make()\n" + a.make + "\nend\nlocal points = 0\n"
                           "for k = 1, " + std::to_string(a.cycles) + " do\n    make()\n    freed = false\n"
                           "    local ok, result, reached = attempt(k, function() " + a.call + " end)\n"
                           "    sort(ok, result, " + a.use + ", freed)\n    if freed then\n"
                           "        if type(result) == 'userdata' then expectgone(function() return " + a.use + "(result) end) end\n";
        for (const std::string& use : a.gone) text += "        expectgone(function() " + use + " end)\n";
        text += "    end\n    frame()\n    if not reached then break end\n    points = k\nend\n"
                "print('sorted', seen.error, seen.none, seen.value, seen.live)\n"
                "print('outcome', seen.dead, " + std::string(a.property ? "0" : "seen.gone") + ", stale, points > 0)\n";
        return text + WentOn;
    }

    const std::vector<std::string> Outcome = {"outcome\t0\t0\t0\ttrue\n", "went on\t1\n"};

    Case Row(const std::string& name, const Attempts& a, Then then = Then::Nothing)
    {
        return {name, EveryPoint(a, then), Outcome};
    }

    // The subjects the rows lay out anew: an entity of the current world (which the finalizer
    // clears), and objects and values that are the script's to release.
    const char* const InTheWorld = "world = world or World:Create()\n";
    std::string Remade(const std::string& maker) { return "if S then pcall(S.Release, S) end\nS = " + maker + "\n"; }

    // A number given for a text: tolua++ converts it after the wrapper read its instance, and the
    // conversion is a collector point.
    std::vector<Case> NumbersForTexts()
    {
        const std::string entity = std::string(InTheWorld) + "S = Pivot:Create()\n";
        const std::string camera = std::string(InTheWorld) + "S = Camera:Create()\n";
        const char* const clear = "world:Clear()";
        const char* const release = "S:Release()";
        const std::vector<std::string> entitygone = {"return S:GetPosition()"};
        const std::vector<std::string> objectgone = {"return S:GetRefCount()"};
        const Attempts findentity = {Remade("World:Create()") + "Pivot:Create():SetKeyValue('name', '7')", "return S:FindEntity(7)",
                                     release, {"return S:CountEntities()"}};
        return {
            Row("WorldFindEntity", findentity),
            Row("WorldFindEntityWithAFinalizerThatCollects", findentity, Then::Collects),
            Row("WorldFindEntityWithAFinalizerThatRaises", findentity, Then::Raises),
            Row("EntityFindChild", {entity + "Pivot:Create(S):SetKeyValue('name', '7')", "return S:FindChild(7)", clear, entitygone}),
            Row("EntitySetKeyValue", {entity, "return S:SetKeyValue(1, 2)", clear, entitygone}),
            Row("EntitySetKeyValueWithAFinalizerThatRaises", {entity, "return S:SetKeyValue(1, 2)", clear, entitygone}, Then::Raises),
            Row("EntityGetKeyValue", {entity + "S:SetKeyValue('1', 'one')", "return S:GetKeyValue(1)", clear, entitygone}),
            Row("EntitySetMaterial", {entity, "return S:SetMaterial(7)", clear, entitygone}),
            Row("EntitySetScript", {entity, "return S:SetScript(7)", clear, entitygone}),
            Row("EntityGetComponent", {entity, "return S:GetComponent(7)", clear, entitygone}),
            Row("CameraSetSkybox", {camera, "return S:SetSkybox(7)", clear, entitygone}),
            Row("CameraAddPostEffect", {camera, "return S:AddPostEffect(7)", clear, entitygone}),
            // A property assignment.
            Row("AssetPathAssigned", {Remade("Material:Create()"), "S.path = 7", release, objectgone}),
            Row("MaterialSetTexture", {Remade("Material:Create()"), "return S:SetTexture(7, 0)", release, objectgone}),
            Row("MaterialSetShader", {Remade("Material:Create()"), "return S:SetShader(7, 0)", release, objectgone}),
            Row("ShaderSetFloat", {Remade("Shader:Create()"), "return S:SetFloat(7, 1)", release, objectgone}),
            // A context of a window of its own: the game's window has one already.
            Row("ContextDrawText",
                {"Aside = Aside or Window:Create('Aside', 0, 0, 32, 24)\n" + Remade("Context:Create(Aside)"), "return S:DrawText(7, 2, 2)",
                 release, objectgone}),
            Row("FontDrawText", {"Context:SetCurrent(context)\n" + Remade("Font:Load('Fonts/Arial.ttf', 19)"),
                                 "return S:DrawText(7, 2, 2)", release, objectgone}),
            Row("WidgetSetText",
                {"gui = gui or GUI:Create()\n" + Remade("Button:Create('Press', 0, 0, 20, 10, gui:GetRoot())"), "return S:SetText(7)", release,
                 objectgone}),
            Row("WidgetAddItem",
                {"gui = gui or GUI:Create()\n" + Remade("ChoiceBox:Create(0, 0, 20, 10, gui:GetRoot())"), "return S:AddItem(7)", release,
                 objectgone}),
            // Open for reading, with the sandbox on too: the write itself is a script error.
            Row("StreamWriteLine", {Remade("FileSystem:ReadFile('Scripts/Main.lua')"), "return S:WriteLine(7)", release, objectgone}),
        };
    }

    // A value argument released in the middle of the call: at the conversion of a number given for
    // a text, and at a check after its own, with that many checks of other values made in between.
    std::vector<Case> ValuesReleased()
    {
        const Attempts setvec3 = {"S = S or Material:Create()\nif V then pcall(V.Release, V) end\nV = Vec3:new(1, 2, 3)",
                                  "return S:SetVec3(5, V)", "V:Release()", {"return V.x"}};
        std::vector<Case> cases = {
            Row("MaterialSetVec3", setvec3),
            Row("MaterialSetVec3WithAFinalizerThatCollects", setvec3, Then::Collects),
            Row("MaterialSetVec3WithAFinalizerThatRaises", setvec3, Then::Raises),
        };
        // A setter given a table that stands for its instance: finding the instance lets no
        // finalizer run after the value's check (the call may have no point at all).
        cases.push_back({"BoxMinAssignedThroughAStandIn",
                         EveryPoint({"B = B or AABB:new()\nT = T or {}\ntolua.inherit(T, B)\nif V then pcall(V.Release, V) end\nV = Vec3:new(1, 2, 3)",
                                     "return rawget(AABB, '.set').min(T, V)", "V:Release()", {"return V.x"}}),
                         {"outcome\t0\t0\t0\t", "went on\t1\n"}});
        for (int checks : {31, 32, 40, 1000})
        {
            cases.push_back(Row("EntitySetPositionAfter" + std::to_string(checks) + "OtherChecks",
                                {std::string(InTheWorld) +
                                     "P = P or Pivot:Create()\nQ = Q or Pivot:Create()\nW = W or Vec3(4, 5, 6)\n"
                                     "if V then pcall(V.Release, V) end\nV = Vec3:new(1, 2, 3)",
                                 "return P:SetPosition(V)",
                                 "V:Release() for i = 1, " + std::to_string(checks) + " do Q:SetPosition(W) end",
                                 {"return V.x"}}));
        }
        return cases;
    }

    // A field handle pushed while the finalizer frees its owner: an entity (its world cleared) or a
    // value that is the script's to release; nested, a handle into a handle's object.
    std::vector<Case> FieldsPushed()
    {
        const std::string entity = std::string(InTheWorld) + "S = Pivot:Create()\n";
        const char* const clear = "world:Clear()";
        const char* const release = "S:Release()";
        const std::vector<std::string> entitygone = {"return S:GetPosition()"};
        const Attempts position = Property({entity, "return S.position", clear, entitygone, "usevalue"});
        const Attempts pickrow = Property({Remade("PickInfo:new()"), "return S.mat.i", release, {"return usevalue(S.mat)"}, "usevalue"});
        return {
            Row("EntityPosition", position),
            Row("EntityPositionWithAFinalizerThatCollects", position, Then::Collects),
            Row("EntityPositionWithAFinalizerThatRaises", position, Then::Raises),
            Row("EntityScale", Property({entity, "return S.scale", clear, entitygone, "usevalue"})),
            Row("EntityRotation", Property({entity, "return S.rotation", clear, entitygone, "usevalue"})),
            Row("EntityMatrix", Property({entity, "return S.mat", clear, entitygone, "usevalue"})),
            Row("EntityMatrixRow", Property({entity, "return S.mat.i", clear, entitygone, "usevalue"})),
            Row("RowOfAHeldEntityMatrix", Property({entity + "M = S.mat", "return M.i", clear, {"return S:GetPosition()", "return usevalue(M)"}, "usevalue"})),
            Row("PickInfoPosition", Property({Remade("PickInfo:new()"), "return S.position", release, {"return usevalue(S.position)"}, "usevalue"})),
            Row("AABBMin", Property({Remade("AABB:new()"), "return S.min", release, {"return usevalue(S.min)"}, "usevalue"})),
            Row("Mat4Row", Property({Remade("Mat4:new()"), "return S.i", release, {"return usevalue(S)"}, "usevalue"})),
            Row("PickInfoMatrixRow", pickrow),
            Row("PickInfoMatrixRowWithAFinalizerThatCollects", pickrow, Then::Collects),
            Row("PickInfoMatrixRowWithAFinalizerThatRaises", pickrow, Then::Raises),
            Row("RowOfAHeldPickInfoMatrix",
                Property({Remade("PickInfo:new()") + "M = S.mat", "return M.i", release, {"return usevalue(S.mat)", "return usevalue(M)"}, "usevalue"})),
        };
    }

    // Field handles taken, their owners freed with no finalizer, memory taken again: every read and
    // write through a handle, nested ones too, is a script error.
    Case FieldsOfFreedOwners()
    {
        std::string main = FinalizerAttempts + Prelude + R"(world = World:Create()
local function cleared() world:Clear() end
local rows = {
    {'entity position', function() local e = Pivot:Create() return e.position, cleared end},
    {'entity scale', function() local e = Pivot:Create() return e.scale, cleared end},
    {'entity rotation', function() local e = Pivot:Create() return e.rotation, cleared end},
    {'entity matrix', function() local e = Pivot:Create() return e.mat, cleared end},
    {'entity matrix row', function() local e = Pivot:Create() return e.mat.i, cleared end},
    {'row of a kept entity matrix', function() local e = Pivot:Create() M = e.mat return M.i, cleared end},
    {'released entity position', function() local e = Pivot:Create() return e.position, function() e:Release() end end},
    {'released entity matrix row', function() local e = Pivot:Create() return e.mat.i, function() e:Release() end end},
    {'matrix row', function() local m = Mat4:new() return m.i, function() m:Release() end end},
    {'box corner', function() local b = AABB:new() return b.max, function() b:Release() end end},
    {'pick position', function() local p = PickInfo:new() return p.position, function() p:Release() end end},
    {'pick matrix', function() local p = PickInfo:new() return p.mat, function() p:Release() end end},
    {'pick matrix row', function() local p = PickInfo:new() return p.mat.t, function() p:Release() end end},
}
for _, row in ipairs(rows) do
    local handle, free = row[2]()
    free()
    churn()
    frame()
    print(row[1], (pcall(readvalue, handle)), (pcall(writevalue, handle)))
end
)";
        std::vector<std::string> lines;
        for (const char* name : {"entity position", "entity scale", "entity rotation", "entity matrix", "entity matrix row",
                                 "row of a kept entity matrix", "released entity position", "released entity matrix row",
                                 "matrix row", "box corner", "pick position", "pick matrix", "pick matrix row"})
            lines.push_back(std::string(name) + "\tfalse\tfalse\n");
        lines.insert(lines.end(), Outcome.begin() + 1, Outcome.end());
        return {"FieldsOfFreedOwners", main + WentOn, lines};
    }

    // tolua++'s cache of handles, one per address, sits in the class metatables, which scripts read.
    // What a script does to it, every handle of an object released after must be a script error, and
    // the class's metatable stays readable.
    const char* const CacheHelpers = R"(local function cacheof(h)
    local mt = getmetatable(h)
    local cache = type(mt) == 'table' and rawget(mt, 'tolua_ubox')
    return type(cache) == 'table' and cache or nil
end
local function keyof(cache, h)
    for key, value in pairs(cache) do
        if rawequal(value, h) then return key end
    end
end
-- change(cache, key) on the cache entry of h, where the script finds one.
local function tamper(h, change)
    local cache = cacheof(h)
    local key = cache and keyof(cache, h)
    if key ~= nil then pcall(change, cache, key) end
end
local function emptied(cache, key) cache[key] = nil end
-- Every metatable from h's class up to the root's.
local function replaced(h, value)
    local mt = getmetatable(h)
    while type(mt) == 'table' do
        pcall(rawset, mt, 'tolua_ubox', value)
        mt = getmetatable(mt)
    end
end
local function readable(h)
    print('metatable', type(getmetatable(h)) == 'table', (pcall(function() return getmetatable(h).GetPosition end)))
end
local function count(h) return h:GetRefCount() end
-- Each handle of an object that went: the uses that worked.
local function released(handles, use)
    churn()
    frame()
    local worked = 0
    for _, h in ipairs(handles) do
        if pcall(use, h) then worked = worked + 1 end
    end
    print('released', worked)
end
world = World:Create()
local first = Pivot:Create()
first:SetKeyValue('name', 'first')
local other = Pivot:Create()
other:SetKeyValue('name', 'other')
local holder = Pivot:Create()
local material = Material:Create()
holder:SetMaterial(material)
readable(first)
function Visit(entity)
    if entity:GetKeyValue('name') == 'first' then Visited = entity end
end
local near = AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1))
local function handlesoffirst()
    local handles = {first, world:FindEntity('first')}
    Visited = nil
    world:ForEachEntityInAABBDo(near, 'Visit')
    handles[#handles + 1] = Visited
    return handles
end
)";

    // The handles of the entity first that the engine hands out (a look-up's, typed Entity, and a
    // visit's, typed by the entity's class) released through the last one, or through the first;
    // first alone, released with no other handed out; and the material's, released through a
    // getter's once its holder let go.
    const char* const EntityHandles = R"(local handles = handlesoffirst()
handles[#handles]:Release()
released(handles, position)
)";
    const char* const EntityHandlesReleasedThroughTheFirst = R"(local handles = handlesoffirst()
first:Release()
released(handles, position)
)";
    const char* const EntityReleasedAsItIs = R"(first:Release()
released({first}, position)
)";
    const char* const MaterialHandles = R"(local again = holder:GetMaterial()
holder:SetMaterial(nil)
again:Release()
released({material, again}, count)
)";

    Case Cache(const std::string& name, const std::string& change, const char* handles)
    {
        return {name, FinalizerAttempts + Prelude + CacheHelpers + change + "\n" + handles + "readable(other)\n" + WentOn,
                {"metatable\ttrue\ttrue\n", "released\t0\n", "metatable\ttrue\ttrue\n", "went on\t1\n"}};
    }

    std::vector<Case> CacheRewritten()
    {
        return {
            Cache("EntityEntryEmptied", "tamper(first, emptied)", EntityHandles),
            Cache("EntityEntryEmptiedReleasedThroughTheFirst", "tamper(first, emptied)", EntityHandlesReleasedThroughTheFirst),
            Cache("EntityEntriesSwapped",
                  "do local cache = cacheof(first) local a, b = cache and keyof(cache, first), cache and keyof(cache, other)\n"
                  "if a and b then pcall(function() cache[a], cache[b] = cache[b], cache[a] end) end end",
                  EntityHandles),
            Cache("EntityEntriesSwappedReleasedThroughTheFirst",
                  "do local cache = cacheof(first) local a, b = cache and keyof(cache, first), cache and keyof(cache, other)\n"
                  "if a and b then pcall(function() cache[a], cache[b] = cache[b], cache[a] end) end end",
                  EntityReleasedAsItIs),
            Cache("EntityEntryForgedAsATable", "tamper(first, function(cache, key) cache[key] = {} end)", EntityHandles),
            Cache("EntityEntryForgedAsAProxy", "tamper(first, function(cache, key) cache[key] = newproxy(true) end)", EntityHandles),
            Cache("EntityEntryForgedAsAnotherHandle", "tamper(first, function(cache, key) cache[key] = material end)", EntityHandles),
            Cache("EntityClassCacheReplaced", "pcall(rawset, getmetatable(first), 'tolua_ubox', {})", EntityHandlesReleasedThroughTheFirst),
            Cache("EveryCacheReplacedByATable", "replaced(first, {})", EntityHandlesReleasedThroughTheFirst),
            Cache("EveryCacheReplacedByNil", "replaced(first, nil)", EntityHandlesReleasedThroughTheFirst),
            Cache("EveryCacheReplacedByAText", "replaced(first, 'forged')", EntityHandlesReleasedThroughTheFirst),
            Cache("MaterialEntryEmptied", "tamper(material, emptied)", MaterialHandles),
            Cache("MaterialClassCacheReplaced", "pcall(rawset, getmetatable(material), 'tolua_ubox', {})", MaterialHandles),
        };
    }

    // The cache as a finalizer finds it through debug.getlocal, on the engine's frames in the middle
    // of a push (a handle made anew for an entity whose handle was collected): every table found
    // loses the entity's entry, and its handles must be script errors once it is released.
    Case CacheFoundOnTheStack()
    {
        std::string main = FinalizerAttempts + Prelude + R"(world = World:Create()
do Pivot:Create():SetKeyValue('name', 'unheld') end
local found = {}
act = function()
    for level = 1, 40 do
        for i = 1, 200 do
            local ok, name, value = pcall(debug.getlocal, level, i)
            if not ok or name == nil then break end
            if type(value) == 'table' then found[value] = true end
        end
    end
end
local worked, emptied, points = 0, 0, 0
for k = 1, 400 do
    local first = Pivot:Create()
    first:SetKeyValue('name', 'first')
    found = {}
    local ok, result, reached = attempt(k, function() return world:FindEntity('unheld') end)
    result = nil
    for t in pairs(found) do
        pcall(function()
            for key, value in pairs(t) do
                if rawequal(value, first) then t[key] = nil emptied = emptied + 1 end
            end
        end)
    end
    local again = world:FindEntity('first')
    again:Release()
    collectgarbage()
    for _, h in ipairs({first, again}) do
        if pcall(h.GetPosition, h) then worked = worked + 1 end
    end
    frame()
    if not reached then break end
    points = k
end
print('emptied', emptied)
print('found', worked, points > 0)
)";
        return {"CacheFoundOnTheStack", main + WentOn, {"found\t0\ttrue\n", "went on\t1\n"}};
    }

    // A finalizer in the middle of a push (a handle made anew for an entity whose handle was
    // collected) that pushes the same entity itself: the call hands back the handle the finalizer
    // got, never a second one that the entity's deletion would leave pointing at freed memory.
    Case PushedAgainInItsPush()
    {
        std::string main = FinalizerAttempts + Prelude + R"(world = World:Create()
local name, inner = nil, nil
act = function() inner = world:FindEntity(name) end
local handles, twice, met, points = {}, 0, 0, 0
for k = 1, 400 do
    name = 'unheld' .. k
    do Pivot:Create():SetKeyValue('name', name) end
    inner = nil
    local ok, result, reached = attempt(k, function() return world:FindEntity(name) end)
    if inner ~= nil then
        met = met + 1
        if not rawequal(result, inner) then twice = twice + 1 end
    end
    handles[#handles + 1], handles[#handles + 2] = result, inner
    if not reached then break end
    points = k
end
world:Clear()
churn()
frame()
for _, h in pairs(handles) do expectgone(function() return h:GetPosition() end) end
print('pushed again', twice, stale, met > 0, points > 0)
)";
        return {"PushedAgainInItsPush", main + WentOn, {"pushed again\t0\t0\ttrue\ttrue\n", "went on\t1\n"}};
    }

    // A class's array variable (a directional light's shadow stage ranges) is a table that keeps its
    // object's address: read and written while the light lives, it is a script error once the light
    // has gone, or where a script wrote another address into it, never that memory.
    Case ArraysOfWhatWent()
    {
        std::string main = FinalizerAttempts + Prelude + R"(world = World:Create()
local light = DirectionalLight:Create()
local ranges = light.shadowstagerange
ranges[2] = 7
print('array', ranges[2])
local holder = Pivot:Create()
holder:SetUserData(Vec3(1, 2, 3))
local forged = light.shadowstagerange
rawset(forged, '.self', holder:GetUserData())
print('forged', (pcall(function() forged[1] = 5 end)), (pcall(function() return forged[1] end)))
local other = DirectionalLight:Create()
local kept = other.shadowstagerange
other:Release()
churn()
print('gone', (pcall(function() kept[1] = 5 end)), (pcall(function() return kept[1] end)))
)";
        return {"ArraysOfWhatWent", main + WentOn, {"array\t7\n", "forged\tfalse\tfalse\n", "gone\tfalse\tfalse\n", "went on\t1\n"}};
    }

    // A handle of what went, given as an argument to a method or to a function without an instance:
    // gone before the call, or released by script code among the call's checks (the look-up that a
    // table standing for an instance makes of its instance). Each is a script error naming it.
    Case ArgumentsOfWhatWent()
    {
        std::string main = FinalizerAttempts + Prelude + R"(world = World:Create()
local dead = Pivot:Create()
world:Clear()
local function standin(released)
    return setmetatable({}, {__index = function()
        if released then released:Release() released = nil end
        return Vec3(4, 5, 6)
    end})
end
local function gone(f, ...) local ok, e = pcall(f, ...) print('gone', ok, ok or e:match("argument #%d's object is gone")) end
local child = Pivot:Create()
gone(child.SetParent, child, dead)
gone(Transform.Point, Transform, Vec3(1, 2, 3), dead, nil)
local box = AABB:new()
local v = Vec3:new(1, 2, 3)
gone(box.IntersectsLine, box, v, standin(v))
v = Vec3:new(1, 2, 3)
gone(Mat3.new, Mat3, v, Vec3(), standin(v))
)";
        std::vector<std::string> lines;
        for (const char* narg : {"2", "3", "2", "2"}) lines.push_back(std::string("gone\tfalse\targument #") + narg + "'s object is gone\n");
        lines.insert(lines.end(), Outcome.begin() + 1, Outcome.end());
        return {"ArgumentsOfWhatWent", main + WentOn, lines};
    }

    // What a finalizer in the middle of engine calls finds on the call stack: the tables of the
    // frames (debug.getlocal), which would include the binding's ancestry tables, and the functions
    // of the frames (debug.getinfo), the engine's own among them. A script that makes a vector pass
    // for an entity in every table it found, and calls every C function it found, gets script errors
    // and answers, never a crash, and no entity method runs on a vector.
    Case WhatTheCallStackHolds()
    {
        std::string main = FinalizerAttempts + Prelude + R"(world = World:Create()
local tables, functions = {}, {}
act = function()
    for level = 1, 40 do
        local ok, info = pcall(debug.getinfo, level, 'fS')
        if not ok or not info then break end
        if info.what == 'C' then functions[info.func] = true end
        for i = 1, 200 do
            local ok, name, value = pcall(debug.getlocal, level, i)
            if not ok or name == nil then break end
            if type(value) == 'table' then tables[value] = true end
        end
    end
end
local e = Pivot:Create()
local points = 0
for k = 1, 60 do
    local ok, result, reached = attempt(k, function()
        e:SetPosition(Vec3(1, 2, 3))
        world:ForEachEntityInAABBDo(AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)), 'Visit')
        return world:FindEntity(7)
    end)
    if not reached then break end
    points = k
end
function Visit() end
for t in pairs(tables) do pcall(rawset, t, 'Entity', true) pcall(rawset, t, 'Pivot', true) end
local called = 0
for f in pairs(functions) do
    for _, args in ipairs({{}, {e}, {world, 1}, {{}, 'x'}}) do
        pcall(f, unpack(args))
        called = called + 1
    end
end
local v = Vec3(1, 2, 3)
print('vector as entity', (pcall(Entity.SetPosition, v, 4, 5, 6)), v.x)
print('called', called > 0, points > 0)
)";
        return {"WhatTheCallStackHolds", main + WentOn, {"vector as entity\tfalse\t1\n", "called\ttrue\ttrue\n", "went on\t1\n"}};
    }

    // Interpreter:PushObject(object, true) gives Lua's collector a reference of its own (AddRef)
    // before the push, and releases it again where the push fails (a finalizer that raises fails
    // it). The finalizer deletes the entity first (a cleared world releases every reference), or
    // releases the script's reference (Lua's own keeps the entity then).
    std::vector<Case> ObjectsPushedForLua()
    {
        const std::string entity = std::string(InTheWorld) + "S = Pivot:Create()\n";
        const std::vector<std::string> entitygone = {"return S:GetPosition()"};
        // An entity's push for Lua may have hundreds of cycles: the first ten are tried.
        const Attempts cleared = {entity, "Interpreter:PushObject(S, true)", "world:Clear()", entitygone, "position", 10};
        // The script's own reference given back: Lua's keeps the entity while the pushed value lives.
        const Attempts released = {entity, "Interpreter:PushObject(S, true)", "S:Release()", {}, "position", 10};
        const Attempts value = {"if V then pcall(V.Release, V) end\nV = Vec3:new(1, 2, 3)", "Interpreter:PushObject(V, true)", "V:Release()",
                                {"return V.x"}};
        return {
            Row("PushedForLuaWithItsWorldCleared", cleared),
            Row("PushedForLuaWithItsWorldClearedThenARaise", cleared, Then::Raises),
            Row("PushedForLuaReleased", released),
            Row("PushedForLuaReleasedThenARaise", released, Then::Raises),
            Row("ValuePushedForLuaReleasedThenARaise", value, Then::Raises),
        };
    }

    const std::vector<Case>& Cases()
    {
        static const std::vector<Case> cases = [] {
            std::vector<Case> all;
            for (const std::vector<Case>& part : {NumbersForTexts(), ValuesReleased(), FieldsPushed(), CacheRewritten(), ObjectsPushedForLua()})
                all.insert(all.end(), part.begin(), part.end());
            all.push_back(FieldsOfFreedOwners());
            all.push_back(CacheFoundOnTheStack());
            all.push_back(PushedAgainInItsPush());
            all.push_back(WhatTheCallStackHolds());
            all.push_back(ArgumentsOfWhatWent());
            all.push_back(ArraysOfWhatWent());
            return all;
        }();
        return cases;
    }

    class HandleLifetime : public testing::TestWithParam<Case>
    {
    };

    std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
    void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}

TEST_P(HandleLifetime, AHandleNeverOutlivesItsObject)
{
    const Case& c = GetParam();
    std::vector<const char*> lines;
    for (const std::string& line : c.lines) lines.push_back(line.c_str());
    // The sanitized player, some three times slower, runs the player's default (the sandbox on).
    bool sanitized = SanitizedPlayer();
    for (const char* sandbox : {"0", "1"})
    {
        if (sanitized && std::string(sandbox) == "0") continue;
        SCOPED_TRACE(std::string("sandbox ") + sandbox);
        RunResult r = RunScripts({}, c.main, {"+sandbox", sandbox}, 120);
        EXPECT_FALSE(r.timedout) << r.output;
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        ExpectInOrder(r, lines, {"terminate called", "PANIC", "Sanitizer", "runtime error", "Lua Error"});
    }
}

INSTANTIATE_TEST_SUITE_P(Handles, HandleLifetime, testing::ValuesIn(Cases()), CaseName);

// Script code that runs in the middle of an engine call (a finalizer at one of the call's Lua
// allocations, a removal function, an entity's function) frees what the call works on: the call
// holds it until it returns. A maker or getter hands back a live object, nil where the object is
// gone, or a script error; the world that a removal or entity function releases goes when the call
// that runs it returns; and the game goes on. With the sandbox off and on; tools/sanitize.sh runs
// these against the sanitized player too.
#include "support/Finalizers.h"
#include "support/Harness.h"
#include "support/ScriptCases.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace MorvantisTest;

namespace
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> scripts;   // path, source
        std::string main;
        std::vector<const char*> lines;    // what the output must hold, in this order
    };

    // Every point of the call in turn, the finalizer clearing the world; make() lays out what the
    // call needs anew before each attempt. Prints the sorted results and how far it got.
    std::string EveryPoint(const std::string& make, const std::string& call)
    {
        return FinalizerAttempts + "act = function() pcall(world.Clear, world) end\nlocal function make()\n    world = world or World:Create()\n" +
               make + "\nend\nlocal points = 0\nfor k = 1, 400 do\n    make()\n    local ok, result, reached = attempt(k, function() return " + call +
               " end)\n    sort(ok, result)\n    if ok and type(result) == 'userdata' and seen.dead == 0 then pcall(result.SetPosition, result, 1, 2, 3) end\n"
               "    frame()\n    if not reached then break end\n    points = k\nend\n"
               "print('sorted', seen.dead, seen.none > 0, points > 0)\nworld:Clear()\nPivot:Create()\nframe()\nprint('went on', world:CountEntities())\n";
    }

    const char* const UpdateWorld = "function Script:Start() end\nfunction Script:UpdateWorld() end\n";
    // Entity scripts that release the world their entity is in: from a removal function, from
    // UpdateWorld and from PostRender.
    const char* const DeleteReleases = "function Script:Start() end\nfunction Script:Delete() if not released then released = true W:Release() print('released in Delete') end end\n";
    // The same, and the removal functions after it still reach the world: it stays until the clear is over.
    const char* const DeleteReleasesThenReads =
        "function Script:Start() end\nfunction Script:Delete() if not released then released = true W:Release() print('released in Delete') "
        "else print('still there', pcall(W.CountEntities, W)) end end\n";
    const char* const UpdateReleases =
        "function Script:Start() end\nfunction Script:UpdateWorld() if not released then released = true W:Release() print('released in UpdateWorld') end end\n";
    const char* const StartReleases = "function Script:Start() if copying and not released then released = true W:Release() "
                                      "print('released in Start') end end\n";
    const char* const StartReleasesKid = "function Script:Start() if copying and not released then released = true K:Release() "
                                         "print('released a kid in Start') end end\n";
    const char* const PostRenderReleases =
        "function Script:Start() end\nfunction Script:PostRender() if not released then released = true W:Release() print('released in PostRender') end end\n";

    // A world whose entity releases it (its script at path) during call; the call returns, the
    // world has gone, and a new one goes on.
    std::string ReleasedInTheMiddle(const char* path, const char* call)
    {
        return std::string(R"(local window = Window:Create('Held', 0, 0, 64, 48)
local context = Context:Create(window)
W = World:Create()
local camera = Camera:Create()
for i = 1, 3 do Pivot:Create():SetScript(')") + path + R"(') end
local box = Model:Box()
print('call', pcall()" + call + R"(, W))
print('gone', pcall(W.CountEntities, W))
local world = World:Create()
Camera:Create()
Pivot:Create():SetScript('Scripts/Updated.lua')
for i = 1, 3 do world:Update() world:Render() context:Sync(false) end
print('went on', world:CountEntities())
)";
    }

    const std::vector<Case>& Cases()
    {
        static const std::vector<Case> cases = {
            // The makers: the finalizer clears the world while the new entity's handle is pushed.
            {"PivotCreate", {}, EveryPoint("", "Pivot:Create()"), {"sorted\t0\ttrue\ttrue\n", "went on\t1\n"}},
            {"ModelBox", {}, EveryPoint("", "Model:Box()"), {"sorted\t0\ttrue\ttrue\n", "went on\t1\n"}},
            {"CameraCreate", {}, EveryPoint("", "Camera:Create()"), {"sorted\t0\ttrue\ttrue\n", "went on\t1\n"}},
            {"Copy", {}, EveryPoint("    source = Model:Box()", "source:Copy()"), {"sorted\t0\t", "went on\t1\n"}},
            // Copies of a family with scripts: the script values, the kids' copies and their Start
            // functions run script code in the middle of the copy, where the world goes.
            {"CopyOfAFamilyWithScripts",
             {{"Scripts/Updated.lua", UpdateWorld}},
             EveryPoint("    source = Pivot:Create() source:SetScript('Scripts/Updated.lua')\n"
                        "    Model:Box(source):SetScript('Scripts/Updated.lua')\n"
                        "    Pivot:Create(source):SetScript('Scripts/Updated.lua')",
                        "source:Copy()"),
             {"sorted\t0\t", "went on\t1\n"}},
            {"InstanceOfAFamilyWithScripts",
             {{"Scripts/Updated.lua", UpdateWorld}},
             EveryPoint("    source = Model:Box() source:SetScript('Scripts/Updated.lua')\n"
                        "    Model:Box(source):SetScript('Scripts/Updated.lua')",
                        "source:Instance()"),
             {"sorted\t0\t", "went on\t1\n"}},
            // A copied kid's Start releases the world: the copy is nil, and the world goes after it.
            {"CopyWhoseKidsStartReleasesTheWorld",
             {{"Scripts/Releases.lua", StartReleases}, {"Scripts/Updated.lua", UpdateWorld}},
             R"(W = World:Create()
local source = Pivot:Create()
source:SetScript('Scripts/Releases.lua')
Pivot:Create(source):SetScript('Scripts/Releases.lua')
copying = true
print('copy', pcall(source.Copy, source))
print('gone', pcall(W.CountEntities, W))
local world = World:Create()
Pivot:Create():SetScript('Scripts/Updated.lua')
world:Update()
print('went on', world:CountEntities())
)",
             {"released in Start\n", "copy\ttrue\tnil\n", "gone\tfalse\t", "invalid 'self'", "went on\t1\n"}},
            // A copied kid's Start releases a kid still to be copied: that kid is passed over.
            {"CopyWhoseKidsStartReleasesAKidStillToCome",
             {{"Scripts/ReleasesKid.lua", StartReleasesKid}},
             R"(W = World:Create()
local source = Pivot:Create()
-- One releasing kid on each side of the released one, whichever order the copy walks them in.
Pivot:Create(source):SetScript('Scripts/ReleasesKid.lua')
K = Pivot:Create(source)
Pivot:Create(source):SetScript('Scripts/ReleasesKid.lua')
copying = true
local copy = source:Copy()
print('kids', copy:CountChildren(), source:CountChildren())
)",
             {"released a kid in Start\n", "kids\t2\t2\n"}},
            // A getter: the entity found goes while its handle is pushed.
            {"FindEntity", {}, EveryPoint("    Pivot:Create():SetKeyValue('name', 'found')", "world:FindEntity('found')"),
             {"sorted\t0\ttrue\ttrue\n", "went on\t1\n"}},
            // The attachment: the finalizer detaches the script being attached and releases its entity.
            {"SetScript",
             {{"Scripts/Updated.lua", UpdateWorld}},
             // It answers whether the script was attached: one whose entity a finalizer released
             // around its Start was, and the entity goes once the call is over.
             EveryPoint("    attached = Pivot:Create()", "(attached:SetScript('Scripts/Updated.lua'))"),
             {"sorted\t0\t", "went on\t1\n"}},
            // A finalizer at the collector's own pace, 1,500 rounds of each call (300 sanitized).
            {"MakersAtTheCollectorsPace",
             {{"Scripts/Updated.lua", UpdateWorld}},
             R"(local world = World:Create()
collectgarbage('setpause', 50)
collectgarbage('setstepmul', 400)
local calls = {
    function() local q = Pivot:Create() q:SetPosition(1, 2, 3) end,
    function() local q = Model:Box() q:SetPosition(1, 2, 3) end,
    function() local q = Camera:Create() q:SetPosition(1, 2, 3) end,
    function() local q = Pivot:Create() q:SetKeyValue('name', 'found') q = world:FindEntity('found') q:SetPosition(1, 2, 3) end,
    function() local q = Pivot:Create() q:SetScript('Scripts/Updated.lua') q:SetPosition(1, 2, 3) end,
    function() local q = Model:Box():Copy() q:SetPosition(1, 2, 3) end,
}
for _, call in ipairs(calls) do
    for r = 1, rounds do
        local p = newproxy(true)
        getmetatable(p).__gc = function() pcall(world.Clear, world) end
        p = nil
        pcall(call)
    end
end
collectgarbage('setpause', 200)
collectgarbage('setstepmul', 200)
-- The finalizers still pending clear the world now, not in the frame below.
collectgarbage()
collectgarbage()
world:Clear()
Pivot:Create():SetScript('Scripts/Updated.lua')
world:Update()
print('went on', world:CountEntities())
)",
             {"went on\t1\n"}},
            // The world released by script code that its own call runs.
            {"ClearWithARemovalFunctionThatReleasesTheWorld",
             {{"Scripts/Releases.lua", DeleteReleases}, {"Scripts/Updated.lua", UpdateWorld}},
             ReleasedInTheMiddle("Scripts/Releases.lua", "W.Clear"),
             {"released in Delete\n", "call\ttrue\n", "gone\tfalse\t", "invalid 'self'", "went on\t2\n"}},
            {"ClearWhoseLaterRemovalFunctionsReadTheReleasedWorld",
             {{"Scripts/Releases.lua", DeleteReleasesThenReads}, {"Scripts/Updated.lua", UpdateWorld}},
             ReleasedInTheMiddle("Scripts/Releases.lua", "W.Clear"),
             {"released in Delete\n", "still there\ttrue\t", "still there\ttrue\t", "call\ttrue\n", "gone\tfalse\t",
              "invalid 'self'", "went on\t2\n"}},
            {"UpdateWithAnEntityFunctionThatReleasesTheWorld",
             {{"Scripts/Releases.lua", UpdateReleases}, {"Scripts/Updated.lua", UpdateWorld}},
             ReleasedInTheMiddle("Scripts/Releases.lua", "W.Update"),
             {"released in UpdateWorld\n", "call\ttrue\n", "gone\tfalse\t", "invalid 'self'", "went on\t2\n"}},
            {"RenderWithAnEntityFunctionThatReleasesTheWorld",
             {{"Scripts/Releases.lua", PostRenderReleases}, {"Scripts/Updated.lua", UpdateWorld}},
             ReleasedInTheMiddle("Scripts/Releases.lua", "W.Render"),
             {"released in PostRender\n", "call\ttrue\n", "gone\tfalse\t", "invalid 'self'", "went on\t2\n"}},
        };
        return cases;
    }

    class HeldThroughScriptCode : public testing::TestWithParam<Case>
    {
    };

    std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
    void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}

TEST_P(HeldThroughScriptCode, TheCallHandsBackALiveObjectNilOrAnError)
{
    const Case& c = GetParam();
    // The sanitized player, some ten times slower, runs the player's default (the sandbox on) and
    // fewer rounds.
    bool sanitized = SanitizedPlayer();
    for (const char* sandbox : {"0", "1"})
    {
        if (sanitized && std::string(sandbox) == "0") continue;
        SCOPED_TRACE(std::string("sandbox ") + sandbox);
        RunResult r = RunScripts(c.scripts, std::string("rounds = ") + (sanitized ? "300" : "1500") + "\n" + c.main,
                                 {"+sandbox", sandbox}, 200);
        EXPECT_FALSE(r.timedout) << r.output;
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        ExpectInOrder(r, c.lines, {"terminate called", "PANIC", "Sanitizer", "runtime error", "Lua Error"});
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, HeldThroughScriptCode, testing::ValuesIn(Cases()), CaseName);

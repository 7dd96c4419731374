// A script's own metamethods around the engine's calls: the engine sets the fields of its own
// tables raw, so a class's __newindex that refuses "script" changes nothing, and an error that a
// script table's __index raises inside an engine call unwinds that call as a C++ exception; on a
// release (World:Clear) every entity still goes, and the first such error reaches the script once
// it has. Either way collection goes on afterwards: pivots released later are deleted, and
// World:Clear empties the world. With the sandbox off and on; tools/sanitize.sh runs the table
// against the sanitized player too.
#include "support/Harness.h"
#include "support/MapWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace MorvantisTest;

namespace
{
    // Each case's lines make what the call needs and set `call`, and `undo` where a trap must go
    // before the releases.
    const char* const Main = R"(
local world = World:Create()
-- The class's assignment refuses the field "script": the engine's own writes must not run it.
local function RefuseScriptField(object)
    local mt = getmetatable(object)
    local old = rawget(mt, '__newindex')
    rawset(mt, '__newindex', function(t, k, v) if k == 'script' then error('refused ' .. k) end return old(t, k, v) end)
    return function() rawset(mt, '__newindex', old) end
end
local call, undo
CASE
print('call', pcall(call))
if undo then undo() end
collectgarbage('collect')
local before = world:CountEntities()
for i = 1, 20000 do local q = Pivot:Create() q:Release() end
collectgarbage('collect')
print('kept', world:CountEntities() - before)
-- A trap left attached raises in the removal look-ups: the world is empty all the same.
pcall(world.Clear, world)
print('cleared', world:CountEntities())
)";

    struct Case
    {
        const char* name;
        const char* lines;
        const char* result;   // what the call's pcall prints
    };

    const Case Cases[] = {
        // The reproduction: SetScript sets the entity's "script".
        {"SetScriptPastTheClassNewIndex",
         "local p = Pivot:Create()\nundo = RefuseScriptField(p)\ncall = function() return p:SetScript('Scripts/Plain.lua') end",
         "call\ttrue\ttrue\tScripts/Plain.lua\n"},
        // The instance's __index raises while SetScript looks for its functions after Start.
        {"SetScriptWhoseTableRaises", "call = function() return Pivot:Create():SetScript('Scripts/Trap.lua') end",
         "call\tfalse\trefused Draw\n"},
        // Clear detaches every script: the removal look-ups raise, and "script" is refused. Every
        // entity goes, and the first look-up's error reaches the script.
        {"WorldClear",
         "for i = 1, 3 do pcall(function() Pivot:Create():SetScript('Scripts/Trap.lua') end) end\nlocal p = Pivot:Create()\n"
         "p:SetScript('Scripts/Plain.lua')\nundo = RefuseScriptField(p)\ncall = function() world:Clear() return "
         "world:CountEntities() end",
         "call\tfalse\trefused Delete\n"},
        // A copy of a scripted model sets the script and its values on the copy.
        {"CopyOfAModelWithAScript",
         "local m = Model:Box()\nm:SetScript('Scripts/Plain.lua')\nundo = RefuseScriptField(m)\ncall = function() "
         "local c = m:Copy() local kept = c.script.speed c:Release() return kept end",
         "call\ttrue\t2\n"},
        // A map's scripted entity gets its script and its properties.
        {"MapLoadWithAScript",
         "local p = Pivot:Create()\nundo = RefuseScriptField(p)\np:Release()\ncall = function() local map = "
         "Map:Load('Maps/scripted.map') return map ~= nil end",
         "call\ttrue\ttrue\n"},
        // Entity values that the engine stores into the script table.
        {"SetScriptOfACopiedPivot",
         "local p = Pivot:Create()\np:SetScript('Scripts/Plain.lua')\nundo = RefuseScriptField(p)\ncall = function() "
         "local c = p:Instance() local kept = c.script.speed c:Release() return kept end",
         "call\ttrue\t2\n"},
    };

    class ScriptErrorsInEngineCalls : public testing::TestWithParam<Case>
    {
    };

    std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
}

TEST_P(ScriptErrorsInEngineCalls, CollectionGoesOnAfterwards)
{
    const Case& c = GetParam();
    for (const char* sandbox : {"0", "1"})
    {
        SCOPED_TRACE(std::string("sandbox ") + sandbox);
        GameRun run;
        run.Script("Script.speed = 2 --float\nfunction Script:Release() end\n", "Scripts/Plain.lua");
        run.Script("function Script:Start() setmetatable(self, {__index = function(t, k) error('refused ' .. k, 0) end}) end\n",
                   "Scripts/Trap.lua");
        MapLayout layout;
        MapEntity scripted = MapBox(0, "scripted", 1);
        scripted.scripts.push_back(MapScript{"Scripts/Plain.lua", {MapProperty{"speed", 1, "", 3}}});
        layout.entities.push_back(scripted);
        WriteFile(run.game.Path() + "/Maps/scripted.map", MapFileBytes(layout));
        std::string main = Main;
        main.replace(main.find("CASE"), 4, c.lines);
        run.Script(main);
        RunResult r = run.Run({"+sandbox", sandbox}, "", 120);
        EXPECT_EQ(r.status, 0) << r.output;
        std::string lines = ScriptOutputLines(r.output);
        EXPECT_NE(lines.find(c.result), std::string::npos) << lines;
        EXPECT_NE(lines.find("kept\t0\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("cleared\t0\n"), std::string::npos) << lines;
        EXPECT_EQ(r.output.find("PANIC"), std::string::npos) << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ScriptErrorsInEngineCalls, testing::ValuesIn(Cases), CaseName);

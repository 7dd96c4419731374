// Calls that grow the engine's memory, failed at each of their allocations in turn (the player of
// tests/probes/AllocationProbe.cpp): each failure is the script error "not enough memory", and
// what the call leaves behind is sound. Frames go on, the world holds the entities it held, and
// the object the call changed is as it was.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace MorvantisTest;

namespace
{
    // The probe of the build under test: beside another build's player (tools/sanitize.sh), its own.
    std::string AllocationProbePath()
    {
        const char* other = std::getenv("MORVANTIS_TEST_PLAYER");
        if (!other || !*other) return ProbePath("AllocationProbe");
        return (std::filesystem::path(other).parent_path() / "tests" / "AllocationProbe").string();
    }

    // A scene of each kind of entity, drawn each frame, and the loop that fails the call's k-th
    // allocation for k = 0, 1, ... until the call succeeds without a failure. `state` describes what
    // the call may change; a failed call must leave it as it was.
    const char* const Scene = R"(
local window = Window:Create('Allocations', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 0, -4)
local box = Model:Box()
local kid = Model:Sphere(4, box)
kid:SetPosition(1, 0, 0)
local emitter = Emitter:Create(10)
local light = PointLight:Create()
local pivot = Pivot:Create()
-- Each kind that loads a material is made once here: the calls below find it loaded.
local flare = LensFlare:Create()
local material = Material:Create()
local function frame()
    world:Update()
    world:Render()
    context:Sync(false)
end
local function counts()
    return world:CountEntities() .. ' entities, ' .. world:CountEntities(Object.CameraClass) .. ' cameras, ' ..
           world:CountEntities(Object.ModelClass) .. ' models, ' .. world:CountEntities(Object.EmitterClass) ..
           ' emitters, ' .. box:CountChildren() .. ' kids of the box, ' .. pivot:CountChildren() .. ' of the pivot'
end
local function state()
    return counts() .. ', ' .. emitter:GetParticleCount() .. ' particles'
end
frame()
local call, undo = CALL
local before = state()
local failures = 0
for k = 0, 20000 do
    FailAllocation(k)
    local ok, result = pcall(call)
    local failed = AllocationFailed()
    if not ok then
        if result ~= 'not enough memory' then print('wrong error at ' .. k .. ': ' .. tostring(result)) break end
        failures = failures + 1
    elseif type(result) == 'userdata' then
        result:Release()
    end
    if ok and undo then undo() end
    frame()
    frame()
    local after = state()
    if after ~= before then print('changed at ' .. k .. ': ' .. after .. ' instead of ' .. before) break end
    if ok and not failed then
        print('made after ' .. failures .. ' failures')
        break
    end
end
print('done')
)";
}

// Each call fails at every one of its allocations in turn. Not one of them may crash a later frame,
// leave an entity the script never received, or change what it failed to change.
TEST(AllocationFailure, EveryFailedCallLeavesTheEngineAsItWas)
{
    struct Case
    {
        const char* name;
        const char* call;   // the call, and what undoes its success
    } cases[] = {
        {"Emitter:Create", "function() return Emitter:Create(20) end"},
        {"emitter:SetParticleCount", "function() emitter:SetParticleCount(300) end, function() emitter:SetParticleCount(10) end"},
        {"Camera:Create", "function() return Camera:Create() end"},
        {"Model:Box", "function() return Model:Box(pivot) end"},
        {"Model:Sphere", "function() return Model:Sphere(8) end"},
        {"Model:Cylinder", "function() return Model:Cylinder(8) end"},
        {"Model:Create", "function() return Model:Create(pivot) end"},
        {"box:Copy", "function() return box:Copy() end"},
        {"box:Instance", "function() return box:Instance() end"},
        {"emitter:Copy", "function() return emitter:Copy() end"},
        {"camera:Copy", "function() return camera:Copy() end"},
        {"light:Instance", "function() return light:Instance() end"},
        {"Pivot:Create", "function() return Pivot:Create(box) end"},
        {"PointLight:Create", "function() return PointLight:Create() end"},
        {"SpotLight:Create", "function() return SpotLight:Create() end"},
        {"DirectionalLight:Create", "function() return DirectionalLight:Create() end"},
        {"Sprite:Create", "function() return Sprite:Create() end"},
        {"LensFlare:Create", "function() return LensFlare:Create() end"},
        {"Decal:Create", "function() return Decal:Create(material) end"},
        {"Attractor:Create", "function() return Attractor:Create() end"},
        {"entity:SetParent", "function() pivot:SetParent(box) end, function() pivot:SetParent(nil) end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameRun run;
        CopyContent(run.game.Path());
        std::string script = Scene;
        script.replace(script.find("CALL"), 4, c.call);
        run.Script(script);
        RunResult r = RunProgram({AllocationProbePath()}, run.game.Path(), {{"HOME", run.home.Path()}}, 120);
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        std::string lines = ScriptOutputLines(r.output);
        // At least one allocation failed: the injector reached the call.
        EXPECT_NE(lines.find("made after "), std::string::npos) << r.output;
        EXPECT_EQ(lines.find("made after 0 failures"), std::string::npos) << r.output;
        EXPECT_NE(lines.find("done\n"), std::string::npos) << r.output;
        EXPECT_EQ(lines.find("changed at"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("wrong error"), std::string::npos) << lines;
        EXPECT_EQ(r.output.find("ERROR: AddressSanitizer"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
    }
}

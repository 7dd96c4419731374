// World:Render failed at its k-th allocation, for every k until a render goes through (the player of
// tests/probes/AllocationProbe.cpp): each failure is a script error that leaves the current buffer
// and world, the camera's view of the scene, the lights' places and the world's settings as they
// were, and the frame drawn after the failures is the frame drawn before them.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace MorvantisTest;

namespace
{
    struct FailedRenderCase
    {
        const char* name;
        // Lines after the scene is made, and a Lua expression of what else must not change.
        const char* setup;
        const char* state;
    };

    // A red box 3 units ahead of the camera at the origin, lit by half ambient light, over the
    // blue clear colour; then the case's lines, and every render failed in turn.
    std::string FailedRenderScript(const FailedRenderCase& c)
    {
        return std::string(R"(
local window = Window:Create('Failed render', 0, 0, 64, 48)
local context = Context:Create(window)
world = World:Create()
world:SetAmbientLight(0.5, 0.5, 0.5, 1)
camera = Camera:Create()
camera:SetClearColor(0, 0, 1)
local white = Pivot:Create()
white:SetMaterial('Materials/white.mat')
box = Model:Box()
box:SetColor(1, 0, 0)
box:SetMaterial(white:GetMaterial())
box:SetPosition(0, 0, 3)
local function vector(v) return string.format('%.4f %.4f %.4f', v.x, v.y, v.z) end
)") + c.setup + R"(
local function state()
    return table.concat({tostring(Buffer:GetCurrent() == context), tostring(World:GetCurrent() == world),
                         world:GetLightQuality(), vector(camera:Project(box:GetPosition(true))),
                         vector(camera:GetPosition(true)), )" + c.state + R"(}, ' | ')
end
-- The first frame makes the shaders, buffers and shadow maps: the one that fails most.
local before = state()
print('before', before)
local failures = 0
-- Looked up before the injector is armed: it fails Lua's blocks inside engine calls too, the
-- lookup's among them, which would fail outside the pcall.
local render = world.Render
for k = 0, 100000 do
    FailAllocation(k)
    local ok, err = pcall(render, world)
    local failed = AllocationFailed()
    if ok and not failed then break end
    if not ok then
        if err ~= 'not enough memory' then print('wrong error at ' .. k .. ': ' .. tostring(err)) break end
        failures = failures + 1
    end
    local now = state()
    if now ~= before then print('changed at ' .. k .. ': ' .. now) break end
end
print('failures', failures > 20, failures)
world:Render()
print('after', state() == before)
context:Screenshot('after.tga')
)";
    }

    const FailedRenderCase failedrendercases[] = {
        {"Lit", "", "''"},
        // The sun's stages move its matrix; the point light's faces turn it.
        {"Shadows", R"(
local floor = Model:Box()
floor:SetMaterial(white:GetMaterial())
floor:SetScale(20, 1, 20)
floor:SetPosition(0, -1.5, 6)
sun = DirectionalLight:Create()
sun:SetRotation(60, 20, 0)
sun:SetIntensity(0.3)
point = PointLight:Create()
point:SetRange(10)
point:SetPosition(2, 1.5, 3)
spot = SpotLight:Create()
spot:SetRange(10)
spot:SetConeAngles(60, 50)
spot:SetRotation(90, 0, 0)
spot:SetPosition(-2, 1.5, 3)
)",
         "vector(sun:GetPosition(true)), vector(sun:GetRotation(true)), vector(point:GetRotation(true)), "
         "vector(spot:GetRotation(true))"},
        // The reflection renders with the light quality at 0 and a clip plane.
        {"Water", R"(
world:SetLightQuality(2)
world:SetWaterHeight(-1)
world:SetWaterMode(true)
)",
         "tostring(world:GetWaterMode())"},
    };
}

class FailedRender : public testing::TestWithParam<FailedRenderCase>
{
};

TEST_P(FailedRender, LeavesTheEngineAsItWasAndTheNextFrameDraws)
{
    const FailedRenderCase& c = GetParam();
    SceneRun run;
    run.Script(FailedRenderScript(c));
    RunResult r = RunProgram({AllocationProbePath()}, run.game.Path(), {{"HOME", run.home.Path()}}, 120);
    ASSERT_EQ(r.signal, 0) << r.output;
    ASSERT_EQ(r.status, 0) << r.output;
    std::string lines = ScriptOutputLines(r.output);
    EXPECT_NE(lines.find("failures\ttrue\t"), std::string::npos) << lines;
    EXPECT_NE(lines.find("after\ttrue\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("changed at"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("wrong error"), std::string::npos) << lines;

    TgaFrame frame(run.game / "after.tga");
    ASSERT_EQ(frame.width, 64) << r.output;
    // The red box in the middle, lit (half ambient at least); the blue clear colour in the top corners.
    EXPECT_GE(frame.At(32, 24, 0), 120) << lines;
    EXPECT_LE(frame.At(32, 24, 1), 3) << lines;
    EXPECT_LE(frame.At(32, 24, 2), 3) << lines;
    EXPECT_TRUE(frame.Is(2, 2, 0, 0, 255)) << lines;
    EXPECT_TRUE(frame.Is(61, 2, 0, 0, 255)) << lines;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRender, testing::ValuesIn(failedrendercases),
                         [](const testing::TestParamInfo<FailedRenderCase>& info) { return info.param.name; });

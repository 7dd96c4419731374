// Decals, skyboxes and water through the player at 160x120: frames read back from the context's
// screenshots and probed where the geometry puts things. With the camera at the origin looking
// along +z, a point (X, Y, Z) shows at x = 80 + 60 X / Z, y = 60 - 60 Y / Z.
#include "TgaFrame.h"
#include "support/DecalShader.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // The test decal blended: half its colour over the surface, and half-transparent grey normals.
    std::string AlphaDecalShader()
    {
        std::string text = DecalShader;
        text.replace(text.find("out vec4 fragData0;"), 19, "out vec4 fragData0;\nout vec4 fragData1;\nout vec4 fragData2;");
        text.replace(text.find("    fragData0 = ex_color;"), 25,
                     "    fragData0 = vec4(ex_color.rgb, 0.5);\n    fragData1 = vec4(0.5, 0.5, 0.5, 0.5);\n"
                     "    fragData2 = vec4(0.0, 0.0, 0.0, 0.5);");
        return text;
    }

    // The decal materials, the files given and `Solid`, which places a white box of a colour.
    struct EffectsGame : SceneRun
    {
        explicit EffectsGame(const std::string& script, const std::map<std::string, std::string>& files = {})
        {
            for (const auto& [name, content] : files) WriteFile(game / name, content);
            WriteFile(game / "Shaders/Test/decal.shader", DecalShader);
            WriteFile(game / "Materials/decal.mat", "shader=Shaders/Test/decal.shader\n");
            WriteFile(game / "Shaders/Test/alphadecal.shader", AlphaDecalShader());
            WriteFile(game / "Materials/alphadecal.mat", "shader=Shaders/Test/alphadecal.shader\nblendmode=1\n");
            RunScene(R"(white = Material:Load('Materials/white.mat')
function Solid(r, g, b, x, y, z, sx, sy, sz)
    local box = Model:Box()
    box:SetMaterial(white)
    box:SetColor(r, g, b)
    box:SetScale(sx, sy, sz)
    box:SetPosition(x, y, z)
    return box
end
)" + script, "Effects");
        }
    };

    // Red clearly above green and blue.
    ::testing::AssertionResult RedDominant(const TgaFrame& frame, int x, int y)
    {
        int r = frame.At(x, y, 0), g = frame.At(x, y, 1), b = frame.At(x, y, 2);
        if (r > 60 && r > 2 * g && r > 2 * b) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is (" << r << ", " << g << ", " << b << ")";
    }

    // A cube-map texture file of 4 x 4 faces, each one colour (+x, -x, +y, -y, +z, -z).
    std::string CubeTexture(const unsigned char (*faces)[3])
    {
        std::string out("TEX\0", 4);
        auto put = [&out](int v) {
            for (int i = 0; i < 4; ++i) out += char((unsigned(v) >> (8 * i)) & 0xFF);
        };
        for (int v : {1, 1, 4, 4, 4, 1, 0, 1, 1, 1, 0, 1}) put(v);
        put(4);
        put(4);
        put(64);
        for (int f = 0; f < 6; ++f)
            for (int p = 0; p < 16; ++p) out += std::string{char(faces[f][0]), char(faces[f][1]), char(faces[f][2]), char(255)};
        return out;
    }
}

// A red decal over a white floor (top at y = -1) recolours the floor inside its footprint only;
// with models switched off it leaves the floor alone; once no decal draws, the lighting reads the
// G-buffer again (a box added then is lit, not left with the decal pass's stale normals).
TEST(DecalSkyWaterScene, DecalRecoloursTheFloorInsideItsBox)
{
    EffectsGame game(R"(
world:SetAmbientLight(0.5, 0.5, 0.5, 1)
local camera = Camera:Create()
Solid(1, 1, 1, 0, -1.5, 6, 20, 1, 20)
local decalmaterial = Material:Load('Materials/decal.mat')
local decal = Decal:Create(decalmaterial)
decal:SetColor(1, 0, 0, 1)
decal:SetScale(2, 2, 2)
decal:SetPosition(0, -1, 6)
print(decal:GetClassName(), decal:GetRenderMode(Object.ModelClass), decal:GetRenderMode(Object.PivotClass))
world:Render()
context:Screenshot()
decal:SetRenderMode(Object.ModelClass, false)
world:Render()
context:Screenshot()
decal:Hide()
Solid(0, 1, 0, 0, 1.5, 6, 1, 1, 1)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_NE(ScriptOutputLines(game.result.output).find("Decal\ttrue\tfalse"), std::string::npos) << game.result.output;
    TgaFrame on = game.Frame(1), off = game.Frame(2), none = game.Frame(3);
    ASSERT_EQ(on.width, 160) << game.result.output;
    // The floor at z = 6 shows at y = 70; the box spans x = 70..90 there.
    EXPECT_TRUE(on.Near(80, 70, 128, 0, 0)) << game.result.output;
    EXPECT_TRUE(on.Near(74, 70, 128, 0, 0));
    // Beside the box (x = 2 at z = 6) and nearer than it (z = 2.4).
    EXPECT_TRUE(on.Near(103, 70, 128, 128, 128));
    EXPECT_TRUE(on.Near(80, 85, 128, 128, 128));
    // Above the floor there is nothing for the decal to lie on.
    EXPECT_TRUE(on.Near(80, 58, 0, 0, 0));
    EXPECT_TRUE(off.Near(80, 70, 128, 128, 128));
    EXPECT_TRUE(none.Near(80, 70, 128, 128, 128));
    EXPECT_TRUE(none.Near(80, 45, 0, 128, 0));
}

// An alpha-blended decal blends colour and normals but leaves their alpha channels (the normals'
// alpha says the surface is lit) and the owner kinds as they were.
TEST(DecalSkyWaterScene, AlphaDecalKeepsTheGBufferAlphaChannels)
{
    EffectsGame game(R"(
world:SetAmbientLight(0.5, 0.5, 0.5, 1)
local camera = Camera:Create()
Solid(1, 1, 1, 0, -1.5, 6, 20, 1, 20)
local decalmaterial = Material:Load('Materials/alphadecal.mat')
local decal = Decal:Create(decalmaterial)
decal:SetColor(1, 0, 0, 1)
decal:SetScale(2, 2, 2)
decal:SetPosition(0, -1, 6)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame frame = game.Frame(1);
    ASSERT_EQ(frame.width, 160) << game.result.output;
    // Half red over white, lit by the ambient half; had the normals' alpha been blended to 0.75,
    // the floor would show 0.625 of its colour.
    EXPECT_TRUE(frame.Near(80, 70, 128, 64, 64)) << game.result.output;
    EXPECT_TRUE(frame.Near(103, 70, 128, 128, 128));
}

// A cube-map skybox fills what the geometry leaves in a perspective view; an orthographic view
// shows the clear colour instead.
TEST(DecalSkyWaterScene, SkyboxShowsBehindGeometryInPerspectiveOnly)
{
    const unsigned char faces[6][3] = {{255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {40, 40, 40}, {0, 0, 255}, {0, 255, 0}};
    EffectsGame game(R"(
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
print('skybox', camera:SetSkybox('Materials/sky.tex'))
world:SetAmbientLight(1, 1, 1, 1)
Solid(1, 0, 0, 0, 0, 3, 1, 1, 1)
world:Render()
context:Screenshot()
camera:SetProjectionMode(2)
camera:SetZoom(20)
world:Render()
context:Screenshot()
)",
                     {{"Materials/sky.tex", CubeTexture(faces)}});
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_NE(ScriptOutputLines(game.result.output).find("skybox\ttrue"), std::string::npos) << game.result.output;
    TgaFrame perspective = game.Frame(1), orthographic = game.Frame(2);
    ASSERT_EQ(perspective.width, 160) << game.result.output;
    // The box in front, the +z face behind it, +x to the right and -x to the left of the view.
    EXPECT_TRUE(perspective.Near(80, 60, 255, 0, 0)) << game.result.output;
    EXPECT_TRUE(perspective.Near(80, 30, 0, 0, 255));
    EXPECT_TRUE(perspective.Near(157, 60, 255, 255, 0));
    EXPECT_TRUE(perspective.Near(2, 60, 255, 0, 255));
    // Orthographic: the box (20 pixels a unit) and the clear colour around it.
    EXPECT_TRUE(orthographic.Near(80, 60, 255, 0, 0));
    EXPECT_TRUE(orthographic.Near(80, 20, 0, 0, 0));
    EXPECT_TRUE(orthographic.Near(150, 60, 0, 0, 0));
}

// Water at height 0 under a red box. From above, the box's mirror image shows red in the water,
// without the green decal that covers the box itself and past a floor under the water; from below, the underwater material. After
// every frame the water mode is on, the light and tessellation qualities are as set, and the
// mirrored camera sits at (x, 2h - y, z), turned (-pitch, yaw, -roll), scaled (1, -1, 1), and is
// left out of the world's camera loop.
TEST(DecalSkyWaterScene, WaterMirrorsFromAboveAndShowsTheUnderwaterMaterialFromBelow)
{
    EffectsGame game(R"(
world:SetAmbientLight(1, 1, 1, 1)
world:SetLightQuality(2)
world:SetTessellationQuality(0.5)
world:SetWaterMode(true)
world:SetWaterColor(0, 0, 1, 1)
local camera = Camera:Create()
camera:SetPosition(0, 2, 0)
local box = Solid(1, 0, 0, 0, 1, 6, 1, 1, 1)
-- A green floor just under the water: the mirrored camera looks up through it, so unless what
-- lies under the water is cut from the reflection, it hides the box there.
local floor = Solid(0, 0.3, 0, 0, -1, 6, 20, 1, 20)
local decalmaterial = Material:Load('Materials/decal.mat')
local decal = Decal:Create(decalmaterial)
decal:SetColor(0, 1, 0, 1)
decal:SetScale(1.5, 1.5, 1.5)
decal:SetPosition(0, 1, 6)
function Report()
    local n = world:CountEntities(Object.CameraClass)
    for i = 0, n - 1 do
        local c = tolua.cast(world:GetEntity(i, Object.CameraClass), 'Camera')
        if c ~= camera then
            local p, r, s = c:GetPosition(), c:GetRotation(), c:GetScale()
            print(string.format('mirror %.2f %.2f %.2f  %.2f %.2f %.2f  %.2f %.2f %.2f  %d', p.x + 0, p.y + 0, p.z + 0, r.x + 0, r.y + 0, r.z + 0, s.x + 0, s.y + 0, s.z + 0, c:GetProjectionMode()))
        end
    end
    print('water', tostring(world:GetWaterMode()), world:GetLightQuality(), world:GetTessellationQuality(), n)
end
world:Render()
context:Screenshot()
Report()
floor:Hide()
camera:SetPosition(0, -2, 0)
world:Render()
context:Screenshot()
Report()
camera:SetPosition(1, 3, -2)
camera:SetRotation(20, 30, 10)
world:SetWaterHeight(0.5)
world:Render()
Report()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    std::string lines = ScriptOutputLines(game.result.output);
    EXPECT_NE(lines.find("mirror 0.00 -2.00 0.00  0.00 0.00 0.00  1.00 -1.00 1.00  0"), std::string::npos) << lines;
    EXPECT_NE(lines.find("mirror 1.00 -2.00 -2.00  -20.00 30.00 -10.00  1.00 -1.00 1.00  0"), std::string::npos) << lines;
    size_t water = 0, count = 0;
    while ((water = lines.find("water\ttrue\t2\t0.5\t2", water)) != std::string::npos)
    {
        ++count;
        ++water;
    }
    EXPECT_EQ(count, 3u) << lines;
    TgaFrame above = game.Frame(1), below = game.Frame(2);
    ASSERT_EQ(above.width, 160) << game.result.output;
    // The box itself carries the decal's green; its mirror image (y = 0.5..1.5 mirrored, seen at
    // y = 87..98 below the water's horizon) shows the red box.
    EXPECT_TRUE(above.Near(80, 70, 0, 255, 0)) << game.result.output;
    EXPECT_TRUE(RedDominant(above, 80, 92)) << game.result.output;
    // From below: the water surface over the camera (at y = 20, 3 units ahead, left of the box) is mostly the blue
    // water colour; the floorless scene below the horizon is the clear colour.
    int r = below.At(30, 20, 0), g = below.At(30, 20, 1), b = below.At(30, 20, 2);
    EXPECT_GT(b, 150) << r << " " << g << " " << b;
    EXPECT_LT(r, 80);
    EXPECT_TRUE(below.Near(80, 100, 0, 0, 0));
}

// The water plane is tested like any occluded entity: behind a roof that fills the view its query
// finds no sample, and from the next answer on no reflection renders (the mirrored camera, scale
// y = -1, no longer draws the box); uncovered, the reflection comes back; a camera without
// occlusion culling renders it every frame. The world's water mode is on after every frame.
TEST(DecalSkyWaterScene, WaterHiddenBehindTheSceneRendersNoReflection)
{
    EffectsGame game(R"(
world:SetWaterMode(true)
local camera = Camera:Create()
camera:SetPosition(0, 5, 0)
camera:SetRotation(90, 0, 0)
local roof = Solid(0.5, 0.5, 0.5, 0, 1, 0, 400, 1, 400)
local box = Solid(1, 0, 0, 0, 3, 0, 1, 1, 1)
box:SetScript('Scripts/Count.lua')
local frames = {}
local function Frames(n)
    for i = 1, n do
        local before = box.script.mirrored
        world:Render()
        frames[#frames + 1] = tostring(box.script.mirrored - before) .. (world:GetWaterMode() and '' or '!')
    end
end
Frames(8)
roof:Hide()
Frames(8)
roof:Show()
camera:SetOcclusionCullingMode(false)
Frames(4)
print('reflections ' .. table.concat(frames, ' '))
)",
                     {{"Scripts/Count.lua", "Script.mirrored = 0\n"
                                            "function Script:DrawEach(camera)\n"
                                            "    if camera:GetScale().y < 0 then self.mirrored = self.mirrored + 1 end\n"
                                            "end\n"}});
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    std::string lines = ScriptOutputLines(game.result.output);
    size_t at = lines.find("reflections ");
    ASSERT_NE(at, std::string::npos) << lines;
    std::vector<std::string> frames;
    std::string rest = lines.substr(at + 12, lines.find('\n', at) - at - 12), word;
    for (char c : rest + " ")
    {
        if (c != ' ')
            word += c;
        else if (!word.empty())
        {
            frames.push_back(word);
            word.clear();
        }
    }
    ASSERT_EQ(frames.size(), 20u) << lines;
    // The first frame has no answer yet: the water counts as seen.
    EXPECT_EQ(frames[0], "1") << rest;
    for (int n = 5; n < 8; ++n) EXPECT_EQ(frames[size_t(n)], "0") << "covered, frame " << n + 1 << ": " << rest;
    for (int n = 12; n < 16; ++n) EXPECT_EQ(frames[size_t(n)], "1") << "uncovered, frame " << n + 1 << ": " << rest;
    for (int n = 16; n < 20; ++n) EXPECT_EQ(frames[size_t(n)], "1") << "no occlusion culling, frame " << n + 1 << ": " << rest;
}

// Scripts that run mid-frame read the world's water mode as the game set it: a box's DrawEach in
// the camera's and the mirrored camera's render, and a post effect, with the water in view and
// with the camera looking up, away from it.
TEST(DecalSkyWaterScene, ScriptsReadTheWaterModeAsSetThroughTheFrame)
{
    EffectsGame game(R"(
world:SetWaterMode(true)
local camera = Camera:Create()
camera:SetPosition(0, 2, 0)
local wall = Solid(1, 0, 0, 0, 4, 8, 10, 10, 1)
wall:SetScript('Scripts/Read.lua')
camera:AddPostEffect('Scripts/Effect.lua')
world:Render()
camera:SetRotation(-60, 0, 0)
world:Render()
print('dry ' .. wall.script.dry .. ' mirrored ' .. wall.script.mirrored .. ' of ' .. wall.script.draws)
)",
                     {{"Scripts/Read.lua", "Script.draws, Script.dry, Script.mirrored = 0, 0, 0\n"
                                           "function Script:DrawEach(camera)\n"
                                           "    self.draws = self.draws + 1\n"
                                           "    if camera:GetScale().y < 0 then self.mirrored = self.mirrored + 1 end\n"
                                           "    if not world:GetWaterMode() then self.dry = self.dry + 1 end\n"
                                           "end\n"},
                      {"Scripts/Effect.lua", "function Script:Start(camera) end\n"
                                             "function Script:Render(camera) print('effect water ' .. tostring(world:GetWaterMode())) end\n"}});
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    std::string lines = ScriptOutputLines(game.result.output);
    EXPECT_NE(lines.find("dry 0 mirrored 1 of 3"), std::string::npos) << lines;
    size_t first = lines.find("effect water true");
    ASSERT_NE(first, std::string::npos) << lines;
    EXPECT_NE(lines.find("effect water true", first + 1), std::string::npos) << lines;
    EXPECT_EQ(lines.find("effect water false"), std::string::npos) << lines;
}

// Switching the water off after frames that drew it, and on again: every frame renders (the
// blit shader the water's copy used goes with the post-effect buffer, which once crashed the
// next frame's first draw), the water goes and comes back, and the box stays.
TEST(DecalSkyWaterScene, WaterSwitchedOffAndOnAgainKeepsRendering)
{
    EffectsGame game(R"(
world:SetAmbientLight(1, 1, 1, 1)
world:SetWaterColor(0, 0, 1, 1)
world:SetWaterMode(true)
local camera = Camera:Create()
camera:SetPosition(0, 2, 0)
Solid(1, 0, 0, 0, 1, 6, 1, 1, 1)
for i = 1, 2 do world:Update() world:Render() context:Sync() end
context:Screenshot()
world:SetWaterMode(false)
for i = 1, 3 do world:Update() world:Render() context:Sync() end
context:Screenshot()
world:SetWaterMode(true)
for i = 1, 2 do world:Update() world:Render() context:Sync() end
context:Screenshot()
print('rendered')
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    EXPECT_NE(ScriptOutputLines(game.result.output).find("rendered"), std::string::npos) << game.result.output;
    // The box shows at y = 70, its mirror image in the water at y = 90.
    const char* names[3] = {"water", "dry", "water again"};
    for (int n = 0; n < 3; ++n)
    {
        TgaFrame frame = game.Frame(n + 1);
        ASSERT_EQ(frame.width, 160) << names[n];
        EXPECT_TRUE(RedDominant(frame, 80, 70)) << names[n];
        if (n == 1)
            EXPECT_TRUE(frame.Near(80, 90, 0, 0, 0)) << names[n];
        else
            EXPECT_TRUE(RedDominant(frame, 80, 90)) << names[n];
    }
}

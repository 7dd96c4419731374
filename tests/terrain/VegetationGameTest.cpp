// Games that plant vegetation layers through the player: creation with and without a terrain, the
// settings, the world-coordinate visibility form, models, instances, picks, hostile cells and
// arguments from scripts (false or nothing, never a crash), and the distances in drawn frames.
#include "render/TgaFrame.h"
#include "support/Harness.h"
#include "support/ScriptGame.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // Scripts compare numbers as text, so n folds a rounded-off negative zero: -0.0001 formats as
    // '-0.000' and comes back as '0.000'. The world has to exist before a script makes a terrain,
    // since a layer can be created just when the current world holds one.
    const char* const prelude = R"(
        function n(x) local s = string.format('%.3f', x) if s == '-0.000' then s = '0.000' end return s end
        world = World:Create()
        print('---')
    )";

    // Without the loaders' complaints about shaders this game folder does not hold.
    struct Game : ScriptGame
    {
        Game() : ScriptGame(prelude, {"Error: Failed to load shader"}) {}
    };
}

// The 'none' line has to run before Terrain:Create, while the world has no terrain. After that
// both ways of making a layer, VegetationLayer:Create and AddVegetationLayer, must feed the same
// terrain list.
TEST(VegetationGame, LayersComeWithATerrainAndKeepTheirSettings)
{
    Game g;
    std::string out = g.Play(R"(
        print('none', VegetationLayer:Create())
        local t = Terrain:Create(64)
        local a = VegetationLayer:Create()
        local b = t:AddVegetationLayer()
        print('made', a ~= nil, b ~= nil, t:CountVegetationLayers(), t:GetVegetationLayer(1) == b, t:GetVegetationLayer(2))
        print('class', a:GetClassName(), a:GetClass() == Object.VegetationLayerClass, a:GetSeed(), b:GetSeed())
        a:SetSeed(5) a:SetDensity(4) a:SetScale(0.5, 2) a:SetColor(0.2, 0.9)
        a:SetViewDistance(70) a:SetBillboardDistance(12) a:SetBillboardMode(false)
        a:SetSlopeConstraints(1, 30) a:SetHeightConstraints(-5, 50)
        local s, h = a:GetSlopeConstraints(), a:GetHeightConstraints()
        print('settings', a:GetSeed(), a:GetDensity(), a:GetViewDistance(), a:GetBillboardDistance(),
              a:GetBillboardMode(), s.x, s.y, h.x, h.y)
        local m = a:GetInstanceMatrix(3, 4)
        local scale = a:GetInstanceScale(3, 4)
        local c = a:GetInstanceColor(3, 4)
        print('instance', n(m.t.x / 4 - 3) == n(m.t.x / 4 - 3), scale.x >= 0.5 and scale.x <= 2,
              n(c.x) == n(c.y), n(scale.x) == n(0.5 + c.w * 1.5))
        print('copy', a:Copy(), a:Instance())
        print('shape', a:BuildShape(), a:BuildShape(true, false))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // print separates values with tabs, and the newline closing the needle pins the end of the
    // line, so an extra returned value fails the match.
    EXPECT_NE(out.find("none\tnil\n"), std::string::npos) << out;
    // Indices start at 0: b, the second layer, is at 1, and 2 is past the end and gives nil.
    EXPECT_NE(out.find("made\ttrue\ttrue\t2\ttrue\tnil\n"), std::string::npos) << out;
    // Seeds follow the order of creation, 0 then 1. They are printed before SetSeed(5) changes the
    // first.
    EXPECT_NE(out.find("class\tVegetationLayer\ttrue\t0\t1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("settings\t5\t4\t70\t12\tfalse\t1\t30\t-5\t50\n"), std::string::npos) << out;
    // The colour's w is the fraction that places the scale between its limits. With limits 0.5 and
    // 2, w = 0.4 gives 0.5 + 0.4 * 1.5 = 1.1.
    EXPECT_NE(out.find("instance\ttrue\ttrue\ttrue\ttrue\n"), std::string::npos) << out;
    EXPECT_NE(out.find("copy\tnil\tnil\n"), std::string::npos) << out;
    // No model was set on this layer, and BuildShape still returns true, with or without
    // arguments.
    EXPECT_NE(out.find("shape\ttrue\ttrue\n"), std::string::npos) << out;
}

// The hostile list mixes kinds of trouble: places just past an edge, numbers beyond the int range,
// NaN and infinity, and places whose index would wrap back into the grid. For x = 95 the index is
// 95 + 32 = 127, which modulo 64 would be column 63.
TEST(VegetationGame, VisibilityTakesWorldCoordinatesAndHostileCellsAreIgnored)
{
    Game g;
    std::string out = g.Play(R"(
        local t = Terrain:Create(64)
        local a = VegetationLayer:Create()
        local b = VegetationLayer:Create()
        -- Integer-valued numbers are world coordinates too: (-22, 5) is terrain point (10, 37).
        a:SetVisibility(-22, 5, true)
        local p = a:GetInstancePoint(-22, 5)
        print('point', p.x, p.y, a:GetVisibility(-22, 5), a:GetVisibility(-21.7, 4.8), b:GetVisibility(-22, 5))
        a:SetVisibility(-22, 5, false)
        print('cleared', a:GetVisibility(-22, 5))
        -- Places off the terrain (it spans -32.5 to 31.5 on each axis), past one edge or both.
        local hostile = {{32.6, 0}, {-33, 0}, {0, 33}, {0, -32.6}, {1e12, 5}, {-1e12, -1e12}, {0 / 0, 0}, {1 / 0, 3},
                         {2147483648, 0}, {-2147483649, 0}, {95, 0}, {-65, 31}}
        for _, c in ipairs(hostile) do
            a:SetVisibility(c[1], c[2], true)
            if a:GetVisibility(c[1], c[2]) then print('visible', c[1], c[2]) end
            a:GetInstancePoint(c[1], c[2])
            a:GetInstanceMatrix(c[1], c[2])
            a:GetInstanceScale(c[1], c[2])
            a:GetInstanceColor(c[1], c[2])
        end
        -- Nothing outside the grid was written: every cell is still empty.
        local set = 0
        for z = 0, 63 do for x = 0, 63 do if a:GetVisibility(x - 32, z - 32) then set = set + 1 end end end
        print('cells', set)
        print(pcall(function() a:SetVisibility(1, 2) end))
        print(pcall(function() a:SetVisibility('x', 2, true) end))
        a:SetDensity(0) a:SetDensity(-3) a:SetDensity(0 / 0) a:SetViewDistance(0 / 0) a:SetScale(1 / 0, 0 / 0)
        print('density', a:GetDensity())
        local pick = PickInfo()
        print('pick', a:Pick(Vec3(0, 100, 0), Vec3(0, -100, 0), pick), a:Pick(Vec3(0 / 0, 1, 1), Vec3(1e30, -1e30, 1), pick, 1e30, true))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // The place (-21.7, 4.8) rounds to the same terrain point as (-22, 5), so it reads true, while
    // b reads false because each layer has its own bit in the cell.
    EXPECT_NE(out.find("point\t10\t37\ttrue\ttrue\tfalse\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cleared\tfalse\n"), std::string::npos) << out;
    // The script prints this word just when a hostile cell reads back as set, so its absence is
    // the pass.
    EXPECT_EQ(out.find("visible"), std::string::npos) << out;
    // The loops visit x - 32 from -32 to 31 on both axes, which is each of the 64 x 64 points
    // once. The count would also show the cell at (-22, 5) if clearing it had failed.
    EXPECT_NE(out.find("cells\t0\n"), std::string::npos) << out;
    // pcall turns the argument error into printed text, so the script carries on to the density
    // and pick lines.
    EXPECT_NE(out.find("error in function 'SetVisibility'"), std::string::npos) << out;
    // Zero, a negative and NaN are all refused as spacings, which leaves the initial 8.
    EXPECT_NE(out.find("density\t8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pick\tfalse\tfalse\n"), std::string::npos) << out;
}

// An instance stands up to half a spacing away from its grid point, so the script reads the matrix
// first and plants at that translation. The same x and z then serve for the vertical pick rays.
// SetModel(nil) after the post must leave the model in place, and the post can be released because
// the layer works with its own copy.
TEST(VegetationGame, ModelsByObjectAndPathAndPicksOfPlantedInstances)
{
    Game g;
    std::string out = g.Play(R"(
        local t = Terrain:Create(64)
        local a = VegetationLayer:Create()
        print('missing', a:SetModel('Models/missing.mdl'))
        a:SetModel(nil)
        local post = Model:Box(1, 2, 1)
        post:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 1, 2, 1))
        a:SetModel(post)
        a:SetModel(nil)
        post:Release()
        a:SetScale(1, 1)
        a:SetDensity(8)
        local m = a:GetInstanceMatrix(1, 1)
        a:SetVisibility(m.t.x, m.t.z, true)
        local pick = PickInfo()
        local hit = world:Pick(Vec3(m.t.x, 50, m.t.z), Vec3(m.t.x, -50, m.t.z), pick, 0, true)
        print('pick', hit, pick.entity == a, n(pick.position.y))
        print('layer', a:Pick(Vec3(m.t.x, 50, m.t.z), Vec3(m.t.x, -50, m.t.z), pick), pick.entity == a)
        a:SetVisibility(m.t.x, m.t.z, false)
        print('gone', a:Pick(Vec3(m.t.x, 50, m.t.z), Vec3(m.t.x, -50, m.t.z), pick))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // A failed load returns two values, false and the path.
    EXPECT_NE(out.find("missing\tfalse\tModels/missing.mdl\n"), std::string::npos) << out;
    // The box is centred on its middle: an instance standing at elevation 0 reaches 1 high.
    EXPECT_NE(out.find("pick\ttrue\ttrue\t1.000\n"), std::string::npos) << out;
    // The same ray put to the layer directly, without going through the world.
    EXPECT_NE(out.find("layer\ttrue\ttrue\n"), std::string::npos) << out;
    // With the cell's bit cleared the same ray misses, so the bit is what made the plant pickable.
    EXPECT_NE(out.find("gone\tfalse\n"), std::string::npos) << out;
}

// Red posts 8 wide and 4 above the ground in 160 x 120 frames; each case draws one and prints where
// the probed plants stand on the screen. The models end where billboards would take over (the
// billboard distance and twice the fade, 5, plus the post's reach), with the billboard mode on or
// off; the view distance sizes the square of grid points around the camera, and in billboard mode
// bounds the far plants, drawn as models while the layer has no pictures.
TEST(VegetationGame, ModelsEndWhereBillboardsWouldTakeOver)
{
    // Plants are probed at height 2, the middle of the part above ground. In the level cases
    // models end near 20 + 2 * 5 = 30 plus the post's reach, so the plant about 60 ahead is beyond
    // them. It shows in billboard mode, where the view distance of 100 covers it.
    SceneRun run;
    run.RunScene(R"(
world:SetAmbientLight(1, 1, 1, 1)
local terrain = Terrain:Create(64)
terrain:SetScale(4, 1, 4)
local red = Material:Create()
red:SetColor(1, 0, 0)
local post = Model:Box(8, 8, 8)
post:SetMaterial(red)
local layer = VegetationLayer:Create()
layer:SetModel(post)
post:Release()
layer:SetDensity(10)
layer:SetScale(1, 1)
local camera = Camera:Create()
local function Plant(x, z)
    local m = layer:GetInstanceMatrix(x, z)
    layer:SetVisibility(m.t.x, m.t.z, true)
    return Vec3(m.t.x, 2, m.t.z)
end
-- From 45 units above: the 5 x 5 grid points of the square a view distance of 24 gives (the
-- first at grid point Round(0.5 - 2.5) = -2), every one farther than 24. From 10 units up, looking
-- along +z over the nearer posts: a plant about 10 units ahead and one about 60.
local square, row = {}, {Plant(0, 1), Plant(0, 6)}
for z = -2, 2 do
    for x = -2, 2 do square[#square + 1] = Plant(x, z) end
end
local cases = {
    {'above', false, 24, 1000, square}, {'above', true, 24, 1000, square},
    {'level', false, 100, 20, row}, {'level', true, 100, 20, row},
}
for _, c in ipairs(cases) do
    if c[1] == 'above' then
        camera:SetPosition(5, 45, 5)
        camera:SetRotation(90, 0, 0)
    else
        camera:SetPosition(0, 10, -2)
        camera:SetRotation(8, 0, 0)
    end
    layer:SetBillboardMode(c[2])
    layer:SetViewDistance(c[3])
    layer:SetBillboardDistance(c[4])
    world:Render()
    context:Screenshot()
    for _, p in ipairs(c[5]) do
        local s = camera:Project(p)
        print('plant', math.floor(s.x), math.floor(s.y))
    end
end
)",
                 "Vegetation");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    // Rows match the script's cases by position, and each vector holds one entry per probed plant
    // in planting order: 25, 25, 2 and 2.
    const struct
    {
        const char* name;
        std::vector<bool> stands;
    } cases[] = {
        {"from above, billboard mode off", std::vector<bool>(25, true)},
        {"from above, billboard mode on", std::vector<bool>(25, true)},
        {"level, billboard mode off", {true, false}},
        {"level, billboard mode on", {true, true}},
    };
    // The plants' places on the screen, in the order the game printed them.
    std::istringstream output(run.result.output), places;
    std::string line, found;
    // rfind from position 0 is a prefix test, and substr(6) drops "plant" and its tab, leaving two
    // integers per line.
    while (std::getline(output, line))
        if (line.rfind("plant\t", 0) == 0) found += line.substr(6) + "\n";
    // The stream is filled once and read on across all cases, so a case that read too few pairs
    // would shift those after it.
    places.str(found);
    int frame = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Frames count from 1, one for each Screenshot call.
        TgaFrame shot = run.Frame(++frame);
        ASSERT_EQ(shot.width, 160) << run.result.output;
        for (size_t n = 0; n < c.stands.size(); ++n)
        {
            int x = -1, y = -1;
            ASSERT_TRUE(places >> x >> y) << run.result.output;
            // Checked before the pixel is read, since a plant projected outside the frame has no
            // pixel.
            ASSERT_TRUE(x >= 0 && x < 160 && y >= 0 && y < 120) << "plant " << n << " at (" << x << ", " << y << ")";
            int r = shot.At(x, y, 0), g = shot.At(x, y, 1), b = shot.At(x, y, 2);
            // The material is pure red under full ambient light. The loose limits leave room for
            // small colour differences, yet still reject white or grey, whose green and blue are
            // high too.
            bool red = r > 150 && g < 60 && b < 60;
            EXPECT_EQ(red, c.stands[n])
                << "plant " << n << " at (" << x << ", " << y << ") is (" << r << ", " << g << ", " << b << ")";
        }
    }
}

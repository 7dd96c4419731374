// Games that make and shape a terrain through the player: creation limits, heights, the layer
// functions and their forms, the heightmap loader, hostile arguments from scripts, and a map's
// terrain and vegetation read back.
#include "render/TgaFrame.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/ModelWriter.h"
#include "support/ScriptGame.h"
#include "support/TextureWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // n prints four decimals and turns a negative zero into a plain one, so the sign of a zero
    // cannot fail a text comparison. v tells a three-part vector from a two-part one by its z
    // field, which works for z = 0 too, since 0 counts as true in Lua. world is global so that the
    // test scripts can use and release it.
    const char* const prelude = R"(
        function n(x) local s = string.format('%.4f', x) if s == '-0.0000' then s = '0.0000' end return s end
        function v(a) if a.z then return n(a.x)..' '..n(a.y)..' '..n(a.z) end return n(a.x)..' '..n(a.y) end
        world = World:Create()
        print('---')
    )";

    // Without the loaders' complaints about the terrain shaders, which this game folder does not hold.
    struct Game : ScriptGame
    {
        Game() : ScriptGame(prelude, {"Error: Failed to load shader"}) {}
    };
}

TEST(TerrainGame, CreateHeightsAndElevations)
{
    Game g;
    // Height 0.5 is stored as 32768 of 65535, half a step above the exact value, which is why it
    // is checked with a tolerance and then as an integer. The terrain is centred on the origin, so
    // point 513 of 1024 at scale 2 lies at (513 - 512) × 2 = 2. An elevation of 300 under a height
    // scale of 300 is height 1.
    std::string out = g.Play(R"(
        local t = Terrain:Create(1024)
        print('create', t ~= nil, Terrain:Create(1024), Terrain:Create(1000), Terrain:Create(32))
        print('class', t:GetClassName(), world:GetEntity(0, Object.TerrainClass) == t)
        t:SetHeight(5, 6, 0.5)
        print('half', math.abs(t:GetHeight(5, 6) - 0.5) <= 1 / 65535, string.format('%.0f', t:GetHeight(5, 6) * 65535))
        t:SetHeight(5, 6, 1.5) print('above', t:GetHeight(5, 6))
        t:SetHeight(5, 6, -1) print('below', t:GetHeight(5, 6))
        t:SetHeight(5, 6, 0 / 0) print('nan', t:GetHeight(5, 6))
        print('outside', t:GetHeight(-1, 0), t:GetHeight(1024, 0), t:GetHeight(1e12, -1e12))
        t:SetScale(2, 300, 2)
        t:SetElevation(513, 513, 300, false)
        print('elevation', n(t:GetElevation(2, 2)), n(t:GetHeight(513, 513)))
        print(pcall(function() t:SetElevation(1, 1, 3) end))
        print('normal', v(t:GetNormal(100, 100)), n(t:GetSlope(100, 100)))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_NE(out.find("create\ttrue\tnil\tnil\tnil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("class\tTerrain\ttrue\n"), std::string::npos) << out;
    EXPECT_NE(out.find("half\ttrue\t32768\n"), std::string::npos) << out;
    EXPECT_NE(out.find("above\t1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("below\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("nan\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("outside\t0\t0\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("elevation\t300.0000\t1.0000\n"), std::string::npos) << out;
    // The script passes three numbers after the object, so the missing flag is argument 5: self
    // counts as the first. The call must fail with this message and not fall back to a default.
    EXPECT_NE(out.find(": error in function 'SetElevation'.\n     argument #5 is '[no object]'; 'boolean' expected."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("normal\t0.0000 1.0000 0.0000\t0.0000\n"), std::string::npos) << out;
}

// SetLayerAlpha's forms go by the number and kinds of the arguments; six numbers fit none.
TEST(TerrainGame, LayerFunctionsAndTheirForms)
{
    Game g;
    // The forms list is unpacked so that a single loop calls each one with its own argument count,
    // which is printed without self. The settings given to layer 2 are read back from it, while
    // layer 3 is left alone to show the defaults. Layers run from 0 to 15 and texture slots from 0
    // to 2. The values around 2^31 and 2^32 check that a Lua number too large for an int does not
    // end up as a valid index.
    std::string out = g.Play(R"(
        local t = Terrain:Create(64)
        local tex = Texture:Create(4, 4)
        t:SetLayerTexture(0, tex)
        local forms = {{2, 0.5}, {1, 3, 4, 1.0}, {0, 0.1, 0.2, 0.3, 0.4}, {0, 3, 4, 0.1, 0.2, 0.3, 0.4}}
        for _, args in ipairs(forms) do print(#args, pcall(function() t:SetLayerAlpha(unpack(args)) end)) end
        print('flag', pcall(function() t:SetLayerAlpha(1, 2, 3, true) end))
        local ok, message = pcall(function() t:SetLayerAlpha(1, 2, 3, 4, 5, 6) end)
        print('six', ok, string.find(message, "error in function 'SetLayerAlpha'.", 1, true) ~= nil)
        print('alpha', t:GetLayerAlpha(0, 1, 1), t:GetLayerAtPoint(1, 1), t:GetLayerAtPoint(-5, 1e9))
        print('texture', t:GetLayerTexture() == tex, t:GetLayerTexture(0, 0) == tex, t:GetLayerTexture(0, 1))
        t:SetLayerScale(2, 4, 5)
        t:SetLayerSlopeConstraints(2, 10, 20, 3)
        t:SetLayerHeightConstraints(2, 1, 2, 3)
        t:SetLayerDisplacement(2, 0.25)
        t:SetLayerTextureLookupMode(2, 3)
        t:SetLayerTextureMappingMode(2, 1)
        print('layer', v(t:GetLayerScale(2)), v(t:GetLayerSlopeConstraints(2)), v(t:GetLayerHeightConstraints(2)),
              t:GetLayerDisplacement(2), t:GetLayerTextureLookupMode(2), t:GetLayerTextureMappingMode(2))
        print('defaults', v(t:GetLayerScale(3)), v(t:GetLayerSlopeConstraints(3)), v(t:GetLayerHeightConstraints(3)))
        -- Hostile indices: ignored, and getters answer nil, 0 or a zero vector.
        for _, layer in ipairs({-1, 16, 2^31, -2^31, 2^32 + 20, 1e9}) do
            t:SetLayerTexture(layer, tex) t:SetLayerScale(layer, 9, 9) t:SetLayerSlopeConstraints(layer, 9, 9, 9)
            t:SetLayerHeightConstraints(layer, 9, 9, 9) t:SetLayerDisplacement(layer, 9)
            t:SetLayerTextureLookupMode(layer, 9) t:SetLayerTextureMappingMode(layer, 9)
            t:SetLayerAlpha(layer, 0.5) t:SetLayerAlpha(layer, 1, 1, 0.5) t:SetLayerAlpha(layer, 1, 1, 1, 1, 1, 1)
            t:SetLayerAlpha(layer, 1, 1, 1, 1)
            print('hostile', t:GetLayerTexture(layer), v(t:GetLayerScale(layer)), v(t:GetLayerSlopeConstraints(layer)),
                  v(t:GetLayerHeightConstraints(layer)), t:GetLayerDisplacement(layer),
                  t:GetLayerTextureLookupMode(layer), t:GetLayerTextureMappingMode(layer))
        end
        for _, index in ipairs({-1, 3, 4, 2^32 + 5}) do
            t:SetLayerTexture(1, tex, index)
            print('slot', index, t:GetLayerTexture(1, index))
        end
        t:SetLayerAlpha(0, 1e9, -1e9, 0 / 0)
        t:SetLayerAlpha(0, 0 / 0)
        t:SetTextureStageDistance(8, 3)
        print('done')
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // The alpha line is the same however the map was painted: GetLayerAlpha answers false and
    // GetLayerAtPoint -1, for a point on the terrain as well as for one far outside it.
    for (const char* line : {"2\ttrue\n", "4\ttrue\n", "5\ttrue\n", "7\ttrue\n", "flag\ttrue\n", "six\tfalse\ttrue\n",
                             "alpha\tfalse\t-1\t-1\n", "texture\ttrue\ttrue\tnil\n",
                             "layer\t4.0000 5.0000\t10.0000 20.0000 3.0000\t1.0000 2.0000 3.0000\t0.25\t3\t1\n",
                             "defaults\t2.0000 2.0000\t0.0000 90.0000 5.0000\t0.0000 10000.0000 5.0000\n", "done\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The six bad layers must all print this same line, with nil for the texture and zeros for the
    // rest, so the test counts the matches instead of looking for one. Each search starts one
    // character after the last match, and the final count has to be 6.
    const std::string hostile = "hostile\tnil\t0.0000 0.0000\t0.0000 0.0000 0.0000\t0.0000 0.0000 0.0000\t0\t0\t0\n";
    size_t count = 0;
    for (size_t at = out.find(hostile); at != std::string::npos; at = out.find(hostile, at + 1)) ++count;
    EXPECT_EQ(count, 6u) << out;
    // 4294967301 is 2^32 + 5, printed in full because Lua keeps it as a double.
    for (const char* line : {"slot\t-1\tnil\n", "slot\t3\tnil\n", "slot\t4\tnil\n", "slot\t4294967301\tnil\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// Each form of SetLayerAlpha, told apart by its arguments, paints what it should into alpha map 0,
// seen from above: layers 0, 1 and 2 red, green and blue, each point of a 64 terrain (scale 4) a
// 30-pixel square, the frame's centre on point (32, 32) and +x to the right. (A frame that
// repaints the clipmaps takes seconds on a software renderer: two frames show every form.)
TEST(TerrainGame, EachLayerAlphaFormPaintsTheGround)
{
    SceneRun run;
    // The first frame shows four calls together, so each one writes to a place of its own: a
    // channel of the whole map, then texels 31 and 33 on either side of the centre. The order
    // matters, as the write to the whole map would otherwise change the two texels. The call with
    // the flag must leave no trace. The five-number form comes after the first screenshot because
    // it covers everything.
    run.RunScene(R"(
world:SetAmbientLight(1, 1, 1, 1)
world:SetTerrainQuality(0)
local camera = Camera:Create()
camera:SetPosition(0, 8, 0)
camera:SetRotation(90, 0, 0)
local t = Terrain:Create(64)
t:SetScale(4, 1, 4)
for layer, colour in ipairs({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}) do
  local texture = Texture:Create(4, 4, Texture.RGBA)
  texture:SetPixels(string.rep(string.char(colour[1], colour[2], colour[3], 255), 16))
  t:SetLayerTexture(layer - 1, texture)
end
-- Two numbers: one channel of every texel, blue 127.
t:SetLayerAlpha(2, 0.5)
-- Four: texel (31, 32) green alone, (0, 255, 0, 0).
t:SetLayerAlpha(1, 31, 32, 1.0)
-- Seven: texel (33, 32) whole, (0, 0, 255, 0).
t:SetLayerAlpha(0, 33, 32, 0, 0, 1, 0)
-- Three numbers and a flag: nothing.
t:SetLayerAlpha(32, 32, 2, true)
world:Render()
context:Screenshot()
-- Five: every texel one colour.
t:SetLayerAlpha(0, 0, 1, 0, 0)
world:Render()
context:Screenshot()
print('---')
print('getters', t:GetLayerAlpha(2, 32, 32), t:GetLayerAtPoint(32, 32))
)",
                 "Terrain");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_NE(run.result.output.find("getters\tfalse\t-1\n"), std::string::npos) << run.result.output;
    // Each channel may be off by 24, which leaves room for filtering and lighting but still
    // separates 0, 127 and 255. Returning an AssertionResult lets a failing check print the colour
    // that was found.
    auto near = [](const TgaFrame& f, int x, int y, int r, int g, int b) -> ::testing::AssertionResult {
        int got[3] = {f.At(x, y, 0), f.At(x, y, 1), f.At(x, y, 2)};
        if (std::abs(got[0] - r) <= 24 && std::abs(got[1] - g) <= 24 && std::abs(got[2] - b) <= 24)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is (" << got[0] << ", " << got[1] << ", "
                                             << got[2] << "), not (" << r << ", " << g << ", " << b << ")";
    };
    TgaFrame texels = run.Frame(1), filled = run.Frame(2);
    // The pixel positions below are worked out for a frame 160 wide with its centre at x = 80, so
    // another size has to stop the test here.
    ASSERT_EQ(texels.width, 160) << run.result.output;
    // Red under blue at 127 / 255 wherever no texel was written; the point between the two texels
    // and those a point and a half away on the other axis read only such texels.
    for (auto p : {std::make_pair(80, 60), std::make_pair(80, 15), std::make_pair(80, 105), std::make_pair(5, 60),
                   std::make_pair(155, 60)})
        EXPECT_TRUE(near(texels, p.first, p.second, 128, 0, 127));
    // At 30 pixels a point, texel 31 lies at 80 - 30 = 50 and texel 33 at 80 + 30 = 110. Both are
    // read at their middle, where a neighbour blends in least.
    EXPECT_TRUE(near(texels, 50, 60, 0, 255, 0));
    EXPECT_TRUE(near(texels, 110, 60, 0, 0, 255));
    // The points at 50 and 110 are read again because they held other colours in the first frame:
    // the fill has to replace them too.
    for (auto p : {std::make_pair(80, 60), std::make_pair(50, 60), std::make_pair(110, 60), std::make_pair(10, 10)})
        EXPECT_TRUE(near(filled, p.first, p.second, 0, 255, 0));
}

TEST(TerrainGame, HeightmapsReturnTheirFlagAndPath)
{
    Game g;
    std::vector<uint16_t> samples(64 * 64, 0);
    // The sample for (x, z) lies at x + z * 64. The script reads (3, 4) and also (4, 3), so a
    // loader that swapped the axes would be noticed.
    samples[3 + 4 * 64] = 65535;
    std::string sixteen(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    WriteFile(g.run.game / "Heights/ground.r16", sixteen);
    // One byte too many makes the size wrong for a 64 × 64 grid. The loader must refuse the file
    // and keep the samples it has, which the script checks with the point that is still 1.
    WriteFile(g.run.game / "Heights/long.r16", sixteen + "x");
    WriteFile(g.run.game / "Heights/bytes.r8", std::string(64 * 64, char(255)));
    // The first four floats test the conversion to 16 bits: NaN and -7 become 0, and 1e30 becomes
    // the largest height. 0.5 comes out as 32767, so the loader cuts off the fraction of 32767.5,
    // whereas SetHeight rounds it up to 32768.
    std::vector<float> floats(64 * 64, 0.0f);
    floats[0] = NAN;
    floats[1] = 0.5f;
    floats[2] = 1e30f;
    floats[3] = -7;
    WriteFile(g.run.game / "Heights/floats.r32", std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
    // The order of the loads carries the test. The three refused ones follow the load that was
    // scaled by 2, so finding 2000 afterwards proves that none of them touched the samples. 2^32 +
    // 1 would turn into 1 if it were cut to 32 bits.
    std::string out = g.Play(R"(
        local t = Terrain:Create(64)
        print('ground', t:LoadHeightmap('Heights/ground.r16'))
        print('sample', t:GetHeight(3, 4), t:GetHeight(4, 3))
        print('long', t:LoadHeightmap('Heights/long.r16'))
        print('still', t:GetHeight(3, 4))
        print('missing', t:LoadHeightmap('Heights/missing.r16'))
        print('bytes', t:LoadHeightmap('Heights/bytes.r8'))
        print('byte sample', string.format('%.0f', t:GetHeight(0, 0) * 65535))
        print('scaled', t:LoadHeightmap('Heights/bytes.r8', 2))
        print('scaled sample', string.format('%.0f', t:GetHeight(0, 0) * 65535))
        print('asked', t:LoadHeightmap('Heights/bytes.r8', 1, 2))
        print('asked', t:LoadHeightmap('Heights/ground.r16', 1, -3))
        print('asked', t:LoadHeightmap('Heights/ground.r16', 1, 2^32 + 1))
        print('kept', string.format('%.0f', t:GetHeight(0, 0) * 65535))
        print('floats', t:LoadHeightmap('Heights/floats.r32'))
        print('values', t:GetHeight(0, 0), string.format('%.0f', t:GetHeight(1, 0) * 65535), t:GetHeight(2, 0), t:GetHeight(3, 0))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // The two refused loads of ground.r16 print identical lines, so they are searched for as one
    // string. Looking for the line twice would find the first one both times and miss a second
    // load that succeeded.
    for (const char* line : {"ground\ttrue\tHeights/ground.r16\n", "sample\t1\t0\n", "long\tfalse\tHeights/long.r16\n",
                             "still\t1\n", "missing\tfalse\tHeights/missing.r16\n", "bytes\ttrue\tHeights/bytes.r8\n", "byte sample\t1000\n",
                             "scaled\ttrue\tHeights/bytes.r8\n", "scaled sample\t2000\n",
                             "asked\tfalse\tHeights/bytes.r8\n", "asked\tfalse\tHeights/ground.r16\nasked\tfalse\tHeights/ground.r16\n",
                             "kept\t2000\n",
                             "floats\ttrue\tHeights/floats.r32\n", "values\t0\t32767\t1\t0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// The world's navigation mesh over a terrain: a 30-degree ramp climbs 13.9 units between x = -16
// and 8; the mesh the script builds leads a walker from the foot to the top.
TEST(TerrainGame, AWalkerClimbsARampOnTheBuiltNavigationMesh)
{
    Game g;
    // Points 16 to 40 lie at x = -16 to 8, and tan 30° × 24 = 13.86 stays below the height scale
    // of 20, so the ramp is not cut off at the top. The walker is sent off before the mesh exists,
    // which must be refused, and again once it is built. The loop ends as soon as x passes 13, or
    // after 900 steps if the walker gets stuck, and highest keeps the largest gap between its feet
    // and the ground.
    std::string out = g.Play(R"(
        local t = Terrain:Create(64)
        t:SetScale(1, 20, 1)
        local rise = math.tan(math.rad(30)) * 24
        for z = 0, 63 do
            for x = 0, 63 do t:SetElevation(x, z, (math.min(math.max(x, 16), 40) - 16) / 24 * rise, false) end
        end
        local top = t:GetElevation(16, 0)
        local walker = Pivot:Create()
        walker:SetPosition(-20, 0.2, 2, true)
        walker:SetMass(1)
        walker:SetPhysicsMode(Entity.CharacterPhysics)
        print('unbuilt', walker:GoToPoint(14, top, 2, 10, 50))
        print('built', world:BuildNavMesh())
        print('going', walker:GoToPoint(14, top, 2, 10, 50))
        local p, highest = walker:GetPosition(true), 0
        for i = 1, 900 do
            Time:Step() world:Update()
            p = walker:GetPosition(true)
            -- Standing on the ground all the way up.
            highest = math.max(highest, math.abs(p.y - t:GetElevation(p.x, p.z)))
            if p.x > 13 then break end
        end
        print('top', math.abs(p.x - 14) < 1, math.abs(p.z - 2) < 1, math.abs(p.y - top) < 0.3, highest < 0.3)
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    std::string game;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
    {
        // Lines about loading and deleting files depend on what the engine happens to load, so
        // they are dropped before the exact comparison. Anything else that is unexpected, an error
        // for example, stays in and fails it.
        if (line.rfind("Loading ", 0) != 0 && line.rfind("Deleting ", 0) != 0) game += line + "\n";
    }
    EXPECT_EQ(game, "unbuilt\tfalse\nbuilt\ttrue\ngoing\ttrue\ntop\ttrue\ttrue\ttrue\ttrue\n") << g.result.output;
}

// Each reason for Terrain:Create's nil has a line of its own before it.
TEST(TerrainGame, CreateSaysWhyItGivesNil)
{
    Game g;
    // Each call is set up to fail for one reason only. The two bad sizes come while the world has
    // no terrain, the second terrain has a valid size, and the last call comes after the world is
    // gone. Moving the bad sizes below the first terrain would leave it open which rule gave the
    // nil.
    std::string out = g.Play(R"(
        print('odd', Terrain:Create(100))
        print('large', Terrain:Create(16384))
        print('first', Terrain:Create(64) ~= nil)
        print('second', Terrain:Create(64))
        world:Release()
        print('none', Terrain:Create(64))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    const char* sizes = "Error: Terrain:Create needs a resolution of 64, 128, 256, 512, 1024, 2048, 4096 or 8192, not ";
    // Lua evaluates the call before print writes anything, so each error line stands ahead of the
    // label it belongs to. The comparison covers the whole output, so an extra or missing message
    // fails too.
    EXPECT_EQ(out, std::string(sizes) + "100.\nodd\tnil\n" + sizes + "16384.\nlarge\tnil\nfirst\ttrue\n" +
                       "Error: Terrain:Create needs a world without a terrain; the current one has one.\nsecond\tnil\n"
                       "Error: Terrain:Create needs a current world.\nnone\tnil\n")
        << g.result.output;
}

TEST(TerrainGame, WithoutAWorldOrSelfNothingBreaks)
{
    Game g;
    // The methods are taken from the class with a dot, so that self can be passed by hand: first
    // nil, then an object of another class. pcall turns the error into false and a message, and
    // the script goes on. Creating a new world after the release makes it the current one, so a
    // terrain can be made again.
    std::string out = g.Play(R"(
        local t = Terrain:Create(64)
        print('self', pcall(function() Terrain.GetHeight(nil, 1, 1) end))
        print('other', pcall(function() Terrain.GetHeight(world, 1, 1) end))
        world:Release()
        print('released', Terrain:Create(64))
        local again = World:Create()
        print('again', Terrain:Create(64) ~= nil)
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_NE(out.find("self\tfalse\t"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid 'self' in function 'GetHeight'"), std::string::npos) << out;
    EXPECT_NE(out.find("other\tfalse\t"), std::string::npos) << out;
    EXPECT_NE(out.find("released\tnil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("again\ttrue\n"), std::string::npos) << out;
}

// A map (version 40) with a 64 terrain, two vegetation layers, a third whose model is missing and
// two alpha maps: the game reads back what the file holds through the binding.
TEST(TerrainGame, AMapBringsItsTerrainAndVegetation)
{
    Game g;
    using namespace ModelFile;
    WriteFile(g.run.game / "Models/plant.mdl",
              VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, 0, 1, 2, 0)})}).Bytes());
    WriteFile(g.run.game / "Models/bush.mdl",
              VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, 0, 1, 1, 0)})}).Bytes());
    // The default layout is a 4 × 4 texture of four bytes a texel with a single level: 52 bytes of
    // header, 12 of level record and 64 of pixels, 128 in all.
    WriteFile(g.run.game / "Textures/ground.tex", TextureFileBytes(TextureFileLayout()));
    MapLayout layout;
    // A reference into the layout, so what is set through it reaches MapFileBytes below. A copy
    // would be filled and then lost.
    MapTerrain& t = layout.terrain;
    t.resolution = 64;
    t.scale[0] = 2;
    t.scale[1] = 40;
    t.scale[2] = 2;
    // Each point gets a value that names it, such as 17040 for (17, 40). The largest is 63063,
    // still within 16 bits, so the cast does not wrap. The elevation at the origin is that of
    // point (32, 32): 32032 / 65535 × 40 = 19.5511.
    for (int z = 0; z < 64; ++z)
        for (int x = 0; x < 64; ++x) t.heights.push_back(uint16_t(x * 1000 + z));
    // The values differ from layer to layer, so a record read at the wrong offset or into the
    // wrong layer shows up in the printed lines. They are whole numbers or multiples of a quarter,
    // which a float holds exactly.
    for (int l = 0; l < 16; ++l)
    {
        MapTerrainLayer& layer = t.layers[l];
        layer.scale = float(l + 1);
        layer.slope[0] = float(l);
        layer.slope[1] = float(30 + l);
        layer.slope[2] = 0.5f;
        layer.height[0] = float(-l);
        layer.height[1] = float(100 + l);
        layer.height[2] = 2;
        layer.displacement = 0.25f * float(l);
        layer.mappingmode = l % 3;
        layer.lookupmode = l % 2;
    }
    // One texture in each of the three slots, on three different layers. The last names a file
    // that does not exist, so layer 9 must report no texture while the map still loads.
    t.layers[0].textures[0] = "Textures/ground.tex";
    t.layers[5].textures[1] = "Textures/ground.tex";
    t.layers[9].textures[2] = "Textures/missing.tex";
    MapVegetation plant;
    plant.model = "Models/plant.mdl";
    plant.slope[0] = 5;
    plant.slope[1] = 40;
    plant.height[0] = 1;
    plant.height[1] = 200;
    plant.density = 4;
    plant.billboardmode = 0;
    plant.billboarddistance = 20;
    plant.viewdistance = 150;
    plant.seed = 7;
    plant.collision = 1;
    plant.shadows = 1;
    // Only the model differs from the first layer, so the missing file is the one possible reason
    // for this layer to be dropped.
    MapVegetation lost = plant;
    lost.model = "Models/missing.mdl";
    // The fields not set here keep their defaults, which show up in the second expected line, such
    // as slopes from 0 to 25.
    MapVegetation bush;
    bush.model = "Models/bush.mdl";
    bush.density = 12;
    bush.seed = 9;
    // The layer to be dropped stands in the middle, so bush has to move up to index 1. The
    // vegetation map follows the layers that remain: its value 2 makes bush visible, although bush
    // is third in the file.
    t.vegetation = {plant, lost, bush};
    // Terrain point (3, 5) carries the first layer, (10, 20) the second: world (-58, -54) and (-44, -24).
    t.vegetationmap.assign(64 * 64 * 4, '\0');
    t.vegetationmap[(3 + 5 * 64) * 4] = 1;
    t.vegetationmap[(10 + 20 * 64) * 4] = 2;
    t.alphamaps[0].assign(64 * 64 * 4, char(0x40));
    t.alphamaps[1].assign(64 * 64 * 4, char(0x80));
    WriteFile(g.run.game / "Maps/terrain.map", MapFileBytes(layout));
    // GetEntity hands back a general entity, so it is cast before the terrain's own functions are
    // called. Visibility is asked at both marked places for each vegetation layer, and each must
    // grow at its own and not at the other's.
    std::string out = g.Play(R"(
        print('loaded', Map:Load('Maps/terrain.map'))
        local t = tolua.cast(world:GetEntity(0, Object.TerrainClass), 'Terrain')
        print('terrain', t:GetClassName(), v(t:GetScale()))
        print('heights', string.format('%.0f %.0f %.0f', t:GetHeight(0, 0) * 65535, t:GetHeight(17, 40) * 65535,
                                        t:GetHeight(63, 63) * 65535))
        print('elevation', n(t:GetElevation(0, 0)))
        for l = 0, 15 do
            print('layer', l, v(t:GetLayerScale(l)), v(t:GetLayerSlopeConstraints(l)), v(t:GetLayerHeightConstraints(l)),
                  t:GetLayerDisplacement(l), t:GetLayerTextureMappingMode(l), t:GetLayerTextureLookupMode(l),
                  t:GetLayerTexture(l, 0) ~= nil, t:GetLayerTexture(l, 1) ~= nil, t:GetLayerTexture(l, 2) ~= nil)
        end
        print('vegetation', t:CountVegetationLayers())
        for i = 0, t:CountVegetationLayers() - 1 do
            local a = t:GetVegetationLayer(i)
            print('plants', i, v(a:GetSlopeConstraints()), v(a:GetHeightConstraints()), a:GetDensity(),
                  a:GetBillboardMode(), a:GetBillboardDistance(), a:GetViewDistance(), a:GetSeed(),
                  a:GetCollisionType(), a:GetShadowMode(), a:GetVisibility(-58, -54), a:GetVisibility(-44, -24))
        end
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(g.result.output.find("not loaded yet"), std::string::npos) << g.result.output;
    EXPECT_EQ(out.find("Warning: "), std::string::npos) << out;
    std::string expected = "loaded\ttrue\tMaps/terrain.map\n"
                           "terrain\tTerrain\t2.0000 40.0000 2.0000\n"
                           "heights\t0 17040 63063\n"
                           "elevation\t19.5511\n";
    for (int l = 0; l < 16; ++l)
    {
        char line[256];
        // The expected lines are built from the same formulas that filled the layers. %g prints
        // the quarters as Lua's print does, 0.25 or 3.75 without trailing zeros. snprintf stops at
        // the end of the buffer, and these lines are far shorter than 256 characters.
        std::snprintf(line, sizeof line, "layer\t%d\t%d.0000 %d.0000\t%d.0000 %d.0000 0.5000\t%d.0000 %d.0000 2.0000\t%g\t%d\t%d\t%s\t%s\t%s\n",
                      l, l + 1, l + 1, l, 30 + l, -l, 100 + l, 0.25 * l, l % 3, l % 2, l == 0 ? "true" : "false",
                      l == 5 ? "true" : "false", "false");
        expected += line;
    }
    // Two layers are left of the three. The collision value 1 in the file reads back as collision
    // type 2, while billboard mode 0 and shadow mode 1 come back as false and 1.
    expected += "vegetation\t2\n"
                "plants\t0\t5.0000 40.0000\t1.0000 200.0000\t4\tfalse\t20\t150\t7\t2\t1\ttrue\tfalse\n"
                "plants\t1\t0.0000 25.0000\t0.0000 10000.0000\t12\ttrue\t30\t100\t9\t0\t0\tfalse\ttrue\n";
    // The loaders' own lines (the missing files' among them) come between.
    std::string game;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
    {
        // Only this kind of error is let through, because the missing model and texture must cause
        // it. Any other error stays in the text and fails the comparison.
        if (line.rfind("Error: Failed to load", 0) != 0 && line.rfind("Loading ", 0) != 0 &&
            line.rfind("Deleting ", 0) != 0)
            game += line + "\n";
    }
    EXPECT_EQ(game, expected) << out;
}

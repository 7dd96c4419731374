// Effects through the player at 160x120: sprites facing the camera from every side, lens flares
// sized and dimmed by distance, a seeded emitter's particles over the centre, and the effect
// classes' script rows with bad input.
#include "TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // A scene with `camera` at the origin without occlusion culling, and an unlit red material on
    // both faces ("Materials/red.mat": a quad shows its colour from either side); the lit white one
    // of SceneRun is multiplied by the ambient light.
    struct EffectsGame : SceneRun
    {
        explicit EffectsGame(const std::string& script, bool inverteffect = false)
        {
            if (inverteffect) InvertEffect();
            WriteFile(game / "Materials/red.mat", "diffuse=1,0,0,1\ncullbackfaces=0\nshader=Shaders/Model/Flat/Default.shader\n");
            // World updates start the sound driver: OpenAL's null device needs no sound card.
            RunScene("camera = Camera:Create()\ncamera:SetOcclusionCullingMode(false)\n" + script, "Effects",
                     {{"ALSOFT_DRIVERS", "null"}});
        }
    };

    // A seeded red emitter 3 ahead whose particles stay at its centre, after 30 world updates.
    const std::string RedEmitter = R"(Math:SeedRandom(3)
local emitter = Emitter:Create(20)
emitter:SetPosition(0, 0, 3)
emitter:SetEmissionVolume(0, 0, 0)
emitter:SetVelocity(0, 0, 0)
emitter:SetMaxScale(5)
emitter:SetParticleColor(1, 0, 0, 1, 0)
emitter:SetParticleColor(1, 0, 0, 1, 1)
for i = 1, 30 do world:Update() end
)";
}

// View mode 0 turns the quad to the camera wherever it stands; mode 3 draws the entity's own 1 x 1
// quad whatever the size (6 pixels each way at distance 5), mode 0 a 0.1 one (under a pixel).
TEST(EffectsScene, SpritesFaceTheCamera)
{
    EffectsGame game(R"(
local sprite = Sprite:Create()
local holder = Pivot:Create()
holder:SetMaterial('Materials/red.mat')
sprite:SetMaterial(holder:GetMaterial())
sprite:SetRotation(0, 35, 0)
for _, at in ipairs({{0, 0, -5}, {5, 0, 0}, {0, 0, 5}, {-3, 4, 0}, {0, -5, 0.01}}) do
    camera:SetPosition(at[1], at[2], at[3])
    camera:Point(sprite)
    world:Render()
    context:Screenshot()
end
camera:SetPosition(0, 0, -5)
camera:SetRotation(0, 0, 0)
sprite:SetRotation(0, 0, 0)
sprite:SetSize(0.1, 0.1)
world:Render()
context:Screenshot()
sprite:SetViewMode(3)
world:Render()
context:Screenshot()
print(sprite:GetSize().x, sprite:GetViewMode())
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    for (int n = 1; n <= 5; ++n)
    {
        TgaFrame frame = game.Frame(n);
        ASSERT_EQ(frame.width, 160) << game.result.output;
        EXPECT_TRUE(frame.Near(80, 60, 255, 0, 0)) << "side " << n;
        EXPECT_TRUE(frame.Near(2, 2, 0, 0, 0)) << "side " << n;
    }
    TgaFrame small = game.Frame(6), own = game.Frame(7);
    EXPECT_TRUE(small.Near(84, 60, 0, 0, 0));
    EXPECT_TRUE(own.Near(80, 60, 255, 0, 0));
    EXPECT_TRUE(own.Near(84, 63, 255, 0, 0));
    EXPECT_TRUE(own.Near(90, 60, 0, 0, 0));
    EXPECT_NE(ScriptOutputLines(game.result.output).find("0.1"), std::string::npos) << game.result.output;
}

// A flare at distance 50 is a glow 10.1 wide (about 6 pixels each way) in the entity's colour; at
// 75 it is halved; at its range it is gone. Orthographic cameras draw it 2.18 wide at any distance.
TEST(EffectsScene, LensFlaresByDistance)
{
    EffectsGame game(R"(
local flare = LensFlare:Create()
for _, d in ipairs({50, 75, 100}) do
    flare:SetPosition(0, 0, d)
    world:Render()
    context:Screenshot()
end
flare:SetPosition(0, 0, 500)
camera:SetProjectionMode(2)
camera:SetZoom(10)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame near = game.Frame(1), dimmed = game.Frame(2), gone = game.Frame(3), flat = game.Frame(4);
    ASSERT_EQ(near.width, 160) << game.result.output;
    // The glow's texture is nearly full at its centre.
    int centre = near.At(80, 60, 0);
    EXPECT_GT(centre, 220) << game.result.output;
    EXPECT_EQ(near.At(80, 60, 1), centre);
    EXPECT_GT(near.At(82, 62, 1), 150);
    EXPECT_TRUE(near.Near(80, 50, 0, 0, 0));
    EXPECT_NEAR(dimmed.At(80, 60, 0), centre / 2, 4);
    EXPECT_TRUE(gone.Near(80, 60, 0, 0, 0));
    // Zoom 10: 10 pixels a unit, so 2.18 wide reaches 10.9 pixels each way from the centre.
    EXPECT_GT(flat.At(80, 60, 0), 220);
    EXPECT_TRUE(flat.Near(80, 72, 0, 0, 0));
    EXPECT_TRUE(flat.Near(92, 60, 0, 0, 0));
}

// A seeded red emitter in front of the camera colours the centre; its particles fly up and away
// from it as the world updates.
TEST(EffectsScene, SeededEmitterColoursTheCentre)
{
    EffectsGame game(RedEmitter + R"(world:Render()
context:Screenshot()
emitter:Release()
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    TgaFrame lit = game.Frame(1), empty = game.Frame(2);
    ASSERT_EQ(lit.width, 160) << game.result.output;
    EXPECT_GT(lit.At(80, 60, 0), 200) << game.result.output;
    EXPECT_LT(lit.At(80, 60, 1), 10);
    EXPECT_TRUE(lit.Near(2, 2, 0, 0, 0));
    EXPECT_TRUE(empty.Near(80, 60, 0, 0, 0));
}

// Seen from the side: with a colliding type the particles flying at a model wall stay before it and
// come back, so nothing reaches the probe point behind the wall; without one they fly through.
// A wall of a scene type between a camera without occlusion culling and a flare hides the flare at
// once; moved away, the flare shows at once.
TEST(EffectsScene, ParticlesBounceOffAWallAndWallsHideFlares)
{
    EffectsGame game(R"(
local wall = Model:Box(6, 6, 0.2)
wall:SetPosition(0, 0, 2)
wall:SetColor(0, 0, 0)
local target = Pivot:Create()
target:SetPosition(0, 0, 2.5)
camera:SetPosition(10, 0, 2.5)
camera:Point(target)
local probe = camera:Project(Vec3(0, 0, 4))
print(string.format("probe %d %d", math.floor(probe.x), math.floor(probe.y)))
Math:SeedRandom(5)
local emitter = Emitter:Create(30)
emitter:SetEmissionVolume(0, 0, 0)
emitter:SetVelocity(0, 0, 3)
emitter:SetMaxScale(3)
emitter:SetParticleColor(1, 0, 0, 1, 0)
emitter:SetParticleColor(1, 0, 0, 1, 1)
emitter:SetCollisionType(Collision.Prop)
for i = 1, 90 do world:Update() end
world:Render()
context:Screenshot()
emitter:SetCollisionType(0)
emitter:Reset()
for i = 1, 90 do world:Update() end
world:Render()
context:Screenshot()
emitter:Release()
local flare = LensFlare:Create()
flare:SetPosition(-40, 0, 2.5)
wall:SetRotation(0, 90, 0)
wall:SetPosition(-20, 0, 2.5)
wall:SetCollisionType(Collision.Scene)
world:Render()
context:Screenshot()
wall:SetPosition(0, 100, 0)
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    std::string out = ScriptOutputLines(game.result.output);
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(out.substr(out.find("probe ")).c_str(), "probe %d %d", &x, &y), 2) << out;
    TgaFrame bounced = game.Frame(1), through = game.Frame(2), hidden = game.Frame(3), shown = game.Frame(4);
    ASSERT_EQ(bounced.width, 160) << game.result.output;
    EXPECT_LT(bounced.At(x, y, 0), 20) << game.result.output;
    EXPECT_GT(through.At(x, y, 0), 150);
    EXPECT_LT(through.At(x, y, 1), 20);
    // The flare straight ahead, 50 from the camera.
    EXPECT_TRUE(hidden.Near(80, 60, 0, 0, 0));
    EXPECT_GT(shown.At(80, 60, 0), 200);
}

// A camera with occlusion culling learns from its queries whether the flare is seen: the glow
// (added to the lit image, not depth-tested) rises by a fifteenth of its full colour each draw at
// speed 1 once the first answer is in, and sinks by as much behind a wall until it is gone. The
// world keeps its default ambient light: the glow over the black wall is not lit, so it keeps its
// full colour there.
TEST(EffectsScene, OccludedFlaresFadeInAndOut)
{
    EffectsGame game(R"(
camera:SetOcclusionCullingMode(true)
local flare = LensFlare:Create()
flare:SetPosition(0, 0, 50)
for i = 1, 20 do
    world:Render()
    context:Screenshot()
end
local wall = Model:Box(20, 20, 0.2)
wall:SetPosition(0, 0, 20)
wall:SetColor(0, 0, 0)
for i = 1, 20 do
    world:Render()
    context:Screenshot()
end
)");
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    std::vector<int> red;
    for (int n = 1; n <= 40; ++n)
    {
        TgaFrame frame = game.Frame(n);
        ASSERT_EQ(frame.width, 160) << "frame " << n << "\n" << game.result.output;
        red.push_back(frame.At(80, 60, 0));
    }
    std::string trace;
    for (int v : red) trace += std::to_string(v) + " ";
    const double full = red[19];
    ASSERT_GT(full, 220) << trace;
    // Fading in: dark until the first answer, then one fifteenth more each draw.
    size_t first = 0;
    while (first < 20 && red[first] <= 3) ++first;
    ASSERT_LE(first, 4u) << trace;
    for (size_t n = first; n < 20; ++n)
    {
        double step = double(n - first + 1) < 15 ? double(n - first + 1) : 15;
        EXPECT_NEAR(red[n], full * step / 15, 4) << "draw " << n + 1 << ": " << trace;
    }
    // Behind the wall: still full until the first hidden answer, then one fifteenth less each draw.
    size_t hidden = 20;
    while (hidden < 40 && red[hidden] >= full - 4) ++hidden;
    ASSERT_LE(hidden, 24u) << trace;
    for (size_t n = hidden; n < 40; ++n)
    {
        double left = 15 - double(n - hidden + 1);
        EXPECT_NEAR(red[n], full * (left > 0 ? left : 0) / 15, 4) << "draw " << n + 1 << ": " << trace;
    }
    EXPECT_LE(red[39], 3) << trace;
}

// Flares and particles are drawn after lighting: over a wall lit by the default ambient light the
// glow adds its full colour to the wall's, where a glow in the G-buffer would be lit down to a
// quarter. The glow sits above the centre as the flare sits above the view axis, also when the lit
// image goes through a post effect (an off-screen buffer, stored upside down).
TEST(EffectsScene, FlaresAndParticlesOverLitGeometryKeepTheirColour)
{
    EffectsGame game(R"(
local wall = Model:Box(200, 200, 1)
local white = Material:Load('Materials/white.mat')
wall:SetMaterial(white)
wall:SetPosition(0, 0, 70)
local flare = LensFlare:Create()
flare:SetColor(0.5, 0.5, 0.5)
flare:SetPosition(0, 10, 50)
local at = camera:Project(Vec3(0, 10, 50))
print(string.format("flare %d %d", math.floor(at.x), math.floor(at.y)))
world:Render()
context:Screenshot()
flare:Hide()
world:Render()
context:Screenshot()
flare:Show()
wall:Hide()
world:Render()
context:Screenshot()
wall:Show()
camera:AddPostEffect('Shaders/PostEffects/invert.shader')
world:Render()
context:Screenshot()
camera:ClearPostEffects()
flare:Hide()
)" + RedEmitter + R"(world:Render()
context:Screenshot()
)", true);
    ASSERT_EQ(game.result.status, 0) << game.result.output;
    std::string out = ScriptOutputLines(game.result.output);
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(out.substr(out.find("flare ")).c_str(), "flare %d %d", &x, &y), 2) << out;
    ASSERT_LT(y, 55) << out;
    TgaFrame both = game.Frame(1), wall = game.Frame(2), alone = game.Frame(3), inverted = game.Frame(4),
             particles = game.Frame(5);
    ASSERT_EQ(both.width, 160) << game.result.output;
    // The wall is lit (a quarter of white), the glow alone about half of full.
    int lit = wall.At(x, y, 0), glow = alone.At(x, y, 0);
    EXPECT_NEAR(lit, 64, 8) << game.result.output;
    EXPECT_GT(glow, 100);
    EXPECT_NEAR(both.At(x, y, 0), lit + glow, 4);
    EXPECT_NEAR(both.At(x, y, 2), wall.At(x, y, 2) + alone.At(x, y, 2), 4);
    // Below the centre, where the mirrored glow would be, only the wall.
    EXPECT_NEAR(both.At(x, 119 - y, 0), lit, 3);
    EXPECT_NEAR(inverted.At(x, y, 0), 255 - (lit + glow), 4);
    EXPECT_NEAR(inverted.At(x, 119 - y, 0), 255 - lit, 3);
    // The particles over the lit wall: their full red.
    EXPECT_GT(particles.At(80, 60, 0), 200);
    EXPECT_LT(particles.At(80, 60, 1), 10);
    EXPECT_NEAR(particles.At(2, 2, 0), lit, 3);
}

// Script rows: defaults, the attractor's variables, and bad input handled as ruled.
TEST(EffectsScene, ScriptRowsAndBadInput)
{
    GameRun run;
    run.Script(R"(
world = World:Create()
print("---")
local e = Emitter:Create()
print("emitter", e:GetParticleCount(), e:GetInterval(), e:GetDuration(), e:CountAlphaControlPoints())
e:SetVelocity(1, 2, 3, 5)
e:SetVelocity(1, 2, 3, -1)
local v = e:GetVelocity(5)
print("index", v.x, v.y, v.z, e:GetVelocity().y == e:GetVelocity(0).y, e:GetParticleColor(-1).w)
e:SetParticleCount(-4)
print("count", e:GetParticleCount())
e:SetParticleCount(10)
e:SetAnimationRows(0)
e:SetAnimationColumns(-1)
e:SetAnimationCycles(0)
e:SetReleaseQuantity(0)
e:SetDuration(0)
print("ones", e:GetAnimationRows(), e:GetAnimationColumns(), e:GetAnimationCycles(), e:GetReleaseQuantity(), e:GetDuration())
for i = 1, 5 do e:Update() end
e:SetDuration()
e:SetMaxScale(2)
local s = e:GetMaxScale()
e:SetMaxScale(2, 3)
print("scale", s.x, s.y, e:GetMaxScale().y, e:GetAlphaAtTime(1.5))
e:SetEmissionVolume(Vec3(1, 2, 3))
print("volume", e:GetEmissionVolume().z, e:GetDuration())
print(pcall(function() e:SetEmissionVolume(nil) end))
local a = Attractor:Create()
print("attractor", a.range, a.force, a.fadeOut, a:GetClass() == Object.AttractorClass)
a.range = 4
a:SetAlphaMode(true)
print("written", a:GetRange(), a.fadeOut)
a:SetRange()
a:SetForce()
print("defaults", a.range, a.force)
local f = LensFlare:Create()
print("flare", f:GetRange(), f:GetRotationSpeed(), f:GetClass() == Object.LensFlareClass)
print(pcall(function() f:CopyTo(nil, 1) end))
local sprite = Sprite:Create()
sprite:SetSize(2, 3)
print("sprite", sprite:GetSize().y, sprite:GetViewMode(), sprite:GetClassName())
)");
    RunResult result = run.Run();
    ASSERT_EQ(result.status, 0) << result.output;
    std::string out = ScriptOutputLines(result.output);
    EXPECT_NE(out.find("emitter\t10\t300\t3000\t4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("index\t0\t0\t0\ttrue\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("count\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ones\t1\t1\t1\t1\t1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("scale\t2\t2\t3\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("volume\t3\t3000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("error in function 'SetEmissionVolume'."), std::string::npos) << out;
    EXPECT_NE(out.find("attractor\t10\t1\ttrue\ttrue\n"), std::string::npos) << out;
    EXPECT_NE(out.find("written\t4\ttrue\n"), std::string::npos) << out;
    EXPECT_NE(out.find("defaults\t10\t1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("flare\t100\t1\ttrue\n"), std::string::npos) << out;
    EXPECT_NE(out.find("error in function 'CopyTo'."), std::string::npos) << out;
    EXPECT_NE(out.find("sprite\t3\t0\tSprite\n"), std::string::npos) << out;
}

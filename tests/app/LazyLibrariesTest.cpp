// The drivers' shared libraries load at the first call into each, through the player's stubs: a
// console game maps none of them, the physics that loads them behaves as when they were linked,
// and a library that cannot load ends the game with an error naming it.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // Prints, at each call, which of the drivers' libraries the process has mapped.
    const char* const mapped = R"(
local function Mapped()
    local file = io.open("/proc/self/maps")
    local text = file:read("*a")
    file:close()
    local names = {}
    for _, name in ipairs({"libBulletDynamics", "libBulletCollision", "libopenal", "libGLX", "libX11",
                           "libenet", "libRecast", "libDetour", "libstdc++"}) do
        if text:find(name, 1, true) then names[#names + 1] = name end
    end
    return "[" .. table.concat(names, " ") .. "]"
end
)";
}

TEST(LazyLibraries, AConsoleGameMapsNoneAndPhysicsLoadsItsOwn)
{
    if (!MORVANTIS_LAZY_PLAYER) GTEST_SKIP() << "the player names its libraries (sanitizer build)";
    GameRun run;
    run.Script(std::string(mapped) + R"(
print("start " .. Mapped())
world = World:Create()
local floor = Pivot:Create()
floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
floor:SetPosition(0, -0.5, 0)
-- A sphere's shape is built by inline code of the physics library's headers, from its data.
local ball = Pivot:Create()
ball:SetShape(Shape:Sphere())
ball:SetMass(1)
ball:SetPosition(0, 3, 0)
-- A hinge's angle is read through the constraint's own type.
local door = Pivot:Create()
door:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 1, 2, 0.1))
door:SetMass(1)
door:SetGravityMode(false)
door:SetPosition(0.5, 1, 5)
local hinge = Joint:Hinge(0, 1, 5, 0, 1, 0, door)
hinge:SetMotorSpeed(90)
hinge:EnableMotor()
hinge:SetAngle(90)
for i = 1, 180 do
    Time:Step()
    world:Update()
end
print(string.format("ball %.2f hinge %.0f", ball:GetPosition(true).y, hinge:GetAngle()))
print("physics " .. Mapped())
function App:Loop() return false end
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    std::string lines = ScriptOutputLines(r.output);
    EXPECT_NE(lines.find("start []\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ball 0.50 hinge 90\n"), std::string::npos) << lines;
    // The world brought its graphics and sound drivers' libraries and its crowd's (Detour), the
    // physics Bullet's, and Bullet the shared C++ library of its own; neither the network's nor the
    // navigation builder's (Recast).
    EXPECT_NE(lines.find("physics [libBulletDynamics libBulletCollision libopenal libGLX libX11 libDetour libstdc++]\n"),
              std::string::npos)
        << lines;
}

TEST(LazyLibraries, ALibraryThatCannotLoadEndsTheGameWithAnError)
{
    if (!MORVANTIS_LAZY_PLAYER) GTEST_SKIP() << "the player names its libraries (sanitizer build)";
    // An empty file where the window's library would be found first.
    GameRun run;
    WriteFile(run.home / "lib/libX11.so.6", "");
    run.Script(R"(
print("before the window")
local window = Window:Create("Lazy", 0, 0, 64, 48)
print("after the window")
function App:Loop() return false end
)");
    RunResult r = run.Run({}, "", 60, {{"LD_LIBRARY_PATH", run.home / "lib"}});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("before the window"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("after the window"), std::string::npos) << r.output;
    // The window's first call may be into X11 or into GLX, which needs X11: the error names it.
    EXPECT_NE(r.output.find("Error: Failed to load shared library \""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("libX11.so.6"), std::string::npos) << r.output;
}

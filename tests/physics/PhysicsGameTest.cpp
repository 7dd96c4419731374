// Physics through the player: a Lua game sets responses, gives pivots shapes and mass, steps the
// clock and reads where bodies come to rest and which "Collision" functions ran.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace MorvantisTest;

namespace
{
    // Every script in these tests starts with this text. The n helper rounds to two decimals and
    // turns "-0.00" into "0.00", so a body resting at -0.003 prints the same as one at 0.003 and
    // exact string comparison works. The platform is a box of height 1 centred at y = -0.5, so a
    // unit box at rest on it has its centre at 0.50. The closing "---" line is the marker after
    // which Play starts reading, so it has to stay the last thing printed here.
    const char* const prelude = R"(
        function n(x) local s = string.format('%.2f', x) if s == '-0.00' then s = '0.00' end return s end
        world = World:Create()
        function box(w, h, d, x, y, z, type, mass)
            local e = Pivot:Create()
            e:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, w, h, d))
            e:SetCollisionType(type)
            e:SetPosition(x, y, z, true)
            e:SetMass(mass)
            return e
        end
        -- A massless slab of the given width, its top at y = 0 (scene by default).
        function platform(size, type)
            return box(size, 1, size, 0, -0.5, 0, type or Collision.Scene, 0)
        end
        -- Steps the clock and the world a number of times.
        function advance(count)
            for i = 1, count do Time:Step() world:Update() end
        end
        print('---')
    )";

    // Returns just what the test's own script printed, one newline per line, while result keeps
    // the full output and exit status for failure messages and further checks.
    std::string Play(GameRun& run, const std::string& main, RunResult& result)
    {
        // Both parts go into one script, so the helpers and the global world exist before the
        // first line of main runs.
        run.Script(std::string(prelude) + main);
        result = run.Run();
        // If the prelude fails before its marker, at is npos and the whole output is returned, so
        // the failed comparison shows the error. Otherwise the + 4 skips the three dashes and
        // their newline.
        size_t at = result.output.find("---\n");
        std::istringstream in(at == std::string::npos ? result.output : result.output.substr(at + 4));
        std::string line, lines;
        while (std::getline(in, line))
        {
            // Loading, running and deleting files is logged between the script's own lines. A test
            // script must not print lines that begin with these words, since they would be dropped
            // too.
            if (line.rfind("Loading", 0) == 0 || line.rfind("Executing", 0) == 0 || line.rfind("Deleting", 0) == 0) continue;
            lines += line + "\n";
        }
        return lines;
    }
}

// The response table takes pairs in either order: a rule set for (3, 1) must also hold when a type
// 1 floor meets a type 3 box. The second box, of type Scene, is the control that still lands on
// the same floor.
TEST(PhysicsGame, ResponsesFromScripts)
{
    GameRun run;
    RunResult result;
    // The first argument 3.9 counts as 3. The last call uses a dot in place of a colon, so 1 lands
    // in the place of self and the binding raises an error. The match keeps that message only up
    // to its first full stop, which leaves the function's name and drops the details after it.
    std::string out = Play(run, R"(
        print(Collision.Prop, Collision.Collide, Collision.Fluid, Collision.None, Collision.Trigger)
        local driver = nil
        Collision:SetResponse(3.9, 1, 0)
        -- The pair (3, 1) is the cell of (1, 3): a character now passes through props.
        local floor = platform(10, Collision.Prop)
        local a = box(1, 1, 1, 0, 1, 0, Collision.Character, 1)
        local b = box(1, 1, 1, 3, 1, 0, Collision.Scene, 1)
        advance(40)
        print('through', a:GetPosition(true).y < -1, n(b:GetPosition(true).y))
        local ok, message = pcall(function() Collision.SetResponse(1, 2, 0) end)
        print(ok, message:match('error in function .-%.'))
    )", result);
    // Lua's print puts tabs between values, hence the \t. The 0.50 is half the height of the box
    // above a floor top at 0.
    EXPECT_EQ(out, "1\t1\t8\t0\t4\n"
                   "through\ttrue\t0.50\n"
                   "false\terror in function 'SetResponse'.\n") << result.output;
    // An error caught by pcall inside the script must not turn into a failing exit status.
    EXPECT_EQ(result.status, 0);
}

TEST(PhysicsGame, ABoxFallsAndRestsAndCollisionRunsOnBoth)
{
    GameRun run;
    // Counts its calls and keeps the other entity and the normal of the latest one. Floor and box
    // both run this file, but each has its own script table, so the counts stay separate.
    run.Script(R"(
        Script.calls = 0
        function Script:Collision(entity, position, normal, speed)
            self.calls = self.calls + 1
            self.other = entity
            self.ny = normal.y
        end
    )", "Scripts/Counter.lua");
    RunResult result;
    // The counters are zeroed once the box rests, so the landing is not counted. A frame of the
    // clock is a little shorter than a physics step and may pass without one, so the loop goes on
    // for up to four frames and stops at the first that reports contacts. Running on after that
    // would count 8 calls or more in place of 4.
    std::string out = Play(run, R"(
        local floor = platform(10)
        local b = box(1, 1, 1, 0, 3, 0, Collision.Prop, 1)
        floor:SetScript('Scripts/Counter.lua')
        b:SetScript('Scripts/Counter.lua')
        advance(120)
        print('rest', n(b:GetPosition(true).y), n(b:GetVelocity().y))
        -- One more physics step: four contact points, one call each on both entities.
        floor.script.calls = 0 b.script.calls = 0
        local steps = 0
        local before = b:GetPhysicsMatrix()
        while floor.script.calls == 0 and steps < 4 do Time:Step() world:Update() steps = steps + 1 end
        print('calls', floor.script.calls, b.script.calls)
        print('others', floor.script.other == b, b.script.other == floor)
        -- Both receive the same normal.
        print('normal', n(math.abs(b.script.ny)), b.script.ny == floor.script.ny)
        print('mass', b:GetMass(), b:GetCollisionType(), floor:GetShape() ~= nil)
    )", result);
    // A box lying flat touches at its four corners, which gives 4 calls on each side. The normal
    // is printed as an absolute value because only its axis is fixed here; that both scripts get
    // the same sign is the separate comparison after it.
    EXPECT_EQ(out, "rest\t0.50\t0.00\n"
                   "calls\t4\t4\n"
                   "others\ttrue\ttrue\n"
                   "normal\t1.00\ttrue\n"
                   "mass\t1\t1\ttrue\n") << result.output;
}

// Scripts read a turning body's Euler angles through GetRotation and through the rotation field,
// whose handle they may keep: both follow the body step by step, and written angles are kept.
TEST(PhysicsGame, RotationReadsFollowATurningBody)
{
    GameRun run;
    RunResult result;
    // The comparisons use exact equality, with no tolerance: the kept handle, the field and
    // GetRotation must give the very same numbers. More than 20 changes in 30 frames are asked
    // for, not 30, since a frame without a physics step leaves the angles as they were. Values
    // such as 1.25 and 10.25 are exact in binary, so they print back unchanged.
    std::string out = Play(run, R"(
        function same(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
        local b = box(1, 1, 1, 0, 10, 0, Collision.Prop, 1)
        b:SetGravityMode(false)
        b:SetOmega(Vec3(40, 200, -90))
        local held = b.rotation
        local differ, moved = 0, 0
        local last = b:GetRotation()
        for i = 1, 30 do
            advance(1)
            -- The kept handle is read first, before anything reads the angles.
            local h = Vec3(held.x, held.y, held.z)
            local r = b:GetRotation()
            if not same(r, h) or not same(r, b.rotation) then differ = differ + 1 end
            if not same(r, last) then moved = moved + 1 end
            last = r
        end
        print('follow', differ, moved > 20)
        -- The angles of the quaternion the step left.
        print('quaternion', same(Vec3(b:GetQuaternion()), b:GetRotation()))
        b.rotation = Vec3(1.25, 2, 3)
        print('written', b:GetRotation().x, held.x, b.rotation.z)
        held.y = 7
        print('field', b:GetRotation().y)
        advance(1)
        print('again', same(b:GetRotation(), held), b:GetRotation().x ~= 1.25)
        b:SetRotation(10.25, 20, 30)
        print('set', b:GetRotation().x, held.x)
    )", result);
    // The handle taken before the first step works in both directions: it shows angles written
    // through the field or SetRotation, and writing 7 to its y changes what GetRotation returns.
    EXPECT_EQ(out, "follow\t0\ttrue\n"
                   "quaternion\ttrue\n"
                   "written\t1.25\t1.25\t3\n"
                   "field\t7\n"
                   "again\ttrue\ttrue\n"
                   "set\t10.25\t10.25\n") << result.output;
}

TEST(PhysicsGame, ForcesVelocitiesAndModes)
{
    GameRun run;
    RunResult result;
    // Gravity is off and the clock never steps, so each velocity read is exactly what the call
    // before it left. PhysicsSetPosition asks for a move from y = 10 to 10.5 within one step of
    // 1/60 second: 0.5 * 60 = 30. After the turn of 90 degrees about y the world's x axis lies
    // along the entity's z axis, and math.abs leaves the sign open.
    std::string out = Play(run, R"(
        local b = box(1, 1, 1, 0, 10, 0, Collision.Prop, 1)
        b:SetGravityMode(false)
        b:SetVelocity(Vec3(1, 0, 0))
        print('velocity', n(b:GetVelocity().x), b:GetGravityMode())
        b:PhysicsSetPosition(0, 10.5, 0, 1)
        print('toward', n(b:GetVelocity().y))
        -- Local velocities are read along the entity's own axes.
        b:SetVelocity(Vec3(1, 0, 0))
        b:SetRotation(0, 90, 0)
        local v = b:GetVelocity(false)
        print('local', n(math.abs(v.z)), n(v.x))
        b:SetPhysicsMode(Entity.KinematicPhysics)
        print('mode', b:GetPhysicsMode(), b:GetMass())
        b:SetCharacterControllerAngle(30)
        print('angle', b:GetCharacterControllerAngle())
        local q, step = Entity:CalcAverageOmega(Quat(), Quat(), 2)
        print('omega', step)
        print(pcall(b.SetPhysicsMode, b, 4))
        print('mode kept', b:GetPhysicsMode())
    )", result);
    // Mode 4 is refused with an error, and the last line shows that the refusal left the earlier
    // mode 3 in place. Turning the body kinematic keeps its mass of 1.
    EXPECT_EQ(out, "velocity\t1.00\tfalse\n"
                   "toward\t30.00\n"
                   "local\t1.00\t0.00\n"
                   "mode\t3\t1\n"
                   "angle\t30\n"
                   "omega\t2\n"
                   "false\tInvalid physics mode.\n"
                   "mode kept\t3\n") << result.output;
    EXPECT_EQ(result.status, 0);
}

TEST(PhysicsGame, ShapeFilesFromScripts)
{
    GameRun run;
    RunResult result;
    // A missing file is no Lua error: Load reports it, then returns nil together with the path it
    // was given, and the script goes on. A nil argument to ConvexDecomposition likewise yields
    // nil.
    std::string out = Play(run, R"(
        local s, path = Shape:Load('Missing.phy')
        print('missing', s, path)
        local cube = Shape:Box()
        print('saved', cube:GetClassName())
        local c = Shape:Cylinder(0, 0, 0, 0, 0, 0, 1, 2, 1)
        print('decomposition', Shape:ConvexDecomposition(nil))
    )", result);
    // The error line comes first because it is printed during Load, before the script prints what
    // Load returned.
    EXPECT_EQ(out, "Error: Failed to load shape \"Missing.phy\"\n"
                   "missing\tnil\tMissing.phy\n"
                   "saved\tShape\n"
                   "decomposition\tnil\n") << result.output;
}

TEST(PhysicsGame, ACharacterWalksAndClimbs)
{
    GameRun run;
    RunResult result;
    // The ledge is 0.5 high with its centre at y = 0.25, so its top is at 0.50. It is 10 deep
    // around z = 6, so its near edge is at z = 1, and a walker beyond z = 2 at height 0.50 is
    // standing on it and not merely touching its front.
    std::string out = Play(run, R"(
        local floor = platform(40)
        local ledge = box(10, 0.5, 10, 0, 0.25, 6, Collision.Scene, 0)
        local walker = Pivot:Create()
        walker:SetMass(1)
        walker:SetPhysicsMode(Entity.CharacterPhysics)
        advance(30)
        print('standing', walker:GetAirborne(), n(walker:GetPosition(true).y), walker:GetCollisionType())
        walker:SetInput(0, 3)
        advance(150)
        local p = walker:GetPosition(true)
        print('climbed', n(p.y), p.z > 2, walker:GetCrouched())
    )", result);
    // The script sets no collision type on the walker, yet 3, the character type, is read back
    // once it is in character mode.
    EXPECT_EQ(out, "standing\tfalse\t0.00\t3\n"
                   "climbed\t0.50\ttrue\tfalse\n") << result.output;
}

TEST(PhysicsGame, AVehicleFromScripts)
{
    GameRun run;
    RunResult result;
    // A chassis carries one vehicle, so a second Create on it gives nil. AddTire returns indices
    // from 0, and Build refuses one or two tires, succeeds with four on two axles, then refuses to
    // run again. Tire 99 does not exist and reads as zero, its matrix at the origin. The three
    // pcalls pass a missing last argument, eight curve values and a table as a ratio, and each
    // must raise an error naming its function.
    std::string out = Play(run, R"(
        local floor = platform(100)
        local chassis = box(2, 0.5, 4, 0, 2, 0, Collision.Prop, 100)
        local car = Vehicle:Create(chassis)
        print(Vehicle:Create(chassis), Vehicle:Create(nil))
        print(car:AddTire(-1, -0.25, 1.5, 5, 0.4, 0.3, true), car:Build())
        print(car:AddTire(1, -0.25, 1.5, 5, 0.4, 0.3, true), car:Build())
        car:AddTire(-1, -0.25, -1.5, 5, 0.4, 0.3, false)
        car:AddTire(1, -0.25, -1.5, 5, 0.4, 0.3, false, 200, 2000, 1.2, 20, 100000, 1.5, 1)
        car:AddAxle(0, 1)
        car:AddAxle(2, 3)
        print(car:CountTires(), car:Build(), car:Build(), car:GetEngineRunning())
        car:SetAcceleration(-0.5)
        local reverse = car:GetGear()
        car:SetAcceleration(0.5)
        print(reverse, car:GetGear())
        print(car:GetTireSlip(1.7), car:GetTireLateralForce(99), car:GetTireMatrix(99):GetTranslation():Length())
        local ok, message = pcall(function() car:AddTire(1, 0, 2, 30, 0.5, 0.3) end)
        print(ok, message:match('error in function .-%.'))
        ok, message = pcall(function() car:SetTorqueCurve(1, 2, 3, 4, 5, 6, 7, 8) end)
        print(ok, message:match('error in function .-%.'))
        ok, message = pcall(function() car:SetGearRatio({1, 2}, 3) end)
        print(ok, message:match('error in function .-%.'))
        advance(60)
        car:SetEngineRunning(true)
        car:SetHandBrakes(0)
        car:SetAcceleration(0.5)
        advance(90)
        print('drove', chassis:GetPosition(true).z > 2, car:GetSpeed() > 5, car:GetRPM() > 0)
    )", result);
    // The -1 and 0 are gears: negative acceleration selects reverse and positive acceleration
    // leaves it, both before the engine runs. The driving line checks only loose lower bounds, so
    // it does not depend on exact tire forces.
    EXPECT_EQ(out, "nil\tnil\n"
                   "0\tfalse\n"
                   "1\tfalse\n"
                   "4\ttrue\tfalse\tfalse\n"
                   "-1\t0\n"
                   "0\t0\t0\n"
                   "false\terror in function 'AddTire'.\n"
                   "false\terror in function 'SetTorqueCurve'.\n"
                   "false\terror in function 'SetGearRatio'.\n"
                   "drove\ttrue\ttrue\ttrue\n") << result.output;
    EXPECT_EQ(result.status, 0);
}

TEST(PhysicsGame, WalkersFindTheirWayRoundAnObstacle)
{
    GameRun run;
    // The shapes' debug surfaces use the engine's flat shader.
    CopyContent(run.game.Path());
    RunResult result;
    // The middle wall is 8 wide, from x = -4 to 4, and the outer walls' inner faces are at 9, so
    // the way from z = -5 to 5 leads through a gap on either side and some x beyond 4 must be
    // seen. The target later jumps 12 units, from x = -6 to 6, and the follower must be more than
    // 3 nearer after 180 frames. After Stop, 60 frames pass before the place is noted, so slowing
    // down is not taken for walking.
    std::string out = Play(run, R"(
        -- A walled room with a wall across its middle; its shapes make the navigation mesh.
        local room = Pivot:Create()
        local function part(w, h, d, x, y, z)
            local e = box(w, h, d, x, y, z, Collision.Scene, 0)
            e:SetParent(room)
            return e
        end
        part(20, 1, 20, 0, -0.5, 0)
        part(1, 3, 20, -9.5, 1.5, 0) part(1, 3, 20, 9.5, 1.5, 0)
        part(20, 3, 1, 0, 1.5, -9.5) part(20, 3, 1, 0, 1.5, 9.5)
        part(8, 3, 1, 0, 1.5, 0)
        room:SetNavigationMode(true, true)
        print(world:BuildNavMesh())
        local walker = Pivot:Create()
        walker:SetPosition(0, 0, -5, true)
        walker:SetMass(1)
        print(walker:GoToPoint(0, 0, 5))
        walker:SetPhysicsMode(Entity.CharacterPhysics)
        print(walker:GoToPoint(0, 0, 5, 3, 10), walker:GoToPoint(0.05, 0, 5))
        local widest, arrived = 0, nil
        for i = 1, 600 do
            Time:Step() world:Update()
            local p = walker:GetPosition(true)
            widest = math.max(widest, math.abs(p.x))
            if arrived == nil and p:DistanceToPoint(Vec3(0, 0, 5)) < 0.5 then arrived = i end
        end
        print('arrived', arrived ~= nil and arrived <= 600, 'round', widest > 4)

        -- A follower heads for its target again once the target moved.
        local target = Pivot:Create()
        target:SetPosition(-6, 0, 6, true)
        print(walker:Follow(target, 3, 10), walker:Follow(target))
        advance(90)
        target:SetPosition(6, 0, 6, true)
        local before = walker:GetPosition(true):DistanceToPoint(target:GetPosition(true))
        advance(180)
        local after = walker:GetPosition(true):DistanceToPoint(target:GetPosition(true))
        print('followed', after < before - 3)

        -- Stopped, it stands.
        walker:GoToPoint(0, 0, -5, 3, 10)
        advance(30)
        walker:Stop()
        advance(60)
        local stopped = walker:GetPosition(true)
        advance(30)
        print('stopped', walker:GetPosition(true):DistanceToPoint(stopped) < 0.05)
    )", result);
    // The lone false is GoToPoint before the walker is in character mode: a mass and a navigation
    // mesh are not enough. The same call succeeds once the mode is set.
    EXPECT_EQ(out, "true\n"
                   "false\n"
                   "true\ttrue\n"
                   "arrived\ttrue\tround\ttrue\n"
                   "true\ttrue\n"
                   "followed\ttrue\n"
                   "stopped\ttrue\n") << result.output;
    EXPECT_EQ(result.status, 0);
}

TEST(PhysicsGame, ShapesBuiltFromModels)
{
    GameRun run;
    RunResult result;
    // A bare pivot has nothing to build from, and ground fails too when its second argument shuts
    // out the kids, because its only geometry is the slab below it. With kids allowed the shape
    // goes to ground and the slab gets none. The slab's top is at -0.5 + 0.5 = 0, so both unit
    // boxes must settle at 0.50.
    std::string out = Play(run, R"(
        -- A static mesh from a model under a pivot; a box falls onto it and rests on its top.
        local ground = Pivot:Create()
        local slab = Model:Box(10, 1, 10, ground)
        slab:SetPosition(0, -0.5, 0, true)
        print(Pivot:Create():BuildShape(), ground:BuildShape(false, false), ground:BuildShape())
        print(ground:GetShape() ~= nil, slab:GetShape() == nil)
        local b = box(1, 1, 1, 0, 3, 0, Collision.Prop, 1)
        ground:SetCollisionType(Collision.Scene)
        -- A dynamic shape: a hull per surface.
        local crate = Model:Box(1, 1, 1)
        crate:SetPosition(3, 3, 0, true)
        print(crate:BuildShape(true))
        crate:SetMass(1)
        crate:SetCollisionType(Collision.Prop)
        advance(120)
        print(n(b:GetPosition(true).y), n(crate:GetPosition(true).y))
    )", result);
    EXPECT_EQ(out, "false\tfalse\ttrue\n"
                   "true\ttrue\n"
                   "true\n"
                   "0.50\t0.50\n") << result.output;
    EXPECT_EQ(result.status, 0);
}

// A world goes on stepping after updates that an error left, and after one that catches up seconds
// at once. The errors: finalizers (newproxy's __gc) that raise a table, run by a collection inside
// the engine's look-ups of the boxes' Collision and UpdatePhysics functions, 300 rounds of them, each
// caught by the script's pcall; each failed update left the world's clock behind, and the first that
// went through stepped them all at once and placed only what its last step had moved. Then
// World:Clear, a new floor and a box 3 above it, which must fall and rest on the floor.
namespace
{
    struct LateUpdate
    {
        // Becomes the last part of the test's name, so it must be unique among the cases and hold
        // only characters GoogleTest accepts there, with no spaces.
        const char* what;
        int rounds;     // updates that finalizers fail
        int ahead;      // Time:Step calls before the world's next update
        // Passed as the value of the +sandbox option, "0" or "1".
        const char* sandbox;
    };

    class WorldAfterUpdates : public testing::TestWithParam<LateUpdate>
    {
    };
    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // LateUpdate. Without it a failure would show the struct's raw bytes.
    void PrintTo(const LateUpdate& c, std::ostream* out) { *out << c.what; }

    // The boxes stand in two layers 0.01 apart sideways: i = 9 gets (-0.99, 1.5, -2), right on top
    // of i = 1. Removing the raw functions sends each look-up through __index, where a full
    // collection runs the finalizers. They raise only while lookingup is set, and clear it first,
    // because the error skips the line that would. Only errors whose value is a table count as
    // failed, so an ordinary error message is not mistaken for one. With AHEAD at 250, the clock
    // runs 250 * 16 ms = 4 seconds before the next update.
    const char* const LateUpdates = R"(
        local shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
        local floor = platform(40)
        local boxes = {}
        for i = 0, 15 do
            local e = Pivot:Create()
            e:SetShape(shape)
            e:SetPosition((i % 4) * 1.01 - 2, 0.5 + math.floor(i / 8), math.floor(i / 2) % 4 * 1.01 - 2, true)
            e:SetMass(1)
            e:SetScript('Scripts/Box.lua')
            -- The functions are found through a metatable, which collects garbage while armed.
            local script = e.script
            local functions = {UpdatePhysics = rawget(script, 'UpdatePhysics'), Collision = rawget(script, 'Collision')}
            rawset(script, 'UpdatePhysics', nil)
            rawset(script, 'Collision', nil)
            setmetatable(script, {__index = function(_, name)
                if armed and functions[name] then
                    lookingup = true
                    collectgarbage('collect')
                    lookingup = false
                end
                return functions[name]
            end})
            boxes[#boxes + 1] = e
        end
        local failed = 0
        for round = 1, ROUNDS do
            if round % 60 == 0 then for _, e in ipairs(boxes) do e:SetVelocity(Vec3(0, 2, 0)) end end
            for k = 1, 5 do
                local p = newproxy(true)
                getmetatable(p).__gc = function() if lookingup then lookingup = false error({}) end end
            end
            Time:Step()
            armed = true
            local ok, value = pcall(world.Update, world)
            armed = false
            if not ok and type(value) == 'table' then failed = failed + 1 end
        end
        if AHEAD > 0 then
            advance(1)
            for i = 1, AHEAD do Time:Step() end
        end
        print('failed ' .. failed)
        world:Clear()
        platform(40)
        local box = Pivot:Create()
        box:SetShape(shape)
        box:SetPosition(0, 3, 0, true)
        box:SetMass(1)
        advance(120)
        print('box ' .. n(box:GetPosition(true).y))
    )";
}

TEST_P(WorldAfterUpdates, ANewBoxFallsAndRests)
{
    const LateUpdate& c = GetParam();
    GameRun run;
    // Both functions must exist, even empty, since the main script takes them out of each box's
    // script table and hands them back through its metatable.
    run.Script("function Script:UpdatePhysics() end\nfunction Script:Collision(entity, position, normal, speed) end\n", "Scripts/Box.lua");
    // ROUNDS and AHEAD are set as globals ahead of the script that reads them.
    std::string main = std::string("ROUNDS = ") + std::to_string(c.rounds) + "\nAHEAD = " + std::to_string(c.ahead) + "\n" + LateUpdates;
    run.Script(std::string(prelude) + main);
    RunResult result = run.Run({"+sandbox", c.sandbox});
    EXPECT_EQ(result.status, 0) << result.output;
    // Nearly every round fails (the clock's 16 ms a frame leave a round in 25 without a step).
    int failed = -1;
    // If the line is missing, failed stays -1 and the check below fails even for the case with 0
    // rounds.
    size_t at = result.output.find("failed ");
    if (at != std::string::npos) failed = std::stoi(result.output.substr(at + 7));
    // Of 300 rounds about 12 have no physics step, which leaves some 288 that can fail; the bound
    // asks for 270.
    EXPECT_GE(failed, c.rounds * 9 / 10) << result.output;
    // The box is made after World:Clear, so this shows that the emptied world still steps and
    // collides: its centre comes to rest half its height above the new floor.
    EXPECT_TRUE(Has(result, "box 0.50\n")) << "the new box did not come to rest on the floor\n" << result.output;
}

INSTANTIATE_TEST_SUITE_P(PhysicsGame, WorldAfterUpdates,
                         testing::Values(LateUpdate{"FinalizersRaising", 300, 0, "0"}, LateUpdate{"FinalizersRaisingInTheSandbox", 300, 0, "1"},
                                         LateUpdate{"FourSecondsBehind", 0, 250, "0"}),
                         [](const testing::TestParamInfo<LateUpdate>& info) { return std::string(info.param.what); });

// A script's error where the engine meets it: a strict script (a metatable that raises on a missing
// field) around the engine's look-ups of its functions, on paths that release (a camera and its post
// effects), in main (the App table), between a hold and its release (the physics step), in the
// error's own value and place, and Lua's memory running out in any function the engine runs for a
// script. No signal, no "terminate called", no PANIC: the error reaches the script's pcall, or ends
// the game with the "Lua Error" report. With the sandbox off and on; tools/sanitize.sh runs these
// against the sanitized player too.
#include "support/Harness.h"
#include "support/MapWriter.h"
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
        int status;
        std::vector<const char*> lines;    // what the output must hold, in this order
    };

    // A post effect or an entity script whose table raises on the look-up of one name.
    std::string RaisesOn(const char* name, const char* raised = nullptr)
    {
        std::string error = raised ? std::string("error(") + raised + ", 0)" : std::string("error('no ' .. k)");
        return std::string("function Script:Start() setmetatable(self, {__index = function(t, k) if k == '") + name +
               "' then " + error + " end end}) end\n";
    }

    // A window, and a world with a camera and a floor: where the frame's hooks run.
    const std::string FloorScene = R"(local window = Window:Create('Scene', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 2, -6)
local floor = Model:Box(10, 1, 10)
floor:SetPosition(0, -0.5, 0)
floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
)";

    // An entity script or a post effect whose look-up of its removal function raises: a table that
    // counts the raisers in the global raised, or with a long text, that text and the count.
    std::string CountedRaiser(const char* name, bool text = false)
    {
        std::string value = text ? "string.rep('long ', 120) .. raised" : "{n = raised}";
        return std::string("function Script:Start() setmetatable(self, {__index = function(t, k) if k == '") + name +
               "' then raised = raised + 1 error(" + value + ", 0) end end}) end\n";
    }
    const std::string DeleteRaisesCounted = CountedRaiser("Delete");
    const std::string DetachRaisesCounted = CountedRaiser("Detach");
    const std::string DetachRaisesLongText = CountedRaiser("Detach", true);

    // A removal function that calls the engine, bare and inside a pcall of its own: during a release
    // whose earlier look-up raised, both calls behave as they do anywhere else.
    const char* const DeleteCallsTheEngine = R"(function Script:Start() end
function Script:Delete()
    local p = self.entity:GetPosition()
    print('calls', p.y, Time:Millisecs() >= 0, World:GetCurrent() ~= nil)
    print('own pcall', pcall(Time.Millisecs, Time) ~= nil, (pcall(Time.Millisecs, Time)))
end
)";
    const char* const DetachCallsTheEngine = R"(function Script:Start() end
function Script:Detach()
    print('calls', World:GetCurrent() ~= nil, (pcall(World.GetCurrent, World)))
end
)";
    // A removal function that loads a script class, whose chunk calls the engine.
    const char* const DeleteLoadsAClass = R"(function Script:Start() end
function Script:Delete()
    local p = Pivot:Create()
    p:SetScript('Scripts/Offset.lua')
    print('class', p.script.offset.y)
    p:Release()
end
)";

    // Entities made with these scripts, in this order, kids of parent where it is made.
    std::string Entities(const std::string& paths, bool parented)
    {
        return std::string("raised = 0\nlocal world = World:Create()\nlocal parent = ") + (parented ? "Pivot:Create()" : "nil") +
               "\nfor _, name in ipairs({" + paths +
               "}) do\n    local e = Pivot:Create(parent)\n    e:SetPosition(0, 2, 0)\n    e:SetScript('Scripts/' .. name .. '.lua')\nend\n";
    }

    // A camera with effects made with these scripts, in this order.
    std::string Effects(const std::string& paths)
    {
        return "raised = 0\nlocal world = World:Create()\nlocal camera = Camera:Create()\nfor _, name in ipairs({" + paths +
               "}) do camera:AddPostEffect('Scripts/' .. name .. '.lua') end\n";
    }

    // Raising look-ups before and after removal functions that call the engine, in a release by the
    // call given (its function and arguments, for pcall).
    Case RemovalsCallingTheEngine(const char* name, bool parented, const std::string& call)
    {
        return {name,
                {{"Scripts/Raiser.lua", DeleteRaisesCounted.c_str()}, {"Scripts/Caller.lua", DeleteCallsTheEngine}},
                Entities("'Raiser', 'Caller', 'Raiser', 'Caller', 'Raiser'", parented) + "local ok, err = pcall(" + call +
                    ")\nprint('released', ok, type(err) == 'table' and err.n, raised, world:CountEntities())\n"
                    "print('after', pcall(Time.Millisecs, Time) ~= nil)\n",
                0,
                {"calls\t2\ttrue\ttrue\n", "own pcall\ttrue\ttrue\n", "calls\t2\ttrue\ttrue\n", "own pcall\ttrue\ttrue\n",
                 "released\tfalse\t1\t3\t0\n", "after\ttrue\n"}};
    }

    // Many entities, or effects, whose look-ups raise: the first error arrives whole, whatever the count.
    std::string ManyRaisers(int count)
    {
        std::string n = std::to_string(count);
        return "raised = 0\nlocal world = World:Create()\nfor i = 1, " + n +
               " do Pivot:Create():SetScript('Scripts/Raiser.lua') end\n"
               "local ok, err = pcall(world.Clear, world)\n"
               "print('entities', ok, type(err), type(err) == 'table' and err.n, raised, world:CountEntities())\n"
               "raised = 0\nlocal camera = Camera:Create()\nfor i = 1, " + n +
               " do camera:AddPostEffect('Scripts/Long.lua') end\n"
               "ok, err = pcall(camera.ClearPostEffects, camera)\n"
               "print('effects', ok, err == string.rep('long ', 120) .. 1, raised)\n"
               "print('after', pcall(Time.Millisecs, Time))\n";
    }

    // Finalizers that raise (make(round) leaves four, whose __gc raises a text in even rounds, a
    // table in odd ones), and check, which counts each error that pcall caught by its kind and
    // prints FAULT for any other, allocating nothing where it can be helped: a finalizer may raise
    // in any allocation.
    const std::string RaisingFinalizers = R"(local seen = {table = 0, text = 0}
local function classify(err)
    if type(err) == 'table' and err.gc then seen.table = seen.table + 1
    elseif type(err) == 'string' and err:find('^%[string "[^"]*"%]:%d+: gc error %d+$') then seen.text = seen.text + 1
    else print('FAULT', tostring(err)) end
end
local function check(ok, err) if not ok then pcall(classify, err) end end
local function make(round)
    for i = 1, 4 do
        local p = newproxy(true)
        getmetatable(p).__gc = function() if round % 2 == 0 then error('gc error ' .. round) else error({gc = round}) end end
    end
end
)";

    const std::string DetachRaises = RaisesOn("Detach");
    const std::string UpdatePhysicsRaises = RaisesOn("UpdatePhysics");
    const std::string UpdatePhysicsRaisesTheGlobal = RaisesOn("UpdatePhysics", "raised");

    const std::vector<Case>& Cases()
    {
        static const std::vector<Case> cases = {
            // A camera's release detaches its effects in its destructor: the look-up's error reaches
            // the script's pcall once the camera is gone.
            {"ACameraReleasedPastARaisingDetach",
             {{"Scripts/Effect.lua", DetachRaises.c_str()}},
             R"(local world = World:Create()
local camera = Camera:Create()
print('added', camera:AddPostEffect('Scripts/Effect.lua'))
local ok, err = pcall(camera.Release, camera)
print('release', ok, err)
collectgarbage()
print('cameras', world:CountEntities(Object.CameraClass))
print('went on')
)",
             0,
             {"added\t0\t", "release\tfalse\t", "]:1: no Detach\n", "cameras\t0\n", "went on\n"}},
            // ClearPostEffects runs every Detach and lets every effect go; the first error comes after.
            {"ClearPostEffectsPastARaisingDetach",
             {{"Scripts/Effect.lua", DetachRaises.c_str()},
              {"Scripts/Quiet.lua", "function Script:Start() end\nfunction Script:Detach() print('detached') end\n"}},
             R"(local world = World:Create()
local camera = Camera:Create()
camera:AddPostEffect('Scripts/Quiet.lua')
camera:AddPostEffect('Scripts/Effect.lua')
camera:AddPostEffect('Scripts/Quiet.lua')
print('cleared', pcall(camera.ClearPostEffects, camera))
print('again', pcall(camera.ClearPostEffects, camera))
camera:Release()
print('went on')
)",
             0,
             {"detached\ndetached\n", "Deleting script", "Effect.lua", "Deleting script", "Quiet.lua", "cleared\tfalse\t",
              "no Detach\n", "again\ttrue\n", "went on\n"}},
            // The App's look-ups in main: a strict App, and strict globals without App.
            {"AStrictAppTable",
             {},
             R"(function App:Start() print('started') return true end
setmetatable(App, {__index = function(t, k) error('strict App: no field ' .. k) end})
)",
             1,
             {"started\n", "Lua Error: [string \"", "Main.lua\"]:2: strict App: no field Loop\n"}},
            {"StrictGlobalsWithoutApp",
             {},
             R"(App = nil
setmetatable(_G, {__index = function(t, k) error('strict globals: no ' .. k) end})
print('set')
)",
             1,
             {"set\n", "Lua Error: ", "strict globals: no App\n"}},
            // The physics step holds each entity while its UpdatePhysics is looked up: a look-up that
            // raises lets go of it too, and the released entities leave the world.
            {"UpdatePhysicsLookUpsThatRaise",
             {{"Scripts/Physics.lua", UpdatePhysicsRaises.c_str()}},
             R"(local world = World:Create()
local before = world:CountEntities()
-- The clock's first step starts the simulation's; each later one steps it.
Time:Step(30)
world:Update()
for i = 1, 4 do
    local e = Pivot:Create()
    e:SetScript('Scripts/Physics.lua')
    Time:Step(30)
    print('update', pcall(world.Update, world))
    e:Release()
end
collectgarbage()
print('left', world:CountEntities() - before)
Time:Step(30)
print('stepped', pcall(world.Update, world))
)",
             0,
             {"update\tfalse\t", "no UpdatePhysics\n", "update\tfalse\t", "no UpdatePhysics\n", "update\tfalse\t",
              "no UpdatePhysics\n", "update\tfalse\t", "no UpdatePhysics\n", "left\t0\n", "stepped\ttrue\n"}},
            // Each function of a frame whose look-up raises: the frame's engine call fails with the
            // error, whether the engine looks the function up in a walk of its lists (UpdateWorld,
            // PostRender) or one at a time, and the entities go when released.
            {"LookUpsInAFrameThatRaise",
             {{"Scripts/Frame.lua", R"(function Script:Start() setmetatable(self, {__index = function(t, k) if k == raising then error('no ' .. k, 0) end end}) end
function Script:UpdateWorld() end
function Script:UpdatePhysics() end
function Script:Collision() end
function Script:Draw() end
function Script:PostRender() end
)"}},
             FloorScene + R"(local before = world:CountEntities()
Time:Step(30)
world:Update()
for _, name in ipairs({'UpdateWorld', 'UpdatePhysics', 'Collision', 'Draw', 'PostRender'}) do
    local box = Model:Box()
    box:SetShape(Shape:Box())
    box:SetMass(1)
    box:SetPosition(0, 0.5, 0)
    box:SetScript('Scripts/Frame.lua')
    -- Its own copy goes: the look-up reaches the metatable.
    box.script[name] = nil
    raising = name
    Time:Step(30)
    print(name, pcall(function() world:Update() world:Render() end))
    raising = nil
    box:Release()
end
collectgarbage()
print('left', world:CountEntities() - before)
Time:Step(30)
print('after', pcall(function() world:Update() world:Render() end))
)",
             0,
             {"UpdateWorld\tfalse\tno UpdateWorld\n", "UpdatePhysics\tfalse\tno UpdatePhysics\n",
              "Collision\tfalse\tno Collision\n", "Draw\tfalse\tno Draw\n", "PostRender\tfalse\tno PostRender\n",
              "left\t0\n", "after\ttrue\n"}},
            // The error a script's pcall catches is the value that was raised.
            {"TheErrorIsTheValueRaised",
             {{"Scripts/Value.lua", UpdatePhysicsRaisesTheGlobal.c_str()}},
             R"(local world = World:Create()
Time:Step(30)
world:Update()
local e = Pivot:Create()
e:SetScript('Scripts/Value.lua')
local function update() Time:Step(30) return pcall(world.Update, world) end
raised = {code = 42}
local ok, err = update()
print('table', ok, rawequal(err, raised), type(err) == 'table' and err.code)
raised = nil
ok, err = update()
print('nil', ok, err == nil, type(err))
raised = string.rep('long ', 120)
ok, err = update()
print('text', ok, err == raised, #err)
raised = 7
ok, err = update()
print('number', ok, err == 7)
)",
             0,
             {"table\tfalse\ttrue\t42\n", "nil\tfalse\ttrue\tnil\n", "text\tfalse\ttrue\t600\n",
              "number\tfalse\ttrue\n"}},
            // A Start that sets its own script again recurses until Lua's C stack ends: the report
            // names the script's line, as Lua names it outside the engine's protected work.
            {"TheCStacksEndNamesTheScript",
             {{"Scripts/o.lua", "function Script:Start()\n    self.entity:SetScript('Scripts/o.lua')\nend\n"}},
             R"(local world = World:Create()
Pivot:Create():SetScript('Scripts/o.lua')
)",
             1,
             {"Lua Error: [string \"", "Scripts/o.lua\"]:2: C stack overflow\n"}},
            // A removal function that calls the engine during a release whose look-ups raised, before
            // and after it: its calls neither raise nor take the release's error, which reaches the
            // script that made the call once the release is over.
            RemovalsCallingTheEngine("ARemovalFunctionCallsTheEngineDuringAClear", false, "world.Clear, world"),
            RemovalsCallingTheEngine("ARemovalFunctionCallsTheEngineDuringARelease", true, "parent.Release, parent"),
            {"ADetachCallsTheEngineDuringClearPostEffects",
             {{"Scripts/Raiser.lua", DetachRaisesCounted.c_str()}, {"Scripts/Caller.lua", DetachCallsTheEngine}},
             Effects("'Raiser', 'Caller', 'Raiser', 'Caller', 'Raiser'") + R"(local ok, err = pcall(camera.ClearPostEffects, camera)
print('cleared', ok, type(err) == 'table' and err.n, raised)
camera:AddPostEffect('Scripts/Raiser.lua')
camera:AddPostEffect('Scripts/Caller.lua')
ok, err = pcall(camera.Release, camera)
print('released', ok, type(err) == 'table' and err.n, raised, world:CountEntities(Object.CameraClass))
)",
             0,
             {"calls\ttrue\ttrue\n", "calls\ttrue\ttrue\n", "cleared\tfalse\t1\t3\n", "calls\ttrue\ttrue\n",
              "released\tfalse\t4\t4\t0\n"}},
            // A script class loaded by a removal function while the release's error waits: its chunk's
            // engine calls run as anywhere else.
            {"AClassLoadedWhileAnErrorWaits",
             {{"Scripts/Raiser.lua", DeleteRaisesCounted.c_str()},
              {"Scripts/Loader.lua", DeleteLoadsAClass},
              {"Scripts/Offset.lua", "Script.offset = Vec3(1, 2, 3)\nfunction Script:Start() end\n"}},
             Entities("'Raiser', 'Loader', 'Raiser'", true) + R"(local ok, err = pcall(parent.Release, parent)
print('release', ok, type(err) == 'table' and err.n, raised)
)",
             0,
             {"class\t2\n", "release\tfalse\t1\t2\n"}},
            // Where the release runs inside a hook (a script taken away there), the hook's own call
            // raises its error; where it waits for the walk's end (an entity released there), the
            // world's update does.
            {"AReleaseInsideAHook",
             {{"Scripts/Raiser.lua", DeleteRaisesCounted.c_str()},
              {"Scripts/Hook.lua", R"(function Script:Start() end
function Script:UpdateWorld()
    if detached then
        local v = detached detached = nil
        local ok, err = pcall(v.SetScript, v, '')
        print('hook detach', ok, type(err) == 'table' and err.n, pcall(Time.Millisecs, Time) ~= nil)
    end
    if released then
        local v = released released = nil
        print('hook release', pcall(v.Release, v))
    end
end
)"}},
             R"(raised = 0
local world = World:Create()
Time:Step(30)
world:Update()
Pivot:Create():SetScript('Scripts/Hook.lua')
detached = Pivot:Create()
detached:SetScript('Scripts/Raiser.lua')
Time:Step(30)
print('update', pcall(world.Update, world))
released = Pivot:Create()
released:SetScript('Scripts/Raiser.lua')
Time:Step(30)
local ok, err = pcall(world.Update, world)
print('update', ok, type(err) == 'table' and err.n)
Time:Step(30)
print('update', pcall(world.Update, world))
)",
             0,
             {"hook detach\tfalse\t1\ttrue\n", "update\ttrue\n", "hook release\ttrue\t", "update\tfalse\t2\n",
              "update\ttrue\n"}},
            // More raising look-ups in one release than the engine keeps errors for at once: the
            // first arrives whole, a table as that table, a long text uncut.
            {"SeventeenRaisingLookUpsInARelease",
             {{"Scripts/Raiser.lua", DeleteRaisesCounted.c_str()}, {"Scripts/Long.lua", DetachRaisesLongText.c_str()}},
             ManyRaisers(17),
             0,
             {"entities\tfalse\ttable\t1\t17\t0\n", "effects\tfalse\ttrue\t17\n", "after\ttrue\t"}},
            {"FortyRaisingLookUpsInARelease",
             {{"Scripts/Raiser.lua", DeleteRaisesCounted.c_str()}, {"Scripts/Long.lua", DetachRaisesLongText.c_str()}},
             ManyRaisers(40),
             0,
             {"entities\tfalse\ttable\t1\t40\t0\n", "effects\tfalse\ttrue\t40\n", "after\ttrue\t"}},
            // A collector that raises (a script's own in a class's place, or the C stack's end in the
            // collector's call) lets its error go, and later engine calls' errors still reach pcall.
            {"ACollectorThatRaises",
             {},
             R"(local world = World:Create()
local pivot = Pivot:Create()
local function probe(when)
    setmetatable(_G, {__index = function(_, k) error({missing = k}) end})
    local ok, err = pcall(world.ForEachEntityInAABBDo, world, AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)), 'Visit')
    setmetatable(_G, nil)
    print(when, ok, type(err) == 'table' and err.missing)
end
probe('before')
-- The C stack's end met at each depth in turn, while values wait to be collected.
local function deep(n) if n == 0 then for i = 1, 8 do Vec3(i, 0, 0) end collectgarbage() return end pcall(deep, n - 1) end
for depth = 150, 230 do pcall(deep, depth) end
collectgarbage()
probe('deep')
local mt = getmetatable(Vec3(0, 0, 0))
local collector = rawget(mt, '.collector')
rawset(mt, '.collector', function() error({collector = true}) end)
for i = 1, 8 do Vec3(i, 0, 0) end
print('collected', pcall(collectgarbage))
rawset(mt, '.collector', collector)
probe('after')
)",
             0,
             {"before\tfalse\tVisit\n", "deep\tfalse\tVisit\n", "collected\ttrue\t", "after\tfalse\tVisit\n"}},
            // Finalizers (newproxy's __gc) that raise run inside whatever allocates, the engine's
            // protected pushes and World:Update included: the script's pcall gets the value raised, a
            // text with the one place that error() gave it.
            {"FinalizersThatRaise",
             {},
             FloorScene + R"(local box = Model:Box()
box:SetShape(Shape:Box())
box:SetMass(1)
)" + RaisingFinalizers + R"(local create, setkey, getkey, getpos, update = Pivot.Create, box.SetKeyValue, box.GetKeyValue, box.GetPosition, world.Update
local long = string.rep('x', 3000)
local function round(n)
    make(n)
    -- A finalizer's error leaves Lua's collector paused until memory doubles: a step sets it going.
    while not pcall(collectgarbage, 'step', 0) do end
    for i = 1, 20 do
        check(pcall(setkey, box, 'name', long))
        check(pcall(create, Pivot))
        check(pcall(getkey, box, 'name'))
        check(pcall(getpos, box))
        check(pcall(Vec3, 1, 2, 3))
    end
    Time:Update()
    check(pcall(update, world))
end
for n = 1, 300 do check(pcall(round, n)) end
while not pcall(collectgarbage) do end
print('finalizers', seen.table > 0, seen.text > 0)
)",
             0,
             {"finalizers\ttrue\ttrue\n"}},
            // The same in the walk of a world's scripted entities, where a finalizer that the walk's
            // own work runs (the collection restarted just before the update, which runs it whole)
            // fails the update with its value; only a function the walk runs ends the game by its error.
            {"FinalizersThatRaiseInAWorldsWalk",
             {{"Scripts/Empty.lua", "function Script:Start() end\nfunction Script:UpdateWorld() end\n"}},
             R"(local world = World:Create()
Pivot:Create():SetScript('Scripts/Empty.lua')
)" + RaisingFinalizers + R"(local update = world.Update
collectgarbage('setstepmul', 1000000000)
local function round(n)
    while not pcall(collectgarbage) do end
    collectgarbage('stop')
    make(n)
    collectgarbage('restart')
    check(pcall(update, world))
end
for n = 1, 100 do check(pcall(round, n)) end
while not pcall(collectgarbage) do end
print('finalizers', seen.table, seen.text)
)",
             0,
             {"finalizers\t50\t50\n"}},
        };
        return cases;
    }

    class ScriptErrorSeams : public testing::TestWithParam<Case>
    {
    };

    std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
    void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}

TEST_P(ScriptErrorSeams, TheErrorReachesTheScriptOrTheReport)
{
    const Case& c = GetParam();
    for (const char* sandbox : {"0", "1"})
    {
        SCOPED_TRACE(std::string("sandbox ") + sandbox);
        RunResult r = RunScripts(c.scripts, c.main, {"+sandbox", sandbox}, 120);
        EXPECT_FALSE(r.timedout) << r.output;
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.status, c.status) << r.output;
        ExpectInOrder(r, c.lines, {"terminate called", "PANIC", "Sanitizer", "runtime error", "FAULT"});
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ScriptErrorSeams, testing::ValuesIn(Cases()), CaseName);

namespace
{
    // Runs Main.lua in the player with its address space limited to 800,000 KiB, one thread of the
    // software renderer (each reserves address space), as the boundary's own memory test does.
    RunResult RunLimited(GameRun& run, const std::string& sandbox)
    {
        return RunProgram({"/bin/sh", "-c", "ulimit -v 800000; exec \"$0\" +sandbox \"$1\"", PlayerPath(), sandbox},
                          run.game.Path(), {{"HOME", run.home.Path()}, {"LP_NUM_THREADS", "1"}}, 120);
    }
}

// One rule for memory: a function the engine runs for a script, during a call the script made, that
// fills Lua's memory fails that call with "not enough memory", whichever function it is, and the
// game goes on: the world updates and renders again. Not under AddressSanitizer, which reserves far
// more address space than the limit.
TEST(ScriptErrorSeams, MemoryRunningOutInAnyFunctionTheEngineRunsFailsItsCall)
{
    if (SanitizedPlayer()) GTEST_SKIP() << "the address sanitizer's shadow memory is far past the limit";
    const char* const hog = R"(local function Fill() local t, i = {}, 0 while true do i = i + 1 t[i] = string.rep('x', 1048576) .. i end end
function Script:UpdateWorld() if hog == 'UpdateWorld' then Fill() end end
function Script:UpdatePhysics() if hog == 'UpdatePhysics' then Fill() end end
function Script:Collision() if hog == 'Collision' then Fill() end end
function Script:Draw() if hog == 'Draw' then Fill() end end
function Script:PostRender() if hog == 'PostRender' then Fill() end end
)";
    const std::string main = FloorScene + R"(local box = Model:Box()
box:SetShape(Shape:Box())
box:SetMass(1)
box:SetPosition(0, 0.5, 0)
box:SetScript('Scripts/Hog.lua')
Time:Step(30)
world:Update()
for _, name in ipairs({'UpdateWorld', 'UpdatePhysics', 'Collision', 'Draw', 'PostRender'}) do
    hog = name
    Time:Step(30)
    local ok, err = pcall(function() world:Update() world:Render() end)
    hog = nil
    collectgarbage()
    print(name, ok, err)
end
Time:Step(30)
print('after', pcall(function() world:Update() world:Render() context:Sync(false) end))
)";
    for (const char* sandbox : {"0", "1"})
    {
        SCOPED_TRACE(std::string("sandbox ") + sandbox);
        GameRun run;
        CopyContent(run.game.Path());
        run.Script(hog, "Scripts/Hog.lua");
        run.Script(main);
        RunResult r = RunLimited(run, sandbox);
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        for (const char* name : {"UpdateWorld", "UpdatePhysics", "Collision", "Draw", "PostRender"})
            EXPECT_TRUE(Has(r, std::string(name) + "\tfalse\tnot enough memory\n")) << name << "\n" << r.output;
        EXPECT_TRUE(Has(r, "after\ttrue\n")) << r.output;
        EXPECT_FALSE(Has(r, "Lua Error")) << r.output;
    }
}

// A script class whose file is precompiled is refused in the sandbox, and the refusal's text is made
// protected: the player of tests/probes/AllocationProbe.cpp fails each allocation of SetScript in
// turn, and each failure is "not enough memory" for the script until the refusal ends the game with
// the report.
TEST(ScriptErrorSeams, ThePrecompiledRefusalRunsOutOfMemoryAsAScriptError)
{
    GameRun run;
    run.Script(std::string("\x1bLua") + std::string(16, '\0'), "Scripts/Compiled.lua");
    run.Script(R"(local world = World:Create()
for k = 0, 2000 do
    FailAllocation(k)
    local ok, err = pcall(function() Pivot:Create():SetScript('Scripts/Compiled.lua') end)
    local failed = AllocationFailed()
    if not ok and err ~= 'not enough memory' then print('wrong error', err) break end
    if not failed then print('not reached') break end
end
)");
    RunResult r = RunProgram({AllocationProbePath(), "+sandbox", "1"}, run.game.Path(), {{"HOME", run.home.Path()}}, 120);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Has(r, "Lua Error: ")) << r.output;
    EXPECT_TRUE(Has(r, "Compiled.lua: precompiled chunks are not allowed in sandbox mode\n")) << r.output;
    for (const char* never : {"wrong error", "not reached", "PANIC", "Sanitizer", "runtime error"})
        EXPECT_FALSE(Has(r, never)) << r.output;
}

// A prefab whose script holds a vector gives each instance a copy of it: a load that runs out of
// memory on the way (the player of tests/probes/AllocationProbe.cpp fails each allocation in turn,
// Lua's blocks among them) answers "not enough memory" and leaves neither the instance nor its kid
// in the world, loaded from its file, into the cache and from the cache.
TEST(ScriptErrorSeams, AFailedPrefabLoadLeavesNoInstance)
{
    for (const char* sandbox : {"0", "1"})
    {
        SCOPED_TRACE(std::string("sandbox ") + sandbox);
        GameRun run;
        CopyContent(run.game.Path());
        WriteFile(run.game / "Prefabs/valued.pfb", MapFileBytes(ValuedPrefab()));
        run.Script(ValuedScript, "Scripts/Valued.lua");
        run.Script(R"(local world = World:Create()
local before = world:CountEntities()
for _, flags in ipairs({Asset.Unmanaged + Prefab.LoadScripts, Prefab.LoadScripts, Prefab.LoadScripts}) do
    local failures = 0
    for k = 0, 20000 do
        FailAllocation(k)
        local ok, made = pcall(function() return Prefab:Load('Prefabs/valued.pfb', flags) end)
        local failed = AllocationFailed()
        -- A load fails with the memory error, or with nil after its own "Error: " line.
        if not ok and made ~= 'not enough memory' then print('wrong error', made) break end
        if not (ok and made) then
            failures = failures + 1
            if world:CountEntities() ~= before then print('left behind at ' .. k) break end
        else
            local offset = made.script.offset.y
            made:Release()
            if not failed then print('loaded after ' .. (failures > 0 and 'failures' or 'none'), offset) break end
        end
    end
end
collectgarbage()
print('entities', world:CountEntities() - before)
)");
        RunResult r = RunProgram({AllocationProbePath(), "+sandbox", sandbox}, run.game.Path(), {{"HOME", run.home.Path()}}, 120);
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        std::string lines = ScriptOutputLines(r.output);
        size_t count = 0;
        for (size_t at = lines.find("loaded after failures\t2\n"); at != std::string::npos;
             at = lines.find("loaded after failures\t2\n", at + 1))
            ++count;
        EXPECT_EQ(count, 3u) << lines;
        EXPECT_TRUE(Has(r, "\nentities\t0\n")) << lines;
        for (const char* never : {"wrong error", "left behind", "PANIC", "Sanitizer", "runtime error"})
            EXPECT_FALSE(Has(r, never)) << lines;
    }
}

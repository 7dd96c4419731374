// Copies and picks from a game's script: script values copied by their declared types, "Start"
// bottom-up and only when asked, the copy rows of Entity, and the pick rows of Entity, World,
// Camera and PickInfo with their errors.
#include "support/ScriptGame.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // Text helpers that keep the expected output stable. n rounds to three decimals and turns
    // '-0.000' into '0.000', so a tiny negative such as -0.0001 prints like a plain zero. try runs
    // f through pcall and strips the '[string "..."]:12: ' prefix, so moving lines in a script
    // does not change the expected errors; a call that raises nothing would print true and nil.
    // world is a global because the test scripts use it later. The expected texts hold only what
    // is printed after the '---' line.
    const char* const prelude = R"(
        function n(x) local s = string.format('%.3f', x) if s == '-0.000' then s = '0.000' end return s end
        function v(a) return n(a.x)..' '..n(a.y)..' '..n(a.z) end
        -- The first line of an error, without its position: the binding's "#f" and "#v" texts come out
        -- formatted, without their marks.
        function try(f)
            local ok, message = pcall(f)
            print(ok, (tostring(message):gsub('^%[string "[^"]*"%]:%d+: ', ''):match('[^\n]*')))
        end
        world = World:Create()
        print('---')
    )";

    // A script class whose declared properties cover every copied type and one that is not copied.
    const char* const thing = R"(
Script.count = 0 --int "Count"
Script.mode = 0 --choice "Mode"
Script.speed = 1 --float "Speed"
Script.label = "" --string "Label"
Script.file = "" --path "File"
Script.on = false --bool "On"
Script.offset = nil --vec3 "Offset"
Script.target = nil --entity "Target"
Script.other = 5 --custom "Other"

function Script:Start()
    print('start', self.entity:GetKeyValue('name'), self.entity:GetParent() ~= nil, self.entity:CountChildren())
end
)";

    // Each test builds its own Game, so changes to the scene or to script values in one test do
    // not reach the other.
    struct Game : ScriptGame
    {
        // The path must stay the same as the one given to SetScript in the scripts below, since
        // that is how an entity finds this class.
        Game() : ScriptGame(prelude) { run.Script(thing, "Scripts/Objects/Thing.lua"); }
    };
}

// Only root, a and a1 carry the script; b and c have none, so a copy of the whole tree prints at
// most three start lines. SetScript gets false, and no start line comes before the first copy that
// asks for one.
TEST(CopyGame, ScriptValuesAndStartOrder)
{
    Game g;
    // The values are picked so that a copy differs visibly from its source. 2.9 and -3.7 go into
    // int and choice properties and come out as 2 and -3, cut toward zero. other is set to 9, but
    // its declared type is not copied, so the copy shows the class default 5. target still points
    // at the source's a, not at the copied a.
    std::string out = g.Play(R"(
        local function named(name, parent)
            local p = Pivot:Create(parent)
            p:SetKeyValue('name', name)
            return p
        end
        local root = named('root')
        local a = named('a', root)
        local a1 = named('a1', a)
        named('b', root)
        named('c', root)
        for _, e in ipairs({root, a, a1}) do e:SetScript('Scripts/Objects/Thing.lua', false) end
        local s = root.script
        s.count, s.mode, s.speed, s.label, s.file, s.on = 2.9, -3.7, 0.25, 'text', 'Maps/x.map', true
        s.offset, s.target, s.other = Vec3(1, 2, 3), a, 9

        print('copy without start')
        local copy = root:Copy(true, false)
        local c = copy.script
        print('values', c.count, c.mode, c.speed, c.label, c.file, c.on, v(c.offset), c.target == a, c.other)
        print('fresh instance', c ~= s, c.entity == copy)
        local names = {}
        for i = 0, copy:CountChildren() - 1 do names[#names + 1] = copy:GetChild(i):GetKeyValue('name') end
        print('kids', table.concat(names, ' '))

        print('copy with start')
        root:Copy()
        print('instance with start')
        local instance = root:Instance(true, true)
        print('instance kids', instance:CountChildren(), (instance:GetKeyValue('name')))
        print('alone', root:Copy(false, false):CountChildren())

        -- CopyTo and CopyKids by hand; CopyKids with any mode but 1 instances.
        local target = Pivot:Create()
        root:CopyTo(target, 1)
        print('copyto', (target:GetKeyValue('name')), target.script.count, target:CountChildren())
        root:CopyKids(target, 0, false)
        print('copykids', target:CountChildren(), (target:GetChild(0):GetKeyValue('name')))
        -- Nil and the entity itself leave everything as it was.
        root:CopyTo(nil, 1)
        root:CopyKids(nil, 1, false)
        root:CopyTo(root, 1)
        print('self', root.script.count, root:CountChildren())
        try(function() root:CopyTo(target) end)
        try(function() root:CopyKids(target, 1) end)
    )");
    // In the start lines, false means the entity had no parent yet, while the last number shows
    // its own kids were already attached: a1 has 0, a has 1, root has 3. Start therefore runs on
    // each copy before it joins its parent. The line 'copyto' ends in 0 because CopyTo brings no
    // kids, and CopyKids then adds the three. 'self' keeps 2.9; a real copy onto itself would have
    // cut it to 2. The last two errors come from calls that leave out the final argument.
    EXPECT_EQ(out, "copy without start\n"
                   "values\t2\t-3\t0.25\ttext\tMaps/x.map\ttrue\t1.000 2.000 3.000\ttrue\t5\n"
                   "fresh instance\ttrue\ttrue\n"
                   "kids\ta b c\n"
                   "copy with start\n"
                   "start\ta1\tfalse\t0\n"
                   "start\ta\tfalse\t1\n"
                   "start\troot\tfalse\t3\n"
                   "instance with start\n"
                   "start\ta1\tfalse\t0\n"
                   "start\ta\tfalse\t1\n"
                   "start\troot\tfalse\t3\n"
                   "instance kids\t3\troot\n"
                   "alone\t0\n"
                   "copyto\troot\t2\t0\n"
                   "copykids\t3\ta\n"
                   "self\t2.9\t3\n"
                   "false\terror in function 'CopyTo'.\n"
                   "false\terror in function 'CopyKids'.\n")
        << g.result.output;
}

// Covers the record first, then picks on a sphere, then on a model's triangles, and last the calls
// that must raise an error.
TEST(PickGame, PickRowsAndRecord)
{
    Game g;
    // The ball has radius 0.5 at the origin, so a ray coming from z = -10 stops at z = -0.5. With
    // a pick radius of 0.25 the reported position moves out to -(0.5 + 0.25) = -0.75. The ray at x
    // = 2 passes the ball by. The box stands at z = 5 with its front at 4.5, and its ray starts at
    // z = 2, beyond the ball, so the ball cannot be hit first.
    std::string out = g.Play(R"(
        local pick = PickInfo()
        print(pick:Debug())
        print('fresh', pick.triangle, pick.entity, pick.surface, pick.face, v(pick.position), v(pick.mat.t), pick.index.x)
        pick.triangle = 2.9
        print('triangle', pick.triangle)
        try(function() pick.position = nil end)
        try(function() pick.mat = nil end)
        try(function() pick.triangle = 'many' end)
        pick.entity = nil
        print('entity nil', pick.entity)
        -- Fields read as views of the record's own values.
        local p = pick.position
        p.x = 4
        print('view', pick.position.x)

        local ball = Pivot:Create()
        ball:SetPickMode(Entity.SpherePick)
        ball:SetPickRadius(0.5)
        print('settings', ball:GetPickMode(), n(ball:GetPickRadius()))
        local hit = PickInfo()
        print('world', world:Pick(0, 0, -10, 0, 0, 10, hit, 0, true), v(hit.position), v(hit.normal), hit.entity == ball)
        print('debug', hit:Debug() == '{position=' .. hit.position:Debug() .. ',normal=' .. hit.normal:Debug() ..
            ',entity=' .. Object:GetAddress(ball) .. ',surface=0x0000000000000000,triangle=-1}')
        local swept = PickInfo()
        print('swept', world:Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), swept, 0.25, true), v(swept.position))
        print('none', world:Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), PickInfo(), 0, false, -1))
        print('entity', ball:Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), PickInfo()), ball:Pick(Vec3(2, 0, -10), Vec3(2, 0, 10), PickInfo(), 0, true))
        try(function() world:Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), nil) end)
        try(function() world:Pick(0, 10, 0, 0, -10, 0, nil, 0, true) end)
        try(function() ball:Pick(Vec3(0, 0, -10), Vec3(0, 0, 10)) end)

        local box = Model:Box()
        box:SetPosition(0, 0, 5)
        local faces = PickInfo()
        print('model', world:Pick(Vec3(0.1, 0.1, 2), Vec3(0.1, 0.1, 10), faces, 0, true), v(faces.position), faces.entity == box,
            faces.surface == box:GetSurface(0), faces.triangle >= 0)

        local camera = Camera:Create()
        try(function() camera:Pick(Vec3(0, 0, 0), Vec3(0, 0, 1), PickInfo()) end)
        try(function() camera:Pick(1, 2, nil) end)
        local record = PickInfo:new()
        print('new', record.triangle, record:GetClassName())
    )");
    // A fresh record has triangle -1 and no entity or surface, and a sphere hit leaves triangle
    // and surface that way; only the model hit fills them. The ball's address changes between
    // runs, so the script compares that debug text itself and prints just true. A missing or nil
    // record raises an error instead of returning false, in both the vector and the number form of
    // Pick.
    EXPECT_EQ(out, "{position=_{0,0,0},normal=_{0,0,0},entity=0x0000000000000000,surface=0x0000000000000000,triangle=-1}\n"
                   "fresh\t-1\tnil\tnil\tnil\t0.000 0.000 0.000\t0.000 0.000 0.000\t0\n"
                   "triangle\t2\n"
                   "false\tinvalid type in variable assignment.\n"
                   "false\tinvalid type in variable assignment.\n"
                   "false\tinvalid type in variable assignment.\n"
                   "entity nil\tnil\n"
                   "view\t4\n"
                   "settings\t1\t0.500\n"
                   "world\ttrue\t0.000 0.000 -0.500\t0.000 0.000 -1.000\ttrue\n"
                   "debug\ttrue\n"
                   "swept\ttrue\t0.000 0.000 -0.750\n"
                   "none\tfalse\n"
                   "entity\ttrue\tfalse\n"
                   "false\terror in function 'Pick'.\n"
                   "false\terror in function 'Pick'.\n"
                   "false\terror in function 'Pick'.\n"
                   "model\ttrue\t0.100 0.100 4.500\ttrue\ttrue\ttrue\n"
                   "false\terror in function 'Pick'.\n"
                   "false\terror in function 'Pick'.\n"
                   "new\t-1\tPickInfo\n")
        << g.result.output;
}

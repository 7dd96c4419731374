// Games that drive a scene through the player: worlds, pivots placed and parented locally and
// globally, key values, scripts and the frame's walks, and the fatal paths of the hierarchy.
#include "support/ScriptGame.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // Helpers every game below starts with: vectors and numbers printed to 4 decimals.
    const char* const prelude = R"(
        function n(x) local s = string.format('%.4f', x) if s == '-0.0000' then s = '0.0000' end return s end
        function v(a) if a.w then return n(a.x)..' '..n(a.y)..' '..n(a.z)..' '..n(a.w) end return n(a.x)..' '..n(a.y)..' '..n(a.z) end
        world = World:Create()
        print('---')
    )";

    // The prelude handed to ScriptGame is Lua source whose n, v and world are globals, so both a
    // test's own script and a component script such as Talker, which calls world:Update(), can
    // reach them. n turns '-0.0000' into '0.0000', because a tiny negative rounding rest would
    // otherwise change the printed text. v prints four numbers when the value has a w and three
    // when it has none.
    struct Game : ScriptGame
    {
        // The '---' line that the prelude prints last does not occur in the texts expected from
        // Play, so an expected text starts with the first line its own script causes.
        Game() : ScriptGame(prelude) {}
    };
}

// Reads the same pivots through the local getters and, with true as the last argument, the global
// ones. The parent stands at x = 10 with scale 2, so the kid's local 1 becomes 10 + 2 * 1 = 12,
// and writing global 12 must give back (12 - 10) / 2 = 1. With scales 3 and 2 the kid's global
// scale is 6.
TEST(SceneGame, TransformsLocalAndGlobal)
{
    Game g;
    // A local rotation is kept as written, so 370 is read back, while one set globally comes back
    // as 10. Under the locks the local position already reads 5, but the global one stays 0 until
    // the outer unlock. The mover is turned by 90 degrees, so its z axis lies along world x: with
    // scale 2 the first Move adds 2, the global one adds 1, and Translate adds its z unturned,
    // which ends at (3, 0, 1).
    std::string out = g.Play(R"(
        local parent = Pivot:Create()
        parent:SetPosition(10, 0, 0) parent:SetScale(2)
        local kid = Pivot:Create(parent)
        kid:SetPosition(1, 0, 0)
        print('global', v(kid:GetPosition(true)))
        kid:SetPosition(12, 0, 0, true)
        print('local', v(kid:GetPosition()))

        parent:SetScale(3) kid:SetScale(2)
        print('scale', v(kid:GetScale(true)), v(kid:GetScale()))

        local e = Pivot:Create()
        e:SetRotation(370, 0, 0)
        print('unwrapped', v(e:GetRotation()))
        e:SetRotation(370, 0, 0, true)
        print('wrapped', v(e:GetRotation()))

        -- Locks nest: only the outer unlock rebuilds.
        local locked = Pivot:Create()
        locked:LockMatrix() locked:LockMatrix()
        locked:SetPosition(5, 0, 0)
        print('locked', v(locked:GetPosition()), v(locked:GetPosition(true)))
        locked:UnlockMatrix()
        print('inner', v(locked:GetPosition(true)))
        locked:UnlockMatrix()
        print('outer', v(locked:GetPosition(true)))

        -- Move goes along the entity's own axes, scaled unless global.
        local mover = Pivot:Create()
        mover:SetRotation(0, 90, 0) mover:SetScale(2)
        mover:Move(0, 0, 1)
        print('move', v(mover:GetPosition()))
        mover:Move(0, 0, 1, true)
        print('move global', v(mover:GetPosition()))
        mover:Translate(0, 0, 1)
        print('translate', v(mover:GetPosition()))

        -- A chain of turned, scaled parents: a local matrix set is the local matrix read.
        local a = Pivot:Create() a:SetRotation(10, 20, 30) a:SetScale(2) a:SetPosition(1, 2, 3)
        local b = Pivot:Create(a) b:SetRotation(-40, 15, 5) b:SetScale(0.5) b:SetPosition(-2, 0, 1)
        local c = Pivot:Create(b)
        local helper = Pivot:Create() helper:SetPosition(3, -1, 2) helper:SetRotation(25, -60, 12) helper:SetScale(1.5)
        local m = helper:GetMatrix(false)
        c:SetMatrix(m, false)
        local r, worst = c:GetMatrix(false), 0
        for _, row in ipairs({'i', 'j', 'k', 't'}) do
            for _, f in ipairs({'x', 'y', 'z', 'w'}) do worst = math.max(worst, math.abs(r[row][f] - m[row][f])) end
        end
        print('roundtrip', worst < 1e-4)
        print('distance', n(a:GetDistance(a)), n(a:GetDistanceToEntity(nil)))
    )");
    // The status is checked before the text and carries the game's output as its message, so a Lua
    // error that cut the script short shows itself and not just as missing lines.
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // Lua's print puts a tab between its arguments, hence the \t between fields. The whole text is
    // compared, so a print added to, taken from or moved in the script needs the same change here.
    EXPECT_EQ(out,
              "global\t12.0000 0.0000 0.0000\n"
              "local\t1.0000 0.0000 0.0000\n"
              "scale\t6.0000 6.0000 6.0000\t2.0000 2.0000 2.0000\n"
              "unwrapped\t370.0000 0.0000 0.0000\n"
              "wrapped\t10.0000 0.0000 0.0000\n"
              "locked\t5.0000 0.0000 0.0000\t0.0000 0.0000 0.0000\n"
              "inner\t0.0000 0.0000 0.0000\n"
              "outer\t5.0000 0.0000 0.0000\n"
              "move\t2.0000 0.0000 0.0000\n"
              "move global\t3.0000 0.0000 0.0000\n"
              "translate\t3.0000 0.0000 1.0000\n"
              "roundtrip\ttrue\n"
              "distance\t0.0000\t0.0000\n");
}

// SetParent keeps the global place by default: a stays at global 1 under a parent at 5, so its
// local x becomes 1 - 5 = -4. With false it keeps the local place instead, so b stays at local 1
// and lands at global 5 + 1 = 6.
TEST(SceneGame, HierarchyAndKeys)
{
    Game g;
    // The parent is given the name 'Grand' as well, to show that FindChild searches below the
    // entity and not the entity itself; the match is found two levels down and minds the case.
    // Keys are set in the order b, c, a but are numbered by falling name, so index 0 is c and
    // index 2 is a. Setting a key to '' removes it, and an empty key name is not stored, which
    // leaves two keys.
    std::string out = g.Play(R"(
        local parent = Pivot:Create() parent:SetPosition(5, 0, 0)
        local a = Pivot:Create() a:SetPosition(1, 0, 0)
        a:SetParent(parent)
        print('global', v(a:GetPosition()), v(a:GetPosition(true)))
        local b = Pivot:Create() b:SetPosition(1, 0, 0)
        b:SetParent(parent, false)
        print('local', v(b:GetPosition()), v(b:GetPosition(true)))
        print('newest first', parent:GetChild(0) == b, parent:GetChild(1) == a, parent:CountChildren())
        print('no kids', b:GetChild(0))

        local grand = Pivot:Create(a) grand:SetKeyValue('name', 'Grand')
        parent:SetKeyValue('name', 'Grand')
        print('find', parent:FindChild('Grand') == grand, parent:FindChild('grand'))

        local k = Pivot:Create()
        print('set', k:SetKeyValue('b', '2')) k:SetKeyValue('c', '3') k:SetKeyValue('a', '1')
        print('names', k:GetKeyName(0), k:GetKeyName(2), '['..k:GetKeyName(3)..']', '['..k:GetKeyName(-1)..']', k:CountKeys())
        k:SetKeyValue('c', '') k:SetKeyValue('', 'x')
        print('get', k:GetKeyValue('c'), k:GetKeyValue('c', 'none'), k:CountKeys())
        k:ClearKeys() print('cleared', k:CountKeys())

        parent:Hide()
        print('hidden', parent:Hidden(), a:Hidden(), grand:Hidden())
        parent:Show()
        print('shown', a:Hidden())

        -- Writing the parent field re-parents; nil detaches.
        b.parent = nil
        print('field', b:GetParent(), parent:CountChildren())
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // Some lines end in a string nobody seems to print, such as 'grand' after the nil of
    // FindChild: the bound functions return their string arguments after the result, and print
    // shows these when the call is its last argument. A call in the middle of the list is cut to
    // one value. Hiding the parent makes the kid and grandkid read as hidden too, and showing it
    // undoes that.
    EXPECT_EQ(out,
              "global\t-4.0000 0.0000 0.0000\t1.0000 0.0000 0.0000\n"
              "local\t1.0000 0.0000 0.0000\t6.0000 0.0000 0.0000\n"
              "newest first\ttrue\ttrue\t2\n"
              "no kids\tnil\n"
              "find\ttrue\tnil\tgrand\n"
              "set\tb\t2\n"
              "names\tc\ta\t[]\t[]\t3\n"
              "get\t\tnone\t2\n"
              "cleared\t0\n"
              "hidden\ttrue\ttrue\ttrue\n"
              "shown\tfalse\n"
              "field\tnil\t1\n");
}

// Script errors in the engine's words; the game goes on.
TEST(SceneGame, HierarchyScriptErrors)
{
    // One fragment of Lua that must fail, with the words its error message has to end in.
    struct Case
    {
        const char* script;
        const char* text;
    };
    // With one kid, index 0 is the last, so 1 is one too far; -1 fails even without kids, where
    // index 0 gives nil. In the last case b stays below a and c is put below b, so a under c would
    // close the ring a, c, b, a, although the same SetParent(c) was accepted twice before.
    const Case cases[] = {
        {"local p = Pivot:Create() Pivot:Create(p) p:GetChild(1)", "Child index out of range."},
        {"local p = Pivot:Create() p:GetChild(-1)", "Child index out of range."},
        {"local p = Pivot:Create() p:SetParent(p)", "Cannot parent an entity to itself."},
        {"local a = Pivot:Create() local b = Pivot:Create(a) local c = Pivot:Create(b) a:SetParent(c)",
         "Cannot parent an entity to its own subhierarchy."},
        {"local a = Pivot:Create() local b = Pivot:Create(a) a.parent = b",
         "Cannot parent an entity to its own subhierarchy."},
        // Kids made leaves first and then parented down a chain; its root below its end is a loop.
        {"local root = Pivot:Create() local e = root "
         "for i = 1, 40 do local kid = Pivot:Create() kid:SetParent(e) e = kid end root:SetParent(e)",
         "Cannot parent an entity to its own subhierarchy."},
        // A parent found free of a loop once is checked again after the hierarchy changes.
        {"local a = Pivot:Create() local b = Pivot:Create(a) local c = Pivot:Create() "
         "a:SetParent(c) a:SetParent(c) a.parent = nil c:SetParent(b) a:SetParent(c)",
         "Cannot parent an entity to its own subhierarchy."},
    };
    for (const Case& c : cases)
    {
        // A new game for each case, so that entities left behind by one failed call cannot affect
        // the next case.
        Game g;
        // pcall turns the fatal call into a false and a message. The 'after' is printed outside
        // the pcall, so it appears just when the script runs on past the error.
        g.Play(std::string("local ok, e = pcall(function() ") + c.script + " end) print(ok, e) print('after')");
        EXPECT_EQ(g.result.status, 0) << c.script << "\n" << g.result.output;
        // The leading newline ties the match to the start of a line, where print(ok, e) writes the
        // result of pcall.
        EXPECT_NE(g.result.output.find("\nfalse\t"), std::string::npos) << g.result.output;
        // The newline straight after the text shows that the message ends there. What stands in
        // front of it, such as a script position, is left open.
        EXPECT_NE(g.result.output.find(std::string(c.text) + "\nafter\n"), std::string::npos) << g.result.output;
    }
}

// Checks the defaults of a new world before changing them, then the look-ups by index, name and
// class, and last what happens to entities made while no world is current.
TEST(SceneGame, WorldSettingsAndLookUps)
{
    Game g;
    // Light qualities 3 and -1 are dropped without an error and leave 1 in place, while 2 is
    // taken. Entities are numbered newest first, so index 0 is second, and FindEntity returns that
    // same one of the two twins. An index outside the range gives nil here, unlike GetChild, which
    // raises an error.
    std::string out = g.Play(R"(
        print('current', World:GetCurrent() == world)
        print('gravity', v(world:GetGravity()))
        world:SetGravity(1, 2, 3) print('set gravity', v(world:GetGravity()))
        print('water', world:GetWaterMode(), n(world:GetWaterHeight()), v(world:GetWaterColor()))
        world:SetWaterColor(1, 0, 0) print('water colour', v(world:GetWaterColor()))
        world:SetWaterHeight(2.5) print('water height', n(world:GetWaterHeight()))
        print('light quality', world:GetLightQuality())
        world:SetLightQuality(3) world:SetLightQuality(-1) print('ignored', world:GetLightQuality())
        world:SetLightQuality(2) print('set', world:GetLightQuality())
        print('tessellation', world:GetTessellationQuality())
        world:SetTessellationQuality(1.5) print('set', world:GetTessellationQuality())
        print('threads', world:GetMaxPhysicsThreads(), world:GetPhysicsThreadCount(), world:SerializePhysics('x.bin'))
        print('navmesh', world:BuildNavMesh())

        local first = Pivot:Create() first:SetKeyValue('name', 'twin')
        local second = Pivot:Create() second:SetKeyValue('name', 'twin')
        print('entities', world:CountEntities(), world:GetEntity(0) == second, world:GetEntity(1) == first)
        print('out of range', world:GetEntity(-1), world:GetEntity(world:CountEntities()))
        print('find', world:FindEntity('twin') == second, world:FindEntity('none'))
        print('kinds', world:CountEntities(Object.CameraClass), world:GetEntity(0, Object.TerrainClass))
        first:SetOcclusionCullingMode(true)
        -- A camera that has not rendered yet has missed nothing; after its first frame it has.
        local window = Window:Create('culling', 0, 0, 64, 48)
        local context = Context:Create(window)
        local camera = Camera:Create()
        camera:SetLightingMode(0)
        local before = first:GetCulled(camera)
        world:Render()
        print('culling', first:GetCulled(), before, first:GetCulled(camera), first:GetOcclusionCullingMode(), second:GetOcclusionCullingMode())
        camera:Release()

        World:SetCurrent(nil)
        print('none', World:GetCurrent())
        local orphan = Pivot:Create()
        print('orphan', orphan.world, world:CountEntities())
        World:SetCurrent(world)
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // A colour set from three numbers gets 1 as its fourth. The culling line reads false for the
    // camera before world:Render() and true after it. The orphan has no world and is not counted,
    // and the camera has been released by then, so the count is still 2.
    EXPECT_EQ(out,
              "current\ttrue\n"
              "gravity\t0.0000 -25.0000 0.0000\n"
              "set gravity\t1.0000 2.0000 3.0000\n"
              "water\tfalse\t0.0000\t0.0000 0.2500 0.2500 1.0000\n"
              "water colour\t1.0000 0.0000 0.0000 1.0000\n"
              "water height\t2.5000\n"
              "light quality\t1\n"
              "ignored\t1\n"
              "set\t2\n"
              "tessellation\t0\n"
              "set\t1.5\n"
              "threads\t8\t1\ttrue\tx.bin\n"
              "navmesh\ttrue\n"
              "entities\t2\ttrue\ttrue\n"
              "out of range\tnil\tnil\n"
              "find\ttrue\tnil\tnone\n"
              "kinds\t0\tnil\n"
              "culling\ttrue\tfalse\ttrue\ttrue\tfalse\n"
              "none\tnil\n"
              "orphan\tnil\t2\n");
}

namespace
{
    // An entity script that reports every call the world and SetScript make.
    const char* const talker = R"(
        function Script:Start() print('Start', self.entity:GetKeyValue('name'), self.entity.script == self, self.nested and 'nested' or '')
            if self.entity:GetKeyValue('name') == 'a' then world:Update() end
        end
        function Script:UpdateWorld() print('UpdateWorld', (self.entity:GetKeyValue('name'))) end
        function Script:PostRender(context) print('PostRender', (self.entity:GetKeyValue('name')), context) end
        function Script:Delete() print('Delete', self.name or self.entity:GetKeyValue('name')) end
        function Script:Detach() print('Detach') end
    )";

    // Releases its own entity when the world updates it.
    const char* const quitter = R"(
        function Script:UpdateWorld() print('UpdateWorld quitter') self.entity:Release() print('released') end
        function Script:Release() print('Release quitter') end
    )";
}

// Follows when script functions run: on attaching, on update, on render and on removal. The order
// of the printed lines is what is tested, since both walks go from the newest entity to the
// oldest.
TEST(SceneGame, EntityFunctionsEachFrame)
{
    Game g;
    // The second argument of Play pairs script paths with their source, which is where SetScript
    // finds Talker.lua. Passing false to SetScript attaches the script without running Start.
    // Start of entity a calls world:Update() itself, so a must already be back on the update walk
    // while its Start is running.
    std::string out = g.Play(R"(
        local a = Pivot:Create() a:SetKeyValue('name', 'a')
        local b = Pivot:Create() b:SetKeyValue('name', 'b')
        -- Plain entities leave both walks at the first update and render.
        world:Update() world:Render()
        print('attach', a:SetScript('Scripts/Talker.lua'))
        print('quiet', b:SetScript('Scripts/Talker.lua', false))
        print('fields', a.script.entity == a, b.script ~= a.script)
        world:Update()
        world:Render()
        print('frame')
        local c = Pivot:Create() c:SetKeyValue('name', 'c') c:SetScript('Scripts/Talker.lua', false)
        local d = Pivot:Create() d:SetKeyValue('name', 'd') d:SetScript('Scripts/Talker.lua', false)
        world:Update()
        world:Render()
        print('detach', c:SetScript(''))
        print('script field', c.script, c:GetComponent('x'), d:GetComponent('y') ~= nil)
        print('outputs', d:GetComponent('y'):CallOutputs('none'))
        world:Update()
        print('missing', c:SetScript('Scripts/Missing.lua'))
    )", {{"Scripts/Talker.lua", talker}});
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // UpdateWorld a comes before the attach line because of that nested update. The first render
    // after attaching prints nothing: a and b left the render walk as plain entities, and a script
    // given later puts them back on the update walk alone. c and d got their scripts before their
    // first render, so PostRender runs for them. SetScript('') calls Delete and not Detach, and a
    // missing file gives false and a message while the game goes on.
    EXPECT_EQ(out,
              "Start\ta\ttrue\t\n"
              "UpdateWorld\ta\n"
              "attach\ttrue\tScripts/Talker.lua\n"
              "quiet\ttrue\tScripts/Talker.lua\n"
              "fields\ttrue\ttrue\n"
              "UpdateWorld\tb\n"
              "UpdateWorld\ta\n"
              "frame\n"
              "UpdateWorld\td\n"
              "UpdateWorld\tc\n"
              "UpdateWorld\tb\n"
              "UpdateWorld\ta\n"
              "PostRender\td\tnil\n"
              "PostRender\tc\tnil\n"
              "Delete\tc\n"
              "detach\ttrue\t\n"
              "script field\tnil\tnil\ttrue\n"
              "outputs\tnone\n"
              "UpdateWorld\td\n"
              "UpdateWorld\tb\n"
              "UpdateWorld\ta\n"
              "Failed to load component \"\"\n"
              "missing\tfalse\tScripts/Missing.lua\n")
        << g.result.output;
}

// The quitter is the newer entity, so it is updated first and lets go of itself while old is still
// waiting for its turn in the same walk.
TEST(SceneGame, ReleasedDuringTheWalkDiesAfterIt)
{
    Game g;
    std::string out = g.Play(R"(
        local old = Pivot:Create() old:SetKeyValue('name', 'old') old:SetScript('Scripts/Talker.lua', false)
        local quitter = Pivot:Create() quitter:SetScript('Scripts/Quitter.lua')
        world:Update()
        print('after', world:CountEntities())
        world:Update()
    )", {{"Scripts/Talker.lua", talker}, {"Scripts/Quitter.lua", quitter}});
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // 'released' follows the Release call at once, but 'Release quitter' comes after old's update:
    // the script's removal function is put off until the walk is done. By the time world:Update()
    // returns the count is down to 1, and the second update reaches old alone.
    EXPECT_EQ(out,
              "UpdateWorld quitter\n"
              "released\n"
              "UpdateWorld\told\n"
              "Release quitter\n"
              "after\t1\n"
              "UpdateWorld\told\n")
        << g.result.output;
}

// Each script's Delete looks at its sibling entities, so it can tell whether one of them was
// destroyed too early.
TEST(SceneGame, ClearRunsEveryRemovalBeforeAnyDeletion)
{
    Game g;
    // The table all is a Lua global so that Checker.lua can read it. Checker counts an entity as
    // alive while its name is not ''. The extra AddRef on the first entity tests that a reference
    // held by a script does not save it from Clear.
    std::string out = g.Play(R"(
        all = {}
        for i = 1, 3 do
            local e = Pivot:Create() e:SetKeyValue('name', 'e'..i) e:SetScript('Scripts/Checker.lua', false)
            e.script.name = 'e'..i
            all[i] = e
        end
        -- A script's hold does not keep an entity.
        all[1]:AddRef()
        world:Clear()
        print('cleared', world:CountEntities())
        local e = Pivot:Create()
        print('usable', world:CountEntities(), world:GetEntity(0) == e)
    )", {{"Scripts/Checker.lua", R"(
        function Script:Delete()
            local alive = 0
            for _, o in ipairs(all) do if o:GetKeyValue('name') ~= '' then alive = alive + 1 end end
            print('Delete', self.name, alive)
        end
    )"}});
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // Three alive in each line means that no entity lost its keys before the last Delete had run;
    // if removal and deletion took turns, the count would fall from line to line. Afterwards the
    // world is empty but takes new entities.
    EXPECT_EQ(out,
              "Delete\te3\t3\n"
              "Delete\te2\t3\n"
              "Delete\te1\t3\n"
              "cleared\t0\n"
              "usable\t1\ttrue\n")
        << g.result.output;
}

// Checks which entities the box query hands to a Lua function by name, and that the query survives
// a function that changes the hierarchy and the world under it.
TEST(SceneGame, EntitiesInABox)
{
    Game g;
    // near, inside and bad lie within 5 of the origin. far is outside, and so is kid, because
    // SetParent keeps its global x of 50. infinite and hidden lie inside but are passed over for
    // their view range and hidden state. View ranges 7 and -1 are dropped, so bad keeps 3. report
    // marks a name with '!' if it gets a second argument other than nil, and seen is sorted
    // because the order of the calls is not under test.
    std::string out = g.Play(R"(
        local function at(name, x, y, z)
            local e = Pivot:Create() e:SetKeyValue('name', name) e:SetPosition(x, y, z) return e
        end
        local near = at('near', 1, 1, 1)
        local inside = at('inside', -2, 0, 3)
        local far = at('far', 100, 0, 0)
        local infinite = at('infinite', 0, 0, 0) infinite:SetViewRange(Entity.InfiniteViewRange)
        local kid = at('kid', 50, 0, 0) kid:SetParent(near)
        local hidden = at('hidden', 0, 1, 0) hidden:Hide()
        local bad = at('bad', 2, 2, 2) bad:SetViewRange(7) bad:SetViewRange(-1)
        print('range', bad:GetViewRange())
        local seen = {}
        function report(e, extra) seen[#seen + 1] = e:GetKeyValue('name') .. (extra == nil and '' or '!') end
        local box = AABB(-5, -5, -5, 5, 5, 5)
        print('result', world:ForEachEntityInAABBDo(box, 'report'))
        table.sort(seen) print('seen', table.concat(seen, ' '))
        print('missing', world:ForEachEntityInAABBDo(box, 'nothing'))

        -- A function that releases, moves and re-parents the entities it is handed.
        local victims = {}
        for i = 1, 4 do victims[i] = at('v'..i, 200 + i, 0, 0) end
        local count = 0
        function wreck(e)
            count = count + 1
            for _, v in ipairs(victims) do
                if v ~= e and v:GetRefCount() > 0 then v:Release() end
            end
            e:SetParent(near) e:SetPosition(0, 0, 0)
        end
        world:ForEachEntityInAABBDo(AABB(199, -1, -1, 206, 1, 1), 'wreck')
        print('wrecked', count, world:CountEntities())
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // All four victims, at x = 201 to 204, lie in the second box, but the first one handed over
    // releases the other three, so wreck runs once. Seven entities from the first part and the one
    // survivor make 8. Naming a Lua function that does not exist is no error.
    EXPECT_EQ(out,
              "range\t3\n"
              "result\treport\n"
              "seen\tbad inside near\n"
              "missing\tnothing\n"
              "wrecked\t1\t8\n")
        << g.result.output;
}

// An error in a component's function, raised inside world:Update() with no pcall around it, stops
// the game, while the hierarchy errors above are caught by the script.
TEST(SceneGame, AFailingEntityFunctionEndsTheGame)
{
    Game g;
    std::string out = g.Play(R"(
        local e = Pivot:Create() e:SetScript('Scripts/Broken.lua')
        world:Update()
        print('not reached')
    )", {{"Scripts/Broken.lua", "function Script:UpdateWorld() error('broken update') end\n"}});
    // Status 1 marks the failed run. The texts are searched for and not compared whole, so the
    // position and trace around the message may vary.
    EXPECT_EQ(g.result.status, 1) << g.result.output;
    EXPECT_NE(out.find("Lua Error: "), std::string::npos) << out;
    EXPECT_NE(out.find("broken update"), std::string::npos) << out;
    // Were the error merely printed, the script would carry on after world:Update() and write this
    // line.
    EXPECT_EQ(out.find("not reached"), std::string::npos) << out;
}

// Separates the calls that must raise a binding error from those that accept nil, and checks what
// is left of an entity and its fields after release.
TEST(SceneGame, BadArgumentsGetTheBindingsErrors)
{
    Game g;
    // Translate with a Vec3 fails without its second argument and works with false. Point,
    // SetParent and GetDistance take nil, while SetPosition does not. Writing e.position changes
    // the field alone: the local value reads 5, but the global one stays at the 1 left by
    // Translate, since no setter has rebuilt the matrix. view refers to a field inside e, so it
    // becomes invalid together with e.
    std::string out = g.Play(R"(
        -- The first line of the error, without its position.
        local function try(f)
            local ok, message = pcall(f)
            print(ok, (tostring(message):gsub('^%[string "[^"]*"%]:%d+: ', ''):match('[^\n]*')))
        end
        local e = Pivot:Create()
        try(function() e:Translate(Vec3(1, 0, 0)) end)
        try(function() e:SetParent(5) end)
        try(function() Pivot:Create('x') end)
        try(function() world:ForEachEntityInAABBDo(nil, 'f') end)
        try(function() e:SetPosition(nil) end)
        try(function() Entity.GetPosition(nil) end)
        try(function() e.position = nil end)
        e:Translate(Vec3(1, 0, 0), false)
        print('translated', v(e:GetPosition()))
        e:Point(nil)
        e:SetParent(nil)
        print('nil target', v(e:GetRotation()), n(e:GetDistance(nil)))
        e:SetScale(2) e.position = Vec3(5, 0, 0)
        print('field only', v(e.position), v(e:GetPosition(true)))
        local view = e.position
        e.world = nil
        print('world kept', e.world == world)
        e:Release()
        try(function() return view.x end)
        try(function() return e:GetPosition() end)
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    // The errors differ by what was wrong: a bad argument names the function, a bad or released
    // object is an invalid 'self', and a wrong type written to a field has its own text. Setting
    // e.world to nil gives a warning and leaves the entity in its world.
    EXPECT_EQ(out,
              "false\terror in function 'Translate'.\n"
              "false\terror in function 'SetParent'.\n"
              "false\terror in function 'Create'.\n"
              "false\terror in function 'ForEachEntityInAABBDo'.\n"
              "false\terror in function 'SetPosition'.\n"
              "false\tinvalid 'self' in function 'GetPosition'\n"
              "false\tinvalid type in variable assignment.\n"
              "translated\t1.0000 0.0000 0.0000\n"
              "nil target\t0.0000 0.0000 0.0000\t0.0000\n"
              "field only\t5.0000 0.0000 0.0000\t1.0000 0.0000 0.0000\n"
              "Warning: An entity cannot be moved to another world.\n"
              "world kept\ttrue\n"
              "false\tinvalid 'self' in accessing variable 'x'\n"
              "false\tinvalid 'self' in function 'GetPosition'\n")
        << g.result.output;
}

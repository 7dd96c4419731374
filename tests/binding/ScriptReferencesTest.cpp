// References that scripts hold, end to end through the player: a script gives back only what it was
// handed, owners keep what scripts release too often, and an entity's value lasts until the entity
// is deleted (its removal function, a walk that defers its deletion).
#include "support/CaseLines.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // A scene game with "beep.wav" and the helper try(f, ...), which gives 'ok' or the error.
    struct ReferenceGame : SceneRun
    {
        ReferenceGame()
        {
            // A machine without a sound device plays into nothing.
            setenv("ALSOFT_DRIVERS", "null", 0);
            WriteFile(game / "beep.wav", SilentWave(800));
        }

        std::string Play(const std::string& script)
        {
            RunScene("local function try(f, ...) local ok, e = pcall(f, ...) return ok and 'ok' or tostring(e) end\n"
                     "print('---')\n" + script);
            // Loading lines go (and the texture of the default font, which cameras load), and
            // deletions keep their kind only.
            std::istringstream in(ScriptOutputLines(result.output));
            std::string line, lines;
            while (std::getline(in, line))
            {
                if (line.rfind("Loading ", 0) == 0 || line.find("/bfn.tex\"") != std::string::npos) continue;
                if (line.rfind("Deleting ", 0) == 0) line = line.substr(0, line.find(" \""));
                lines += line + "\n";
            }
            return lines;
        }
    };

    const std::string OverReleased = "Object released more often than it was acquired.";

    // Prints its entity's name, count, class and first surface while the entity is being deleted,
    // and how many entities named "parent" the world still holds; on a camera it also sets what the
    // camera's own destructor lets go of.
    const char* const Remover = R"(
        function Script:Delete()
            local e = self.entity
            local kind = e:GetClassName()
            local vertices = kind == 'Model' and e:GetSurface(0):CountVertices() > 0 or ''
            if kind == 'Camera' then e:SetRenderTarget(Texture:Create(8, 8)) e:SetClearColor(1, 0, 0) end
            local parents = 0
            for i = 0, world:CountEntities() - 1 do
                local other = world:GetEntity(i)
                if other:GetKeyValue('name') == 'parent' and other:GetClassName() == 'Model' then parents = parents + 1 end
            end
            print('Delete', (e:GetKeyValue('name')), e:GetRefCount(), e:GetParent() == nil, kind, vertices, parents)
        end
    )";
}

// A game that loads, hands over and releases in the usual order sees the counts and deletions it
// always saw.
TEST(ScriptReferences, ACorrectGameRunsAsBefore)
{
    ReferenceGame g;
    std::string out = g.Play(R"(
        local sound = Sound:Load('beep.wav')
        local again = Sound:Load('beep.wav')
        print('loaded', again == sound, sound:GetRefCount())
        print('again', again:Release())
        local source = Source:Create()
        source:SetSound(sound)
        print('handed', sound:GetRefCount(), sound:Release())
        print('source', source:Release())
        print('sound gone')
        local v = Vec3:new(1, 2, 3)
        print('value', v:AddRef(), v:Release(), v:Release())
        local material = Material:Create()
        local texture = Texture:Create(4, 4)
        material:SetTexture(texture)
        print('texture', texture:Release(), material:GetTexture():GetRefCount(), material:Release())
        local parent = Pivot:Create()
        local kid = Pivot:Create(parent)
        local kept = Pivot:Create(parent)
        print('kept', kept:AddRef())
        print('parent', parent:Release(), kept:GetParent() == nil, kept:GetRefCount(), try(kid.GetRefCount, kid))
        print('last', kept:Release(), world:CountEntities())
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(out,
              "loaded\ttrue\t2\n"
              "again\t1\n"
              "handed\t2\t1\n"
              "Deleting sound\n"
              "source\t0\n"
              "sound gone\n"
              "value\t2\t1\t0\n"
              "texture\t1\t1\t0\n"
              "kept\t2\n"
              "parent\t0\ttrue\t1\tinvalid 'self' in function 'GetRefCount'\n"
              "last\t0\t0\n")
        << g.result.output;
}

// A map's entities are the game's: a script removes one with one Release, from the entity's own
// script or from the game's, a kid too; a second Release is an error, and the world's other
// entities stay.
TEST(ScriptReferences, AMapsEntitiesAreTheGamesToRelease)
{
    MapLayout map;
    for (const char* name : {"door", "lamp", "crate"})
    {
        MapEntity e;
        e.index = int(map.entities.size());
        e.name = name;
        map.entities.push_back(e);
    }
    map.entities[0].scripts.push_back(MapScript{"Scripts/Door.lua", {}});
    MapEntity kid;
    kid.index = 3;
    kid.name = "handle";
    map.entities[2].kids.push_back(kid);
    ReferenceGame g;
    WriteFile(g.game / "Maps/doors.map", MapFileBytes(map));
    g.Script("function Script:UpdateWorld() print('door', (pcall(self.entity.Release, self.entity))) end\n",
             "Scripts/Door.lua");
    std::string out = g.Play(R"(
        print('loaded', (Map:Load('Maps/doors.map')), world:CountEntities())
        world:Update()
        print('left', world:CountEntities(), world:FindEntity('door'))
        local lamp = world:FindEntity('lamp')
        print('lamp', lamp:Release(), try(lamp.Release, lamp))
        local handle = world:FindEntity('handle')
        print('handle', handle:Release(), world:FindEntity('crate'):CountChildren())
        print('crate', world:FindEntity('crate'):Release(), world:CountEntities())
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(out,
              "loaded\ttrue\t4\n"
              "door\ttrue\n"
              "left\t3\tnil\tdoor\n"
              "lamp\t0\tinvalid 'self' in function 'Release'\n"
              "handle\t0\t0\n"
              "crate\t0\t0\n")
        << g.result.output;
}

// A Release of what the engine lent, or past what the script was handed, is a script error; the
// owners go on using what they hold.
TEST(ScriptReferences, OwnersKeepWhatAScriptReleasesTooOften)
{
    ReferenceGame g;
    std::string out = g.Play(R"(
        local camera = Camera:Create()
        local function over(object) return try(object.Release, object) end

        local texture = Texture:Create(4, 4)
        local material = Material:Create()
        material:SetTexture(texture)
        print('texture on a material', texture:Release() > 0, over(texture), over(material:GetTexture()))

        local box = Model:Box()
        box:SetPosition(0, 0, 3)
        local drawn = Material:Create()
        box:SetMaterial(drawn)
        print('material on a drawn model', drawn:Release() > 0, over(drawn), over(box:GetMaterial()))

        local sound = Sound:Load('beep.wav')
        local source = Source:Create()
        source:SetSound(sound)
        source:SetLoopMode(true)
        source:Play()
        print('sound on a playing source', sound:Release() > 0, over(sound))

        local buffer = Buffer:Create(16, 16, 1, 1)
        local target = Texture:Create(16, 16)
        buffer:SetColorTexture(target)
        print('texture on a buffer', target:Release() > 0, over(target), over(buffer:GetColorTexture()))

        local font = Font:Load('Fonts/Arial.ttf', 13)
        context:SetFont(font)
        print('font on the context', font:Release() > 0, over(font), over(context:GetFont()))

        local surface = box:GetSurface(0)
        print('surface a model lent', over(surface), box:Copy():GetClassName())

        for i = 1, 3 do
            world:Update()
            world:Render()
            Buffer:SetCurrent(buffer)
            buffer:Clear()
            Buffer:SetCurrent(context)
            context:DrawText('text', 0, 0)
            context:Sync(false)
        end
        print('owners', material:GetTexture():GetWidth(), box:GetMaterial() == drawn, source:GetState() == Source.Playing,
              buffer:GetColorTexture():GetWidth(), context:GetFont():GetHeight() > 0, box:GetSurface(0):CountVertices() > 0)
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(out,
              "texture on a material\ttrue\t" + OverReleased + "\t" + OverReleased + "\n" +
              "material on a drawn model\ttrue\t" + OverReleased + "\t" + OverReleased + "\n" +
              "sound on a playing source\ttrue\t" + OverReleased + "\n" +
              "texture on a buffer\ttrue\t" + OverReleased + "\t" + OverReleased + "\n" +
              "font on the context\ttrue\t" + OverReleased + "\t" + OverReleased + "\n" +
              "surface a model lent\t" + OverReleased + "\tModel\n" +
                            "owners\t4\ttrue\ttrue\t16\ttrue\ttrue\n")
        << g.result.output;
}

// An owner that shares an object's one creation reference with the script that made it (a parent
// its kids, a finished emitter itself, the world its terrain, a window its context) does not release
// that reference again where the script gave it back first: an event that holds the object keeps it
// whole until World:Clear takes the world's entities from every event. Each row, for a collected and
// a counted event, in the sandbox and out of it, says what the event's source is before the clear
// and after it (its class name, or nil); frames go on before and after.
TEST(ScriptReferences, EventsKeepWhatOwnersShareWithTheScript)
{
    MapLayout map;
    MapEntity crate;
    crate.name = "crate";
    MapEntity handle;
    handle.index = 1;
    handle.name = "handle";
    crate.kids.push_back(handle);
    map.entities.push_back(crate);
    struct Case
    {
        std::string code;  // makes the object, holds it with Hold(object), lets it go; answers the event
        std::string expected;
    };
    const std::vector<Case> rows = {
        {"local p = Pivot:Create() local k = Pivot:Create(p) local e = Hold(k) k:Release() p:Release() return e",
         "Pivot nil"},
        // Taken over by its parent, the kid is no longer the script's to release.
        {"local p = Pivot:Create() local k = Pivot:Create(p) local e = Hold(k) p:Release() "
         "assert(not pcall(k.Release, k)) return e",
         "Pivot nil"},
        // A map's entities are the game's as if its script had made them.
        {"Map:Load('Maps/crate.map') local k = world:FindEntity('handle') local e = Hold(k) k:Release() "
         "world:FindEntity('crate'):Release() return e",
         "Pivot nil"},
        {"local m = Emitter:Create(5) m:SetDuration(10) m:SetLoopMode(false, true) local e = Hold(m) m:Release() "
         "Frames(30) return e",
         "Emitter nil"},
        {"local p = Pivot:Create() local m = Emitter:Create(5, p) m:SetDuration(10) m:SetLoopMode(false, true) "
         "local e = Hold(m) m:Release() Frames(30) p:Release() return e",
         "Emitter nil"},
        // A copy's kid, which no script was handed: it gives its reference back once, when done.
        {"local p = Pivot:Create() Emitter:Create(5, p) local c = p:Copy() p:Release() local m = tolua.cast(c:GetChild(0), 'Emitter') "
         "m:SetDuration(10) m:SetLoopMode(false, true) local e = Hold(m) Frames(30) c:Release() return e",
         "Emitter nil"},
        // In a world of its own, which the frames do not draw (a terrain's first frame is slow).
        {"local w = World:Create() local t = Terrain:Create(64) local e = Hold(t) t:Release() "
         "assert(e.source:GetClassName() == 'Terrain') w:Clear() World:SetCurrent(world) w:Release() return e",
         "nil nil"},
        {"local w = Window:Create('other', 0, 0, 32, 32) local c = Context:Create(w) local e = Hold(c) "
         "Context:SetCurrent(context) c:Release() w:Release() return e",
         "Context Context"},
        {"local w = Window:Create('other', 0, 0, 32, 32) local c = Context:Create(w) local e = Hold(c) "
         "Context:SetCurrent(context) w:Release() assert(not pcall(c.Release, c)) return e",
         "Context Context"},
    };
    std::vector<Case> cases;
    std::string lines;
    for (const Case& row : rows)
    {
        for (const char* kind : {"Event()", "Event:new()"})
        {
            cases.push_back({std::string(kind) + ": " + row.code, row.expected});
            lines += "print('>' .. Case('" + std::string(kind) + "', function() " + row.code + " end))\n";
        }
    }
    for (const char* sandbox : {"0", "1"})
    {
        SCOPED_TRACE(std::string("+sandbox ") + sandbox);
        GameRun run;
        CopyContent(run.game.Path());
        WriteFile(run.game / "Maps/crate.map", MapFileBytes(map));
        run.Script(R"lua(
window = Window:Create("Sources", 0, 0, 160, 120)
context = Context:Create(window)
world = World:Create()
Camera:Create()
function Frames(n)
    for i = 1, n do
        world:Update()
        world:Render()
        context:Sync(false)
    end
end
function Hold(object)
    if kind == "Event()" then return Event(1, object) end
    counted = Event:new(1, object)
    return counted
end
local function Seen(e) return e.source == nil and "nil" or e.source:GetClassName() end
function Case(k, body)
    kind = k
    local e = body()
    Frames(3)
    local before = Seen(e)
    world:Clear()
    Camera:Create()
    Frames(3)
    local after = Seen(e)
    e = nil
    if counted then counted:Release() end
    counted = nil
    collectgarbage()
    collectgarbage()
    Frames(3)
    world:Clear()
    Camera:Create()
    return before .. " " .. after
end
)lua" + lines + "print('>end')\n");
        RunResult r = run.Run({"+sandbox", sandbox});
        EXPECT_EQ(r.status, 0) << r.output;
        ExpectCaseLines(r.output, cases);
    }
}

// The removal function reads its entity whole, whether the entity goes by its own release or by its
// parent's; the value lets go of the entity once it is deleted.
TEST(EntityLifetime, RemovalFunctionsReadTheirEntity)
{
    ReferenceGame g;
    g.Script(Remover, "Scripts/Remover.lua");
    std::string out = g.Play(R"(
        local function named(e, name) e:SetKeyValue('name', name) e:SetScript('Scripts/Remover.lua') return e end
        local solo = named(Pivot:Create(), 'solo')
        print('solo', solo:Release(), try(solo.GetKeyValue, solo, 'name'))
        local parent = named(Model:Box(), 'parent')
        local kid = named(Model:Box(parent), 'kid')
        local kept = named(Pivot:Create(parent), 'kept')
        local eye = named(Camera:Create(parent), 'eye')
        kept:AddRef()
        print('parent', parent:Release())
        print('kid', try(kid.GetKeyValue, kid, 'name'), 'kept', kept:GetParent() == nil, (kept:GetKeyValue('name')))
        print('kept', kept:Release(), try(kept.Release, kept))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(out,
              "Delete\tsolo\t0\ttrue\tPivot\t\t0\n"
              "solo\t0\tinvalid 'self' in function 'GetKeyValue'\n"
              "Delete\tparent\t0\ttrue\tModel\ttrue\t1\n"
              "Delete\teye\t0\ttrue\tCamera\t\t0\n"
              "Delete\tkid\t0\ttrue\tModel\ttrue\t0\n"
              "parent\t0\n"
              "kid\tinvalid 'self' in function 'GetKeyValue'\tkept\ttrue\tkept\n"
              "Delete\tkept\t0\ttrue\tPivot\t\t0\n"
              "kept\t0\tinvalid 'self' in function 'Release'\n")
        << g.result.output;
}

// An entity that releases itself in "UpdateWorld" is whole for the rest of that call (which cannot
// end the walk's suspension of deletions either), and is deleted once the walk is over.
TEST(EntityLifetime, ReleasedInUpdateWorldLastsUntilTheWalkEnds)
{
    ReferenceGame g;
    g.Script(R"(
        function Script:UpdateWorld()
            local e = self.entity
            print('release', e:Release())
            e:SetPosition(1, 2, 3)
            print('still', e:GetKeyValue('name'), e:GetPosition(true).y, e:GetRefCount())
            local ok, message = pcall(e.Release, e)
            print('again', message)
            -- The walk's own suspension is not the script's to end; the script's own are.
            ok, message = pcall(System.GCResume, System)
            System:GCSuspend()
            System:GCResume()
            print('resume', message, e:GetKeyValue('name'))
        end
        function Script:Delete() print('Delete', (self.entity:GetKeyValue('name'))) end
    )", "Scripts/Quitter.lua");
    g.Script("function Script:UpdateWorld() print('UpdateWorld', (self.entity:GetKeyValue('name'))) end",
             "Scripts/Talker.lua");
    std::string out = g.Play(R"(
        local other = Pivot:Create() other:SetKeyValue('name', 'other') other:SetScript('Scripts/Talker.lua')
        local quitter = Pivot:Create() quitter:SetKeyValue('name', 'quitter') quitter:SetScript('Scripts/Quitter.lua')
        world:Update()
        print('after the walk', world:CountEntities(), try(quitter.GetKeyValue, quitter, 'name'))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(out,
              "release\t0\n"
              "still\tquitter\t2\t0\n"
              "again\t" + OverReleased + "\n" +
              "resume\tSystem garbage collection depth error.\tquitter\tname\n" +
              "UpdateWorld\tother\n"
              "Delete\tquitter\n"
              "after the walk\t1\tinvalid 'self' in function 'GetKeyValue'\n")
        << g.result.output;
}

// A removal function may release the world, set scripts or release its parent's other kids: each
// entity being deleted holds its world (2 while the parent and its kid are), which goes once the
// last of them is gone.
TEST(EntityLifetime, ARemovalFunctionMayReleaseWhatItsEntityUses)
{
    ReferenceGame g;
    g.Script(R"(
        function Script:Delete()
            local e = self.entity
            print('Delete', (e:GetKeyValue('name')), e:SetScript('Scripts/Remover.lua'))
            if sibling then local s = sibling sibling = nil print('sibling', s:Release()) end
            if world then local w = world world = nil print('world', w:Release(), World:GetCurrent() ~= nil) end
        end
    )", "Scripts/Remover.lua");
    std::string out = g.Play(R"(
        local function named(e, name) e:SetKeyValue('name', name) e:SetScript('Scripts/Remover.lua') return e end
        local parent = named(Pivot:Create(), 'parent')
        local other = named(Pivot:Create(), 'other')
        named(Pivot:Create(parent), 'first')
        sibling = named(Pivot:Create(parent), 'second')
        print('parent', parent:Release())
        print('other', try(other.GetKeyValue, other, 'name'), World:GetCurrent())
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(out,
              "Delete\tparent\tfalse\tScripts/Remover.lua\n"
              "Delete\tsecond\tfalse\tScripts/Remover.lua\n"
              "world\t2\ttrue\n"
              "sibling\t0\n"
              "Delete\tfirst\tfalse\tScripts/Remover.lua\n"
              "Delete\tother\tfalse\tScripts/Remover.lua\n"
              "parent\t0\n"
              "other\tinvalid 'self' in function 'GetKeyValue'\tnil\n")
        << g.result.output;
}

// A world released with its entities while a script suspends collection, in either order: when
// collection resumes, each entity is deleted while its world is whole (a camera's deletion lets go
// of its effects, a collection of its own), and the world goes after them.
TEST(EntityLifetime, AWorldReleasedWithItsEntitiesWhileCollectionIsSuspended)
{
    ReferenceGame g;
    std::string out = g.Play(R"(
        local a = World:Create()
        local eye, lamp = Camera:Create(), PointLight:Create()
        System:GCSuspend()
        print('eye', eye:Release(), 'lamp', lamp:Release(), 'world', a:Release())
        System:GCResume()
        print('resumed', try(eye.GetKeyValue, eye, 'name'), try(a.CountEntities, a))
        local b = World:Create()
        local other = Camera:Create()
        System:GCSuspend()
        print('world', b:Release(), 'eye', other:Release())
        System:GCResume()
        print('resumed', try(other.GetKeyValue, other, 'name'), try(b.CountEntities, b))
    )");
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(out,
              "eye\t0\tlamp\t0\tworld\t0\n"
              "resumed\tinvalid 'self' in function 'GetKeyValue'\tinvalid 'self' in function 'CountEntities'\n"
              "world\t0\teye\t0\n"
              "resumed\tinvalid 'self' in function 'GetKeyValue'\tinvalid 'self' in function 'CountEntities'\n")
        << g.result.output;
}

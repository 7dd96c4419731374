// Objects that owners keep and objects that the engine goes on using after it called into a script.
// An owner holds a counted reference to what it uses later, so that the script may release its own;
// whatever a script function releases (the entity it belongs to, the world, a camera, the extra
// object of a walk) stays valid until the engine is done with it; and an object that outlives what
// it pointed at lets go of it. Each case is a game run by the player (by the sanitized one under
// tools/sanitize.sh), which must end normally with the lines the case expects.
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

using namespace MorvantisTest;

namespace
{
    // Lines of the game that begin with '>', without it: the loaders' lines are left out.
    std::string Marked(const std::string& output)
    {
        std::istringstream in(output);
        std::string line, lines;
        while (std::getline(in, line))
        {
            if (!line.empty() && line[0] == '>') lines += line.substr(1) + "\n";
        }
        return lines;
    }

    const char* const prelude = R"(
        -- Releases the world the first time it is called, and says where.
        function ReleaseWorld(where)
            if world then print('>released in ' .. where) local w = world world = nil w:Release() end
        end
        function Window3D()
            window = Window:Create('Lifetimes', 0, 0, 64, 48)
            context = Context:Create(window)
        end
        world = World:Create()
    )";

    struct Game
    {
        GameRun run;
        RunResult result;

        // Runs Scripts/Main.lua (after the prelude) with the given files; drawing games get the
        // engine's content. Gives the marked lines.
        std::string Play(const std::string& main, const std::map<std::string, std::string>& files = {},
                         bool drawing = false)
        {
            if (drawing)
            {
                CopyContent(run.game.Path());
                // A played interface sound lives until a world update: the GUI games play none.
                std::remove((run.game / "Sound/UI/click.wav").c_str());
                std::remove((run.game / "Sound/UI/rollover.wav").c_str());
            }
            for (auto& file : files) run.Script(file.second, file.first);
            run.Script(std::string(prelude) + main);
            result = run.Run();
            return Marked(result.output);
        }
    };
}

// An entity whose "Start" releases its only reference: SetScript goes on with it and it is deleted
// once the attachment is over. A copy whose "Start" releases the world goes with the world and comes
// back as nil; an entity released by its old script's removal function gets no new script, and a
// removal function cannot set a script on its own entity.
TEST(HookLifetimes, AnEntityReleasedInItsStart)
{
    Game g;
    std::string lines = g.Play(R"(
        local p = Pivot:Create()
        print('>set', (p:SetScript('Scripts/Leave.lua')))
        print('>entities', world:CountEntities())
        world:Update()
        local q = Pivot:Create()
        q:SetScript('Scripts/Quit.lua')
        print('>again', (q:SetScript('Scripts/Leave.lua')))
        print('>entities', world:CountEntities())
        local r = Pivot:Create()
        r:SetScript('Scripts/Twice.lua')
        print('>cleared', (r:SetScript('')))
        r:Release()
        local kept = Pivot:Create()
        kept:SetScript('Scripts/Ender.lua', false)
        print('>copy', kept:Copy(true, true))
        print('>after', World:GetCurrent())
    )",
                               {{"Scripts/Leave.lua", "function Script:Start() print('>start', self.entity:GetRefCount()) "
                                                      "self.entity:Release() print('>left') end\n"
                                                      "function Script:UpdateWorld() print('>update') end\n"
                                                      "function Script:Delete() print('>delete') end\n"},
                                {"Scripts/Quit.lua", "function Script:Delete() print('>quit') self.entity:Release() end\n"},
                                {"Scripts/Twice.lua", "function Script:Delete() "
                                                      "print('>nested', (self.entity:SetScript('Scripts/Twice.lua'))) end\n"},
                                {"Scripts/Ender.lua", "function Script:Start() ReleaseWorld('Start') end\n"}});
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(lines, "start\t1\nleft\ndelete\nset\ttrue\nentities\t0\n"
                     "quit\nagain\tfalse\nentities\t0\nnested\tfalse\ncleared\ttrue\n"
                     "released in Start\ncopy\tnil\nafter\tnil\n");
}

// The world released from every kind of script function that the engine calls: the call that
// ran the function finishes, the world goes after it, and the game goes on.
TEST(HookLifetimes, TheWorldReleasedFromAScriptFunction)
{
    struct Case
    {
        const char* name;
        const char* script;     // Scripts/Drop.lua
        const char* main;
        bool drawing;
        const char* expected;
    };
    const Case cases[] = {
        {"UpdateWorld", "function Script:UpdateWorld() print('>update', self.name) ReleaseWorld('UpdateWorld') end\n",
         "for i = 1, 3 do local p = Pivot:Create() p:SetScript('Scripts/Drop.lua') p.script.name = i end\n"
         "local kept = world kept:Update() print('>after', World:GetCurrent())\n",
         false, "update\t3\nreleased in UpdateWorld\nupdate\t2\nupdate\t1\nafter\tnil\n"},
        {"Collision", "function Script:Collision(other) ReleaseWorld('Collision') end\n",
         "local floor = Model:Box(10, 1, 10) floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10)) floor:SetPosition(0, -0.5, 0)\n"
         "local ball = Model:Box() ball:SetShape(Shape:Box()) ball:SetMass(1) ball:SetPosition(0, 0.6, 0)\n"
         "ball:SetScript('Scripts/Drop.lua') floor:SetScript('Scripts/Drop.lua')\n"
         "local w = world for i = 1, 120 do if not world then break end Time:Step() w:Update() end\n"
         "print('>after', World:GetCurrent())\n",
         false, "released in Collision\nafter\tnil\n"},
        {"UpdatePhysics", "function Script:UpdatePhysics() ReleaseWorld('UpdatePhysics') end\n",
         "local p = Pivot:Create() p:SetScript('Scripts/Drop.lua')\n"
         "local w = world for i = 1, 10 do if not world then break end Time:Step() w:Update() end\n"
         "print('>after', World:GetCurrent())\n",
         false, "released in UpdatePhysics\nafter\tnil\n"},
        {"Delete", "function Script:Delete() ReleaseWorld('Delete') end\n",
         "local p = Pivot:Create() p:SetScript('Scripts/Drop.lua') local k = Pivot:Create(p) p:Release()\n"
         "print('>after', World:GetCurrent())\n",
         false, "released in Delete\nafter\tnil\n"},
        {"ForEachEntityInAABBDo", "",
         "function Visit(entity, extra) print('>visit', extra:GetClassName()) ReleaseWorld('the walk')\n"
         "  if not released then released = true extra:Release() end end\n"
         "Pivot:Create() Pivot:Create()\n"
         "local box = AABB(-1, -1, -1, 1, 1, 1) local w = world w:ForEachEntityInAABBDo(box, 'Visit', Pivot:Create())\n"
         "print('>after', World:GetCurrent())\n",
         false, "visit\tPivot\nreleased in the walk\nvisit\tPivot\nvisit\tPivot\nafter\tnil\n"},
        {"PostRender", "function Script:PostRender(context) ReleaseWorld('PostRender') print('>drawn', context:GetWidth()) end\n",
         "Window3D() local camera = Camera:Create()\n"
         "local p = Pivot:Create() p:SetScript('Scripts/Drop.lua') world:Render()\n"
         "print('>after', World:GetCurrent()) context:Sync()\n",
         true, "released in PostRender\ndrawn\t64\nafter\tnil\n"},
        {"Draw", "function Script:Draw() ReleaseWorld('Draw') end\n",
         "Window3D() local camera = Camera:Create()\n"
         "local box = Model:Box() box:SetPosition(0, 0, 3) box:SetScript('Scripts/Drop.lua') world:Render()\n"
         "print('>after', World:GetCurrent()) context:Sync()\n",
         true, "released in Draw\nafter\tnil\n"},
    };
    for (const Case& c : cases)
    {
        Game g;
        std::string lines = g.Play(c.main, {{"Scripts/Drop.lua", c.script}}, c.drawing);
        EXPECT_EQ(g.result.status, 0) << c.name << "\n" << g.result.output;
        EXPECT_EQ(lines, c.expected) << c.name << "\n" << g.result.output;
    }
}

// World:Update and World:Render called again from inside the same world's walk do nothing: the
// nested walk could drop the entity that the outer one stands on.
TEST(HookLifetimes, AWorldUpdatedFromInsideItsOwnUpdate)
{
    Game g;
    std::string lines = g.Play(R"(
        for i = 1, 2 do local p = Pivot:Create() p:SetScript('Scripts/Again.lua') end
        world:Update()
        world:Update()
        print('>entities', world:CountEntities())
        world:Release()
    )",
                               {{"Scripts/Again.lua", "function Script:UpdateWorld() print('>update') "
                                                      "self.entity:SetScript('') world:Update() end\n"}});
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(lines, "update\nupdate\nentities\t2\n");
}

// Post-effect scripts: a "Start" that releases its camera, a "Render" that releases it or empties
// the camera's effects, a "Detach" that releases it.
TEST(HookLifetimes, PostEffectScriptsReleasingTheirCamera)
{
    Game g;
    std::string lines = g.Play(R"(
        Window3D()
        local camera = Camera:Create()
        print('>added', (camera:AddPostEffect('Shaders/Leave.lua')))
        print('>cameras', world:CountEntities(3))
        camera = Camera:Create()
        camera:AddPostEffect('Shaders/Clear.lua')
        camera:AddPostEffect('Shaders/Clear.lua')
        world:Render()
        camera:AddPostEffect('Shaders/Drop.lua')
        world:Render()
        world:Render()
        print('>cameras', world:CountEntities(3))
        context:Sync()
        world:Release()
    )",
                               {{"Shaders/Leave.lua", "function Script:Start(camera) print('>start') camera:Release() end\n"},
                                {"Shaders/Clear.lua", "function Script:Start() end\n"
                                                      "function Script:Render(camera) print('>render clear') "
                                                      "camera:ClearPostEffects() end\n"
                                                      "function Script:Detach() print('>detach') end\n"},
                                {"Shaders/Drop.lua", "function Script:Start() end\n"
                                                     "function Script:Render(camera) print('>render drop') camera:Release() end\n"
                                                     "function Script:Detach() print('>detach drop') end\n"}},
                               true);
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(lines, "start\nadded\t0\ncameras\t0\nrender clear\ndetach\ndetach\nrender drop\ndetach drop\n"
                     "cameras\t0\n");
}

// A map's "Start" functions and its load callback release the world and the extra object, or clear
// the world; a prefab whose "Start" releases the world loads as nil.
TEST(HookLifetimes, MapAndPrefabLoadsWhoseScriptsReleaseThings)
{
    MapLayout map;
    for (int i = 0; i < 3; ++i)
    {
        MapEntity e;
        e.classid = 1;
        e.index = i;
        e.name = "p" + std::to_string(i);
        e.scripts.push_back(MapScript{"Scripts/Starter.lua", {}});
        map.entities.push_back(e);
    }
    MapLayout prefab;
    MapEntity root;
    root.classid = 1;
    root.name = "root";
    root.scripts.push_back(MapScript{"Scripts/Ender.lua", {}});
    prefab.entities.push_back(root);
    Game g;
    WriteFile(g.run.game / "Maps/three.map", MapFileBytes(map));
    WriteFile(g.run.game / "Prefabs/leave.pfb", MapFileBytes(prefab));
    std::string lines = g.Play(R"(
        function Loaded(entity, extra)
            print('>loaded', (entity:GetKeyValue('name')), extra:GetClassName())
            if not released then released = true extra:Release() ReleaseWorld('the callback') end
        end
        print('>map', (Map:Load('Maps/three.map', 'Loaded', Pivot:Create())))
        print('>after', World:GetCurrent())
        world = World:Create()
        print('>prefab', (Prefab:Load('Prefabs/leave.pfb')))
        print('>after', World:GetCurrent())
        world = World:Create()
        drop = true
        print('>map', (Map:Load('Maps/three.map')))
        print('>after', World:GetCurrent())
        world = World:Create()
        drop, clear = false, true
        print('>map', (Map:Load('Maps/three.map')))
        print('>entities', world:CountEntities())
        function Clearing(entity, extra) print('>loaded', (entity:GetKeyValue('name'))) world:Clear() end
        print('>map', (Map:Load('Maps/three.map', 'Clearing', Pivot:Create())))
        print('>entities', world:CountEntities())
        world:Release()
    )",
                               {{"Scripts/Starter.lua", "function Script:Start() print('>start', (self.entity:GetKeyValue('name'))) "
                                                        "if drop then ReleaseWorld('Start') end "
                                                        "if clear then clear = false world:Clear() end end\n"},
                                {"Scripts/Ender.lua", "function Script:Start() ReleaseWorld('the prefab') end\n"}});
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(lines, "start\tp0\nstart\tp1\nstart\tp2\n"
                     "loaded\tp0\tPivot\nreleased in the callback\nloaded\tp1\tPivot\nloaded\tp2\tPivot\n"
                     "map\ttrue\nafter\tnil\n"
                     "released in the prefab\nprefab\tnil\nafter\tnil\n"
                     "start\tp0\nreleased in Start\nstart\tp1\nstart\tp2\nmap\ttrue\nafter\tnil\n"
                     "start\tp0\nmap\ttrue\nentities\t0\n"
                     "start\tp0\nstart\tp1\nstart\tp2\nloaded\tp0\nmap\ttrue\nentities\t0\n");
}

// A button made under a panel and released once leaves the panel's tree: the GUI's steps and
// drawing go on with the panel alone, which still takes the hover.
TEST(HookLifetimes, AButtonReleasedUnderItsPanel)
{
    Game g;
    std::string lines = g.Play(R"(
        Window3D()
        local gui = GUI:Create()
        local panel = Panel:Create(0, 0, 60, 40, gui:GetRoot())
        local button = Button:Create('Hi', 10, 10, 30, 20, panel)
        gui:Update(20, 20, 0, 0, 0)
        gui:Update(20, 20, 1, 0, 0)
        button:Release()
        gui:Update(21, 20, 1, 0, 0)
        gui:Update(21, 20, 0, 0, 0)
        gui:Draw(context)
        print('>events', EventQueue:Peek())
        local other = Button:Create('Ok', 10, 10, 30, 20, panel)
        gui:Update(22, 21, 1, 0, 0)
        gui:Update(22, 21, 0, 0, 0)
        print('>action', EventQueue:Peek() and EventQueue:Wait().source == other)
        panel:Release()
        gui:Update(5, 5, 1, 0, 0)
        gui:Draw(context)
        context:Sync()
        gui:Release()
        print('>done')
    )",
                               {}, true);
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(lines, "events\tfalse\naction\ttrue\ndone\n");
}

// What the script releases as often as it acquired it while an owner still uses it: a texture set on
// a material, the material on a drawn model, a texture attached to a buffer, a font set on the
// context, a sound on a playing source. Each owner holds its own reference and keeps working; the
// object goes with its last owner.
TEST(OwnerReferences, AssetsTheScriptReleasedWhileTheirOwnerUsesThem)
{
    Game g;
    WriteFile(g.run.game / "Sound/silence.wav", SilentWave(4000));
    std::string lines = g.Play(R"(
        Window3D()
        local camera = Camera:Create()
        local texture = Texture:Create(4, 4)
        local material = Material:Create()
        material:SetTexture(texture, 0)
        print('>texture', texture:GetRefCount())
        texture:Release()
        local box = Model:Box()
        box:SetPosition(0, 0, 3)
        box:SetMaterial(material)
        local held = material:GetRefCount()
        material:Release()
        print('>material', material:GetRefCount() == held - 1)
        world:Render()
        local kept = box:GetSurface(0):GetMaterial()
        print('>drawn', kept:GetTexture(0):GetWidth(), kept:GetTexture(0):GetRefCount())

        local buffer = Buffer:Create(16, 16, 1, 0)
        local color = Texture:Create(16, 16)
        print('>attached', (buffer:SetColorTexture(color, 0)), color:GetRefCount())
        color:Release()
        buffer:Enable()
        buffer:SetColor(1, 0, 0, 1)
        buffer:Clear()
        context:Enable()
        context:DrawImage(buffer:GetColorTexture(0), 0, 0)
        print('>buffer', buffer:GetColorTexture(0):GetWidth(), buffer:GetColorTexture(0):GetRefCount())

        local font = Font:Load('Fonts/Arial.ttf', 12)
        context:SetFont(font)
        font:Release()
        context:DrawText('kept', 1, 1)
        print('>font', context:GetFont():GetHeight() > 0, context:GetFont():GetRefCount())

        local sound = Sound:Load('Sound/silence.wav')
        local source = Source:Create()
        source:SetSound(sound)
        source:SetLoopMode(true)
        print('>sound', sound:GetRefCount())
        sound:Release()
        source:Play()
        world:Update()
        print('>playing', source:GetState() == Source.Playing)
        source:Release()
        context:Sync()
        buffer:Release()
        box:Release()
        camera:Release()
        world:Release()
        print('>done')
    )",
                               {}, true);
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(lines, "texture\t2\nmaterial\ttrue\ndrawn\t4\t1\nattached\ttrue\t2\nbuffer\t16\t1\nfont\ttrue\t1\n"
                     "sound\t2\nplaying\ttrue\ndone\n");
}

// Objects that outlive what they point at let go of it: a vehicle kept after its chassis and world
// went, a context kept after its window went, pick records naming a released entity or surface,
// events carrying an entity of a released world.
TEST(OwnerReferences, ObjectsThatOutliveWhatTheyPointAt)
{
    Game g;
    std::string lines = g.Play(R"(
        local car = Model:Box()
        car:SetPosition(20, 0, 0)
        car:SetMass(10)
        local vehicle = Vehicle:Create(car)
        vehicle:AddRef()
        local ball = Model:Sphere()
        ball:SetPickMode(Entity.SpherePick)
        ball:SetPickRadius(0.5)
        local wall = Model:Box()
        wall:SetPosition(0, 0, 5)
        wall:SetPickMode(Entity.PolygonPick)
        local first, second = PickInfo(), PickInfo()
        print('>picked', world:Pick(0, 0, -10, 0, 0, 10, first, 0, true), first.entity == ball)
        ball:Release()
        print('>first', first.entity)
        print('>picked', world:Pick(0, 0, -10, 0, 0, 10, second, 0, true), second.entity == wall, second.surface ~= nil)
        wall:Release()
        print('>second', second.entity, second.surface)
        local p = Pivot:Create()
        local event = Event(1, p)
        EventQueue:Emit(Event(2, Pivot:Create()))
        world:Release()
        print('>event', event.source, EventQueue:Wait().source)
        print('>vehicle', vehicle:AddTire(1, 0, 1, 10, 0.5, 0.3, true), vehicle:Build(), vehicle:GetSpeed())
        vehicle:Release()

        Window3D()
        context:AddRef()
        window:Release()
        print('>context', context:GetWindow(), context:GetWidth())
        context:SetColor(1, 1, 1, 1)
        context:DrawRect(0, 0, 4, 4)
        context:Sync()
        context:Release()
        print('>done')
    )",
                               {}, true);
    EXPECT_EQ(g.result.status, 0) << g.result.output;
    EXPECT_EQ(lines, "picked\ttrue\ttrue\nfirst\tnil\npicked\ttrue\ttrue\ttrue\nsecond\tnil\tnil\nevent\tnil\tnil\n"
                     "vehicle\t0\tfalse\t0\ncontext\tnil\t0\ndone\n");
}

// Script code that runs inside an engine call: Lua runs finalizers (newproxy's __gc) and class
// collectors at any of its allocations, the engine's own pushes of handles, texts and values in the
// middle of a call included. At each point where a call lets the collector run, one after another,
// a finalizer clears the current world, releases the world, releases the object the call works on,
// or calls the engine with a look-up that raises. Nothing may crash or leave a sanitizer report: the
// call returns a live object, nil or a script error, and the frames after it go on.
//
// The rows: the allocation-failure table's (tests/binding/BindingTable.h), each with the object it
// works on; every getter of the binding (a bound function or property, not a maker, whose result is
// an engine object), read from the packages as the makers are, several to a player run; and the
// engine's calls of script functions that hand them engine objects (visits, hooks).
//
// Reaching each point: the collector's pause at 0 and a huge step multiplier just around the call,
// so that each of its allocation checks runs a whole cycle; a finalizer that makes its successor
// before it acts, so that one waits at every cycle; it counts the cycles of the call and acts on the
// K-th, K = 1, 2, ... until a run of the call has no K-th cycle.
#include "BindingTable.h"
#include "support/Finalizers.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/WholeTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace MorvantisTest;
using namespace MorvantisTest::BindingTable;

namespace
{
    // A call of a row: the Lua expression it runs, the object the third action releases (a Lua
    // expression; empty for none) and what is done before each attempt.
    struct Probe
    {
        std::string name;
        std::string call;
        std::string subject;
        std::string prepare = "";
    };

    struct Row
    {
        std::string name;
        std::string lines;              // made again with the scene: locals the probes use
        std::vector<Probe> probes;
        bool table = false;             // a row of the allocation-failure table: Call, Prepare, Undo, Tidy
        bool made = false;              // its calls make what they return, released after each attempt
    };

    // The object each row of the allocation-failure table works on, as the row's lines name it: the
    // third action releases it in the middle of the call. Empty where the call works on nothing the
    // script can release (or only on the world, which the second action releases).
    const std::map<std::string, std::string>& Subjects()
    {
        static const std::map<std::string, std::string> subjects = {
            {"EmitterCreate", ""}, {"EmitterSetParticleCount", "emitter"}, {"CameraCreate", ""},
            {"ModelBox", "pivot"}, {"ModelBoxOfASize", ""}, {"ModelBoxOfThreeSizes", "box"},
            {"ModelSphere", ""}, {"ModelCone", ""}, {"ModelCylinder", ""}, {"ModelCreate", "pivot"},
            {"ModelLoad", ""}, {"ModelAddSurface", "made"}, {"BoxCopy", "box"}, {"BoxInstance", "box"},
            {"EmitterCopy", "emitter"}, {"CameraCopy", "camera"}, {"LightInstance", "light"},
            {"FlareCopy", "flare"}, {"FlareInstance", "flare"}, {"PivotCreate", "box"},
            {"PointLightCreate", ""}, {"SpotLightCreate", ""}, {"DirectionalLightCreate", ""},
            {"SpriteCreate", ""}, {"LensFlareCreate", ""}, {"DecalCreate", "material"},
            {"AttractorCreate", ""}, {"ListenerCreate", ""}, {"EntitySetParent", "pivot"},
            {"EntitySetScript", "made"}, {"EntitySetMaterialByPath", "pivot"}, {"EntityEmitSound", "pivot"},
            {"EntityLoadAnimation", "made"}, {"EntityCopyAnimations", "made"}, {"EntityCopyTo", "made"},
            {"EntityCopyKids", "made"}, {"BoneSetParent", "made"}, {"EntityFollow", "made"},
            {"WorldForEachEntityInAABBDo", "pivot"}, {"WorldForEachVisibleEntityDo", "camera"},
            {"SurfaceAdd", "made"}, {"LensFlareCopyTo", "made"}, {"EntityParentWritten", "pivot"},
            {"EntitySetKeyValueName", "pivot"}, {"EventQueueEmit", "pivot"}, {"ContextDrawText", "context"},
            {"SurfacePick", "made"}, {"SurfacePickWithARadius", "made"}, {"EntityPick", "made"},
            {"WorldPick", "made"}, {"WorldPickBetweenNumbers", "made"}, {"CameraPick", "made"},
            {"VegetationLayerPick", "layer"}, {"InterpreterConnect", ""},
            {"ScriptedEntityRelease", "made"}, {"ScriptedFamilyRelease", "made"},
            {"WorldClearWithBodies", "made"}, {"WorldClear", "made"}, {"WorldRelease", "made"},
            {"CameraRelease", "made"}, {"LightRelease", "made"}, {"EmitterRelease", "made"},
            {"JointRelease", "made"}, {"VehicleRelease", "made"}, {"CharacterRelease", "made"},
            {"SourceRelease", "made"}, {"WidgetRelease", "made"}, {"GUIRelease", "made"},
            {"BufferRelease", "made"}, {"TextureRelease", "made"}, {"MaterialRelease", "made"},
            {"ShaderRelease", "made"}, {"SoundRelease", "made"}, {"FontRelease", "made"},
            {"ModelRelease", "made"}, {"PrefabRelease", "made"},
            {"PostEffectAdd", "camera"}, {"PostEffectRender", "camera"}, {"PostEffectsCleared", "camera"},
            {"CameraWithEffectsRelease", "made"}, {"ScriptedFrame", "made"},
            // The sender is the map's: the script holds no reference to release.
            {"FlowgraphOutputs", ""},
            {"MapLoadWithScripts", ""}, {"WorldCreate", ""}, {"TerrainCreate", ""},
            {"VegetationLayerCreate", "terrain"}, {"TerrainAddVegetationLayer", "terrain"},
            {"MapLoad", ""}, {"MapLoadCallingAFunction", "pivot"}, {"MapLoadTheVersion31Seed", ""},
            {"FrameWithNavigation", "wall"}, {"PrefabLoad", ""}, {"PrefabLoadWithScriptValues", ""},
            {"PrefabLoadWithScriptValuesCached", "kept"}, {"WorldBuildNavMesh", ""},
            {"CameraSetSkyboxByPath", "camera"}, {"CameraAddPostEffect", "camera"},
            {"CameraSetRenderTarget", "camera"}, {"MaterialSetShaderByPath", "made"},
            {"MaterialSetTextureByPath", "made"}, {"TerrainLoadHeightmap", "terrain"},
            {"VegetationLayerSetModel", "layer"}, {"VegetationLayerSetModelByPath", "layer"},
            {"EntitySetMass", "made"}, {"EntitySetShape", "made"}, {"EntityBuildShape", "made"},
            {"CharacterPhysics", "made"}, {"EntitySetShapeWithAMatrix", "made"}, {"VehicleCreate", "made"},
            {"ShapeBox", ""}, {"ShapeCylinder", ""}, {"ShapeCone", ""}, {"ShapeSphere", ""},
            {"ShapeCapsule", ""}, {"ShapeConvexHull", "kid"}, {"ShapePolyMesh", "kid"}, {"ShapeLoad", ""},
            {"JointKinematic", "made"}, {"JointHinge", "made"}, {"JointBall", "made"},
            {"JointSlider", "made"}, {"JointFixed", "made"}, {"PhysicsDriverCreate", ""},
            {"SoundDriverCreate", ""}, {"SoundLoad", ""}, {"SourceCreateThenPlay", "made"},
            {"AssetCopy", "material"}, {"TextureCreate", ""}, {"TextureCubeMap", ""}, {"TextureLoad", ""},
            {"MaterialCreate", ""}, {"MaterialLoad", ""}, {"ShaderCreate", ""}, {"ShaderLoad", ""},
            {"ShaderLoadWithDefines", ""}, {"SurfaceCreate", ""}, {"SurfacePlane", ""},
            {"SurfaceExtract", "kid"}, {"FontLoad", ""}, {"FontLoadFromAStream", "made"},
            {"FileSystemReadFile", ""}, {"FileSystemWriteFile", ""}, {"FileSystemOpenFile", ""},
            {"WindowCreate", ""}, {"WindowCreateTitled", ""}, {"BufferCreate", ""},
            {"ContextCreate", "made"}, {"BufferScreenshot", "target"}, {"ContextScreenshot", "context"},
            {"ContextDrawImage", "image"}, {"ContextDrawImageStretched", "image"}, {"GUIDraw", "gui"},
            {"GUICreate", ""}, {"ButtonCreate", "panel"}, {"ChoiceBoxCreate", "panel"},
            {"LabelCreate", "panel"}, {"PanelCreate", "panel"}, {"SliderCreate", "panel"},
            {"TextButtonCreate", "panel"}, {"WidgetsInTheDefaultGUI", "made"}, {"EventNew", "pivot"},
            {"PickInfoNew", ""}, {"LeaderboardGet", ""}, {"UserAvatarGet", ""}, {"HTMLRendererCreate", ""},
        };
        return subjects;
    }

    // The getters of the binding, by the name scripts use: each bound function, not a maker, whose
    // result is an engine object, as "Class:Function(types)", and each property of such a type, as
    // "Class.name".
    std::set<std::string> GettersOfTheBinding()
    {
        std::set<std::string> getters;
        for (const BoundEntry& entry : BindingEntries())
        {
            if (!IsEngineObject(entry.words) || IsConstructor(entry) || HasWord(entry.words, "tolua_newref")) continue;
            getters.insert(entry.function ? Named(entry, entry.name) : entry.owner + "." + entry.name);
        }
        return getters;
    }

    // Getters without a probe, with the reason.
    const std::map<std::string, std::string>& GettersLeftOut()
    {
        static const std::map<std::string, std::string> left = {
            {"Interpreter:ToObject(lua_State*, int)", "reads the calling script's own stack, which holds the class and the index: nil from a script"},
            {"Vehicle:Create(Entity*)", "a row of the allocation-failure table (VehicleCreate), whose object the entity holds"},
        };
        return left;
    }

    // The getters, several to a player run. What they hand back has no Lua value yet where the row
    // can help it (a kid, a surface, a texture that only its owner holds): the push makes one, and
    // there the collector runs. An object without a value is released through the getter itself.
    const std::vector<Row>& GetterRows()
    {
        static const std::vector<Row> rows = {
            {"EntityGetters",
             R"(local holder = Model:Box()
holder:SetPosition(3, 0, 0)
Pivot:Create(holder):SetKeyValue('name', 'held')
local child = Pivot:Create(Model:Box())
local dressed = Pivot:Create()
dressed:SetMaterial('Materials/Effects/default.mat')
local shaped = Model:Box()
shaped:SetPosition(-3, 0, 0)
do local shape = Shape:Box() shaped:SetShape(shape) shape:Release() end
local scripted = Pivot:Create()
scripted:SetScript('Scripts/Thing.lua')
Pivot:Create():SetKeyValue('name', 'found')
Pivot:Create():SetKeyValue('name', 'newest')
)",
             {{"Entity:GetChild(lua_State*, int)", "holder:GetChild(0)", "holder:GetChild(0)"},
              {"Entity:FindChild(const std::string&)", "holder:FindChild('held')", "holder:FindChild('held')"},
              {"Entity:GetParent()", "child:GetParent()", "child:GetParent()"},
              {"Entity.parent", "child.parent", "child.parent"},
              {"Entity.world", "child.world", "child"},
              {"Entity:GetMaterial()", "dressed:GetMaterial()", "dressed"},
              {"Entity:GetShape()", "shaped:GetShape()", "shaped"},
              {"Entity:GetComponent(const std::string&)", "scripted:GetComponent('Thing')", "scripted"},
              {"World:GetCurrent()", "World:GetCurrent()", ""},
              {"World:GetEntity(int, int)", "world:GetEntity(0)", "world:GetEntity(0)"},
              {"World:FindEntity(const std::string&)", "world:FindEntity('found')", "world:FindEntity('found')"}}},
            {"SurfaceCameraAndPickGetters",
             R"(local shell = Model:Create()
local ball = Model:Sphere(8)
ball:SetPosition(0, 0, 4)
local skin = Material:Create()
ball:GetSurface(0):SetMaterial(skin)
local plate = Model:Box()
plate:SetPosition(-2, 0, 4)
local face = plate:GetSurface(0)
do local m = Material:Load('Materials/Effects/default.mat') face:SetMaterial(m) m:Release() end
camera:SetSkybox('Materials/Effects/particle.tex')
local lens = Camera:Create()
do local t = Texture:Create(16, 16) lens:SetRenderTarget(t) t:Release() end
do local target = Model:Sphere(8) target:SetPosition(3, 0, 4) end
frame()
local hitmodel, hitbrush = PickInfo(), PickInfo()
world:Pick(Vec3(3, 5, 4), Vec3(3, -5, 4), hitmodel, 0, true)
world:Pick(Vec3(6, 5, 6), Vec3(6, -5, 6), hitbrush, 0, true)
)",
             {{"Model:AddSurface()", "shell:AddSurface()", "shell"},
              {"Model:GetSurface(lua_State*, int)", "ball:GetSurface(0)", "ball"},
              {"Model:FindSurface(Material*, Texture*)", "ball:FindSurface(skin)", "ball"},
              {"Surface:GetMaterial()", "face:GetMaterial()", "plate"},
              {"Camera.gbuffer", "camera.gbuffer", "camera"},
              {"Camera:GetSkybox()", "camera:GetSkybox()", "camera"},
              {"Camera:GetRenderTarget()", "lens:GetRenderTarget()", "lens"},
              {"PickInfo.entity", "hitmodel.entity", "hitmodel.entity"},
              {"PickInfo.surface", "hitmodel.surface", "hitmodel.entity"},
              // The brush is the map's: the script holds no reference to release.
              {"PickInfo.face", "hitbrush.face", ""}}},
            {"GraphicsGetters",
             R"(local target = Buffer:Create(32, 32)
local skin = Material:Create()
skin:SetTexture('Materials/Effects/particle.tex', 0)
skin:SetShader('Shaders/Effects/particle.shader')
local event
do local source = Pivot:Create() source:SetKeyValue('name', 'source') event = Event:new(Event.WidgetAction, source) end
do local shader = Shader:Load('Shaders/Drawing/drawimage.shader') context:SetShader(shader) shader:Release() end
System:SetProperty('platform', 'local')
Steamworks:Initialize()
-- One renderer for the row's scenes: it is no part of a world.
Page = alive(Page) and Page or HTMLRenderer:Create('about:blank', 32, 32)
)",
             {{"Window:GetCurrent()", "Window:GetCurrent()", ""},
              {"Context:GetCurrent()", "Context:GetCurrent()", "context"},
              {"Context:GetWindow()", "context:GetWindow()", "context"},
              {"Context:GetFont()", "context:GetFont()", "context"},
              {"Context:GetShader()", "context:GetShader()", "context"},
              {"Buffer:GetCurrent()", "Buffer:GetCurrent()", ""},
              {"Buffer:GetColorTexture(int)", "target:GetColorTexture(0)", "target"},
              {"Buffer:GetDepthTexture()", "target:GetDepthTexture()", "target"},
              {"GraphicsDriver:GetCurrent()", "GraphicsDriver:GetCurrent()", ""},
              {"Material:GetTexture(lua_State*, int)", "skin:GetTexture(0)", "skin"},
              {"Material:GetShader(int)", "skin:GetShader(0)", "skin"},
              {"Event.source", "event.source", "world:FindEntity('source')"},
              {"GUI:GetRoot()", "gui:GetRoot()", "gui"},
              {"HTMLRenderer:GetTexture()", "Page:GetTexture()", "Page"},
              {"PhysicsDriver:GetCurrent()", "PhysicsDriver:GetCurrent()", ""},
              {"SoundDriver:GetCurrent()", "SoundDriver:GetCurrent()", ""},
              {"NetworkDriver:GetCurrent()", "NetworkDriver:GetCurrent()", ""}}},
            {"TerrainGetters",
             R"(local terrain = Terrain:Create(64)
do local t = Texture:Load('Materials/Effects/particle.tex') terrain:SetLayerTexture(0, t, 0) t:Release() end
terrain:AddVegetationLayer()
)",
             {{"Terrain:GetLayerTexture(int, int)", "terrain:GetLayerTexture(0, 0)", "terrain"},
              {"Terrain:GetVegetationMap()", "terrain:GetVegetationMap()", "terrain"},
              {"Terrain:GetVegetationLayer(int)", "terrain:GetVegetationLayer(0)", "terrain"},
              {"Terrain:AddVegetationLayer()", "terrain:AddVegetationLayer()", "terrain"}}},
        };
        return rows;
    }

    // The engine's calls of script functions that hand them engine objects: the visits of a world's
    // walks and an entity's hooks. What they hand over has no Lua value yet (entities the script
    // made and let go of, a map's brush); each hook makes a table, where the collector runs too.
    const std::vector<Row>& CallbackRows()
    {
        static const std::vector<Row> rows = {
            {"VisitsInAnAABB",
             "for i = 1, 3 do Pivot:Create():SetKeyValue('name', 'visited') end\n"
             "local box = AABB(Vec3(-2, -2, -2), Vec3(2, 2, 2))\n"
             "function Visit(entity, extra) end\n",
             {{"World:ForEachEntityInAABBDo's Visit(entity, extra)", "world:ForEachEntityInAABBDo(box, 'Visit', pivot)", "world:FindEntity('visited')"}}},
            {"VisitsOfTheVisible",
             "for i = 1, 3 do local seen = Model:Box() seen:SetPosition(i - 2, 0, 2) seen:SetKeyValue('name', 'seen') end\n"
             "frame()\n"
             "function Seen(camera, entity, extra) end\n",
             {{"World:ForEachVisibleEntityDo's Seen(camera, entity, extra)", "world:ForEachVisibleEntityDo(camera, 'Seen', pivot)", "world:FindEntity('seen')"}}},
            // A box resting on the map's ground: each physics step hands Collision the ground brush
            // and the contact's vectors.
            {"CollisionArguments",
             "local hooked = Model:Box()\n"
             "do local shape = Shape:Box() hooked:SetShape(shape) shape:Release() end\n"
             "hooked:SetMass(1)\n"
             "hooked:SetScript('Scripts/Collides.lua')\n",
             {{"Script:Collision(entity, position, normal, speed)", "world:Update()", "hooked",
               "hooked:SetPosition(0, 0.6, 0) hooked:SetVelocity(Vec3(0, -4, 0)) Time:Step(60)"}}},
            {"UpdateHooks",
             "local hooked = Model:Box()\n"
             "do local shape = Shape:Box() hooked:SetShape(shape) shape:Release() end\n"
             "hooked:SetMass(1)\n"
             "hooked:SetPosition(2, 3, 0)\n"
             "hooked:SetScript('Scripts/Updates.lua')\n",
             {{"Script:UpdateWorld() and Script:UpdatePhysics()", "world:Update()", "hooked", "Time:Step(60)"}}},
            // The scene's camera hidden: another one, whose Lua value the script let go of, draws.
            {"DrawHooks",
             "camera:Hide()\n"
             "do local eye = Camera:Create() eye:SetPosition(0, 2, -6) eye:SetKeyValue('name', 'eye') end\n"
             "local hooked = Model:Box()\n"
             "hooked:SetPosition(0, 0, 2)\n"
             "hooked:SetScript('Scripts/Draws.lua')\n",
             {{"Script:Draw()", "world:Render()", "hooked"},
              {"Script:DrawEach(camera)", "world:Render()", "world:FindEntity('eye')"}}},
            {"PostRenderContext",
             "Pivot:Create():SetScript('Scripts/PostRenders.lua')\n",
             {{"Script:PostRender(context)", "world:Render()", "context"}}},
        };
        return rows;
    }

    // Copies of entities with scripts, of each way a kind copies itself: the copy's script values,
    // its kids' copies and their "Start" functions run script code in the middle of the copy, where
    // a finalizer may take the copy, its source or its world away.
    const std::vector<Row>& CopyRows()
    {
        static const std::vector<Row> rows = {
            {"ScriptedFamilyCopies",
             R"(local family = Pivot:Create()
family:SetScript('Scripts/Valued.lua')
Model:Box(family):SetScript('Scripts/Thing.lua')
Pivot:Create(family):SetScript('Scripts/Valued.lua')
)",
             {{"Entity:Copy() of a family with scripts", "family:Copy()", "family"},
              {"Entity:Instance() of a family with scripts", "family:Instance()", "family"},
              {"Model:Copy() of a kid with a script", "family:GetChild(1):Copy()", "family:GetChild(1)"}},
             false,
             true},
            {"ScriptedKindCopies",
             R"(local lamp = PointLight:Create()
lamp:SetShadowMode(0)
lamp:SetScript('Scripts/Valued.lua')
local eye = Camera:Create()
eye:Hide()
eye:SetScript('Scripts/Thing.lua')
local glow = Sprite:Create()
glow:SetScript('Scripts/Valued.lua')
Pivot:Create(glow):SetScript('Scripts/Thing.lua')
local spark = Emitter:Create(4)
spark:SetScript('Scripts/Thing.lua')
Map:Load('Maps/brushes.map')
local block
for i = 0, world:CountEntities() - 1 do
    local e = world:GetEntity(i)
    if e:GetClassName() == 'Brush' then block = e end
end
block:SetScript('Scripts/Valued.lua')
)",
             {{"PointLight:Copy() with a script", "lamp:Copy()", "lamp"},
              {"Camera:Copy() with a script", "eye:Copy()", "eye"},
              {"Sprite:Instance() of a family with scripts", "glow:Instance()", "glow"},
              {"Emitter:Copy() with a script", "spark:Copy()", "spark"},
              {"Brush:Instance() with a script", "block:Instance()", "block"}},
             false,
             true},
        };
        return rows;
    }

    // A row of the allocation-failure table, its Call probed with its own Prepare, Undo and Tidy.
    Row TableRow(const Case& c)
    {
        auto subject = Subjects().find(c.name);
        return {c.name, c.lines, {{c.name, "Call()", subject == Subjects().end() ? "" : subject->second}}, true};
    }

    // The rows of one player run, each a function that makes its part of the scene and gives the
    // list of its probes.
    std::string RowsText(const std::vector<Row>& rows)
    {
        std::string text;
        for (const Row& row : rows)
        {
            bool navigation = row.lines.find("NavMesh") != std::string::npos;
            text += "rows[#rows + 1] = {name = [[" + row.name + "]], navigation = " + (navigation ? "true" : "false") +
                    ", make = function()\n" + row.lines + "\nreturn {\n";
            for (const Probe& p : row.probes)
            {
                text += "{name = [[" + p.name + "]], call = function() return " + p.call + " end";
                if (!p.subject.empty()) text += ", subject = function() return " + p.subject + " end";
                if (!row.table && !row.made) text += ", lent = true";
                else text += ", prepare = Prepare, undo = Undo, tidy = Tidy";
                if (row.table && p.subject == "made") text += ", remade = true";
                if (!p.prepare.empty()) text += ", prepare = function() " + p.prepare + " end";
                text += "},\n";
            }
            text += "}\nend}\n";
        }
        return text;
    }

    // The scene, made again by build() for each row and whenever an action took a part of it away,
    // and the probe: for each row, each of its calls, each action, and each cycle K of the call. The
    // rows (ROWS) make their parts with the scene's locals in reach.
    const char* const Scene = R"(
local window, context
local world, camera, box, kid, emitter, light, pivot, flare, material, sound, gui, panel, faller, made
-- The allocation-failure player's helpers, where a row uses them.
NavigationSettled = NavigationSettled or function() return true end
NavigationPath = NavigationPath or function() return 0 end
local function alive(object)
    return object ~= nil and (pcall(function() return object:GetRefCount() end))
end
local function Release(object) if object then pcall(function() object:Release() end) end end
local function Unchanged(describe, call) return call() end
local function frame()
    local current = World:GetCurrent()
    if current then
        current:Update()
        current:Render()
    end
    if alive(gui) and alive(context) then
        gui:Update()
        gui:Draw(context)
    end
    if alive(context) then context:Sync(false) end
end
local rows = {}
ROWS
-- A world that no row touches: one entity in the box of the raising look-up, and what keeps the
-- assets of the scene loaded while it is made again and again.
local aside = World:Create()
Pivot:Create()
local near = AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1))
Camera:Create()
Emitter:Create(1)
LensFlare:Create()
local kept = {GUI:Create(), Sound:Load('Sound/beep.wav')}
local row, probes
local function build(fresh)
    made = nil
    Call, Prepare, Undo, Tidy = nil, nil, nil, nil
    -- A row starts from a new world and GUI; within a row, the world is cleared where it lives
    -- (a world's making and release cost more than the rest of the scene), and what an action left
    -- alive of the rest is kept.
    if fresh then
        Release(panel) Release(gui) Release(material) Release(sound) Release(world)
    end
    if not alive(window) then window = Window:Create('Re-entry', 0, 0, 64, 48) context = nil end
    if not alive(context) then context = Context:Create(window) end
    Context:SetCurrent(context)
    context:SetShader(nil)
    if alive(world) then
        world:Clear()
        World:SetCurrent(world)
    else
        world = World:Create()
    end
    -- The navigable floor only for the rows that build a navigation mesh, whose tiles are a
    -- frame's greatest cost.
    Map:Load(row.navigation and 'Maps/ground.map' or 'Maps/floor.map')
    camera = Camera:Create()
    camera:SetPosition(0, 2, -6)
    box = Model:Box()
    kid = Model:Sphere(4, box)
    kid:SetPosition(1, 0, 0)
    emitter = Emitter:Create(10)
    -- Without shadows: a point light's six shadow passes would be most of a frame's time.
    light = PointLight:Create()
    light:SetShadowMode(0)
    pivot = Pivot:Create()
    flare = LensFlare:Create()
    if not alive(material) then material = Material:Create() end
    if not alive(sound) then sound = Sound:Load('Sound/beep.wav') end
    if not alive(gui) then gui = GUI:Create() panel = nil end
    if not alive(panel) then panel = Panel:Create(0, 0, 64, 48, gui:GetRoot()) end
    faller = Model:Box()
    local shape = Shape:Box()
    faller:SetShape(shape)
    shape:Release()
    faller:SetMass(1)
    probes = row.make()
end

local actions = {'the current world cleared', 'the world released', 'the object released', 'a raising look-up'}
CHAIN
local action, subject, acted, changed, lookup, probename = 1, nil, false, false, nil, nil
function perform()
    acted = true
    -- Where the player ends here, the last of these lines names the attempt.
    print('acting: ' .. probename .. ', ' .. actions[action] .. ' at cycle ' .. K)
    if action == 1 then
        local current = World:GetCurrent()
        changed = current ~= nil and (pcall(current.Clear, current))
    elseif action == 2 then
        changed = (pcall(world.Release, world))
    elseif action == 3 then
        changed = (pcall(function() local object = subject() if object then object:Release() return true end end))
    else
        setmetatable(_G, {__index = function(_, name) error('look-up of ' .. name, 0) end})
        local ok, err = pcall(aside.ForEachEntityInAABBDo, aside, near, 'NoSuchVisit')
        setmetatable(_G, nil)
        if ok or err ~= 'look-up of NoSuchVisit' then lookup = tostring(ok) .. ', ' .. tostring(err) end
    end
end
-- One attempt: the probe's call with the action at its k-th cycle. True when that cycle came.
local function attempt(index, k)
    local probe = probes[index]
    local function fault(text)
        print('FAULT: ' .. probe.name .. ', ' .. actions[action] .. ' at cycle ' .. k .. ': ' .. text)
    end
    K, subject, acted, changed, lookup, probename = k, probe.subject, false, false, nil, probe.name
    if probe.prepare then
        local ok, err = pcall(probe.prepare)
        if not ok then fault('its preparation failed: ' .. tostring(err)) end
    end
    local ok, result = stepping(probe.call)
    if lookup then fault('the raising look-up inside it gave ' .. lookup) end
    if ok and type(result) == 'userdata' then
        if not pcall(function() return result:GetClassName() end) then
            -- A property's value passes through Lua's metamethod call, which checks the collector
            -- once the getter has returned it: a finalizer there may release it before the script
            -- has it, and the handle then answers "invalid 'self'", as it would a moment later.
            if not probe.name:find('.', 1, true) then fault('it returned a dead object') end
        elseif not probe.lent then
            if probe.undo then pcall(probe.undo, result) end
            Release(result)
        end
    elseif ok and probe.undo then
        pcall(probe.undo, result)
    end
    -- A call that met no action was a plain one.
    local went = true
    if acted then
        local err
        went, err = pcall(frame)
        if not went then fault('the frame after it failed: ' .. tostring(err)) end
    end
    if probe.tidy then pcall(probe.tidy) end
    -- A subject that the row makes again before each attempt leaves the scene whole.
    if (changed and not (action == 3 and probe.remade)) or not went then
        local built, err = pcall(build)
        if not built then fault('the scene could not be made again: ' .. tostring(err)) error('stopped', 0) end
    end
    return acted
end

for _, each in ipairs(rows) do
    row = each
    print('row ' .. row.name)
    build(true)
    for index = 1, #probes do
        for a = 1, #actions do
            action = a
            if a ~= 3 or probes[index].subject then
                local k = 1
                -- Every cycle up to 30; past that, strides growing by an eighth, which keep a call of
                -- hundreds of cycles (a map's load) to some sixty attempts.
                while attempt(index, k) do k = k < 30 and k + 1 or k + math.floor(k / 8) end
            end
        end
    end
end
finished = true
-- Collection runs as before: a pivot released now is deleted at the next collection.
local count = world:CountEntities()
Pivot:Create():Release()
collectgarbage()
if world:CountEntities() ~= count then print('FAULT: collection stays suspended: ' .. world:CountEntities() .. ' entities instead of ' .. count) end
frame()
print('done')
)";

    // The rows' game: the allocation-failure table's, and the hooks of the callback rows.
    RunResult RunRows(const std::vector<Row>& rows, const char* sandbox)
    {
        GameRun run;
        WriteGame(run);
        MapLayout floor;
        MapEntity ground = MapBox(0, "ground", 1);
        ground.position[1] = -1;
        ground.scale[0] = ground.scale[2] = 10;
        floor.entities.push_back(ground);
        WriteFile(run.game / "Maps/floor.map", MapFileBytes(floor));
        run.Script("function Script:Start() end\nfunction Script:Collision(entity, position, normal, speed) self.hit = {entity, position, normal, speed} end\n",
                   "Scripts/Collides.lua");
        run.Script("function Script:Start() end\nfunction Script:UpdateWorld() self.updated = {} end\n"
                   "function Script:UpdatePhysics() self.stepped = {} end\n",
                   "Scripts/Updates.lua");
        run.Script("function Script:Start() end\nfunction Script:Draw() self.drawn = {} end\n"
                   "function Script:DrawEach(camera) self.seen = {camera} end\n",
                   "Scripts/Draws.lua");
        run.Script("function Script:Start() end\nfunction Script:PostRender(context) self.context = {context} end\n",
                   "Scripts/PostRenders.lua");
        std::string script = Scene;
        script.replace(script.find("CHAIN"), 5, MorvantisTest::FinalizerChain);
        script.replace(script.find("ROWS"), 4, RowsText(rows));
        run.Script(script);
        // A guard against a hang only: under the sanitizers, on a busy machine, a run takes minutes.
        return run.Run({"+sandbox", sandbox}, "", 280);
    }

    // The rows, several to a player run (the player's start and first frame cost as much as a
    // row's probe): the table's eight at a time, the getters' and callbacks' one or two.
    struct Run
    {
        std::string name;
        std::vector<Row> rows;
        const char* sandbox = "1";
    };

    // The rows whose call takes another path outside the sandbox, probed there too: the debugger's
    // link (refused in the sandbox), a script's file writes (refused), and script files loaded
    // through Lua's own loaders (text-only ones in the sandbox). The rest run in the sandbox only,
    // the player's default, where their paths are the same.
    const std::set<std::string>& OutOfTheSandbox()
    {
        static const std::set<std::string> rows = {"InterpreterConnect", "FileSystemWriteFile", "BufferScreenshot",
                                                   "ContextScreenshot", "EntitySetScript", "MapLoadWithScripts",
                                                   "PrefabLoadWithScriptValues"};
        return rows;
    }

    bool OnATerrain(const Row& row) { return row.lines.find("Terrain:Create") != std::string::npos; }

    const std::vector<Run>& Runs()
    {
        static const std::vector<Run> runs = [] {
            std::vector<Run> all;
            auto add = [&all](const std::vector<Row>& rows, size_t size, const std::string& suffix, const char* sandbox) {
                for (size_t first = 0; first < rows.size(); first += size)
                {
                    std::vector<Row> part(rows.begin() + first, rows.begin() + std::min(first + size, rows.size()));
                    std::string name = part.size() == 1 ? part[0].name : part.front().name + "To" + part.back().name;
                    all.push_back({name + suffix, part, sandbox});
                }
            };
            // A terrain's frame costs as much as twenty others under software rendering: the rows
            // that make one run one to a player, which keeps each player's run short under the
            // sanitizers on a busy machine.
            std::vector<Row> table, getters, terrain, outside;
            for (const Case& c : Cases())
            {
                Row row = TableRow(c);
                (OnATerrain(row) ? terrain : table).push_back(row);
                if (OutOfTheSandbox().count(c.name)) outside.push_back(row);
            }
            for (const Row& row : GetterRows()) (OnATerrain(row) ? terrain : getters).push_back(row);
            add(table, 8, "", "1");
            add(getters, 1, "", "1");
            add(terrain, 1, "OnATerrain", "1");
            add(CallbackRows(), 2, "", "1");
            add(CopyRows(), 1, "", "1");
            add(outside, outside.size(), "OutOfTheSandbox", "0");
            return all;
        }();
        return runs;
    }

    // The fault lines of a run's output.
    std::string Faults(const std::string& lines)
    {
        std::string faults;
        for (size_t at = lines.find("FAULT"); at != std::string::npos; at = lines.find("FAULT", at + 1))
            faults += lines.substr(at, lines.find('\n', at) - at + 1);
        return faults;
    }

    // The end of a run's output without the loaders' lines and with the last attempt's line only:
    // where the player ended, the attempt it ended in and the report.
    std::string LastLines(const std::string& output)
    {
        std::vector<std::string> kept;
        std::string attempt;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line))
        {
            if (line.rfind("acting: ", 0) == 0) attempt = line;
            else if (line.rfind("Loading ", 0) != 0 && line.rfind("Deleting ", 0) != 0) kept.push_back(line);
        }
        std::string text = "last attempt: " + (attempt.empty() ? std::string("none") : attempt) + "\n";
        for (size_t i = kept.size() > 80 ? kept.size() - 80 : 0; i < kept.size(); ++i) text += kept[i] + "\n";
        return text;
    }

    std::string RunName(const testing::TestParamInfo<Run>& info) { return info.param.name; }
    void PrintTo(const Run& run, std::ostream* out) { *out << run.name; }
}

class ReentryProbe : public testing::TestWithParam<Run>
{
};

// At every point where the call lets Lua's collector run, a finalizer clears the world, releases
// it, releases the object the call works on, or calls the engine with a raising look-up: the call
// returns a live object, nil or a script error, and the frames after it go on; in the sandbox (the
// player's default) and out of it.
TEST_P(ReentryProbe, EveryCallOutlivesWhatItsFinalizersDo)
{
    if (SampledOut(Runs(), GetParam().name)) GTEST_SKIP() << "every fourth run here; tools/sanitize.sh runs them all";
    {
        const char* sandbox = GetParam().sandbox;
        RunResult r = RunRows(GetParam().rows, sandbox);
        std::string lines = ScriptOutputLines(r.output);
        bool ended = !r.timedout && r.signal == 0 && r.status == 0 && lines.find("done\n") != std::string::npos;
        EXPECT_TRUE(ended) << "the player ended " << (r.timedout ? "by the time limit" : "with status " + std::to_string(r.status))
                           << ", its last lines:\n" << LastLines(r.output);
        EXPECT_EQ(lines.find("FAULT"), std::string::npos) << Faults(lines);
        for (const char* never : {"Lua Error", "PANIC", "terminate called", "Sanitizer", "runtime error"})
            EXPECT_EQ(r.output.find(never), std::string::npos) << LastLines(r.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ReentryProbe, testing::ValuesIn(Runs()), RunName);

// Every row of the allocation-failure table says which object its call works on, or that it works
// on none the script can release.
TEST(ReentryProbeTable, EveryTableRowNamesItsObject)
{
    std::set<std::string> rows;
    for (const Case& c : Cases())
    {
        rows.insert(c.name);
        EXPECT_TRUE(Subjects().count(c.name)) << c.name << " names no object for the re-entry probe";
    }
    for (const auto& subject : Subjects())
        EXPECT_TRUE(rows.count(subject.first)) << subject.first << " names an object, but the table has no such row";
    for (const std::string& row : OutOfTheSandbox())
        EXPECT_TRUE(rows.count(row)) << row << " is probed out of the sandbox, but the table has no such row";
}

// Every getter of the binding has a probe, or a reason to have none; every one a probe or a
// reason names is one the binding has.
TEST(ReentryProbeTable, EveryGetterOfTheBindingHasAProbe)
{
    std::set<std::string> getters = GettersOfTheBinding();
    ASSERT_GT(getters.size(), 30u);
    std::set<std::string> probed;
    for (const Row& row : GetterRows())
        for (const Probe& probe : row.probes)
        {
            EXPECT_TRUE(getters.count(probe.name)) << row.name << " probes " << probe.name << ", which is no getter of the binding";
            probed.insert(probe.name);
        }
    for (const auto& left : GettersLeftOut())
    {
        EXPECT_TRUE(getters.count(left.first)) << left.first << " is left out, but the binding has no such getter";
        EXPECT_FALSE(probed.count(left.first)) << left.first << " has a probe and a reason to have none";
    }
    for (const std::string& getter : getters)
        EXPECT_TRUE(probed.count(getter) || GettersLeftOut().count(getter)) << getter << " has no probe, nor a reason to have none";
}

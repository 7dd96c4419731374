// Calls that grow the engine's memory, failed at each of their allocations in turn (the player of
// tests/probes/AllocationProbe.cpp): each failure is the script error "not enough memory", and
// what the call leaves behind is sound. Frames go on with a body falling onto a map's brushes, the
// current world and context are the ones they were, the world holds the entities it held, and the
// object the call changed is as it was.
//
// The rows are every maker of the binding: each entry of binding/*.pkg marked tolua_newref, and
// each constructor (tolua++'s new), read from the packages, so that a maker added there without a
// row here fails AllocationFailure.EveryMakerOfTheBindingHasARow. Beside them, the calls that make
// engine objects for one that exists (a body, a controller, a script, a surface, a navigation mesh,
// a skybox, a post effect) and Map:Load, which makes entities but hands none out.
//
// Not in the table, being no more than what a row already makes, or making nothing:
//   SetNavigationMode, SetCollisionType, SetFriction and the like: flags on a body made by SetMass;
//   Widget:AddItem, SetText: a string in a vector, no engine object;
//   Material:SetTexture, SetShader, Widget:SetFont, Context:SetFont, Terrain:SetLayerTexture: a
//     reference to an object that exists;
//   CopyTo, CopyKids, CopyAnimations: the steps of Copy and Instance, which have rows;
//   Entity:LoadAnimation, VegetationLayer:SetModel(path): Model:Load's reader, which has a row;
//   Surface:AddVertex, AddTriangle and the vertex setters: a push on a vector of numbers;
//   World:Clear, Emitter:Reset, ClearPostEffects: they free, not make;
//   Camera:SetSkybox(asset): a reference to the asset (the path form, which loads, has a row).
#include "physics/Shape.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/ModelWriter.h"
#include "support/WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // The makers of the binding, as "Class:Function(types)": each entry of the packages marked
    // tolua_newref and each constructor ("Class:new(types)"). An entry registered twice (a second
    // block that falls back to the first) is one entry.
    std::set<std::string> MakersOfTheBinding()
    {
        std::set<std::string> makers;
        const std::regex classline(R"(^\s*(class|struct)\s+(\w+))");
        const std::regex marked(R"(tolua_newref\s+[\w:]+\s*\*\s*(\w+)\s*\(([^)]*)\))");
        const std::regex parameter(R"(^\s*(.*?)\s*\b\w+\s*$)");
        auto types = [&](const std::string& list) {
            std::string out;
            size_t start = 0;
            while (start < list.size())
            {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                std::string one = list.substr(start, comma - start);
                one = one.substr(0, one.find('='));
                std::smatch m;
                if (std::regex_match(one, m, parameter) && !m[1].str().empty())
                    out += (out.empty() ? "" : ", ") + m[1].str();
                else if (one.find_first_not_of(" \t") != std::string::npos)
                    out += (out.empty() ? "" : ", ") + std::string("?") + one;
                start = comma + 1;
            }
            return out;
        };
        for (const auto& file : std::filesystem::directory_iterator(SourcePath("binding")))
        {
            if (file.path().extension() != ".pkg") continue;
            std::ifstream in(file.path());
            std::string line, current;
            while (std::getline(in, line))
            {
                std::string code = line.substr(0, line.find("//"));
                std::smatch m;
                if (std::regex_search(code, m, classline))
                {
                    current = m[2];
                    continue;
                }
                if (current.empty()) continue;
                if (std::regex_search(code, m, marked))
                {
                    makers.insert(current + ":" + m[1].str() + "(" + types(m[2]) + ")");
                    continue;
                }
                const std::regex constructor("^\\s*" + current + "\\s*\\(([^)]*)\\)\\s*;");
                if (std::regex_search(code, m, constructor)) makers.insert(current + ":new(" + types(m[1]) + ")");
            }
        }
        return makers;
    }

    // Makers left out of the table, with the reason. "Class:new(*)" stands for every constructor of
    // the class.
    const std::map<std::string, std::string>& LeftOut()
    {
        static const std::map<std::string, std::string> left = {
            {"Shape:ConvexDecomposition(Surface*)", "always nil: the physics driver makes no decompositions, so it allocates nothing"},
        };
        return left;
    }
    // The math types are plain values that tolua++ copies into Lua's memory: their constructors make
    // no engine object and change no engine state, so a failed one leaves nothing to check.
    const char* const ValueTypes[] = {"AABB", "Mat3", "Mat4", "Plane", "Quat", "Vec2", "Vec3", "Vec4", "dMat4", "dVec3", "dVec4", "iVec2"};

    bool IsLeftOut(const std::string& maker)
    {
        if (LeftOut().count(maker)) return true;
        for (const char* type : ValueTypes)
            if (maker.rfind(std::string(type) + ":new(", 0) == 0) return true;
        return false;
    }

    // A scene of each kind of entity over a map's brushes, drawn each frame, and the loop that fails
    // the call's k-th allocation for k = 0, 1, ... until the call succeeds without a failure. The
    // row's lines (ROW) set Call, and where needed Prepare (run before each attempt, unfailed), Undo
    // (given a success's result, before it is released), Tidy (after each attempt and its frames) and
    // Kept (what a success makes stays in the world, and is part of the state from then on). state() describes what a
    // call may change; a failed call must leave it as it was.
    const char* const Scene = R"(
local window = Window:Create('Allocations', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
Map:Load('Maps/ground.map')
local camera = Camera:Create()
camera:SetPosition(0, 2, -6)
local box = Model:Box()
local kid = Model:Sphere(4, box)
kid:SetPosition(1, 0, 0)
local emitter = Emitter:Create(10)
local light = PointLight:Create()
local pivot = Pivot:Create()
-- Each kind that loads a material is made once here: the calls below find it loaded.
local flare = LensFlare:Create()
local material = Material:Create()
local sound = Sound:Load('Sound/beep.wav')
local gui = GUI:Create()
local panel = Panel:Create(0, 0, 64, 48, gui:GetRoot())
-- A body that falls onto the ground brush in every attempt's frames.
local faller = Model:Box()
faller:SetShape(Shape:Box())
faller:SetMass(1)
local function frame()
    world:Update()
    world:Render()
    gui:Update()
    gui:Draw(context)
    context:Sync(false)
end
local function counts()
    return world:CountEntities() .. ' entities, ' .. world:CountEntities(Object.CameraClass) .. ' cameras, ' ..
           world:CountEntities(Object.ModelClass) .. ' models, ' .. world:CountEntities(Object.EmitterClass) ..
           ' emitters, ' .. box:CountChildren() .. ' kids of the box, ' .. pivot:CountChildren() .. ' of the pivot'
end
local function state()
    return counts() .. ', ' .. emitter:GetParticleCount() .. ' particles, ' ..
           (World:GetCurrent() == world and 'its world' or 'another world') .. ', ' ..
           (Context:GetCurrent() == context and 'its context' or 'another context')
end
local made
local function Release(object) if object then object:Release() end end
frame()
ROW
local before = state()
local failures = 0
for k = 0, 20000 do
    if Prepare then Prepare() end
    faller:SetPosition(0, 0.9, 0)
    faller:SetVelocity(Vec3(0, -4, 0))
    FailAllocation(k)
    local ok, result = pcall(Call)
    local failed = AllocationFailed()
    if not ok then
        if result ~= 'not enough memory' then print('wrong error at ' .. k .. ': ' .. tostring(result)) break end
        failures = failures + 1
    else
        if Undo then Undo(result) end
        if type(result) == 'userdata' and result.Release then result:Release() end
    end
    -- A call of many thousands of allocations draws its frames after every FrameEvery-th attempt
    -- only: the state is still checked after each.
    if ok or not FrameEvery or k % FrameEvery == 0 then
        frame()
        frame()
    end
    if Tidy then Tidy() end
    local after = state()
    local last = ok and not failed
    -- A kept success (one that got by without the failed allocation) is the new state.
    if ok and Kept then before = after end
    if after ~= before then print('changed at ' .. k .. (ok and ' (it returned ' .. tostring(result) .. ')' or '') .. ': ' .. after .. ' instead of ' .. before) break end
    if last then
        print('made after ' .. failures .. ' failures')
        break
    end
end
print('done')
)";

    struct Case
    {
        const char* name;                    // the test's name
        std::vector<std::string> makers;     // the binding's makers it calls
        const char* lines;                   // Call, and Prepare, Undo, Tidy or Kept where needed
    };

    const std::vector<Case>& Cases()
    {
        static const std::vector<Case> cases = {
            // Entities.
            {"EmitterCreate", {"Emitter:Create(int, Entity*)"}, "Call = function() return Emitter:Create(20) end"},
            {"EmitterSetParticleCount", {}, "Call = function() emitter:SetParticleCount(300) end\nUndo = function() emitter:SetParticleCount(10) end"},
            {"CameraCreate", {"Camera:Create(Entity*)"}, "Call = function() return Camera:Create() end"},
            {"ModelBox", {"Model:Box(Entity*)"}, "Call = function() return Model:Box(pivot) end"},
            {"ModelBoxOfASize", {"Model:Box(float, Entity*)"}, "Call = function() return Model:Box(2) end"},
            {"ModelBoxOfThreeSizes", {"Model:Box(float, float, float, Entity*)"}, "Call = function() return Model:Box(1, 2, 3, box) end"},
            {"ModelSphere", {"Model:Sphere(int, Entity*)"}, "Call = function() return Model:Sphere(8) end"},
            {"ModelCone", {"Model:Cone(int, Entity*)"}, "Call = function() return Model:Cone(8) end"},
            {"ModelCylinder", {"Model:Cylinder(int, Entity*)"}, "Call = function() return Model:Cylinder(8) end"},
            {"ModelCreate", {"Model:Create(Entity*)"}, "Call = function() return Model:Create(pivot) end"},
            {"ModelLoad", {"Model:Load(const std::string&, int, unsigned long)"}, "Call = function() return Model:Load('Models/quad.mdl', Asset.Unmanaged) end"},
            {"ModelAddSurface", {}, "Prepare = function() made = Model:Create() end\nCall = function() made:AddSurface() end\nTidy = function() Release(made) made = nil end"},
            {"BoxCopy", {"Entity:Copy(bool, bool)"}, "Call = function() return box:Copy() end"},
            {"BoxInstance", {"Entity:Instance(bool, bool)"}, "Call = function() return box:Instance() end"},
            {"EmitterCopy", {"Entity:Copy(bool, bool)"}, "Call = function() return emitter:Copy() end"},
            {"CameraCopy", {"Entity:Copy(bool, bool)"}, "Call = function() return camera:Copy() end"},
            {"LightInstance", {"Entity:Instance(bool, bool)"}, "Call = function() return light:Instance() end"},
            {"FlareCopy", {"LensFlare:Copy(bool, bool)"}, "Call = function() return flare:Copy() end"},
            {"FlareInstance", {"LensFlare:Instance(bool, bool)"}, "Call = function() return flare:Instance() end"},
            {"PivotCreate", {"Pivot:Create(Entity*)"}, "Call = function() return Pivot:Create(box) end"},
            {"PointLightCreate", {"PointLight:Create(Entity*)"}, "Call = function() return PointLight:Create() end"},
            {"SpotLightCreate", {"SpotLight:Create(Entity*)"}, "Call = function() return SpotLight:Create() end"},
            {"DirectionalLightCreate", {"DirectionalLight:Create(Entity*)"}, "Call = function() return DirectionalLight:Create() end"},
            {"SpriteCreate", {"Sprite:Create(Entity*)"}, "Call = function() return Sprite:Create() end"},
            {"LensFlareCreate", {"LensFlare:Create(Entity*)"}, "Call = function() return LensFlare:Create() end"},
            {"DecalCreate", {"Decal:Create(Material*, Entity*)"}, "Call = function() return Decal:Create(material) end"},
            {"AttractorCreate", {"Attractor:Create(float, float, Entity*)"}, "Call = function() return Attractor:Create() end"},
            {"ListenerCreate", {"Listener:Create(Entity*)"}, "Call = function() return Listener:Create() end"},
            {"EntitySetParent", {}, "Call = function() pivot:SetParent(box) end\nUndo = function() pivot:SetParent(nil) end"},
            {"EntitySetScript", {}, "Prepare = function() made = Pivot:Create() end\nCall = function() made:SetScript('Scripts/Thing.lua') end\nTidy = function() Release(made) made = nil end"},
            {"EntitySetMaterialByPath", {}, "Call = function() pivot:SetMaterial('Materials/Effects/default.mat') end\nUndo = function() pivot:SetMaterial(nil) end"},
            {"EntityEmitSound", {}, "Call = function() pivot:EmitSound(sound) end"},
            // The world and what it holds.
            {"WorldCreate", {"World:Create()"}, "Call = function() return World:Create() end\nUndo = function() World:SetCurrent(world) end\nFrameEvery = 64"},
            {"TerrainCreate", {"Terrain:Create(int, bool)"}, "Call = function() return Terrain:Create(64) end"},
            // The first layer of the program makes the layers' private world (World:Create's row
            // fails each of a world's allocations): each row's first layer comes before the loop. The
            // terrain keeps a layer made.
            {"VegetationLayerCreate", {"VegetationLayer:Create()"}, "local terrain = Terrain:Create(64)\nVegetationLayer:Create():Release()\nCall = function() return VegetationLayer:Create() end\nKept = true"},
            {"TerrainAddVegetationLayer", {}, "local terrain = Terrain:Create(64)\nterrain:AddVegetationLayer()\nCall = function() terrain:AddVegetationLayer() end\nKept = true"},
            {"MapLoad", {}, "Call = function() return Map:Load('Maps/brushes.map') end\nKept = true"},
            {"MapLoadCallingAFunction", {}, "function Loaded(entity, extra) end\nCall = function() return Map:Load('Maps/brushes.map', 'Loaded', pivot) end\nKept = true"},
            {"PrefabLoad", {"Prefab:Load(const std::string&, int, unsigned long)"}, "Call = function() return Prefab:Load('Prefabs/brushes.pfb') end"},
            {"WorldBuildNavMesh", {}, "Call = function() world:BuildNavMesh() end"},
            {"CameraSetSkyboxByPath", {}, "Call = function() camera:SetSkybox('Materials/Effects/particle.tex') end\nUndo = function() camera:SetSkybox(nil) end"},
            {"CameraAddPostEffect", {}, "Call = function() camera:AddPostEffect('Shaders/PostEffects/invert.shader') end\nUndo = function() camera:ClearPostEffects() end"},
            {"CameraSetRenderTarget", {}, "local target = Texture:Create(32, 32)\nCall = function() camera:SetRenderTarget(target) end\nUndo = function() camera:SetRenderTarget(nil) end"},
            // Physics.
            {"EntitySetMass", {}, "Prepare = function() made = Model:Box() made:SetPosition(4, 1, 0) end\nCall = function() made:SetMass(2) end\nTidy = function() Release(made) made = nil end"},
            {"EntitySetShape", {}, "local shape = Shape:Box()\nPrepare = function() made = Model:Box() made:SetPosition(4, 1, 0) made:SetMass(1) end\nCall = function() made:SetShape(shape) end\nTidy = function() Release(made) made = nil end"},
            {"EntityBuildShape", {}, "Prepare = function() made = Model:Box() made:SetPosition(4, 1, 0) end\nCall = function() made:BuildShape() end\nTidy = function() Release(made) made = nil end"},
            {"CharacterPhysics", {}, "Prepare = function() made = Pivot:Create() made:SetPosition(-4, 1, 0) made:SetMass(1) end\nCall = function() made:SetPhysicsMode(Entity.CharacterPhysics) end\nTidy = function() Release(made) made = nil end"},
            {"VehicleCreate", {}, "Prepare = function() made = Model:Box() made:SetPosition(4, 1, 0) made:SetMass(1) end\nCall = function() Vehicle:Create(made) end\nTidy = function() Release(made) made = nil end"},
            {"ShapeBox", {"Shape:Box(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Box() end"},
            {"ShapeCylinder", {"Shape:Cylinder(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Cylinder() end"},
            {"ShapeCone", {"Shape:Cone(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Cone() end"},
            {"ShapeSphere", {"Shape:Sphere(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Sphere() end"},
            {"ShapeCapsule", {"Shape:Capsule(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Capsule() end"},
            {"ShapeConvexHull", {"Shape:ConvexHull(Surface*)"}, "Call = function() return Shape:ConvexHull(kid:GetSurface(0)) end"},
            {"ShapePolyMesh", {"Shape:PolyMesh(Surface*)"}, "Call = function() return Shape:PolyMesh(kid:GetSurface(0)) end"},
            {"ShapeLoad", {"Shape:Load(const std::string&, int, unsigned long)"}, "Call = function() return Shape:Load('Shapes/crate.phy', Asset.Unmanaged) end"},
            {"JointKinematic", {"Joint:Kinematic(float, float, float, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Kinematic(6, 3, 0, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointHinge", {"Joint:Hinge(float, float, float, float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Hinge(6, 4, 0, 0, 0, 1, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointBall", {"Joint:Ball(float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Ball(6, 4, 0, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointSlider", {"Joint:Slider(float, float, float, float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Slider(6, 4, 0, 0, 1, 0, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointFixed", {"Joint:Fixed(float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Fixed(6, 4, 0, made, faller) end\nTidy = function() Release(made) made = nil end"},
            {"PhysicsDriverCreate", {"NewtonDynamicsPhysicsDriver:Create()"}, "Call = function() return NewtonDynamicsPhysicsDriver:Create() end"},
            // Sound.
            {"SoundDriverCreate", {"OpenALSoundDriver:Create()"}, "Call = function() return OpenALSoundDriver:Create() end"},
            {"SoundLoad", {"Sound:Load(const std::string&, int, unsigned long)"}, "Call = function() return Sound:Load('Sound/beep.wav', Asset.Unmanaged) end"},
            {"SourceCreateThenPlay", {"Source:Create()"}, "Call = function() made = Source:Create() made:SetSound(sound) made:Play() end\nTidy = function() Release(made) made = nil end"},
            // Assets.
            {"AssetCopy", {"Asset:Copy()"}, "Call = function() return material:Copy() end"},
            {"TextureCreate", {"Texture:Create(int, int, int, int, int, int)"}, "Call = function() return Texture:Create(32, 16) end"},
            {"TextureCubeMap", {"Texture:CubeMap(int, int, int, int, int, int)"}, "Call = function() return Texture:CubeMap(16, 16) end"},
            {"TextureLoad", {"Texture:Load(const std::string&, int, unsigned long)"}, "Call = function() return Texture:Load('Materials/Effects/particle.tex', Asset.Unmanaged) end"},
            {"MaterialCreate", {"Material:Create()"}, "Call = function() return Material:Create() end"},
            {"MaterialLoad", {"Material:Load(const std::string&, int, unsigned long)"}, "Call = function() return Material:Load('Materials/Effects/default.mat', Asset.Unmanaged) end"},
            {"ShaderCreate", {"Shader:Create()"}, "Call = function() return Shader:Create() end"},
            {"ShaderLoad", {"Shader:Load(const std::string&, int)"}, "Call = function() return Shader:Load('Shaders/Effects/particle.shader', Asset.Unmanaged) end"},
            {"ShaderLoadWithDefines", {"Shader:Load(const std::string&, int, const std::string&, unsigned long)"}, "Call = function() return Shader:Load('Shaders/Effects/particle.shader', Asset.Unmanaged, '#define TEST 1\\n') end"},
            {"SurfaceCreate", {"Surface:Create()"}, "Call = function() return Surface:Create() end"},
            {"SurfacePlane", {"Surface:Plane(int, int)"}, "Call = function() return Surface:Plane(2, 2) end"},
            {"SurfaceExtract", {"Surface:Extract(const AABB&)"}, "local near = AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1))\nCall = function() return kid:GetSurface(0):Extract(near) end"},
            {"FontLoad", {"Font:Load(const std::string&, int, int, int, int, unsigned long)"}, "Call = function() return Font:Load('Fonts/Arial.ttf', 17, Font.Smooth, Font.English, Asset.Unmanaged) end"},
            {"FontLoadFromAStream", {"Font:Load(Stream*, int, int, int, int)"}, "Prepare = function() made = FileSystem:ReadFile('Fonts/Arial.ttf') end\nCall = function() return Font:Load(made, 15) end\nTidy = function() Release(made) made = nil end"},
            {"FileSystemReadFile", {"FileSystem:ReadFile(const std::string&)"}, "Call = function() return FileSystem:ReadFile('Scripts/Main.lua') end"},
            {"FileSystemWriteFile", {"FileSystem:WriteFile(const std::string&)"}, "Call = function() return FileSystem:WriteFile('written.txt') end"},
            {"FileSystemOpenFile", {"FileSystem:OpenFile(const std::string&)"}, "Call = function() return FileSystem:OpenFile('Scripts/Main.lua') end"},
            // Drawing.
            {"WindowCreate", {"Window:Create()"}, "Call = function() return Window:Create() end"},
            {"WindowCreateTitled", {"Window:Create(const std::string&, int, int, int, int, int)"}, "Call = function() return Window:Create('Another', 0, 0, 32, 32, Window.Titlebar + Window.Hidden) end"},
            {"BufferCreate", {"Buffer:Create(int, int, int, int, int)"}, "Call = function() return Buffer:Create(32, 32) end"},
            {"ContextCreate", {"Context:Create(Window*, int)"}, "Prepare = function() made = Window:Create('Another', 0, 0, 32, 32, Window.Titlebar + Window.Hidden) end\nCall = function() return Context:Create(made) end\nUndo = function() Context:SetCurrent(context) end\nTidy = function() Release(made) made = nil end"},
            // The GUI.
            {"GUICreate", {"GUI:Create()"}, "Call = function() return GUI:Create() end"},
            {"ButtonCreate", {"Button:Create(const std::string&, int, int, int, int, Widget*, int)"}, "Call = function() return Button:Create('Press', 2, 2, 40, 12, panel) end"},
            {"ChoiceBoxCreate", {"ChoiceBox:Create(int, int, int, int, Widget*, int)"}, "Call = function() return ChoiceBox:Create(2, 2, 40, 12, panel) end"},
            {"LabelCreate", {"Label:Create(const std::string&, int, int, int, int, Widget*, int)"}, "Call = function() return Label:Create('Text', 2, 2, 40, 12, panel) end"},
            {"PanelCreate", {"Panel:Create(int, int, int, int, Widget*, int)"}, "Call = function() return Panel:Create(2, 2, 40, 12, panel) end"},
            {"SliderCreate", {"Slider:Create(int, int, int, int, Widget*, int)"}, "Call = function() return Slider:Create(2, 2, 40, 12, panel) end"},
            {"TextButtonCreate", {"TextButton:Create(const std::string&, int, int, int, int, Widget*, int)"}, "Call = function() return TextButton:Create('Press', 2, 2, 40, 12, panel) end"},
            {"WidgetsInTheDefaultGUI", {}, "Call = function() made = Button:Create('Press', 2, 2, 40, 12) end\nTidy = function() Release(made) made = nil end"},
            // Records.
            {"EventNew", {"Event:new(int, Object*, int, float, float, float)"}, "Call = function() return Event:new(1, pivot, 2, 0, 0, 0) end"},
            {"PickInfoNew", {"PickInfo:new()"}, "Call = function() return PickInfo:new() end"},
            // The platform (the local one, from its files in the home folder).
            {"LeaderboardGet", {"Steamworks:GetLeaderboard(std::string, int, int)"}, "System:SetProperty('platform', 'local') Steamworks:Initialize()\nCall = function() return Steamworks:GetLeaderboard('Hiscore') end"},
            {"UserAvatarGet", {"Steamworks:GetUserAvatar(const std::string&)"}, "System:SetProperty('platform', 'local') Steamworks:Initialize()\nCall = function() return Steamworks:GetUserAvatar(Steamworks:GetUserID()) end"},
            {"HTMLRendererCreate", {"HTMLRenderer:Create(const std::string&, int, int)"}, "System:SetProperty('platform', 'local') Steamworks:Initialize()\nCall = function() return HTMLRenderer:Create('about:blank', 32, 32) end"},
        };
        return cases;
    }

    // The game folder of a row: the engine's content, a ground brush, a map and a prefab of brushes,
    // a model, a sound, a shape, a script and a post effect.
    void WriteGame(GameRun& run)
    {
        CopyContent(run.game.Path());
        MapLayout ground;
        MapEntity floor = MapBox(0, "ground", 1);
        floor.position[1] = -1;
        floor.scale[0] = floor.scale[2] = 10;
        floor.navigation = 1;
        ground.entities.push_back(floor);
        WriteFile(run.game / "Maps/ground.map", MapFileBytes(ground));
        MapLayout brushes;
        for (int i = 0; i < 3; ++i)
        {
            MapEntity brush = MapBox(i, "brush" + std::to_string(i), 0.5f);
            brush.position[0] = float(i - 1) * 0.75f;
            brush.position[1] = -0.25f;
            brushes.entities.push_back(brush);
        }
        MapEntity mover = MapBox(3, "mover", 0.25f);
        mover.position[1] = 3;
        mover.mass = 1;
        brushes.entities.push_back(mover);
        WriteFile(run.game / "Maps/brushes.map", MapFileBytes(brushes));
        MapLayout prefab;
        MapEntity root = MapBox(0, "root", 0.5f);
        root.kids.push_back(MapBox(1, "kid", 0.25f));
        prefab.entities.push_back(root);
        WriteFile(run.game / "Prefabs/brushes.pfb", MapFileBytes(prefab));
        using namespace ModelFile;
        WriteFile(run.game / "Models/quad.mdl",
                  VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, -1, 1, 1, 0)})}).Bytes());
        WriteFile(run.game / "Sound/beep.wav", SilentWave(800));
        std::filesystem::create_directories(run.game / "Shapes");
        Morvantis::Shape* crate = Morvantis::Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2);
        if (crate)
        {
            crate->Save(run.game / "Shapes/crate.phy");
            crate->Release();
        }
        WriteFile(run.game / "Scripts/Thing.lua", "function Script:Start() self.value = {1, 2, 3} end\n");
        WriteFile(run.game / "Shaders/PostEffects/invert.shader", ReadFile(ContentPath("Shaders/Effects/particle.shader")));
    }

    std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
    void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}

class AllocationFailure : public testing::TestWithParam<Case>
{
};

// Each call fails at every one of its allocations in turn. Not one of them may crash a later frame,
// leave an entity the script never received, change the current world, or change what it failed to
// change; under the sanitizers, not one may leave a report.
TEST_P(AllocationFailure, EveryFailedCallLeavesTheEngineAsItWas)
{
    const Case& c = GetParam();
    GameRun run;
    WriteGame(run);
    std::string script = Scene;
    script.replace(script.find("ROW"), 3, c.lines);
    run.Script(script);
    RunResult r = RunProgram({AllocationProbePath()}, run.game.Path(), {{"HOME", run.home.Path()}}, 110);
    EXPECT_FALSE(r.timedout) << r.output;
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    std::string lines = ScriptOutputLines(r.output);
    // At least one allocation failed: the injector reached the call.
    EXPECT_NE(lines.find("made after "), std::string::npos) << r.output;
    EXPECT_EQ(lines.find("made after 0 failures"), std::string::npos) << r.output;
    EXPECT_NE(lines.find("done\n"), std::string::npos) << r.output;
    EXPECT_EQ(lines.find("changed at"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("wrong error"), std::string::npos) << lines;
    // A file read that memory fails is not reported as a file too large.
    EXPECT_EQ(r.output.find("too large to read"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationFailure, testing::ValuesIn(Cases()), CaseName);

// Every maker of the binding has a row, or a reason to have none; every maker a row or a reason
// names is one the binding has.
TEST(AllocationFailureTable, EveryMakerOfTheBindingHasARow)
{
    std::set<std::string> makers = MakersOfTheBinding();
    ASSERT_GT(makers.size(), 50u);
    std::set<std::string> covered;
    for (const Case& c : Cases())
        for (const std::string& maker : c.makers)
        {
            EXPECT_TRUE(makers.count(maker)) << c.name << " names " << maker << ", which the binding does not have";
            covered.insert(maker);
        }
    for (const auto& left : LeftOut())
        EXPECT_TRUE(makers.count(left.first)) << left.first << " is left out, but the binding does not have it";
    for (const std::string& maker : makers)
        EXPECT_TRUE(covered.count(maker) || IsLeftOut(maker)) << maker << " has no row in the allocation-failure table";
}

// Script code run by Lua's collector in the middle of every bound call, the list of calls read from
// the binding's own registration (tests/binding/BindingSignatures.h): each function and overload,
// each property's read and write, each constant. Each is called with an argument of its kind at
// every position (a live object of the type, a value, a number, a text, a boolean), and again with a
// number at each text position, which the wrapper converts to a text (an allocation of its own).
// At each point of the call where Lua checks its collector, one after another, a finalizer clears
// the current world, releases the world, releases the call's object or one of its object or value
// arguments, makes another world current, runs a full collection or raises an error. Nothing may
// crash or leave a sanitizer report: the call returns normally or with a script error, a
// function's result that is an object is live or nil, and a frame after it goes on.
//
// The technique is tests/binding/ReentryProbeTest.cpp's: the collector's pause at 0 and a huge step
// multiplier around the call, so that each allocation check runs a whole cycle, and a finalizer that
// makes its successor before it acts, counting the cycles and acting at the K-th, K = 1, 2, ...
// until the call has no K-th cycle. Under the sanitizers (MORVANTIS_REENTRY_EVERY_CYCLE=1,
// tools/sanitize.sh) every K is tried; in the normal suite the cycles are sampled: K = 1, 2, 4, 8, ...
#include "BindingSignatures.h"
#include "BindingTable.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace MorvantisTest;
using namespace MorvantisTest::BindingSignatures;

namespace
{
    // The entries that are not called in a loop, with the reason.
    const std::map<std::string, std::string>& LeftOut()
    {
        static const std::map<std::string, std::string> left = {
            {"Debug:Error(text)", "ends the process by design"},
            {"EventQueue:Wait()", "blocks until an event comes"},
            {"Interpreter:ExecuteString(text)", "a script error in the text ends the process by design"},
            {"Interpreter:Invoke(number, number, number)", "calls what the caller's frame holds; an error there ends the process by design"},
        };
        return left;
    }

    // What makes an object of each class a call takes, as the body of a Lua function that returns
    // it and, where the script holds no reference to it, the owner whose release takes it away
    // (slot(class, key) hands the object another row made, kept for the run). Nothing else: a
    // maker whose text argument a call hands back as a second result puts the call in brackets.
    // Releasable: the release actions act on it, and the run releases it (its owner) at its end.
    // A class without a row takes the row of the class named instead.
    struct Maker
    {
        const char* type;
        const char* code;
        bool releasable = true;
        bool none = false;      // it makes nil on purpose
        bool kept = false;      // the script holds the object as well as its owner: released too
    };

    const std::vector<Maker>& Makers()
    {
        static const std::vector<Maker> makers = {
            // The scene's own: the world's release is an action of its own.
            {"World", "return world", false},
            {"Window", "return window"},
            {"Context", "return context"},
            {"Pivot", "return Pivot:Create()"},
            {"Entity", "return Pivot:Create()"},
            {"Object", "return Pivot:Create()"},
            {"Model", "return Model:Box()"},
            {"Camera", "local c = Camera:Create() c:SetRange(0.1, 8) return c"},
            {"PointLight", "local l = PointLight:Create() l:SetShadowMode(0) return l"},
            {"Light", "local l = PointLight:Create() l:SetShadowMode(0) return l"},
            {"SpotLight", "local l = SpotLight:Create() l:SetShadowMode(0) return l"},
            {"DirectionalLight", "local l = DirectionalLight:Create() l:SetShadowMode(0) return l"},
            {"Listener", "return Listener:Create()"},
            {"Sprite", "return Sprite:Create()"},
            {"LensFlare", "return LensFlare:Create()"},
            {"Decal", "local m = Material:Create() local d = Decal:Create(m) m:Release() return d"},
            {"Emitter", "return Emitter:Create(2)"},
            {"Attractor", "return Attractor:Create()"},
            {"Bone", "local m = Model:Load('Models/jump.mdl') return m:GetChild(0), m"},
            // A joint outlives its child's release: the script's reference to it goes too.
            {"Joint", "local b = Model:Box() b:SetMass(1) return Joint:Ball(0, 0, 0, b), b", true, false, true},
            // One to a world: the script's slot() shares it among the positions.
            {"Terrain", "local t = Terrain:Create(64) if t then t:Hide() end return t"},
            {"VegetationLayer", "local t = slot('Terrain', 'Terrain') return t:AddVegetationLayer(), t"},
            {"Texture", "return Texture:Create(16, 16)"},
            {"Material", "return Material:Create()"},
            {"Asset", "return Material:Create()"},
            {"Shader", "return (Shader:Load('Shaders/Drawing/drawimage.shader'))"},
            {"Shape", "return Shape:Box()"},
            {"Font", "return (Font:Load('Fonts/Arial.ttf', 10))"},
            {"Sound", "return (Sound:Load('Sound/beep.wav'))"},
            {"Source", "return Source:Create()"},
            {"Buffer", "return Buffer:Create(16, 16)"},
            {"Surface", "local m = Model:Box() return m:GetSurface(0), m"},
            {"Vehicle", "local m = Model:Box() m:SetMass(1) return Vehicle:Create(m), m"},
            {"Stream", "return (FileSystem:ReadFile('Scripts/Main.lua'))"},
            {"GUI", "return GUI:Create()"},
            {"Widget", "return Panel:Create(0, 0, 8, 8, slot('GUI', 'GUI'):GetRoot())"},
            {"Panel", "return Panel:Create(0, 0, 8, 8, slot('GUI', 'GUI'):GetRoot())"},
            {"HTMLRenderer", "System:SetProperty('platform', 'local') Steamworks:Initialize() return (HTMLRenderer:Create('about:blank', 8, 8))"},
            {"Leaderboard", "System:SetProperty('platform', 'local') Steamworks:Initialize() return Steamworks:GetLeaderboard('board')"},
            {"Component", "local e = Pivot:Create() e:SetScript('Scripts/Thing.lua') return e:GetComponent('Thing'), e"},
            // Lent by the engine: a release is the script's error, no action.
            {"GraphicsDriver", "return GraphicsDriver:GetCurrent()", false},
            {"Driver", "return GraphicsDriver:GetCurrent()", false},
            {"PhysicsDriver", "return PhysicsDriver:GetCurrent()", false},
            {"SoundDriver", "return SoundDriver:GetCurrent()", false},
            {"NetworkDriver", "return NetworkDriver:GetCurrent()", false},
            // A map brush's face, which only a pick hands out: nil, which a pointer argument takes.
            {"Face", "return nil", false, true},
        };
        return makers;
    }

    // The values (classes Lua's collector may own): the usual one, collected, and a counted one
    // (T:new), which the release actions release; none where the class has no constructor.
    struct ValueMaker
    {
        const char* type;
        const char* usual;
        const char* counted;
    };

    const std::vector<ValueMaker>& ValueMakers()
    {
        static const std::vector<ValueMaker> makers = {
            {"Vec2", "Vec2(1, 2)", "Vec2:new(1, 2)"},
            {"Vec3", "Vec3(1, 2, 3)", "Vec3:new(1, 2, 3)"},
            {"Vec4", "Vec4(1, 2, 3, 4)", "Vec4:new(1, 2, 3, 4)"},
            {"dVec3", "dVec3(1, 2, 3)", "dVec3:new(1, 2, 3)"},
            {"dVec4", "dVec4(1, 2, 3, 4)", "dVec4:new(1, 2, 3, 4)"},
            {"iVec2", "iVec2(1, 2)", "iVec2:new(1, 2)"},
            {"Quat", "Quat()", "Quat:new()"},
            {"Mat3", "Mat3()", "Mat3:new()"},
            {"Mat4", "Mat4()", "Mat4:new()"},
            {"dMat4", "dMat4()", "dMat4:new()"},
            {"AABB", "AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1))", "AABB:new(Vec3(-1, -1, -1), Vec3(1, 1, 1))"},
            {"Plane", "Plane(0, 1, 0, 0)", "Plane:new(0, 1, 0, 0)"},
            {"PickInfo", "PickInfo()", "PickInfo:new()"},
            {"Event", "Event(1)", "Event:new(1)"},
            // Transform's class-less results: only Transform makes them, and a Morvantis::AABB only
            // from another one, so the box passed is refused.
            {"Morvantis::Plane", "Transform:Plane(0, 1, 0, 0, nil, nil)", nullptr},
            {"Morvantis::AABB", "AABB()", nullptr},
            // A type the binding only names: no script can make one, and a value of another class is refused.
            {"std::vector<float>", "Vec3(1, 2, 3)", nullptr},
        };
        return makers;
    }

    const Maker* FindMaker(const std::string& type)
    {
        for (const Maker& maker : Makers())
            if (type == maker.type) return &maker;
        return nullptr;
    }

    const ValueMaker* FindValue(const std::string& type)
    {
        for (const ValueMaker& maker : ValueMakers())
            if (type == maker.type) return &maker;
        return nullptr;
    }

    // Entries whose call is made the same way as an earlier one's: the same wrapper under another
    // name (a class's new_local and its call event).
    std::map<std::string, std::string> SameWrapper()
    {
        // The call event is the form scripts use: it stands for the others of its wrapper.
        std::map<std::string, const Entry*> chosen;
        for (const Entry& entry : Binding().entries)
        {
            if (entry.wrapper.empty()) continue;
            const Entry*& one = chosen[entry.wrapper];
            if (!one || (entry.name == ".call" && one->name != ".call")) one = &entry;
        }
        std::map<std::string, std::string> same;
        for (const Entry& entry : Binding().entries)
            if (!entry.wrapper.empty() && chosen[entry.wrapper] != &entry) same[entry.label] = chosen[entry.wrapper]->label;
        return same;
    }

    // A value a probe passes: its kind, and its class.
    struct Passed
    {
        Kind kind;
        std::string type;
        bool nil = false;       // nil where an object goes
    };

    bool DerivesFrom(std::string type, const std::string& base)
    {
        std::map<std::string, std::string> bases(Binding().classes.begin(), Binding().classes.end());
        for (int depth = 0; depth < 32 && !type.empty(); ++depth)
        {
            if (type == base) return true;
            auto found = bases.find(type);
            type = found == bases.end() ? "" : found->second;
        }
        return false;
    }

    // The class of the object a maker row makes for a type (the row's first Create or Load).
    std::string MadeClass(const std::string& type)
    {
        const Maker* maker = FindMaker(type);
        if (!maker) return type;
        std::string code = maker->code;
        for (const auto& known : Binding().classes)
        {
            size_t at = code.find(known.first + ":");
            if (at != std::string::npos && (at == 0 || code[at - 1] == ' ')) return known.first;
        }
        return type;
    }

    // Whether an overload's checks take the values (tolua++'s own tests: a number passes as a text,
    // nil or an object of a derived class as an object, an absent value where the default flag is).
    bool Takes(const Entry& overload, const std::vector<Passed>& values)
    {
        if (values.size() > overload.arguments.size()) return false;
        for (size_t i = 0; i < overload.arguments.size(); ++i)
        {
            const Argument& check = overload.arguments[i];
            if (i >= values.size())
            {
                if (!check.optional) return false;
                continue;
            }
            const Passed& value = values[i];
            // tolua++ takes nil for an object (not for a value the wrapper dereferences).
            if (value.nil)
            {
                if (check.kind != Kind::Object && check.kind != Kind::Userdata) return false;
                continue;
            }
            switch (check.kind)
            {
            case Kind::Number:
                if (value.kind != Kind::Number) return false;
                break;
            case Kind::Text:
                if (value.kind != Kind::Number && value.kind != Kind::Text) return false;
                break;
            case Kind::Boolean:
                if (value.kind != Kind::Boolean) return false;
                break;
            case Kind::Userdata:
                if (value.kind != Kind::Object && value.kind != Kind::Value && value.kind != Kind::Userdata) return false;
                break;
            case Kind::Class:
                if (value.kind != Kind::Class || value.type != check.type) return false;
                break;
            case Kind::Object:
            case Kind::Value:
                if ((value.kind != Kind::Object && value.kind != Kind::Value && value.kind != Kind::Userdata) ||
                    !DerivesFrom(value.kind == Kind::Userdata ? "Pivot" : MadeClass(value.type), check.type))
                    return false;
                break;
            }
        }
        return true;
    }

    // The values of a call: the first count arguments, a number at text position number, nil for
    // each object where nil is set.
    std::vector<Passed> Values(const std::vector<Argument>& arguments, size_t number, size_t count, bool nil)
    {
        std::vector<Passed> values;
        for (size_t i = 0; i < count; ++i)
            values.push_back({i + 1 == number ? Kind::Number : arguments[i].kind, arguments[i].type,
                              nil && arguments[i].kind == Kind::Object});
        return values;
    }

    // One call of an entry: its arguments in their usual form, or a number at one text position.
    struct Probe
    {
        const Entry* entry;
        size_t number = 0;      // the position (from 1) of the text given as a number; 0 for none
        std::string form;
        size_t count = 0;       // the arguments passed: all, or fewer where a later overload takes them all
        bool nil = false;       // nil for the objects, where a later overload takes objects
    };

    // The later overload whose checks take the values before this one's are tried (tolua++ tries
    // the last registered first); null when this one's are.
    const Entry* Reached(const Entry& entry, const std::vector<Passed>& values)
    {
        const auto& entries = Binding().entries;
        size_t index = &entry - entries.data();
        for (size_t later = entries.size(); later-- > index + 1;)
        {
            const Entry& other = entries[later];
            if (other.owner == entry.owner && other.name == entry.name && other.form == entry.form && Takes(other, values))
                return &other;
        }
        return nullptr;
    }

    // The probes of the binding, in registration order, and the entries that have none with why.
    struct Plan
    {
        std::vector<Probe> probes;
        std::map<std::string, std::string> unprobed;
    };

    const Plan& ThePlan()
    {
        static const Plan plan = [] {
            Plan out;
            std::map<std::string, std::string> same = SameWrapper();
            for (const Entry& entry : Binding().entries)
            {
                if (LeftOut().count(entry.label)) continue;
                if (same.count(entry.label))
                {
                    out.unprobed[entry.label] = "its wrapper is probed as " + same[entry.label];
                    continue;
                }
                bool any = false;
                std::string shadow;
                for (size_t number = 0; number <= entry.arguments.size(); ++number)
                {
                    if (number && entry.arguments[number - 1].kind != Kind::Text) continue;
                    // All the arguments; where a later overload answers them, fewer (the optional
                    // ones left off the end), then nil for the objects (which a value refuses).
                    bool found = false;
                    for (int nil = 0; nil < 2 && !found; ++nil)
                        for (size_t count = entry.arguments.size(); count >= number; --count)
                        {
                            const Entry* other = Reached(entry, Values(entry.arguments, number, count, nil));
                            if (!other)
                            {
                                std::string form = number ? "a number for text " + std::to_string(number) : "usual";
                                if (count < entry.arguments.size()) form += ", " + std::to_string(count) + " arguments";
                                if (nil) form += ", nil objects";
                                out.probes.push_back({&entry, number, form, count, nil > 0});
                                found = true;
                                break;
                            }
                            if (shadow.empty()) shadow = other->label;
                            if (count == 0 || !entry.arguments[count - 1].optional) break;
                        }
                    any = any || found;
                }
                if (!any) out.unprobed[entry.label] = "a later overload takes its arguments first: " + shadow;
            }
            return out;
        }();
        return plan;
    }

    std::string KindCode(Kind kind)
    {
        switch (kind)
        {
        case Kind::Number: return "n";
        case Kind::Text: return "t";
        case Kind::Boolean: return "b";
        case Kind::Object: return "o";
        case Kind::Value: return "v";
        case Kind::Userdata: return "u";
        case Kind::Class: return "c";
        }
        return "?";
    }

    std::string How(const Entry& entry)
    {
        switch (entry.form)
        {
        case Form::Method: return "method";
        case Form::Static: return "static";
        case Form::Global: return "global";
        case Form::Get: return "get";
        case Form::Set: return "set";
        case Form::Constant: return "constant";
        }
        return "?";
    }

    // The probe's line in the script's table.
    std::string ProbeText(const Probe& probe)
    {
        const Entry& entry = *probe.entry;
        std::string text = "{label = [[" + entry.label + "]], form = [[" + probe.form + "]], how = '" + How(entry) +
                           "', owner = '" + entry.owner + "', name = '" + entry.name + "'";
        if (entry.instance) text += ", self = '" + entry.owner + "'";
        if (entry.counted) text += ", counted = true";
        if (entry.array) text += ", array = true";
        text += ", args = {";
        for (size_t i = 0; i < probe.count; ++i)
        {
            const Argument& argument = entry.arguments[i];
            std::string kind = i + 1 == probe.number ? "n" : probe.nil && argument.kind == Kind::Object ? "z" : KindCode(argument.kind);
            text += "{'" + kind + "', '" + argument.type + "'}, ";
        }
        return text + "}},\n";
    }

    // The makers as Lua tables.
    std::string MakersText()
    {
        std::string text = "makers = {\n";
        for (const Maker& maker : Makers())
            text += std::string("    ['") + maker.type + "'] = {function() " + maker.code + " end, " + (maker.releasable ? "true" : "false") +
                    ", " + (maker.none ? "true" : "false") + ", " + (maker.kept ? "true" : "false") + "},\n";
        text += "}\nvalues = {\n";
        for (const ValueMaker& maker : ValueMakers())
            text += std::string("    ['") + maker.type + "'] = {function() return " + maker.usual + " end" +
                    (maker.counted ? std::string(", function() return ") + maker.counted + " end" : std::string()) + "},\n";
        return text + "}\n";
    }

    // The probe's script: the scene, the makers, the finalizer and the loop over the probes (PROBES),
    // from probe FIRST's action FIRSTACTION on.
    const char* const Script = R"(
local EVERY, FIRST, FIRSTACTION = @EVERY@, @FIRST@, @FIRSTACTION@
local probes = {
@PROBES@}
local makers, values
local unpack, pcall, type, tostring = unpack, pcall, type, tostring
-- The engine's print, which flushes each line: Lua's own leaves the last ones in a buffer that a
-- player that crashes never writes, and the attempt it ended in would be misnamed.
local function say(text) System:Print(text) end
local window, context, world, aside, box
local function alive(object)
    return object ~= nil and (pcall(function() return object:GetRefCount() end))
end
local function Release(object)
    if object ~= nil then pcall(function() object:Release() end) end
end
local home = FileSystem:GetDir()

-- The scene: made once, and again where an action or a call took a part of it away. No camera of
-- its own: making one again after each clearing of the world would cost more than the probe (its
-- buffers); the cameras that probes make (a Camera's calls, a Camera argument) draw in the frames.
local function scene()
    if not alive(window) then window = Window:Create('Re-entry', 0, 0, 64, 48) context = nil end
    if not alive(context) then context = Context:Create(window) end
    if Context:GetCurrent() ~= context then Context:SetCurrent(context) end
    -- Another world, whose camera keeps the assets a world loads while the scene's is made again.
    if not alive(aside) then aside = World:Create() Camera:Create() end
    if aside:CountEntities() > 40 then aside:Clear() Camera:Create() end
    if not alive(world) then world = World:Create() box = nil end
    if World:GetCurrent() ~= world then World:SetCurrent(world) end
    if not alive(box) then box = Model:Box() box:SetPosition(0, 0, 3) Pivot:Create(box) end
    if FileSystem:GetDir() ~= home then FileSystem:SetDir(home) end
end

local function frame()
    local current = World:GetCurrent()
    if current then
        current:Update()
        current:Render()
    end
    if alive(context) then context:Sync(false) end
end

-- Objects made by the makers, kept for the run under a key (class and position) while they live.
local slots, unmade = {}, {}
-- One to a world: every position shares it.
local shared = {Terrain = true}
-- What a slot's maker made for the script goes, where it still lives, once the slot is made again
-- or the run ends: its owner, else the object, and the object too where the script holds both
-- (a joint outlives its child); not what another slot holds (a vegetation layer's terrain).
local function letgo(key)
    local held = slots[key]
    slots[key] = nil
    if not held or not makers[held[3]][2] then return end
    local function elsewhere(object)
        for _, other in pairs(slots) do
            if rawequal(other[1], object) or rawequal(other[2], object) then return true end
        end
        return false
    end
    local mine = {held[2] or held[1]}
    if held[2] ~= nil and makers[held[3]][4] then mine[2] = held[1] end
    for _, object in ipairs(mine) do
        if alive(object) and not elsewhere(object) then Release(object) end
    end
end
local function slot(class, key)
    if shared[class] then key = class end
    local held = slots[key]
    if held and alive(held[1]) and (held[2] == nil or alive(held[2])) then return held[1], held[2] end
    letgo(key)
    local ok, object, owner = pcall(makers[class][1])
    if not ok or (object == nil and not makers[class][3]) then
        if not unmade[class] then say('FAULT: ' .. class .. ' could not be made: ' .. tostring(object)) end
        unmade[class], object, owner = true, nil, nil
    elseif owner ~= nil and type(owner) ~= 'userdata' then
        -- A second result that is no object (a text argument handed back) would be taken for a
        -- dead owner: the slot made again at every attempt, and the object lost.
        if not unmade[class] then say('FAULT: ' .. class .. "'s maker hands back a " .. type(owner) .. ' besides its object') end
        unmade[class], owner = true, nil
    end
    slots[key] = {object, owner, class}
    return object, owner
end
@MAKERS@

-- What an attempt passes, and what its release actions take away.
local function provide(probe, action)
    local given = {argv = {}, targets = {}, made = {}}
    local function make(class, key, release)
        local value = values[class]
        if value then
            if release and value[2] then
                local made = value[2]()
                given.made[#given.made + 1] = made
                return made, made
            end
            return value[1]()
        end
        local object, owner = slot(class, key)
        return object, owner or object
    end
    if probe.self then
        given.self, given.target = make(probe.self, probe.self .. '@0', action[1] == 'self')
        if given.self == nil then return nil end
    end
    for i, arg in ipairs(probe.args) do
        local kind, class = arg[1], arg[2]
        if kind == 'n' then given.argv[i] = 1
        elseif kind == 't' then given.argv[i] = 'x'
        elseif kind == 'b' then given.argv[i] = true
        elseif kind == 'c' then given.argv[i] = _G[class]
        elseif kind == 'z' then given.argv[i] = nil
        else
            if kind == 'u' then class = 'Pivot' end
            given.argv[i], given.targets[i] = make(class, class .. '@' .. i, action[1] == 'argument' and action[3] == i)
        end
    end
    return given
end

local function releasable(class)
    if values[class] then return values[class][2] ~= nil end
    return makers[class] ~= nil and makers[class][2]
end

local function actionsof(probe)
    local list = {{'clear', 'the current world cleared'}, {'world', 'the world released'}}
    if probe.self and releasable(probe.self) then list[#list + 1] = {'self', 'its object released'} end
    for i, arg in ipairs(probe.args) do
        local class = arg[1] == 'u' and 'Pivot' or arg[2]
        if (arg[1] == 'o' or arg[1] == 'v' or arg[1] == 'u') and releasable(class) then
            list[#list + 1] = {'argument', 'argument ' .. i .. ' released', i}
        end
    end
    list[#list + 1] = {'other', 'another world made current'}
    list[#list + 1] = {'collect', 'a full collection'}
    list[#list + 1] = {'raise', 'an error raised'}
    return list
end

-- The call of a probe as a function of nothing, made before the attempt arms.
local operators = {
    ['.add'] = function(a, b) return a + b end, ['.sub'] = function(a, b) return a - b end,
    ['.mul'] = function(a, b) return a * b end, ['.div'] = function(a, b) return a / b end,
    ['.eq'] = function(a, b) return a == b end, ['.lt'] = function(a, b) return a < b end,
    ['.le'] = function(a, b) return a <= b end, ['.unm'] = function(a) return -a end,
    ['.len'] = function(a) return #a end, ['.concat'] = function(a, b) return a .. b end,
    ['.geti'] = function(a, i) return a[i] end, ['.seti'] = function(a, i, v) a[i] = v end,
}
local function caller(probe, given)
    local how, name, self, argv, n = probe.how, probe.name, given.self, given.argv, #probe.args
    local class = _G[probe.owner]
    if how == 'method' then
        local operator = operators[name]
        if operator then return function() return operator(self, unpack(argv, 1, n)) end end
        return function() return self[name](self, unpack(argv, 1, n)) end
    elseif how == 'static' then
        if name == '.call' then return function() return class(unpack(argv, 1, n)) end end
        return function() return class[name](class, unpack(argv, 1, n)) end
    elseif how == 'global' then
        local f = _G[name]
        return function() return f(unpack(argv, 1, n)) end
    end
    local holder = self or class
    if how == 'get' and probe.array then return function() return holder[name][argv[1]] end
    elseif how == 'set' and probe.array then return function() holder[name][argv[1]] = argv[2] end
    elseif how == 'set' then return function() holder[name] = argv[1] end end
    return function() return holder[name] end
end

-- Calls that leave a change a later attempt would trip over: undone after each.
local undo = {
    ['Object:AddRef()'] = function(given) Release(given.self) end,
    ['System:GCSuspend()'] = function() System:GCResume() end,
}

local armed, finished, runs, K, action, acted, given = false, false, 0, 0, nil, false, nil
local function perform()
    acted = true
    local kind = action[1]
    if kind == 'clear' then
        local current = World:GetCurrent()
        if current then pcall(current.Clear, current) end
    elseif kind == 'world' then
        Release(world)
    elseif kind == 'self' then
        Release(given.target)
    elseif kind == 'argument' then
        Release(given.targets[action[3]])
    elseif kind == 'other' then
        if alive(aside) then World:SetCurrent(aside) end
    elseif kind == 'collect' then
        collectgarbage()
    else
        error('raised by a finalizer', 0)
    end
end
-- One waits at every cycle: each run makes the next before it acts.
local function chain()
    local proxy = newproxy(true)
    getmetatable(proxy).__gc = function()
        if finished then return end
        chain()
        if armed then
            runs = runs + 1
            if runs == K then perform() end
        end
    end
end
chain()

local function disarm(...)
    armed = false
    return ...
end

local function fault(probe, text)
    say('FAULT: ' .. probe.label .. ' [' .. probe.form .. '], ' .. action[2] .. ' at cycle ' .. K .. ': ' .. text)
end

-- A result that is an object answers its methods, or says it is gone ("invalid 'self'").
local function dead(result)
    if type(result) ~= 'userdata' then return false end
    local live, err = pcall(function() return result:GetClassName() end)
    return not live and tostring(err):find("invalid 'self'", 1, true) ~= nil
end

-- One attempt: the probe's call with the action at its k-th cycle. True when that cycle came.
local function attempt(probe, act, k)
    action, K = act, k
    local built, err = pcall(scene)
    if not built then fault(probe, 'the scene could not be made: ' .. tostring(err)) error('stopped', 0) end
    given = provide(probe, act)
    if not given then return false end
    local call = caller(probe, given)
    local function run() return disarm(call()) end
    acted = false
    -- Each allocation check of the call runs a whole cycle; the full collection first sets the
    -- threshold to 0 and runs the finalizer that waits, outside the count.
    collectgarbage('setpause', 0)
    collectgarbage('setstepmul', 1000000000)
    collectgarbage()
    runs, armed = 0, true
    -- Disarmed as soon as the call returns: Lua checks its collector again on the way out of the
    -- pcall, and what a finalizer does there is the script's business, after the call.
    local ok, r1, r2, r3, r4 = pcall(run)
    armed = false
    collectgarbage('setpause', 200)
    collectgarbage('setstepmul', 200)
    if ok then
        -- A property's value passes through Lua's metamethod call, which checks the collector once
        -- the getter has returned it: a finalizer there may release it before the script has it.
        if probe.how ~= 'get' then
            for _, result in ipairs({r1, r2, r3, r4}) do
                if dead(result) then fault(probe, 'it returned a dead object') end
            end
        end
        if probe.counted and type(r1) == 'userdata' then Release(r1) end
        if undo[probe.label] then pcall(undo[probe.label], given) end
    end
    r1, r2, r3, r4 = nil, nil, nil, nil
    for _, made in ipairs(given.made) do Release(made) end
    if acted then
        built, err = pcall(scene)
        if not built then fault(probe, 'the scene could not be made again: ' .. tostring(err)) error('stopped', 0) end
        local went
        went, err = pcall(frame)
        if not went then fault(probe, 'the frame after it failed: ' .. tostring(err)) end
    end
    given = nil
    return acted
end

for p = FIRST, #probes do
    local probe = probes[p]
    local actions = actionsof(probe)
    for a = p == FIRST and FIRSTACTION or 1, #actions do
        local k = 1
        while true do
            -- Where the player ends, the last of these lines names the attempt.
            say('~ ' .. p .. ' ' .. a .. ' ' .. k .. ' ' .. actions[a][2])
            if not attempt(probe, actions[a], k) then break end
            k = EVERY and k + 1 or k * 2
        end
    end
end
finished = true
frame()
-- What the run made and holds goes, so that the leak check sees only what the engine lost.
for key in pairs(slots) do letgo(key) end
collectgarbage()
say('done')
)";

    std::string Replaced(std::string text, const std::string& what, const std::string& with)
    {
        size_t at = text.find(what);
        if (at != std::string::npos) text.replace(at, what.size(), with);
        return text;
    }

    bool EveryCycle()
    {
        const char* every = std::getenv("MORVANTIS_REENTRY_EVERY_CYCLE");
        return every && std::string(every) == "1";
    }

    // The probes, several to a player run.
    struct Batch
    {
        std::string name;
        size_t first = 0;
        size_t count = 0;
    };

    const size_t ProbesToARun = 40;

    std::vector<Batch> Batches()
    {
        std::vector<Batch> runs;
        const auto& probes = ThePlan().probes;
        std::map<std::string, int> counts;
        for (size_t first = 0; first < probes.size(); first += ProbesToARun)
        {
            std::string owner = probes[first].entry->owner.empty() ? "Global" : probes[first].entry->owner;
            runs.push_back({owner + std::to_string(++counts[owner]), first, std::min(ProbesToARun, probes.size() - first)});
        }
        return runs;
    }

    // What a player that ended left: its sanitizer's report, else its last lines.
    std::string Report(const std::string& output)
    {
        for (const char* start : {"==ERROR:", "runtime error", "LeakSanitizer", "PANIC", "terminate called"})
        {
            size_t at = output.find(start);
            if (at == std::string::npos) continue;
            at = output.rfind('\n', at);
            at = at == std::string::npos ? 0 : at + 1;
            std::string report = output.substr(at, 6000);
            return report;
        }
        std::vector<std::string> kept;
        size_t start = 0;
        while (start < output.size())
        {
            size_t end = std::min(output.find('\n', start), output.size());
            std::string line = output.substr(start, end - start);
            start = end + 1;
            if (line.rfind("~ ", 0) != 0 && line.rfind("Loading ", 0) != 0 && line.rfind("Deleting ", 0) != 0) kept.push_back(line);
        }
        std::string text;
        for (size_t i = kept.size() > 12 ? kept.size() - 12 : 0; i < kept.size(); ++i) text += kept[i] + "\n";
        return text;
    }

    std::string RunName(const testing::TestParamInfo<Batch>& info) { return info.param.name; }
    void PrintTo(const Batch& run, std::ostream* out) { *out << run.name; }
}

class GeneratedReentryProbe : public testing::TestWithParam<Batch>
{
};

// At every point where a bound call lets Lua's collector run, a finalizer clears the world,
// releases it, releases the call's object or an argument, makes another world current, collects
// or raises: the call returns normally or with a script error, its object results are live, and
// the frames after it go on. A player that ends in an attempt names it, and the run goes on from
// the next action in a new player.
TEST_P(GeneratedReentryProbe, EveryCallOutlivesWhatItsFinalizersDo)
{
    const Batch& part = GetParam();
    const auto& probes = ThePlan().probes;
    std::string table;
    for (size_t i = part.first; i < part.first + part.count; ++i) table += ProbeText(probes[i]);
    GameRun run;
    BindingTable::WriteGame(run);
    std::vector<std::string> failures;
    size_t first = 1, firstaction = 1;
    for (int players = 0;; ++players)
    {
        if (players == 60)
        {
            failures.push_back("gave up after 60 players ended in an attempt");
            break;
        }
        std::string script = Replaced(Script, "@PROBES@", table);
        script = Replaced(script, "@EVERY@", EveryCycle() ? "true" : "false");
        script = Replaced(script, "@FIRST@", std::to_string(first));
        script = Replaced(script, "@FIRSTACTION@", std::to_string(firstaction));
        script = Replaced(script, "@MAKERS@", MakersText());
        run.Script(script);
        RunResult r = run.Run({"+sandbox", "1"}, "", EveryCycle() ? 900 : 300);
        // Kept for a look where MORVANTIS_REENTRY_OUTPUT names a folder.
        if (const char* folder = std::getenv("MORVANTIS_REENTRY_OUTPUT"))
        {
            WriteFile(std::string(folder) + "/" + part.name + "." + std::to_string(players) + ".txt", r.output);
            WriteFile(std::string(folder) + "/" + part.name + "." + std::to_string(players) + ".lua", script);
        }
        // The faults the script found, and the attempt the player was in at its end.
        std::string last;
        size_t start = 0;
        while (start < r.output.size())
        {
            size_t end = std::min(r.output.find('\n', start), r.output.size());
            std::string line = r.output.substr(start, end - start);
            start = end + 1;
            size_t p = 0, a = 0, k = 0;
            if (line.rfind("FAULT: ", 0) == 0) failures.push_back(line.substr(7));
            // A line cut short (a player that broke its memory ends in the next attempt's print)
            // names none: the last whole one does.
            else if (line.rfind("~ ", 0) == 0 && std::sscanf(line.c_str(), "~ %zu %zu %zu ", &p, &a, &k) == 3 && p >= 1 && p <= part.count)
                last = line;
        }
        bool done = r.output.find("\ndone\n") != std::string::npos;
        bool reported = false;
        for (const char* never : {"Sanitizer", "runtime error", "PANIC", "terminate called", "Lua Error"})
            reported = reported || r.output.find(never) != std::string::npos;
        if (done && !reported && !r.timedout && r.status == 0) break;
        std::string how = r.timedout ? "by the time limit" : r.signal ? "by signal " + std::to_string(r.signal) : "with status " + std::to_string(r.status);
        if (done || last.empty())
        {
            failures.push_back(std::string(done ? "after its last attempt" : "before its first attempt") + ", the player ended " + how +
                               ":\n" + Report(r.output));
            break;
        }
        // "~ probe action cycle what": the attempt it ended in.
        size_t p = 0, a = 0, k = 0;
        int read = 0;
        std::sscanf(last.c_str(), "~ %zu %zu %zu %n", &p, &a, &k, &read);
        const Probe& probe = probes[part.first + p - 1];
        failures.push_back(probe.entry->label + " [" + probe.form + "], " + last.substr(size_t(read)) + " at cycle " + std::to_string(k) +
                           ": the player ended " + how + " in it (or as the next began):\n" + Report(r.output));
        // On from the next action; a player that ended before its first attempt's line goes on
        // from the next probe.
        if (p < first || (p == first && a + 1 <= firstaction)) p = first + 1, a = 0;
        first = p;
        firstaction = a + 1;
        if (first > part.count) break;
    }
    for (const std::string& failure : failures) ADD_FAILURE() << "failing attempt: " << failure;
}

INSTANTIATE_TEST_SUITE_P(Calls, GeneratedReentryProbe, testing::ValuesIn(Batches()), RunName);

// The binding's registration is read whole: every check of every wrapper is of a kind the probe
// knows, and the classes and entries are there.
TEST(GeneratedReentryProbeTable, TheRegistrationReads)
{
    const Registration& binding = Binding();
    for (const std::string& error : binding.errors) ADD_FAILURE() << error;
    EXPECT_GT(binding.entries.size(), 1000u);
    EXPECT_GT(binding.classes.size(), 50u);
}

// Every entry of the binding is probed, or has a reason to have none (the table's, a wrapper probed
// under another name, an overload a later one always answers first); every reason names an entry.
TEST(GeneratedReentryProbeTable, EveryEntryOfTheBindingIsProbed)
{
    std::set<std::string> labels, probed;
    for (const Entry& entry : Binding().entries) labels.insert(entry.label);
    for (const Probe& probe : ThePlan().probes) probed.insert(probe.entry->label);
    for (const auto& left : LeftOut())
    {
        EXPECT_TRUE(labels.count(left.first)) << left.first << " is left out, but the binding has no such entry";
        EXPECT_FALSE(probed.count(left.first)) << left.first << " is probed and left out";
    }
    for (const Entry& entry : Binding().entries)
    {
        if (probed.count(entry.label) || LeftOut().count(entry.label)) continue;
        EXPECT_TRUE(ThePlan().unprobed.count(entry.label)) << entry.label << " has no probe, nor a reason to have none";
    }
}

// Every class a probe needs an object or a value of has a maker.
TEST(GeneratedReentryProbeTable, EveryClassAProbeTakesHasAMaker)
{
    std::set<std::string> missing;
    for (const Probe& probe : ThePlan().probes)
    {
        const Entry& entry = *probe.entry;
        if (entry.instance && !FindMaker(entry.owner) && !FindValue(entry.owner)) missing.insert(entry.owner + " (for " + entry.label + ")");
        for (const Argument& argument : entry.arguments)
            if ((argument.kind == Kind::Object || argument.kind == Kind::Value) && !FindMaker(argument.type) && !FindValue(argument.type))
                missing.insert(argument.type + " (for " + entry.label + ")");
    }
    for (const std::string& type : missing) ADD_FAILURE() << "no maker of " << type;
}

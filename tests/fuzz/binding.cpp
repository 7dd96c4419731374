// Fuzzes the script binding itself: every function, method, operator and field accessor that the
// registration installs (found at run time in the class tables, so classes bound later join by being
// registered) is called in the sandbox with hostile arguments: numbers at the edges, nil, strings,
// tables, instances of every class, released values, field handles and class tables. Each input
// starts from live objects of every kind, made fresh (a world with each entity kind, bodies and
// joints, graphics resources, sounds and sources, widgets, platform records; its first byte may
// leave families out), adds and releases references to them, drives the world's walks, and runs its
// operations from entity script hooks too; at its end it gives back whatever it still holds.
#include "app/Interpreter.h"
#include "core/EventQueue.h"
#include "core/FileSystem.h"
#include "core/Object.h"
#include "core/System.h"
#include "render/Context.h"
#include "render/opengl/Window.h"
#include "support/WaveWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <lua.hpp>
#include <string>
#include <unistd.h>

using namespace Morvantis;

namespace
{
    // The harness runs inside the engine's own Lua state. Each input is a program of byte-coded
    // operations over a fresh pool of values; every call is protected, so script errors are fine
    // and only a crash, a sanitizer report, a hang or a leak is a finding.
    const char* const harness = R"LUA(
local FUZZ = ...
local registry_of = FUZZ.types   -- class table -> its type name
-- Functions that end the process, wait or sleep by design, or open files of the machine:
local denied = {
  ["Debug.Error"] = true, ["Debug.Assert"] = true, ["Debug.Stop"] = true,
  ["EventQueue.Wait"] = true, ["Time.Delay"] = true,
  ["Interpreter.ExecuteString"] = true, ["Interpreter.ExecuteFile"] = true, ["Interpreter.Invoke"] = true,
  ["Interpreter.Connect"] = true, ["Interpreter.Disconnect"] = true, ["Interpreter.CheckError"] = true,
  ["Interpreter.SetStackSize"] = true,
  ["FileSystem.ReadFile"] = true, ["FileSystem.OpenFile"] = true, ["FileSystem.WriteFile"] = true,
  ["FileSystem.SetDir"] = true, import = true,
}

local functions, classes, names = {}, {}, {}
local function add(name, key, f)
  if type(f) == "function" and not denied[key] and not denied[name .. "." .. key] then
    functions[#functions + 1] = f
    names[f] = (names[f] and names[f] < name .. "." .. key) and names[f] or name .. "." .. key
  end
end
for name, t in pairs(_G) do
  if type(t) == "table" and registry_of[t] then
    classes[#classes + 1] = t
    for key, f in pairs(t) do
      if type(key) == "string" then add(name, key, f) end
    end
    for _, side in ipairs({".get", ".set"}) do
      local accessors = rawget(t, side)
      if type(accessors) == "table" then
        for key, f in pairs(accessors) do add(name .. side, tostring(key), f) end
      end
    end
  end
end
for key, f in pairs(tolua) do add("tolua", key, f) end
table.sort(classes, function(a, b) return registry_of[a] < registry_of[b] end)
-- A stable order, so that an input means the same calls in every run.
local unique, seen = {}, {}
for _, f in ipairs(functions) do
  if not seen[f] then seen[f] = true unique[#unique + 1] = f end
end
functions = unique
table.sort(functions, function(a, b) return names[a] < names[b] end)

local NIL = {}
local release, addref = Object.Release, Object.AddRef
local function basepool()
  local p = {NIL, 0/0, 1/0, -1/0, 2^31, -2^31, 2^31 - 1, 2^63, -2^63, 2^32, 0, 1, -1, 0.5, 1e300, 3,
             true, false, "", "x", "Scripts/Main.lua", "../../x", string.rep("a", 4096), "\0\1\2", "1e10",
             "0x10", {}, print, newproxy(), newproxy(true)}
  for _, class in ipairs(classes) do
    p[#p + 1] = class
    local call = rawget(class, ".call")
    if call then
      local ok, value = pcall(call, class)
      if ok and value ~= nil then
        p[#p + 1] = value
        -- Its fields: handles into it, and the values they read.
        local get = rawget(class, ".get")
        if type(get) == "table" then
          for _, getter in pairs(get) do
            local fine, field = pcall(getter, value)
            if fine and type(field) == "userdata" then p[#p + 1] = field end
          end
        end
        p[#p + 1] = {[".c_instance"] = value}
      end
      -- A released value: it points at nothing now.
      local fresh = rawget(class, "new")
      if fresh then
        local ok2, gone = pcall(fresh, class)
        if ok2 and gone ~= nil then pcall(release, gone) p[#p + 1] = gone end
      end
    end
  end
  p[#p + 1] = {[".c_instance"] = 5}
  return p
end

-- Live objects of every kind, made fresh for each input. What the script was handed goes into held
-- (given back at the end); what the engine lends (a model's surface, the GUI's root) only into the
-- pool. Cameras and lights cost the most to make: the bits of mask leave families out (0: all).
local function livepool(p, held, mask)
  local function put(v) if v ~= nil then p[#p + 1] = v end return v end
  local function make(f, ...)
    local ok, v = pcall(f, ...)
    if ok and v ~= nil then held[#held + 1] = v return put(v) end
  end
  local function lend(f, ...)
    local ok, v = pcall(f, ...)
    if ok then return put(v) end
  end
  local function has(bit) return math.floor(mask / bit) % 2 == 0 end
  put(FUZZ.window) put(FUZZ.context)
  local world = make(World.Create, World)
  put(World.Update) put(World.Render)
  local material = make(Material.Create, Material)
  local pivot = make(Pivot.Create, Pivot)
  local box = make(Model.Box, Model)
  lend(Model.GetSurface, box, 0)
  lend(Entity.SetMaterial, box, material)
  local ball = make(Model.Sphere, Model, 6, pivot)
  make(Model.Create, Model, box)
  make(Listener.Create, Listener)
  make(Sprite.Create, Sprite)
  make(LensFlare.Create, LensFlare)
  make(Decal.Create, Decal, material)
  local emitter = make(Emitter.Create, Emitter, 4)
  lend(Emitter.SetLoopMode, emitter, false, true)
  make(Attractor.Create, Attractor, 5, 1, pivot)
  make(Vec3.new, Vec3, 1, 2, 3)
  make(Event.new, Event, 1, material)
  make(PickInfo.new, PickInfo)
  local camera
  if has(1) then
    camera = make(Camera.Create, Camera)
    lend(Entity.SetPosition, camera, 0, 0, -4)
  end
  if has(2) then
    make(DirectionalLight.Create, DirectionalLight)
    make(PointLight.Create, PointLight, pivot)
    make(SpotLight.Create, SpotLight)
  end
  local font, texture
  if has(4) then
    texture = make(Texture.Create, Texture, 4, 4)
    lend(Material.SetTexture, material, texture)
    make(Texture.CubeMap, Texture, 4, 4)
    make(Shader.Create, Shader)
    local buffer = make(Buffer.Create, Buffer, 8, 8, 1, 1)
    lend(Buffer.GetColorTexture, buffer)
    lend(Buffer.GetDepthTexture, buffer)
    font = make(Font.Load, Font, FUZZ.font, 10)
    lend(Context.SetFont, FUZZ.context, font)
    local surface = make(Surface.Create, Surface)
    lend(Surface.AddVertex, surface, 0, 0, 0) lend(Surface.AddVertex, surface, 1, 0, 0) lend(Surface.AddVertex, surface, 0, 1, 0)
    lend(Surface.AddTriangle, surface, 0, 1, 2)
    lend(Surface.SetMaterial, surface, material)
    make(Surface.Plane, Surface, 2, 2)
  end
  if has(8) then
    -- Bodies and joints.
    local shape = make(Shape.Box, Shape)
    make(Shape.Sphere, Shape)
    lend(Entity.SetShape, box, shape)
    lend(Entity.SetMass, box, 1)
    lend(Entity.SetShape, ball, shape)
    lend(Entity.SetMass, ball, 1)
    make(Joint.Hinge, Joint, 0, 0, 0, 0, 1, 0, ball, box)
    make(Joint.Ball, Joint, 0, 1, 0, box)
    lend(Vehicle.Create, pivot)
  end
  if has(16) then
    local sound = make(Sound.Load, Sound, FUZZ.sound)
    local source = make(Source.Create, Source)
    lend(Source.SetSound, source, sound)
    lend(Entity.EmitSound, pivot, sound)
  end
  if has(32) then
    local gui = make(GUI.Create, GUI)
    local root = lend(GUI.GetRoot, gui)
    local panel = make(Panel.Create, Panel, 0, 0, 32, 32, root)
    make(Button.Create, Button, "b", 1, 1, 8, 8, panel)
    make(Label.Create, Label, "l", 1, 10, 8, 8, panel)
    make(Slider.Create, Slider, 10, 1, 8, 8, panel)
    make(ChoiceBox.Create, ChoiceBox, 10, 10, 8, 8, root)
    make(TextButton.Create, TextButton, "t", 20, 20, 8, 8)
    lend(Widget.SetFont, panel, font)
  end
  if has(64) then
    make(Steamworks.GetLeaderboard, Steamworks, "fuzz")
    make(Steamworks.GetUserAvatar, Steamworks, "1")
    make(HTMLRenderer.Create, HTMLRenderer, "about:blank", 8, 8)
  end
  if has(128) then
    -- Scripts whose hooks run the input's operations too.
    lend(Entity.SetScript, pivot, FUZZ.script)
    lend(Entity.SetScript, box, FUZZ.script)
    lend(Entity.SetScript, ball, FUZZ.script)
    lend(Entity.SetScript, camera, FUZZ.script)
  end
end

-- With MORVANTIS_FUZZ_TRACE set, each call is printed (to turn a finding into a script).
local function describe(v)
  if type(v) == "userdata" then return (tolua.type(v) or "userdata") .. "@" .. tostring(Object.GetAddress and pcall(Object.GetAddress, Object, v) and Object:GetAddress(v) or "?") end
  if type(v) == "table" and registry_of[v] then return registry_of[v] end
  return type(v) == "string" and string.format("%q", v:sub(1, 40)) or tostring(v)
end
function trace(name, ...)
  local t = {}
  for k = 1, select("#", ...) do t[k] = describe((select(k, ...))) end
  print(name .. "(" .. table.concat(t, ", ") .. ")")
end

return function(data)
  local pool, held = basepool(), {}
  livepool(pool, held, data:byte(1) or 0)
  local at = 2
  local function byte()
    local b = data:byte(at) or 0
    at = at + 1
    return b
  end
  -- Every value an operation touches may come to hold references of the script's (a result, an
  -- AddRef, tolua.releaseownership): all of them are given back at the end.
  local touched = {}
  for _, v in ipairs(held) do touched[v] = true end
  for _, v in ipairs(pool) do if type(v) == "userdata" and not touched[v] then touched[v] = true held[#held + 1] = v end end
  local function touch(v)
    if type(v) == "userdata" and not touched[v] then touched[v] = true held[#held + 1] = v end
    return v
  end
  local function pick()
    local v = pool[byte() % #pool + 1]
    if v == NIL then return nil end
    return touch(v)
  end
  local function keep(v)
    if v == nil or (type(v) == "string" and #v > 4096) then return end
    touch(v)
    if #pool < 160 then pool[#pool + 1] = v else pool[byte() % #pool + 1] = v end
  end
  local steps = 0
  local function step()
    steps = steps + 1
    local op = byte() % 12
    if op < 7 then
      local f = functions[(byte() * 256 + byte()) % #functions + 1]
      local n = byte() % 6
      local args = {}
      for k = 1, n do args[k] = pick() end
      if FUZZ.trace then trace(names[f], unpack(args, 1, n)) end
      local results = {pcall(f, unpack(args, 1, n))}
      if results[1] then
        for k = 2, math.min(#results, 4) do keep(results[k]) end
      end
    elseif op == 7 then
      collectgarbage("step", byte())
    elseif op == 8 then
      local v = pick()
      if FUZZ.trace then trace("Release", v) end
      pcall(release, v)
    elseif op == 9 then
      local v = pick()
      if FUZZ.trace then trace("AddRef", v) end
      pcall(addref, v)
    elseif op == 10 then
      -- The world's walks, which run the script hooks.
      local world = World:GetCurrent()
      if world then pcall(byte() % 2 == 0 and world.Update or world.Render, world) end
    else
      -- A function moved onto another class's table and called as a method of a pool value.
      local f = functions[(byte() * 256 + byte()) % #functions + 1]
      local class = classes[byte() % #classes + 1]
      local value = pick()
      rawset(class, "Moved", f)
      pcall(function() return value:Moved(pick(), pick()) end)
      rawset(class, "Moved", nil)
    end
  end
  -- A hook runs a few operations of its own (not within another hook's), with its entity and
  -- arguments in the pool.
  local hooking = false
  FUZZ_HOOK = function(script, ...)
    if hooking then return end
    hooking = true
    pcall(function(...)
      keep(script.entity)
      for k = 1, select("#", ...) do keep((select(k, ...))) end
      for _ = 1, byte() % 4 do if at <= #data and steps < 64 then step() end end
    end, ...)
    hooking = false
  end
  while at <= #data and steps < 48 do step() end
  FUZZ_HOOK = nil
  -- Everything the script still holds goes back, newest first: a script that keeps objects (or
  -- suspends deletions) is no finding, and what it held must not outlive the input.
  while pcall(System.GCResume, System) do end
  for k = #held, 1, -1 do
    for _ = 1, 1000 do if not pcall(release, held[k]) then break end end
  end
end
)LUA";

    int fuzzref = LUA_NOREF;

    // Class tables are the metatables that tolua++ maps to their type names in the registry.
    void PushTypeTable(lua_State* L)
    {
        lua_newtable(L);
        lua_pushnil(L);
        while (lua_next(L, LUA_GLOBALSINDEX))
        {
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, -1);
                lua_rawget(L, LUA_REGISTRYINDEX);
                if (lua_isstring(L, -1))
                {
                    lua_pushvalue(L, -2);
                    lua_insert(L, -2);
                    lua_rawset(L, -5);
                }
                else
                    lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
}

namespace
{
    // The entity script of the live pool: each of its functions hands its call to the input.
    const char* const hookscript = R"LUA(
function Script:Start() if FUZZ_HOOK then FUZZ_HOOK(self) end end
function Script:UpdateWorld() if FUZZ_HOOK then FUZZ_HOOK(self) end end
function Script:UpdatePhysics() if FUZZ_HOOK then FUZZ_HOOK(self) end end
function Script:Collision(entity, position, normal, speed) if FUZZ_HOOK then FUZZ_HOOK(self, entity, position, normal) end end
function Script:PostRender(context) if FUZZ_HOOK then FUZZ_HOOK(self, context) end end
function Script:Delete() if FUZZ_HOOK then FUZZ_HOOK(self) end end
)LUA";

    // Files the live pool loads, in a folder of their own; the platform's store goes there too.
    std::string folder;
    // The window and its context: made once, lent to every input.
    Window* window = nullptr;
    Context* context = nullptr;

    void WriteTo(const std::string& path, const std::string& content)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) std::abort();
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }

    void MakeFiles()
    {
        char pattern[] = "/tmp/morvantis-fuzz-binding-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        WriteTo(folder + "/Fuzz.lua", hookscript);
        WriteTo(folder + "/beep.wav", MorvantisTest::SilentWave(800));
        setenv("HOME", folder.c_str(), 1);
        // A machine without a sound device plays into nothing.
        setenv("ALSOFT_DRIVERS", "null", 0);
        std::atexit([] { std::filesystem::remove_all(folder); });
    }

    // A fresh state for each input: nothing a run leaves in the globals or the class tables
    // carries over, so each input means the same and everything it made is freed by the next.
    void NewState()
    {
        Interpreter::Reset();
        lua_State* L = Interpreter::L;
        if (luaL_loadbuffer(L, harness, std::strlen(harness), "=harness") != 0) std::abort();
        lua_newtable(L);
        PushTypeTable(L);
        lua_setfield(L, -2, "types");
        lua_pushstring(L, (folder + "/Fuzz.lua").c_str());
        lua_setfield(L, -2, "script");
        lua_pushstring(L, (folder + "/beep.wav").c_str());
        lua_setfield(L, -2, "sound");
        lua_pushstring(L, MORVANTIS_FUZZ_FONT);
        lua_setfield(L, -2, "font");
        lua_pushboolean(L, std::getenv("MORVANTIS_FUZZ_TRACE") != nullptr);
        lua_setfield(L, -2, "trace");
        Interpreter::PushObject(window);
        lua_setfield(L, -2, "window");
        Interpreter::PushObject(context);
        lua_setfield(L, -2, "context");
        if (lua_pcall(L, 1, 1, 0) != 0) std::abort();
        fuzzref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    // A trace ends where a finding stops the process.
    if (std::getenv("MORVANTIS_FUZZ_TRACE")) std::setvbuf(stdout, nullptr, _IONBF, 0);
    MakeFiles();
    // Scripts read relative to the working folder, which the fuzzer keeps (its corpus paths may
    // be relative too); the sandbox refuses every write.
    FileSystem::sandbox = true;
    window = Window::Create("fuzz", 0, 0, 64, 48, 0);
    if (window) context = Context::Create(window);
    NewState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NewState();
    lua_State* L = Interpreter::L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, fuzzref);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // The harness protects every call itself; an error here is the harness's own.
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    lua_settop(L, 0);
    // State outside the Lua state that a run may grow, emptied between inputs.
    EventQueue::Flush();
    System::settings.clear();
    System::commandline.clear();
    return 0;
}

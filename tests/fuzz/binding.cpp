// Fuzzes the script binding itself: every function, method, operator and field accessor that the
// registration installs (found at run time in the class tables, so classes bound later join by being
// registered) is called in the sandbox with hostile arguments: numbers at the edges, nil, strings,
// tables, instances of every class, released values, field handles and class tables. At its start
// it sweeps every function with extreme arguments (tests/support/BindingSweep.lua: nil in each text
// position, +-1e308, +-(2^31 - 1), +-2^31, +-2^63, NaN and +-inf in each number position), and inputs call
// functions with the arguments the sweep found for them, one of those extreme. Each input starts
// from live objects of every kind, made fresh (a world with each entity kind, bodies and joints,
// graphics resources, sounds and sources, widgets, platform records; its first byte may leave
// families out), adds and releases references to them, drives the world's walks, and runs its
// operations from entity script hooks too; at its end it gives back whatever it still holds.
#include "app/Interpreter.h"
#include "core/EventQueue.h"
#include "core/FileSystem.h"
#include "core/Object.h"
#include "core/System.h"
#include "render/Context.h"
#include "render/opengl/Window.h"
#include "support/WaveWriter.h"

#include <chrono>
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
local S = BindingSweep
local types = S.Types()
local functions, names, classes = S.Functions(types)
local NIL = S.NIL
local release, addref = Object.Release, Object.AddRef
local files = {window = FUZZ.window, context = FUZZ.context, font = FUZZ.font, sound = FUZZ.sound, script = FUZZ.script}

-- The shapes of the sweep (FUZZ.shapes): the arguments that take each function past its checks,
-- with which inputs call them, one argument nil or (a number) extreme.
local shapes, shaped = {}, {}
for name, codes in (FUZZ.shapes or ""):gmatch("([^ \n]+) ([^\n]*)") do shapes[name] = codes end
for _, f in ipairs(functions) do
  if shapes[names[f]] and shapes[names[f]] ~= "" then shaped[#shaped + 1] = f end
end

-- With MORVANTIS_FUZZ_TRACE set, each call is printed (to turn a finding into a script).
local function describe(v)
  if type(v) == "userdata" then return (tolua.type(v) or "userdata") .. "@" .. tostring(Object.GetAddress and pcall(Object.GetAddress, Object, v) and Object:GetAddress(v) or "?") end
  if type(v) == "table" and types[v] then return types[v] end
  return type(v) == "string" and string.format("%q", v:sub(1, 40)) or tostring(v)
end
function trace(name, ...)
  local t = {}
  for k = 1, select("#", ...) do t[k] = describe((select(k, ...))) end
  print(name .. "(" .. table.concat(t, ", ") .. ")")
end

local function run(data)
  local pool, held = S.BasePool(classes), {}
  S.LivePool(pool, held, data:byte(1) or 0, files)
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
    local op = byte() % 13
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
    elseif op == 11 and #shaped > 0 then
      -- A function with the arguments of its shape, one of them nil or extreme.
      local f = shaped[(byte() * 256 + byte()) % #shaped + 1]
      local args, n = S.Decode(shapes[names[f]], pool, types)
      local positions = S.Positions(args, n)
      local position = positions[byte() % #positions + 1]
      local v = position[2][byte() % #position[2] + 1]
      if v == NIL then args[position[1]] = nil else args[position[1]] = v end
      if FUZZ.trace then trace(names[f], unpack(args, 1, n)) end
      local results = {pcall(f, unpack(args, 1, n))}
      if results[1] then
        for k = 2, math.min(#results, 4) do keep(results[k]) end
      end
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
  S.Settle(held)
end

-- The sweep of extreme arguments over every function, each class's with a fresh pool of live
-- objects: run once when the fuzzer starts. Gives the shapes it found and its number of calls.
local function sweep()
  return S.Sweep(functions, names, types, function()
    local pool, held = S.BasePool(classes), {}
    S.LivePool(pool, held, 0, files)
    return pool, held
  end)
end

return run, sweep
)LUA";

    // The harness's function for an input, and its sweep.
    int fuzzref = LUA_NOREF;
    int sweepref = LUA_NOREF;
    // The shapes that the sweep found, handed to every input's state.
    std::string shapes;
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
        if (luaL_dofile(L, MORVANTIS_FUZZ_SWEEP) != 0) std::abort();
        if (luaL_loadbuffer(L, harness, std::strlen(harness), "=harness") != 0) std::abort();
        lua_newtable(L);
        lua_pushlstring(L, shapes.data(), shapes.size());
        lua_setfield(L, -2, "shapes");
        lua_pushstring(L, (folder + "/Fuzz.lua").c_str());
        lua_setfield(L, -2, "script");
        lua_pushstring(L, (folder + "/beep.wav").c_str());
        lua_setfield(L, -2, "sound");
        lua_pushstring(L, MORVANTIS_FUZZ_FONT);
        lua_setfield(L, -2, "font");
        lua_pushboolean(L, std::getenv("MORVANTIS_FUZZ_TRACE") != nullptr);
        lua_setfield(L, -2, "trace");
        Interpreter::Throwing::PushObject(window);
        lua_setfield(L, -2, "window");
        Interpreter::Throwing::PushObject(context);
        lua_setfield(L, -2, "context");
        if (lua_pcall(L, 1, 2, 0) != 0) std::abort();
        sweepref = luaL_ref(L, LUA_REGISTRYINDEX);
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
    // Every function once with each extreme argument; its shapes then serve every input.
    lua_State* L = Interpreter::L;
    auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, sweepref);
    if (lua_pcall(L, 0, 2, 0) != 0) std::abort();
    shapes = lua_tostring(L, -2);
    std::fprintf(stderr, "binding sweep: %d calls with extreme arguments in %.1f s\n", int(lua_tonumber(L, -1)),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    lua_settop(L, 0);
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

// Fuzzes the script binding itself: every function, method, operator and field accessor that the
// registration installs (found at run time in the class tables, so classes bound later join by being
// registered) is called in the sandbox with hostile arguments: numbers at the edges, nil, strings,
// tables, instances of every class, released values, field handles and class tables.
#include "app/Interpreter.h"
#include "core/EventQueue.h"
#include "core/FileSystem.h"
#include "core/System.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

using namespace Morvantis;

namespace
{
    // The harness runs inside the engine's own Lua state. Each input is a program of byte-coded
    // operations over a fresh pool of values; every call is protected, so script errors are fine
    // and only a crash, a sanitizer report, a hang or a leak is a finding.
    const char* const harness = R"LUA(
local FUZZ = ...
local registry_of = FUZZ.types   -- class table -> its type name
-- Functions that end the process, wait or sleep by design, or hand the script a reference that
-- is the script's to drop (so that dropping it is no leak of the binding's):
local denied = {
  ["new"] = true, AddRef = true, releaseownership = true,
  ["Debug.Error"] = true, ["Debug.Assert"] = true, ["Debug.Stop"] = true,
  ["EventQueue.Wait"] = true, ["Time.Delay"] = true,
  ["System.GCSuspend"] = true, ["System.GCResume"] = true,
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
local release = Object.Release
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

return function(data)
  local pool = basepool()
  local at = 1
  local function byte()
    local b = data:byte(at) or 0
    at = at + 1
    return b
  end
  local function pick()
    local v = pool[byte() % #pool + 1]
    if v == NIL then return nil end
    return v
  end
  local function keep(v)
    if v == nil or (type(v) == "string" and #v > 4096) then return end
    if #pool < 160 then pool[#pool + 1] = v else pool[byte() % #pool + 1] = v end
  end
  local steps = 0
  while at <= #data and steps < 48 do
    steps = steps + 1
    local op = byte() % 10
    if op < 7 then
      local f = functions[(byte() * 256 + byte()) % #functions + 1]
      local n = byte() % 6
      local args = {}
      for k = 1, n do args[k] = pick() end
      local results = {pcall(f, unpack(args, 1, n))}
      if results[1] then
        for k = 2, math.min(#results, 4) do keep(results[k]) end
      end
    elseif op == 7 then
      collectgarbage("step", byte())
    elseif op == 8 then
      pcall(release, pick())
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
        if (lua_pcall(L, 1, 1, 0) != 0) std::abort();
        fuzzref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    // Scripts read relative to the working folder, which the fuzzer keeps (its corpus paths may
    // be relative too); the sandbox refuses every write.
    FileSystem::sandbox = true;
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

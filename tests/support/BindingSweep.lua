-- The script binding as a hostile game meets it: every function, method and accessor that the
-- registration installs (found at run time in the class tables), pools of values of every kind
-- (live engine objects among them), and the sweep of extreme arguments. Shared by the binding
-- fuzzer (tests/fuzz/binding.cpp) and the test that runs the sweep in the player
-- (tests/binding/HostileScriptTest.cpp); it defines the global BindingSweep.
BindingSweep = {}
local S = BindingSweep

-- Stands for nil in a pool.
S.NIL = {}

-- What every number position of every function is given in the sweep.
-- (2^31 - 1 and its negation reach int parameters whole: sums of them overflow where 2^31, which
-- wraps to -2^31, does not.)
S.extremes = {1e308, -1e308, 2^31 - 1, -(2^31 - 1), 2^31, -2^31, 2^63, -2^63, 0/0, 1/0, -1/0}

-- Functions that end the process, wait or sleep by design, or open files of the machine.
S.denied = {
  ["Debug.Error"] = true, ["Debug.Assert"] = true, ["Debug.Stop"] = true,
  ["EventQueue.Wait"] = true, ["Time.Delay"] = true,
  ["Interpreter.ExecuteString"] = true, ["Interpreter.ExecuteFile"] = true, ["Interpreter.Invoke"] = true,
  ["Interpreter.Connect"] = true, ["Interpreter.Disconnect"] = true, ["Interpreter.CheckError"] = true,
  ["Interpreter.SetStackSize"] = true,
  ["FileSystem.ReadFile"] = true, ["FileSystem.OpenFile"] = true, ["FileSystem.WriteFile"] = true,
  ["FileSystem.SetDir"] = true, import = true,
}

local release = Object.Release

-- Class table -> its type name, for every class the binding registers.
function S.Types()
  local types = {}
  for _, t in pairs(_G) do
    if type(t) == "table" then
      local name = tolua.type(t)
      if name:sub(1, 6) == "class " then types[t] = name:sub(7) end
    end
  end
  return types
end

-- The functions of the class tables (methods, static functions, operators, accessors) and of the
-- tolua table, each once and in a stable order, so that a choice means the same call in every run;
-- their names ("Font.Load", "Vec3.get.x"); the class tables, by type name.
function S.Functions(types)
  local functions, classes, names = {}, {}, {}
  local function add(name, key, f)
    if type(f) == "function" and not S.denied[key] and not S.denied[name .. "." .. key] then
      functions[#functions + 1] = f
      names[f] = (names[f] and names[f] < name .. "." .. key) and names[f] or name .. "." .. key
    end
  end
  for name, t in pairs(_G) do
    if type(t) == "table" and types[t] then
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
  table.sort(classes, function(a, b) return types[a] < types[b] end)
  local unique, seen = {}, {}
  for _, f in ipairs(functions) do
    if not seen[f] then seen[f] = true unique[#unique + 1] = f end
  end
  table.sort(unique, function(a, b) return names[a] < names[b] end)
  return unique, names, classes
end

-- Values of no class (numbers at the edges, texts, tables), the class tables, an instance of
-- every class that has a constructor with its fields' handles and a table standing for it, and
-- released values, which point at nothing.
function S.BasePool(classes)
  local p = {S.NIL, 0/0, 1/0, -1/0, 2^31, -2^31, 2^31 - 1, -(2^31 - 1), 2^63, -2^63, 2^32, 0, 1, -1, 0.5, 1e300, 1e308, -1e308, 3,
             true, false, "", "x", "Scripts/Main.lua", "../../x", string.rep("a", 4096), "\0\1\2", "1e10",
             "0x10", {}, print, newproxy(), newproxy(true)}
  for _, class in ipairs(classes) do
    p[#p + 1] = class
    local call = rawget(class, ".call")
    if call then
      local ok, value = pcall(call, class)
      if ok and value ~= nil then
        p[#p + 1] = value
        local get = rawget(class, ".get")
        if type(get) == "table" then
          for _, getter in pairs(get) do
            local fine, field = pcall(getter, value)
            if fine and type(field) == "userdata" then p[#p + 1] = field end
          end
        end
        p[#p + 1] = {[".c_instance"] = value}
      end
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

-- Live objects of every kind, made fresh. What the script was handed goes into held (to be given
-- back by the caller); what the engine lends (a model's surface, the GUI's root) only into the
-- pool. files holds the window and context to lend, and the font, sound and entity script to load
-- (no script: no entity gets one). Cameras and lights cost the most to make: the bits of mask
-- leave families out (0: all).
function S.LivePool(p, held, mask, files)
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
  put(files.window) put(files.context)
  make(World.Create, World)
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
  local font
  if has(4) then
    local texture = make(Texture.Create, Texture, 4, 4)
    lend(Material.SetTexture, material, texture)
    make(Texture.CubeMap, Texture, 4, 4)
    make(Shader.Create, Shader)
    local buffer = make(Buffer.Create, Buffer, 8, 8, 1, 1)
    lend(Buffer.GetColorTexture, buffer)
    lend(Buffer.GetDepthTexture, buffer)
    font = make(Font.Load, Font, files.font, 10)
    lend(Context.SetFont, files.context, font)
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
    local sound = make(Sound.Load, Sound, files.sound)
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
  if has(128) and files.script then
    -- Scripts whose hooks run the caller's operations too.
    lend(Entity.SetScript, pivot, files.script)
    lend(Entity.SetScript, box, files.script)
    lend(Entity.SetScript, ball, files.script)
    lend(Entity.SetScript, camera, files.script)
  end
end

-- Gives back every reference the script holds on the values (values lent or owned by Lua refuse
-- at once), except on those in kept.
function S.GiveBack(values, kept)
  for k = #values, 1, -1 do
    local v = values[k]
    if type(v) == "userdata" and not (kept and kept[v]) then
      for _ = 1, 1000 do if not pcall(release, v) then break end end
    end
  end
end

-- Ends the suspensions of collection that calls made (System:GCSuspend) and gives back what the
-- script holds of the values.
function S.Settle(values)
  while pcall(System.GCResume, System) do end
  if values then S.GiveBack(values) end
end

-- The candidates for a kind that a wrapper's argument error names ("number", "string", "Vec3",
-- "const Entity", "value"): candidate(kind, n) is the n-th, or nil past the last. A class's are its
-- class table (for static functions), then instances of it, then of derived classes from the pool
-- (a Buffer's method meets a buffer before a context).
function S.Candidates(pool, types)
  local byname = {}
  for t, name in pairs(types) do byname[name] = t end
  local function isa(v, class)
    if type(v) ~= "userdata" then return false end
    local c = getmetatable(v)
    while c and types[c] do
      if c == class then return true end
      c = getmetatable(c)
    end
    return false
  end
  local plain = {number = {1, 0}, string = {"x"}, boolean = {true}, table = {{}}, ["function"] = {print},
                 userdata = {newproxy()}}
  local found = {}
  return function(kind, n)
    if kind == nil then return nil end
    local list = found[kind] or plain[kind]
    if not list then
      list = {}
      local name = kind:gsub("^const ", "")
      local class = byname[name]
      if class then list[1] = class end
      for _, exact in ipairs({true, false}) do
        for _, v in ipairs(pool) do
          if #list < 6 and type(v) == "userdata" and (tolua.type(v) == name) == exact and
             (kind == "value" or isa(v, class)) then
            list[#list + 1] = v
          end
        end
      end
      found[kind] = list
    end
    return list[n]
  end
end

-- The arguments that take a function past its checks, found from its own errors: each "argument #k
-- is 'x'; 'T' expected" fills position k with the next candidate of T; once the checks pass, one
-- more argument is tried (a text first, which numbers pass too) until one is refused as "[no
-- object]", which finds the defaulted ones. Results are given back (but for pool values, kept).
function S.Shape(f, candidate, kept)
  local args, kinds, tries, n = {}, {}, {}, 0
  for _ = 1, 48 do
    local results = {pcall(f, unpack(args, 1, n))}
    local at, kind
    if results[1] then
      S.GiveBack(results, kept)
    else
      local message = tostring(results[2])
      at, kind = message:match("argument #(%d+) is '[^']*'; '([^']+)' expected")
      at = tonumber(at)
      if not at and message:find("invalid 'self'", 1, true) then at, kind = 1, kinds[1] end
    end
    if at and not kind then
      break
    elseif at and kind == "[no object]" then
      if at <= n then n = at - 1 end
      break
    elseif at and at <= n + 1 then
      local try = kinds[at] == kind and (tries[at] or 1) + 1 or 1
      local v = candidate(kind, try)
      if v == nil then break end
      -- One object in two positions (an entity copied into itself) makes a call repeat itself:
      -- another candidate, where the pool has one.
      for other = try + 1, try + 6 do
        local taken = false
        for k = 1, n do
          if k ~= at and type(v) == "userdata" and rawequal(args[k], v) then taken = true end
        end
        local spare = taken and candidate(kind, other)
        if not spare then break end
        v, try = spare, other
      end
      kinds[at], args[at], tries[at] = kind, v, try
      if at > n then n = at end
    else
      -- Past the checks (or refused by the engine): one argument more.
      if n >= 8 then break end
      n = n + 1
      kinds[n], args[n], tries[n] = "string", "x", 1
    end
  end
  return args, n
end

-- A shape as a line of text ("Font.Load n,s,CFont" ...), and back against another pool: n a number,
-- s a text, C and I a class table and an instance of the type that follows, - anything else.
function S.Encode(name, args, n, types)
  local codes = {}
  for k = 1, n do
    local v = args[k]
    if type(v) == "number" then codes[k] = "n"
    elseif type(v) == "string" then codes[k] = "s"
    elseif type(v) == "table" and types[v] then codes[k] = "C" .. types[v]
    elseif type(v) == "userdata" and tolua.type(v) ~= "userdata" then codes[k] = "I" .. tolua.type(v)
    elseif type(v) == "boolean" then codes[k] = "b"
    else codes[k] = "-" end
  end
  return name .. " " .. table.concat(codes, ",")
end

function S.Decode(codes, pool, types)
  local byname = {}
  for t, name in pairs(types) do byname[name] = t end
  local args, n = {}, 0
  for code in codes:gmatch("[^,]+") do
    n = n + 1
    local kind, name = code:sub(1, 1), code:sub(2)
    if kind == "n" then args[n] = 1
    elseif kind == "s" then args[n] = "x"
    elseif kind == "b" then args[n] = true
    elseif kind == "C" then args[n] = byname[name]
    elseif kind == "I" then
      for _, v in ipairs(pool) do
        if type(v) == "userdata" and tolua.type(v) == name then args[n] = v break end
      end
    end
  end
  return args, n
end

-- What the sweep gives each position of a shape: nil in every one (which the first overload that
-- takes a text or an object there meets: material:SetTexture(nil, 0) reaches the path form), and
-- every extreme number too in a number position.
local justnil, numbers = {S.NIL}, {S.NIL}
for _, v in ipairs(S.extremes) do numbers[#numbers + 1] = v end
function S.Positions(args, n)
  local positions = {}
  for k = 1, n do positions[k] = {k, type(args[k]) == "number" and numbers or justnil} end
  return positions
end

-- Calls each function with its shape's arguments, one position at a time given each of its values;
-- results are given back, but for the pool's own values. The pool is made anew for each class
-- (pool() gives the values and those of them the script holds), so that a function that releases
-- or empties what it is given leaves the next class whole. Gives the shapes, one line each, and
-- the number of calls.
function S.Sweep(functions, names, types, pool)
  local lines, calls = {}, 0
  local current, values, held, kept, candidate
  for _, f in ipairs(functions) do
    local class = names[f]:match("^[^.]+")
    if class ~= current then
      S.Settle(held)
      current = class
      values, held = pool()
      kept = {}
      for _, v in ipairs(values) do if type(v) == "userdata" then kept[v] = true end end
      candidate = S.Candidates(values, types)
    end
    local args, n = S.Shape(f, candidate, kept)
    lines[#lines + 1] = S.Encode(names[f], args, n, types)
    for _, position in ipairs(S.Positions(args, n)) do
      local k, saved = position[1], args[position[1]]
      for _, v in ipairs(position[2]) do
        if v == S.NIL then args[k] = nil else args[k] = v end
        local results = {pcall(f, unpack(args, 1, n))}
        if results[1] then S.GiveBack(results, kept) end
        calls = calls + 1
      end
      args[k] = saved
    end
  end
  S.Settle(held)
  return table.concat(lines, "\n"), calls
end

// A hostile sandboxed game against the binding, end to end through the player: functions moved
// between class tables, forged instances, field handles, event sources, conversions, constants.
#include "support/CaseLines.h"
#include "support/Harness.h"
#include "support/WaveWriter.h"

#include <cstdio>

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    struct Case
    {
        std::string code;       // a Lua expression; its tostring is printed as one line
        std::string expected;
    };

    // Runs every case in one player (sandboxed unless the arguments say otherwise); each prints one
    // line, and the player ends normally.
    void RunCases(GameRun& run, const std::vector<Case>& cases, const std::string& prelude = "",
                  const std::vector<std::string>& args = {"-sandbox"})
    {
        std::string script = "local function try(f, ...) local ok, e = pcall(f, ...) return ok and 'ok' or e end\n"
                             "local function show(...) local t = {} for i = 1, select('#', ...) do "
                             "t[i] = tostring((select(i, ...))):gsub('\\n', '|') end return table.concat(t, ' ') end\n" +
                             prelude;
        for (const Case& c : cases) script += "print('>' .. show(" + c.code + "))\n";
        script += "collectgarbage() collectgarbage() print('>end')\n";
        run.Script(script);
        RunResult r = run.Run(args);
        ASSERT_EQ(r.status, 0) << r.output;
        ExpectCaseLines(r.output, cases);
    }

    void RunCases(const std::vector<Case>& cases, const std::string& prelude = "")
    {
        GameRun run;
        RunCases(run, cases, prelude);
    }
}

// Accessors and methods taken from one class's tables refuse a value of another class.
TEST(HostileBinding, MovedFunctionsCheckTheirInstance)
{
    RunCases({
        {"try(rawget(Vec3, '.get').x, Mat4())", "invalid 'self' in accessing variable 'x'"},
        {"try(rawget(Mat4, '.get').i, Vec3())", "invalid 'self' in accessing variable 'i'"},
        {"try(rawget(AABB, '.get').min, Event())", "invalid 'self' in accessing variable 'min'"},
        {"try(rawget(Vec3, '.set').x, Event(), 5)", "invalid 'self' in accessing variable 'x'"},
        {"try(rawget(Event, '.set').id, Vec3(), 5)", "invalid 'self' in accessing variable 'id'"},
        {"try(Vec3.Length, Mat4())", "invalid 'self' in function 'Length'"},
        {"try(Stream.ReadInt, Vec3())", "invalid 'self' in function 'ReadInt'"},
        {"(function() local t = Vec3() rawset(getmetatable(t), 'Bogus', Mat4.Transpose) "
         "return try(t.Bogus, t) end)()", "invalid 'self' in function 'Transpose'"},
        {"try(rawget(Vec3, '.add'), Vec4(), Vec3())", "invalid 'self' in function 'operator+'"},
        // A table standing for an instance must hold one of the right class.
        {"try(Vec3.Length, setmetatable({['.c_instance'] = Vec3():GetUserData()}, {}))",
         "error in function 'Length'.|     argument #1 is 'table'; 'Vec3' expected.|"},
        {"(function() local t = {} tolua.inherit(t, Vec3(3, 4, 0)) return Vec3.Length(t) end)()", "5"},
        {"try(rawget(Vec3, '.get').x, {['.c_instance'] = Mat4()})", "invalid 'self' in accessing variable 'x'"},
        // Derived classes still pass: every value is an Object.
        {"Object.GetClassName(Vec3())", "Vec3"},
        {"Vec3(1, 2, 3).x", "1"},
    });
}

// The tolua table's helpers take engine values only; collectors and the collection event called
// by a script never free what Lua still uses.
TEST(HostileBinding, ToluaHelpersAndCollectorsCheckTheirArguments)
{
    RunCases({
        {"try(tolua.setpeer, Vec3(), 5)", "bad argument #2 to '?' (table expected, got number)"},
        {"try(tolua.setpeer, 5, {})", "bad argument #1 to 'setpeer' (engine value expected)"},
        {"try(tolua.getpeer, print)", "bad argument #1 to 'getpeer' (engine value expected)"},
        {"try(tolua.inherit, 5, Vec3())", "bad argument #1 to '?' (table expected, got number)"},
        {"try(tolua.inherit, {}, Vec3():GetUserData())", "bad argument #2 to 'inherit' (engine value expected)"},
        {"try(tolua.releaseownership, Vec3():GetUserData())",
         "bad argument #1 to 'releaseownership' (engine value expected)"},
        {"(function() local v = Vec3() tolua.setpeer(v, {y = 1}) return tolua.getpeer(v).y end)()", "1"},
        {"try(Vec3.__gc, 5)", "ok"},
        {"try(Vec3.__gc, newproxy())", "ok"},
        {"(function() local v = Vec3(1, 2, 3) rawget(Vec3, '.collector')(v) return v.z end)()", "3"},
        {"(function() local v = Vec3(1, 2, 3) Vec3.__gc(v) return try(v.Length, v) end)()",
         "invalid 'self' in function 'Length'"},
        {"(function() local m = Mat4() local h = m.t Mat4.__gc(m) return try(function() return h.x end) end)()",
         "invalid 'self' in accessing variable 'x'"},
        // A collector moved to another class's table leaves the value alone, and Lua still owns
        // it: its own collector frees it afterwards.
        {"(function() local saved = rawget(Vec3, '.collector') rawset(Vec3, '.collector', rawget(Event, '.collector')) "
         "local v = Vec3(1, 2, 3) Vec3.__gc(v) rawset(Vec3, '.collector', saved) "
         "local z = v.z local r = try(v.Release, v) local after = v.z Vec3.__gc(v) "
         "return z, r, after, try(v.Length, v) end)()",
         "3 Object released more often than it was acquired. 3 invalid 'self' in function 'Length'"},
        // The engine's caches of handles sit in no class table, where a script could rewrite them.
        {"(function() local found = 0 for _, class in pairs(_G) do "
         "if type(class) == 'table' and (rawget(class, 'tolua_ubox') ~= nil or "
         "(getmetatable(class) and rawget(getmetatable(class), 'tolua_ubox') ~= nil)) then found = found + 1 end end "
         "return found, rawget(getmetatable(Event(7)), 'tolua_ubox') end)()",
         "0 nil"},
    });
}

// Releasing a field handle, or handing it to Lua, ends the handle only; the owner stays whole.
TEST(HostileBinding, FieldHandlesNeverFreeTheirOwner)
{
    RunCases({
        {"(function() local m = Mat4() local h = m.i local n = h:Release() collectgarbage() "
         "return n, try(h.ToString, h), m.i.x end)()",
         "0 invalid 'self' in function 'ToString' 1"},
        {"(function() local b = AABB() b.min:Release() b.min:Release() return b.min.x end)()", "0"},
        {"(function() local m = Mat4() Interpreter:PushObject(m.j, true) Interpreter:Pop() "
         "local t = m.t m = nil collectgarbage() collectgarbage() return t.w end)()",
         "1"},
        {"(function() local m = Mat4() Interpreter:PushObject(m.k, true) Interpreter:Pop() collectgarbage() "
         "return m.k.z end)()",
         "1"},
        // A pick record's fields: each released twice, the record and its collector stay sound.
        {"(function() local p = PickInfo() p.position = Vec3(1, 2, 3) p.position:Release() p.position:Release() "
         "collectgarbage() return p.position.z end)()",
         "3"},
        {"(function() local p = PickInfo() p.normal = Vec3(0, 1, 0) p.normal:Release() p.normal:Release() "
         "collectgarbage() return p.normal.y end)()",
         "1"},
        {"(function() local p = PickInfo() p.mat:Release() p.mat:Release() p.mat.t:Release() collectgarbage() "
         "return p.mat.t.w, p.mat.i.x end)()",
         "1 1"},
        {"(function() local p = PickInfo() p.index = iVec2(4, 5) p.index:Release() p.index:Release() "
         "collectgarbage() return p.index.y end)()",
         "5"},
        // ... also when a real pick filled them, and the record goes with the collection after.
        {"(function() local world = World:Create() local ball = Pivot:Create() ball:SetPickMode(Entity.SpherePick) "
         "ball:SetPickRadius(0.5) local pick = PickInfo() local hit = world:Pick(0, 0, -10, 0, 0, 10, pick, 0, true) "
         "pick.position:Release() pick.normal:Release() pick.mat:Release() pick.index:Release() "
         "collectgarbage() collectgarbage() local z, nz = pick.position.z, pick.normal.z "
         "pick = nil collectgarbage() collectgarbage() ball:Release() world:Release() return hit, z, nz end)()",
         "true -0.5 -1"},
    });
}

// An event counts a reference on its source: the collected script value leaves it whole.
TEST(HostileBinding, EventsKeepTheirSource)
{
    RunCases({
        {"(function() local e = Event(1, Vec3(1, 2, 3)) collectgarbage() collectgarbage() "
         "return e.source:ToString() end)()",
         "1.000000, 2.000000, 3.000000"},
        {"(function() local e = Event() e.source = Vec4(4, 5, 6, 7) collectgarbage() collectgarbage() "
         "local q = Event(2, e.source) e = nil collectgarbage() collectgarbage() return tolua.cast(q.source, 'Vec4').w end)()",
         "7"},
        {"(function() EventQueue:Flush() EventQueue:Emit(Event(3, Vec2(8, 9))) collectgarbage() collectgarbage() "
         "return tolua.cast(EventQueue:Wait().source, 'Vec2').y end)()",
         "9"},
        {"try(function() return Event(1, Mat4().i) end)",
         "error in function 'new'.|     argument #3 is 'Vec4'; 'Object' expected.|"},
        {"try(function() Event().source = Mat4().t end)",
         "invalid type in variable assignment.|     value is 'Vec4'; 'Object' expected.|"},
        {"(function() local e = Event(1, Vec3()) e.source = nil return e.source end)()", "nil"},
        // An event never carries an event: two that carried each other would never be freed.
        {"try(function() return Event(1, Event()) end)",
         "error in function 'new'.|     argument #3 is 'Event'; 'Object' expected.|"},
        {"try(function() local e = Event() e.source = e end)",
         "invalid type in variable assignment.|     value is 'Event'; 'Object' expected.|"},
        // Ownership that a script hands to Lua is a reference of Lua's own: collecting it leaves
        // the event's source whole.
        {"(function() local e = Event(1, Vec3(1, 2, 3)) collectgarbage() collectgarbage() "
         "Interpreter:PushObject(e.source, true) Interpreter:Pop() collectgarbage() collectgarbage() "
         "local taken = tolua.takeownership(tolua.cast(e.source, 'Vec3')) collectgarbage() collectgarbage() "
         "return taken, tolua.cast(e.source, 'Vec3').z, e.source:GetRefCount() end)()",
         "true 3 1"},
    });
}

// Numbers reaching integer parameters: NaN gives 0, others truncate and wrap to the width.
TEST(HostileBinding, IntegerConversionsWrap)
{
    RunCases({
        {"(String:Right('abc', 1e10))", "abc"},
        {"(String:Right('abcdef', 2.9))", "ef"},
        {"Event(4294967295).id, Event(-1).id", "-1 -1"},
        {"Event(0/0).id, Event(1/0).id, Event(-1/0).id", "0 0 0"},
        {"Event(2^31).id, Event(-2^31 - 1).id, Event(2^63).id, Event(-2^63).id", "-2147483648 2147483647 0 0"},
        {"Event(-7.9, nil, 2^32 + 5).id, Event(-7.9, nil, 2^32 + 5).data", "-7 5"},
        {"(function() local e = Event() e.data = 2^53 + 2^32 return e.data end)()", "0"},
        {"(function() Math:SeedRandom(4294967295) local a = Math:Random() Math:SeedRandom(-1) "
         "return a == Math:Random() end)()",
         "true"},
        {"Event(0, nil, 0, 1e30, 0/0, -3e9):Debug():match('x=.*')", "x=0,y=0,z=1294967296}"},
    });
}

// Constants and read-only variables refuse assignments and keep their value.
TEST(HostileBinding, ConstantsCannotBeAssigned)
{
    RunCases({
        {"try(function() Key.A = 5 end)", "'A' is read-only and cannot be assigned"},
        {"Key.A", "65"},
        {"try(function() Object.PivotClass = 5 end)", "'PivotClass' is read-only and cannot be assigned"},
        {"Object.PivotClass", "1"},
        {"try(function() FileSystem.File = 5 end)", "'File' is read-only and cannot be assigned"},
        {"FileSystem.File", "1"},
        {"try(function() Event.KeyDown = 1 end)", "'KeyDown' is read-only and cannot be assigned"},
        {"try(function() Vec3().PivotClass = 2 end)", "'PivotClass' is read-only and cannot be assigned"},
        {"Vec3().PivotClass", "1"},
        {"(function() System.AppPath = 'x' return 'ok' end)()", "ok"},
    });
}

// The hand-written wrappers read their arguments as the generated ones do: a number reaches an
// integer through the same wrapping conversion, nil where a text is taken is the empty text, and
// a value of the wrong kind is the chain's argument error.
TEST(HostileBinding, HandWrittenWrappersReadArgumentsAsTheGeneratedOnes)
{
    GameRun run;
    WriteFile(run.game / "Fonts/Arial.ttf", ReadFile(ContentPath("Fonts/Arial.ttf")));
    RunCases(run,
             {
                 // The path form is tried first: nil is the empty path, which loads no texture.
                 {"material:SetTexture(nil, 0)", "false "},
                 {"try(material.SetTexture, material, nil, 2^31)", "Texture index out of range."},
                 {"try(material.SetTexture, material, {}, 0)",
                  "error in function 'SetTexture'.|     argument #2 is 'table'; 'Texture' expected.|"},
                 {"try(material.SetTexture, material, 'x', 2^32 + 40)", "Texture index out of range."},
                 {"(function() local f, path = Font:Load('Fonts/Arial.ttf', -1e308) return type(f), path end)()",
                  "userdata Fonts/Arial.ttf"},
                 {"select(2, Font:Load('Fonts/Arial.ttf', 10, 0/0, 1/0, -1/0, -2^63))", "Fonts/Arial.ttf"},
                 // Nil where the font's path or stream is: the empty path, loading nothing.
                 {"(function() local f, path = Font:Load(nil, 10) return type(f), '[' .. path .. ']' end)()", "nil []"},
                 {"Map:Load('none.map', 2^31)", "false none.map"},
                 {"Map:Load('none.map', 'Loaded', nil, -1e308, 2^63)", "false none.map Loaded"},
                 {"try(import, nil):match('Failed to import file')", "Failed to import file"},
                 {"try(Texture.SetPixels, Texture:Create(4, 4), nil)",
                  "Texture:SetPixels needs a string of 64 bytes for level 0, got 0."},
                 {"try(Texture.GetPixels, Texture:Create(4, 4), '', 2^31, 1e308, -1/0)",
                  "Texture:GetPixels needs a string of 4 bytes for level -2147483648, got 0."},
                 {"Shader:Create():SetFloat(nil, 1, 2^63)", "false  1"},
                 {"try(Shader.SetVec3, Shader:Create(), 'v', 1, 2^32 + 1)",
                  "Shader:SetVec3 with a count sends 3 floats from one value; only a count of 1 of a float fits."},
                 {"Buffer:Create(8, 8, 1, 1):SetColorTexture(Texture:Create(8, 8), 2^31, -1e308, 0/0)", "false"},
                 {"Buffer:Create(8, 8, 1, 1):SetDepthTexture(Texture:Create(8, 8, Texture.Depth), 1/0)", "true"},
                 {"try(Buffer.Blit, Buffer:Create(8, 8, 1, 1), Buffer:Create(8, 8, 1, 1), 2^63)", "ok"},
                 // nil leaves the current driver, where the engine's SetCurrent would drop it.
                 {"(function() local n, p, g = NetworkDriver:GetCurrent(), PhysicsDriver:GetCurrent(), "
                  "GraphicsDriver:GetCurrent() NetworkDriver:SetCurrent(nil) PhysicsDriver:SetCurrent(nil) "
                  "GraphicsDriver:SetCurrent(nil) return NetworkDriver:GetCurrent() == n, PhysicsDriver:GetCurrent() == p, "
                  "GraphicsDriver:GetCurrent() == g end)()",
                  "true true true"},
                 {"try(NetworkDriver.SetCurrent, NetworkDriver, Vec3())",
                  "error in function 'SetCurrent'.|     argument #2 is 'Vec3'; 'NetworkDriver' expected.|"},
                 // iVec2's components are rounded to single precision, then wrapped to an int.
                 {"(function() local v = iVec2() v.x = 1e10 v.y = 2^24 + 1 return v.x, v.y end)()",
                  "1410065408 16777216"},
                 {"(function() local v = iVec2() v.r = 0/0 v.g = -1/0 return v.x, v.y end)()", "0 0"},
             },
             "local material = Material:Create()\n");
}

// Texts written to a stream: nil is the empty text, as the generated wrappers take it.
TEST(HostileBinding, StreamTextsTakeNilAsEmpty)
{
    GameRun run;
    RunCases(run,
             {
                 {"(function() local s = FileSystem:WriteFile('out.bin') local a = s:WriteString(nil) "
                  "local b = s:WriteLine(nil) s:Release() return a == '', b == '', (FileSystem:GetFileSize('out.bin')) end)()",
                  "true true 3"},
             },
             "", {});
}

// Every function the binding registers, each number position given +-1e308, +-(2^31 - 1), +-2^31, +-2^63, NaN and
// +-inf and each text position nil in turn, from a fresh pool of live objects for each class (the
// sweep the binding fuzzer starts with): script errors and answers, never a crash.
TEST(HostileBinding, EveryFunctionTakesExtremeArguments)
{
    GameRun run;
    CopyContent(run.game.Path());
    WriteFile(run.game / "Scripts/BindingSweep.lua", ReadFile(SourcePath("tests/support/BindingSweep.lua")));
    WriteFile(run.game / "beep.wav", SilentWave(800));
    run.Script("import('Scripts/BindingSweep.lua')\n"
               "local S = BindingSweep\n"
               "local types = S.Types()\n"
               "local functions, names, classes = S.Functions(types)\n"
               "local window = Window:Create('sweep', 0, 0, 64, 48)\n"
               "local files = {window = window, context = Context:Create(window), font = 'Fonts/Arial.ttf', "
               "sound = 'beep.wav'}\n"
               "local shapes, calls = S.Sweep(functions, names, types, function()\n"
               "  local pool, held = S.BasePool(classes), {}\n"
               "  S.LivePool(pool, held, 0, files)\n"
               "  return pool, held\n"
               "end)\n"
               "local shaped = 0\n"
               "for line in shapes:gmatch('[^\\n]+') do if line:find(' .') then shaped = shaped + 1 end end\n"
               "print('>swept ' .. #functions .. ' ' .. shaped .. ' ' .. calls)\n"
               "for _, name in ipairs({'Font.Load', 'Map.Load', 'Material.SetTexture', 'Buffer.SetColorTexture'}) do\n"
               "  print('>' .. shapes:match(name .. ' [^\\n]*'))\n"
               "end\n");
    RunResult r = run.Run({"-sandbox"}, "", 600);
    ASSERT_EQ(r.status, 0) << r.output;
    size_t at = r.output.find(">swept ");
    ASSERT_NE(at, std::string::npos) << r.output;
    int functions = 0, shaped = 0, calls = 0;
    std::sscanf(r.output.c_str() + at, ">swept %d %d %d", &functions, &shaped, &calls);
    // The sweep reaches the functions it must: nearly all take arguments, found from their own
    // errors, and some only past a function's first checks (Font:Load's size after its path).
    EXPECT_GT(functions, 1500);
    EXPECT_GT(shaped, 1500);
    EXPECT_GT(calls, 10000);
    // The hand-written wrappers among them, with their defaulted arguments: n a number, s a text,
    // C a class table and I an instance.
    for (const char* shape : {">Font.Load CFont,s,n,n,n,n,n\n", ">Map.Load CMap,s,n,n\n",
                              ">Material.SetTexture IMaterial,ITexture,n\n", ">Buffer.SetColorTexture IBuffer,ITexture,n,n,n\n"})
        EXPECT_NE(r.output.find(shape), std::string::npos) << shape << r.output.substr(at, 400);
}

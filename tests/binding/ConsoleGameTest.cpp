// A console game run by the real player computes with the bound API and prints exactly these lines.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // P turns each argument into text before joining: userdata becomes its tolua type name, the
    // rest goes through tostring, and the select('#') count lets a nil print as "nil" instead of
    // ending the list. Lua keeps one result of a call in the middle of an argument list but all
    // results of the last, so a call placed last also shows the arguments the binding hands back:
    // String:Find("hello", "ll") prints "2 hello ll". Moving a call within its line therefore
    // changes the expected text.
    const char* const Game = R"(
local function V(v) if v.w then return v.x..","..v.y..","..v.z..","..v.w elseif v.z then return v.x..","..v.y..","..v.z end return v.x..","..v.y end
local function P(...)
    local t = {...}
    for i = 1, select('#', ...) do t[i] = type(t[i]) == "userdata" and tolua.type(t[i]) or tostring(t[i]) end
    System:Print(table.concat(t, " "))
end
P("begin")
P("vec2", V(Vec2(3, 4)), Vec2(3, 4):Length(), Vec2(1, 2):ToString(), V(Vec2(7)))
P("vec3", V(Vec3(1, 2, 3) + Vec3(1, 1, 1)), V(Vec3(1, 2, 3) * 2), V(Vec3(1, 0, 0):Cross(Vec3(0, 1, 0))), Vec3(5))
P("vec4", V(Vec4(1, 2, 3, 4) * 2), Vec4(1, 2, 3, 4):ToString(), V(Vec4(Vec3(1, 2, 3), 4)))
P("dvec3", V(dVec3(1, 2)), dVec3(1, 2))
P("dvec4", V(dVec4(1, 2, 3)), dVec4(0.1, 0.2, 0.3, 1):xyz().x)
P("ivec2", V(iVec2(2.9, -2.9)))
P("mat3", V(Mat3(Mat4())[1]), V(Mat3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9)):Transpose()[0]))
local m = Mat4()
m.t = Vec4(10, 0, 0, 1)
P("mat4", V(m * Vec3(1, 2, 3)), V(m:GetTranslation()), Mat4() == Mat4(), Mat4('1,2'))
P("dmat4", V(dMat4() * dVec3(1, 2, 3)), dMat4():GetQuaternion():GetClassName())
P("quat", Quat():ToString(), Quat(0.5))
P("math", Math:Sin(30))
P("math2", Math:Cos(0))
P("math3", Math:Hex(255), Math:Pow2(0), Math:Round(2.5), Math:Round(-2.5), Math:Sgn(0), Math:Clamp(5, 3, 1))
P("string", String:Find("hello", "ll"))
P("string2", String:Asc(string.char(200)), String:Chr(321), String:Length("abc"), String:Upper("abc"), String:Int("0x1F"))
P("string3", String:Replace("a-b-c", "-", "+"))
P("prop", System:GetProperty("missing"))
P("prop2", System:GetProperty("missing", "x"))
P("set", System:SetProperty("k", "v"))
P("get", System:GetProperty("k"))
P("print", System:Print("five"))
System:Print(5)
System:Print('5')
System:Print(nil)
System:Print(Vec3(1, 2, 3))
P("system", System:GetMemoryUsage(), System:GetPlatformName(), System:CountGraphicsModes(), V(System:GetGraphicsMode(1)))
P("clock", Time:GetCurrent(), Time:GetSpeed(), Time:UPS())
Time:Pause()
Time:Update()
P("paused", Time:GetCurrent())
P("constants", Key.A, Key.Escape, Event.KeyDown, Event.WidgetSelect, Object.PivotClass, Object.VegetationLayerClass, Asset.SkipTextures)
P("event", Event().id, Event(1, nil, 2, 3.9).data)
P("files", FileSystem.File, FileSystem.Dir, FileSystem:GetFileType("."), FileSystem:GetFileType("missing"))
P("path", FileSystem:StripAll("a/b/c.txt"))
P("mkdir", FileSystem:CreateDir("data", true))
local s = FileSystem:WriteFile("data/t.bin")
P("write", s:WriteString("ab"))
P("writeline", s:WriteLine("cd"))
s:WriteUChar(300) s:WriteUChar(-1) s:WriteUShort(70000) s:WriteInt(2.9) s:WriteInt(-2.9) s:WriteUShort(65535)
s:WriteFloat(0.1) s:WriteDouble(0.1)
P("release", s:Release())
s = FileSystem:ReadFile("data/t.bin")
P("read", s:ReadString(), s:ReadLine(), s:ReadUChar(), s:ReadUChar(), s:ReadUShort(), s:ReadInt(), s:ReadInt())
P("read2", s:ReadShort(), s:ReadFloat(), s:ReadDouble(), s:GetPos(), s:GetSize(), s:EOF(), type(s:ReadLong()))
s:Release()
P("copy", FileSystem:CopyFile("data/t.bin", "data/u.bin"))
P("size", FileSystem:GetFileSize("data/u.bin"))
P("delete", FileSystem:DeleteDir("data", true))
P("import", import("Scripts/Other.lua"))
P("import2", import("Scripts/Other.lua"))
P("interpreter", Interpreter:GetStackSize(), Interpreter:IsTable(), Interpreter:IsTable(-1), Interpreter:ToNumber(-1), Interpreter:ToBool(), Interpreter:ToObject())
P("global", Interpreter:SetGlobal("gname"), gname, Interpreter:GetGlobal("gname"), Interpreter:PushString("t"))
P("evaluate", Interpreter:EvaluateString("x = 1"), x)
P("end")
)";

    // Several values pin conversions. Asc of byte 200 gives 200 - 256 = -56, and Chr(321) gives
    // character 321 - 256 = 65, "A". In the stream, 300 written as a UChar reads back as 44, 70000
    // as a UShort as 4464, 2.9 as an Int as 2, and 65535 read as a Short as -1. The fixed-size
    // writes take 1+1+2+4+4+2+4+8 = 26 of the 33 bytes; the two texts with their endings take the
    // other 7. "five" comes before "print five" because arguments run before P prints, and "other
    // ran" appears once although the script is imported twice.
    const char* const Expected =
        "begin\n"
        "vec2 3,4 5 1.000000, 2.000000 7,7\n"
        "vec3 2,3,4 2,4,6 0,0,1 Vec3 5\n"
        "vec4 2,4,6,8 1.000000, 2.000000, 3.000000, 4.000000 1,2,3,4\n"
        "dvec3 1,2,2 dVec3 1 2\n"
        "dvec4 1,2,3,3 0.10000000149012\n"
        "ivec2 2,-2\n"
        "mat3 0,1,0 1,4,7\n"
        "mat4 11,2,3 10,0,0 true Mat4 1,2\n"
        "dmat4 1,2,3 Quat\n"
        "quat 0.000000,0.000000,0.000000,1.000000 Quat 0.5\n"
        "math 0.49999999948186 30\n"
        "math2 1 0\n"
        "math3 0x00000000000000ff 1 3 -2 1 1\n"
        "string 2 hello ll\n"
        "string2 -56 A 3 ABC 31 0x1F\n"
        "string3 a+b+c a-b-c - +\n"
        "prop  missing\n"
        "prop2 x missing\n"
        "set k v\n"
        "get v k\n"
        "five\n"
        "print five\n"
        "5\n"
        "5\n"
        "0x0000000000000000\n"
        "1.000000, 2.000000, 3.000000\n"
        "system 0 Unknown 1 0,0\n"
        "clock 0 1 60\n"
        "paused 0\n"
        "constants 65 27 9 15 1 30 4096\n"
        "event 0 2\n"
        "files 1 2 2 0 missing\n"
        "path c a/b/c.txt\n"
        "mkdir true data\n"
        "write ab\n"
        "writeline cd\n"
        "release 0\n"
        "read ab cd 44 255 4464 2 -2\n"
        "read2 -1 0.10000000149012 0.1 33 33 true userdata\n"
        "copy true data/t.bin data/u.bin\n"
        "size 33 data/u.bin\n"
        "delete true data\n"
        "other ran\n"
        "import true Scripts/Other.lua\n"
        "import2 true Scripts/Other.lua\n"
        "interpreter 1 true false -1 true nil\n"
        "global gname gname gname t\n"
        "evaluate true nil\n"
        "end\n";

    // The lines between "begin" and "end", without the player's own messages.
    std::string GameLines(const std::string& output)
    {
        std::string lines;
        // Stays false without a "begin" line, so a game that never starts gives an empty result;
        // without an "end" line everything up to the end of the output is kept. Both then differ
        // from the expected text.
        bool inside = false;
        size_t start = 0;
        while (start < output.size())
        {
            size_t end = output.find('\n', start);
            // A last line with no newline still counts: end becomes the size, start then passes it
            // and the loop stops.
            if (end == std::string::npos) end = output.size();
            std::string line = output.substr(start, end - start);
            start = end + 1;
            // Set before the append and cleared after it, so that the "begin" and "end" lines are
            // themselves kept.
            if (line == "begin") inside = true;
            // 16 is the length of the prefix up to and including its quote. The player's message
            // can fall between the markers because import runs a second script there.
            if (inside && line.compare(0, 16, "Executing file \"") != 0) lines += line + "\n";
            if (line == "end") inside = false;
        }
        return lines;
    }
}

// Any change in the text, number format or order of the game's lines fails the comparison, so a
// new line in Game needs its counterpart at the same place in Expected.
TEST(ConsoleGame, ComputesAndPrintsThroughTheBinding)
{
    GameRun run;
    run.Script(Game);
    // The file that both import calls in Game name; it has to be in place before the run.
    run.Script("System:Print('other ran')\n", "Scripts/Other.lua");
    RunResult r = run.Run();
    // A non-fatal check, so a bad exit status still lets the comparison below show how far the
    // game got.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(GameLines(r.output), Expected) << r.output;
}

// The same script runs with and without -sandbox, so the differences in its output come from the
// mode alone.
TEST(ConsoleGame, SandboxedScriptsCannotMoveTheApplication)
{
    // Assigning a table to AppName must raise an error in the binding. tostring uses the first of
    // pcall's results, so the line printed is a bare "false" without the error text.
    const char* script =
        "System.AppName = '../../elsewhere' System.AppPath = '/tmp' System.IgnoreOpenGLErrors = true\n"
        "System:Print('name ' .. System.AppName .. ' path ' .. System.AppPath .. ' flag ' .. tostring(System.IgnoreOpenGLErrors))\n"
        "System:Print(tostring(pcall(function() System.AppName = {} end)))\n";
    GameRun sandboxed;
    sandboxed.Script(script);
    RunResult r = sandboxed.Run({"-sandbox"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The refused assignment is a warning and not a script error: the script goes on to its print
    // lines and the player exits with 0.
    EXPECT_NE(r.output.find("Warning: Variable \"AppName\" cannot be set in sandbox mode.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Warning: Variable \"AppPath\" cannot be set in sandbox mode.\n"), std::string::npos) << r.output;
    // The name keeps its value from before the assignment. The search stops at "path " because the
    // path itself is not fixed here, and the flag after it is looked for separately.
    EXPECT_NE(r.output.find("name morvantis path "), std::string::npos) << r.output;
    // IgnoreOpenGLErrors is not among the guarded variables: its assignment takes effect in the
    // sandbox too.
    EXPECT_NE(r.output.find(" flag true\n"), std::string::npos) << r.output;
    // The newlines on both sides demand a whole line, so "false" inside another message does not
    // match.
    EXPECT_NE(r.output.find("\nfalse\n"), std::string::npos) << r.output;

    GameRun open;
    open.Script(script);
    r = open.Run();
    // Here both assigned values are known, so one search covers the entire line.
    EXPECT_NE(r.output.find("name ../../elsewhere path /tmp flag true\n"), std::string::npos) << r.output;
}

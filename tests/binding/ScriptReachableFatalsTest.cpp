// Calls whose arguments or order a script chooses, and which the engine treats as fatal when its
// own code makes them: from a script each is a script error in the engine's words, or a refusal
// with an "Error: " line, and the game goes on. Each group runs in one sandboxed player (the
// sanitized one under tools/sanitize.sh); a case that ended the process would cut its run short.
#include "support/CaseLines.h"
#include "support/Harness.h"
#include "support/MapWriter.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    struct Case
    {
        std::string code;       // a Lua chunk run in a protected call
        std::string expected;   // the error without its position, or what the chunk returned
    };

    // Runs the cases in one player after the prelude; each prints one marked line, and the game
    // goes on to its last line. Gives the whole output for the callers' own checks.
    std::string RunCases(GameRun& run, const std::vector<Case>& cases, const std::string& prelude = "")
    {
        std::string script = "local function try(f) local r = {n = 0} local function keep(...) r.n = select('#', ...) "
                             "for i = 1, r.n do r[i] = tostring((select(i, ...))) end end keep(pcall(f)) "
                             "if r[1] == 'false' then return (r[2]:gsub('^.-:%d+: ', '')) end "
                             "return r.n > 1 and table.concat(r, ' ', 2, r.n) or 'ok' end\n" +
                             prelude;
        for (const Case& c : cases) script += "print('>' .. try(function() " + c.code + " end))\n";
        script += "print('>end')\n";
        run.Script(script);
        RunResult r = run.Run({"-sandbox"});
        EXPECT_EQ(r.status, 0) << r.output;
        ExpectCaseLines(r.output, cases);
        return r.output;
    }

    bool Has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

    // A window and its context, for the drawing cases.
    const char* const Drawing = "window = Window:Create('Fatals', 0, 0, 64, 48)\ncontext = Context:Create(window)\n";
}

TEST(ScriptReachableFatals, HierarchyModelsAndMaterials)
{
    GameRun run;
    RunCases(run,
             {
                 {"local p = Pivot:Create() p:SetParent(p)", "Cannot parent an entity to itself."},
                 {"local a = Pivot:Create() local b = Pivot:Create(a) a:SetParent(b)",
                  "Cannot parent an entity to its own subhierarchy."},
                 {"local a = Pivot:Create() local b = Pivot:Create(Pivot:Create(a)) a.parent = b",
                  "Cannot parent an entity to its own subhierarchy."},
                 // A refused parent leaves the hierarchy as it was.
                 {"local a = Pivot:Create() local b = Pivot:Create(a) pcall(a.SetParent, a, b) "
                  "return a:GetParent() == nil, b:GetParent() == a",
                  "true true"},
                 {"local p = Pivot:Create() Pivot:Create(p) return p:GetChild(1)", "Child index out of range."},
                 {"return Pivot:Create():GetChild(-1)", "Child index out of range."},
                 {"return Pivot:Create():GetChild(3)", "nil"},
                 {"Pivot:Create():SetPhysicsMode(7)", "Invalid physics mode."},
                 {"Pivot:Create():SetPhysicsMode(-1)", "Invalid physics mode."},
                 {"return Model:Box():GetSurface(1)", "Surface index out of range."},
                 {"return Model:Box():GetSurface(0) ~= nil", "true"},
                 {"Material:Create():SetTexture(nil, 32)", "Texture index out of range."},
                 {"return Material:Create():SetTexture('Materials/none.tex', -1)", "Texture index out of range."},
                 {"return Material:Create():GetTexture(40)", "Texture index out of range."},
                 {"return Material:Create():SetTexture('Materials/none.tex', 3)", "false Materials/none.tex"},
             });
}

TEST(ScriptReachableFatals, SurfaceNumbers)
{
    GameRun run;
    const std::string prelude = "local function tri() local s = Surface:Create() s:AddVertex(0, 0, 0) "
                                "s:AddVertex(1, 0, 0) s:AddVertex(0, 1, 0) s:AddTriangle(0, 1, 2) return s end\n";
    RunCases(run,
             {
                 {"tri():AddIndice(-1)", "Invalid vertex indice."},
                 {"tri():AddIndice(3)", "Invalid vertex indice."},
                 // A refused triangle adds none of its corners.
                 {"local s = tri() pcall(s.AddTriangle, s, 0, 1, 9) return s:CountIndices()", "3"},
                 {"tri():AddTriangle(0, 1, 9)", "Invalid vertex indice."},
                 {"tri():SetVertexPosition(3, 1, 1, 1)", "Invalid vertex indice."},
                 {"tri():SetVertexPosition(-1, (Vec3(1)))", "Invalid vertex indice."},
                 {"tri():SetVertexNormal(3, 1, 0, 0)", "Invalid vertex indice."},
                 {"tri():SetVertexNormal(3, (Vec3(1, 0, 0)))", "Invalid vertex indice."},
                 {"tri():SetVertexTexCoords(3, 0, 0)", "Invalid vertex indice."},
                 {"tri():SetVertexTexCoords(3, (Vec2(0, 0)))", "Invalid vertex indice."},
                 {"tri():SetVertexColor(-3, 1, 1, 1, 1)", "Invalid vertex indice."},
                 {"tri():SetVertexColor(3, (Vec4(1)))", "Invalid vertex indice."},
                 {"tri():SetVertexTangent(3, 1, 0, 0)", "Invalid vertex indice."},
                 {"tri():SetVertexBinormal(3, 1, 0, 0)", "Invalid vertex indice."},
                 {"return tri():GetVertexPosition(5)", "Invalid vertex indice."},
                 {"return tri():GetVertexNormal(3)", "Invalid vertex indice."},
                 {"return tri():GetVertexTangent(3)", "Invalid vertex indice."},
                 {"return tri():GetVertexBinormal(3)", "Invalid vertex indice."},
                 {"return tri():GetVertexTexCoords(-1)", "Invalid vertex indice."},
                 {"return tri():GetVertexColor(3)", "Invalid vertex indice."},
                 {"return tri():GetTriangleVertex(1, 0)", "Invalid vertex indice."},
                 {"return tri():GetTriangleVertex(0, 3)", "Invalid vertex indice."},
                 {"return tri():GetTriangleNormal(1)", "Invalid vertex indice."},
                 {"return tri():GetIndiceVertex(70000)", "Invalid vertex indice."},
                 // What an empty surface answered before still holds.
                 {"local s = Surface:Create() return s:GetVertexPosition(5).x, s:GetIndiceVertex(5)", "0 0"},
                 {"return tri():GetTriangleVertex(0, 2)", "2"},
             },
             prelude);
}

TEST(ScriptReachableFatals, StreamsQueueCollectionAndImport)
{
    GameRun run;
    WriteFile(run.game / "Data/three.bin", "abc");
    WriteFile(run.game / "pack/Data/packed.bin", "xyz");
    RunResult zipped =
        RunProgram({"/usr/bin/zip", "-q", "-r", run.game / "content.zip", "Data/packed.bin"}, run.game / "pack");
    ASSERT_EQ(zipped.status, 0) << zipped.output;
    std::string output = RunCases(
        run,
        {
            // A file stream reads one byte past its end as 0; the next read is the stream's error.
            {"local s = FileSystem:ReadFile('Data/three.bin') s:Seek(3) local z = s:ReadUChar() "
             "return z, pcall(s.ReadUChar, s)",
             "0 false Stream read error."},
            {"local s = FileSystem:ReadFile('Data/three.bin') s:Seek(100) s:ReadUChar()", "Stream read error."},
            {"FileSystem:ReadFile('Data/three.bin'):WriteInt(5)", "Stream write error."},
            {"FileSystem:ReadFile('Data/three.bin'):WriteString('abc')", "Stream write error."},
            {"FileSystem:ReadFile('Data/three.bin'):WriteLine('abc')", "Stream write error."},
            {"FileSystem:ReadFile('Data/three.bin'):Read(nil, -1)", "Illegal stream read size."},
            // A package entry is read from memory: past its end, and any seek outside it, is an overrun.
            {"local s = FileSystem:ReadFile('Data/packed.bin') s:Seek(3) s:ReadUChar()", "Bankstream overrun error."},
            {"FileSystem:ReadFile('Data/packed.bin'):Seek(4)", "Bankstream overrun error."},
            {"FileSystem:ReadFile('Data/packed.bin'):Seek(-1)", "Bankstream overrun error."},
            {"local s = FileSystem:ReadFile('Data/packed.bin') return s:ReadLine(), s:ReadInt(), s:EOF()",
             "xyz 0 true"},
            // Writing into a package entry's memory grows it; text writers hand their text back.
            {"local s = FileSystem:ReadFile('Data/packed.bin') s:Seek(3) return s:WriteString('ab'), s:GetSize()",
             "ab 6"},
            // The queue never blocks: waiting on an empty one is an error, not a hang.
            {"EventQueue:Flush() return EventQueue:Wait()", "Event queue error."},
            {"EventQueue:Emit(Event(7)) return EventQueue:Wait().id, EventQueue:Peek()", "7 false"},
            // A script resumes only what it suspended.
            {"System:GCResume()", "System garbage collection depth error."},
            {"System:GCSuspend() System:GCResume() System:GCResume()", "System garbage collection depth error."},
            {"Interpreter:CheckError()", "Assert failed."},
            {"import('Scripts/Missing.lua')", "Failed to import file \"" + run.game.Path() + "/Scripts/Missing.lua\"."},
        });
    EXPECT_TRUE(Has(output, "Error: Failed to read file \"" + run.game.Path() + "/Scripts/Missing.lua\".\n")) << output;
}

TEST(ScriptReachableFatals, ScriptClassesAScriptTookAway)
{
    GameRun run;
    run.Script("function Script:Start() print('started') end\n", "Scripts/Door.lua");
    run.Script("Script = 5\n", "Scripts/Five.lua");
    run.Script("function Script:Start() print('lit') end\n", "Scripts/Lamp.lua");
    std::string output = RunCases(
        run, {
                 {"return Pivot:Create():SetScript('Scripts/Door.lua')", "true Scripts/Door.lua"},
                 {"Door = nil return Pivot:Create():SetScript('Scripts/Door.lua')", "false Scripts/Door.lua"},
                 {"return Pivot:Create():SetScript('Scripts/Five.lua')", "false Scripts/Five.lua"},
                 // A metatable that would turn the instance table into something else is refused.
                 {"setmetatable(componenttable, {__newindex = function(t, k, v) rawset(t, k, Vec3()) end}) "
                  "local ok = Pivot:Create():SetScript('Scripts/Lamp.lua') setmetatable(componenttable, nil) return ok",
                  "cannot change a protected metatable"},
                 {"return Pivot:Create():SetScript('Scripts/Lamp.lua')", "true Scripts/Lamp.lua"},
             });
    EXPECT_TRUE(Has(output, "Error: Script classname Door not found.\n")) << output;
    EXPECT_TRUE(Has(output, "Error: Script classname Five not found.\n")) << output;
    EXPECT_TRUE(Has(output, "\nlit\n")) << output;
}

// The engine's "componenttable" and "entityscripttable" against a script that replaces the globals,
// hands the engine tables of its own with metamethods that fail, tries to make the tables weak, or
// stores something else under a component, and the globals table with failing metamethods: the
// engine goes on with its own tables and reads them raw, passes over an entry that is no table, and
// the game goes on.
TEST(ScriptReachableFatals, ScriptTablesAScriptTamperedWith)
{
    GameRun run;
    WriteFile(run.game / "Maps/wired.map", MapFileBytes(WiredMap()));
    run.Script("function Script:Start() lit = (lit or 0) + 1 end\n"
               "function Script:UpdateWorld() updated = (updated or 0) + 1 end\n", "Scripts/Lamp.lua");
    run.Script("function Script:Say() return 'word' end\n", "Scripts/Sender.lua");
    run.Script("function Script:Hear(word) heard = tostring(word) end\n", "Scripts/Receiver.lua");
    run.Script("function Script:Start() print('other started') end\n", "Scripts/Other.lua");
    const std::string prelude =
        "world = World:Create()\n"
        "engine, scripts = componenttable, entityscripttable\n"
        "Map:Load('Maps/wired.map')\n"
        "sender, receiver = world:FindEntity('sender'), world:FindEntity('receiver')\n"
        "function failing() error('a script metamethod ran') end\n"
        "failingtable = setmetatable({}, {__index = failing, __newindex = failing})\n"
        "function lamp() local e = Pivot:Create() local ok = e:SetScript('Scripts/Lamp.lua') "
        "return e, ok and rawequal(engine[e.script.component], e.script) end\n";
    std::string output = RunCases(
        run,
        {
            // Replaced globals: the engine's own tables take the instance.
            {"componenttable = 5 local e, ok = lamp() e:Release() componenttable = engine return ok, lit", "true 1"},
            {"componenttable = nil local e, ok = lamp() e:Release() componenttable = engine return ok, lit", "true 2"},
            {"componenttable = failingtable local e, ok = lamp() world:Update() e:Release() componenttable = engine "
             "return ok, updated", "true 1"},
            {"entityscripttable = failingtable local e, ok = lamp() e:SetScript('') entityscripttable = scripts "
             "return ok", "true"},
            // The class globals and "Script" are the engine's: a metatable on the globals is passed by.
            {"setmetatable(_G, {__index = failing, __newindex = failing}) "
             "local results = {pcall(Entity.SetScript, Pivot:Create(), 'Scripts/Other.lua')} setmetatable(_G, nil) "
             "return unpack(results)", "true true Scripts/Other.lua"},
            // The tables the engine fills cannot be made weak, or given metamethods.
            {"return setmetatable(componenttable, {__mode = 'v'})", "cannot change a protected metatable"},
            {"return setmetatable(entityscripttable, {__mode = 'k'})", "cannot change a protected metatable"},
            {"return getmetatable(componenttable), getmetatable(entityscripttable)", "false false"},
            // The two made for scripts are theirs.
            {"return getmetatable(setmetatable(scriptbasetable, {__mode = 'k'})).__mode", "k"},
            // An entry that a script replaced is passed over: by the flowgraph (its argument is
            // missing, or its target has no function), by the values a map sets, by the removal.
            {"sender.script.component:CallOutputs('Out') return heard", "word"},
            {"engine[sender.script.component] = 5 sender.script.component:CallOutputs('Out') return heard", "nil"},
            {"heard = 'none' engine[receiver.script.component] = 'text' sender.script.component:CallOutputs('Out') "
             "return heard", "none"},
            {"local e = lamp() engine[e.script.component] = Vec3() e:SetScript('Scripts/Lamp.lua') "
             "local again = engine[e.script.component] e:Release() collectgarbage() return type(again), lit", "table 6"},
            {"local s, r = sender.script.component, receiver.script.component sender:Release() receiver:Release() "
             "return rawget(engine, s), rawget(engine, r)", "nil nil"},
        },
        prelude);
    EXPECT_TRUE(Has(output, "Warning: Componentis missing function \"Say\".\n")) << output;
    EXPECT_FALSE(Has(output, "a script metamethod ran")) << output;
    EXPECT_TRUE(Has(output, "\nother started\n")) << output;
}

TEST(ScriptReachableFatals, ContextsBuffersAndTextures)
{
    GameRun run;
    std::string output = RunCases(
        run,
        {
            {"Context:Create(window)", "Window already has a context."},
            {"context:Blit(Buffer:Create(8, 8), Buffer.Color)", "Backbuffer can not be blit to other buffers."},
            // A buffer without attachments is incomplete: no buffer, and one that a script
            // attaches its own texture to is made with one slot.
            {"return Buffer:Create(32, 32, 0, 0)", "nil"},
            {"local b = Buffer:Create(32, 32, 1, 0) return b:SetColorTexture(Texture:Create(32, 32)), "
             "b:CountColorTextures()",
             "true 1"},
            {"return Texture:Create(4, 4, 999)", "nil"},
            {"return Texture:CubeMap(4, 4, 999)", "nil"},
            {"return Texture:Create(4, 4):GetFormat() == Texture.RGBA", "true"},
            {"return Context:GetCurrent() == context", "true"},
        },
        Drawing);
    EXPECT_TRUE(Has(output, "Error: Framebuffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT\n")) << output;
    EXPECT_TRUE(Has(output, "Error: Unsupported texture format 999.\n")) << output;
}

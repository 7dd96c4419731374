// The Lua sandbox end to end: libraries, loaders that take text only, the trimmed debug table.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // Runs a script that prints one line, in the sandbox or not, and returns that line.
    std::string RunLine(GameRun& run, const std::string& script, bool sandbox)
    {
        run.Script(script);
        RunResult r = run.Run(sandbox ? std::vector<std::string>{"-sandbox"} : std::vector<std::string>{});
        EXPECT_EQ(r.status, 0) << script << "\n" << r.output;
        size_t start = r.output.find("Scripts/Main.lua\"\n");
        if (start == std::string::npos) return r.output;
        std::string rest = r.output.substr(start + 18);
        return rest.empty() ? rest : rest.substr(0, rest.size() - 1);
    }
}

TEST(Sandbox, LibrariesAreLimited)
{
    const std::string script = "print(type(io), type(os), type(require), type(package), type(module),"
                               " type(string), type(table), type(math), type(debug), type(loadstring))\n";
    GameRun sandboxed;
    EXPECT_EQ(RunLine(sandboxed, script, true), "nil\tnil\tnil\tnil\tnil\ttable\ttable\ttable\ttable\tfunction");
    GameRun open;
    EXPECT_EQ(RunLine(open, script, false),
              "table\ttable\tfunction\ttable\tfunction\ttable\ttable\ttable\ttable\tfunction");
}

TEST(Sandbox, DebugTableOnlyReads)
{
    const std::string script = "local names = {} for k in pairs(debug) do names[#names + 1] = k end "
                               "table.sort(names) print(table.concat(names, ','))\n";
    GameRun sandboxed;
    EXPECT_EQ(RunLine(sandboxed, script, true), "getinfo,getlocal,traceback");
    GameRun open;
    std::string all = RunLine(open, script, false);
    EXPECT_NE(all.find("setmetatable"), std::string::npos) << all;
    EXPECT_NE(all.find("getregistry"), std::string::npos) << all;
}

TEST(Sandbox, LoadersRefusePrecompiledChunks)
{
    // Each case prints whether the chunk loaded; text chunks still load.
    const std::string prelude = "local dumped = string.dump(function() return 7 end)\n"
                                "local function report(f, message) print(f ~= nil, f and f() or message) end\n";
    struct Case
    {
        std::string code;
        std::string sandboxed, open;
    };
    const Case cases[] = {
        {"report(loadstring(dumped))", "false\tprecompiled chunks are not allowed in sandbox mode", "true\t7"},
        {"report(loadstring('return 5'))", "true\t5", "true\t5"},
        {"local sent = false report(load(function() if sent then return nil end sent = true return dumped end))",
         "false\tprecompiled chunks are not allowed in sandbox mode", "true\t7"},
        {"local parts = {'return ', '6'} local i = 0 report(load(function() i = i + 1 return parts[i] end))",
         "true\t6", "true\t6"},
        {"report(loadfile('Scripts/chunk.luo'))", "false\tprecompiled chunks are not allowed in sandbox mode",
         "true\t7"},
        {"report(loadfile('Scripts/text.lua'))", "true\t8", "true\t8"},
        {"print(pcall(dofile, 'Scripts/chunk.luo'))", "false\tprecompiled chunks are not allowed in sandbox mode",
         "true\t7"},
        {"print(dofile('Scripts/text.lua'))", "8", "8"},
        {"print(loadfile('Scripts/none.lua'))", "nil\tcannot open Scripts/none.lua: No such file or directory",
         "nil\tcannot open Scripts/none.lua: No such file or directory"},
        {"report(loadfile('Scripts/hashbang.lua'))", "true\t9", "true\t9"},
        {"print(pcall(loadstring('error(\"x\")', 'named')))", "false\t[string \"named\"]:1: x",
         "false\t[string \"named\"]:1: x"},
    };
    // A precompiled chunk made by a script outside the sandbox.
    GameRun maker;
    ASSERT_EQ(RunLine(maker,
                      "local f = io.open('chunk.luo', 'wb') f:write(string.dump(function() return 7 end)) "
                      "f:close() print('made')",
                      false),
              "made");
    const std::string chunk = ReadFile(maker.game / "chunk.luo");
    for (const Case& c : cases)
    {
        for (bool sandbox : {true, false})
        {
            GameRun run;
            run.Script("return 8\n", "Scripts/text.lua");
            run.Script("#!/usr/bin/lua\nreturn 9\n", "Scripts/hashbang.lua");
            WriteFile(run.game / "Scripts/chunk.luo", chunk);
            EXPECT_EQ(RunLine(run, prelude + c.code, sandbox), sandbox ? c.sandboxed : c.open)
                << c.code << (sandbox ? " (sandboxed)" : " (open)");
        }
    }
}

TEST(Sandbox, LoadReadsPiecesAsLuaDoes)
{
    // Each case is a chunk named "case" whose results print on one line after pcall's status, so a
    // load that raises instead of answering shows as false. Readers stop past a thousand pieces.
    const std::string prelude =
        "dumped = string.dump(function() return 7 end)\n"
        "reads = 0\n"
        "function pieces(...)\n"
        "  local parts, count = {...}, select('#', ...) reads = 0\n"
        "  return function() reads = reads + 1 if reads <= count then return parts[reads] end end\n"
        "end\n"
        "function endless(piece)\n"
        "  reads = 0\n"
        "  return function()\n"
        "    reads = reads + 1 if reads > 1000 then error('read past a thousand pieces', 0) end return piece\n"
        "  end\n"
        "end\n"
        "function outcome(f, message) if f then return 'loaded', f() end return 'refused', message end\n";
    struct Case
    {
        std::string code;
        std::string sandboxed, open;  // open is empty where both answer alike
    };
    const std::string refusal = "true\trefused\tprecompiled chunks are not allowed in sandbox mode";
    const std::string notstring = "true\trefused\tcase:1: reader function must return a string";
    const Case cases[] = {
        // The reader's error comes back as nil and the message, passed through a surrounding handler.
        {"return outcome(load(function() error('reader broke', 0) end))", "true\trefused\treader broke", ""},
        {"return outcome(load(function() error('reader broke') end))", "true\trefused\tcase:1: reader broke", ""},
        {"local f, m = load(function() error({code = 3}) end) return f, type(m), m.code", "true\tnil\ttable\t3", ""},
        {"return xpcall(function() return load(function() error('deep', 0) end) end,"
         " function(m) return 'handled ' .. m end)",
         "true\ttrue\tnil\thandled deep", ""},
        // A syntax error stops the reading at once; an endless text runs until its reader gives up.
        {"local f, m = load(endless('= = ')) return f, m, reads", "true\tnil\t(load):1: unexpected symbol near '='\t1",
         ""},
        {"local f, m = load(endless('x = 1 ')) return f, m, reads", "true\tnil\tread past a thousand pieces\t1001", ""},
        // Pieces split tokens anywhere; numbers are strings, other values are not.
        {"return outcome(load(pieces('local s = \"sp', 'lit\" ret', 'urn s .. 4', '2')))", "true\tloaded\tsplit42",
         ""},
        {"return outcome(load(pieces('return ', 42)))", "true\tloaded\t42", ""},
        {"return outcome(load(pieces('return ', true)))", notstring, ""},
        {"return outcome(load(pieces({})))", notstring, ""},
        {"return pcall(load, function() return {} end)", "true\ttrue\tnil\treader function must return a string", ""},
        // An empty piece or nil ends the source, except first, where Lua's look-ahead reads on.
        {"local f = load(pieces('return 1', '', 'error()')) return f(), reads", "true\t1\t2", ""},
        {"local f = load(pieces('return 1', nil, 'error()')) return f(), reads", "true\t1\t2", ""},
        {"local f = load(pieces('', 'return 1')) return f(), reads", "true\t1\t3", ""},
        // The chunk name and the arguments.
        {"return outcome(load(pieces('return +'), 'named'))",
         "true\trefused\t[string \"named\"]:1: unexpected symbol near '+'", ""},
        {"return pcall(load(pieces('error(\"boom\")'), '@file.lua'))", "true\tfalse\tfile.lua:1: boom", ""},
        {"return pcall(load(pieces('error(\"boom\")')))", "true\tfalse\t(load):1: boom", ""},
        {"return pcall(load, nil, {})", "true\tfalse\tbad argument #2 to '?' (string expected, got table)", ""},
        {"return pcall(load, 'return 1')", "true\tfalse\tbad argument #1 to '?' (function expected, got string)",
         ""},
        // Precompiled chunks, whole, piecewise and behind an empty piece; the escape later is only text.
        {"return outcome(load(pieces(dumped)))", refusal, "true\tloaded\t7"},
        {"local f, m = load(pieces(dumped:sub(1, 1), dumped:sub(2))) return f and f() or m, reads",
         "true\tprecompiled chunks are not allowed in sandbox mode\t1", "true\t7\t2"},
        {"local ok, f, m = xpcall(function() return load(pieces(dumped)) end, function(m) return 'handled' end)"
         " return ok, f ~= nil, m",
         "true\ttrue\tfalse\tprecompiled chunks are not allowed in sandbox mode", "true\ttrue\ttrue\tnil"},
        {"return outcome(load(pieces('', dumped)))", refusal,
         "true\trefused\t(load):1: unexpected symbol near 'char(27)'"},
        {"return outcome(load(pieces('return 1 ', '\\27')))",
         "true\trefused\t(load):1: '<eof>' expected near 'char(27)'", ""},
        // loadstring as before.
        {"return outcome(loadstring('return +'))",
         "true\trefused\t[string \"return +\"]:1: unexpected symbol near '+'", ""},
        {"return outcome(loadstring(dumped))", refusal, "true\tloaded\t7"},
    };
    std::string script = prelude;
    for (const Case& c : cases)
        script += "print(pcall(assert(loadstring([==[" + c.code + "]==], '=case'))))\n";
    for (bool sandbox : {true, false})
    {
        GameRun run;
        std::string lines = RunLine(run, script, sandbox) + "\n";
        for (const Case& c : cases)
        {
            size_t end = lines.find('\n');
            std::string line = lines.substr(0, end);
            lines.erase(0, end == std::string::npos ? lines.size() : end + 1);
            EXPECT_EQ(line, sandbox || c.open.empty() ? c.sandboxed : c.open)
                << c.code << (sandbox ? " (sandboxed)" : " (open)");
        }
    }
}

TEST(Sandbox, FileWritesFail)
{
    // Each write is tried in the sandbox and outside it; only reads work in both.
    const std::string script =
        "local results = {}\n"
        "local function try(name, ok) results[#results + 1] = name .. '=' .. tostring(ok) end\n"
        "try('WriteFile', FileSystem:WriteFile('written.txt') ~= nil)\n"
        "try('CreateFile', FileSystem:CreateFile('created.txt'))\n"
        "try('CreateDir', FileSystem:CreateDir('made'))\n"
        "try('CopyFile', FileSystem:CopyFile('Scripts/Main.lua', 'copy.lua'))\n"
        "try('RenameFile', FileSystem:RenameFile('keep.txt', 'renamed.txt'))\n"
        "try('DeleteFile', FileSystem:DeleteFile('keep.txt'))\n"
        "try('OpenFile', FileSystem:OpenFile('Scripts/Main.lua') ~= nil)\n"
        "try('ReadFile', FileSystem:ReadFile('Scripts/Main.lua') ~= nil)\n"
        "print(table.concat(results, ' '))\n";
    for (bool sandbox : {true, false})
    {
        GameRun run;
        WriteFile(run.game / "keep.txt", "keep");
        std::string line = RunLine(run, script, sandbox);
        if (sandbox)
        {
            EXPECT_EQ(line, "WriteFile=false CreateFile=false CreateDir=false CopyFile=false RenameFile=false "
                            "DeleteFile=false OpenFile=false ReadFile=true");
            EXPECT_FALSE(FileExists(run.game / "written.txt"));
            EXPECT_FALSE(FileExists(run.game / "made"));
            EXPECT_EQ(ReadFile(run.game / "keep.txt"), "keep");
        }
        else
        {
            EXPECT_EQ(line, "WriteFile=true CreateFile=true CreateDir=true CopyFile=true RenameFile=true "
                            "DeleteFile=false OpenFile=true ReadFile=true");
        }
        // The engine's own files are written in both modes.
        EXPECT_TRUE(FileExists(run.home / ".morvantis/morvantis.cfg"));
        EXPECT_TRUE(FileExists(run.home / ".morvantis/morvantis.log"));
    }
}

TEST(Sandbox, InterpreterModuleRunsTextOnly)
{
    // Outside the sandbox the chunk is cut at its first NUL byte on its way in, so it never runs either.
    GameRun run;
    run.Script("Interpreter:ExecuteString(string.dump(function() print('ran precompiled') end))\n");
    RunResult r = run.Run({"-sandbox"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.find("ran precompiled"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nLua Error: precompiled chunks are not allowed in sandbox mode\n"), std::string::npos)
        << r.output;
    GameRun evaluated;
    EXPECT_EQ(RunLine(evaluated, "print(Interpreter:EvaluateString(string.char(27) .. 'Lua'))", true),
              "Lua:precompiled chunks are not allowed in sandbox mode\nfalse\t\x1bLua");
}

TEST(Sandbox, OutsideTheSandboxRequireFollowsLuaPath)
{
    GameRun run;
    run.Script("return {answer = 42}\n", "lib/answers.lua");
    run.Script("print(require('answers').answer)\n");
    RunResult r = run.Run({}, "", 60, {{"LUA_PATH", "./lib/?.lua"}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Main.lua\"\n42\n"), std::string::npos) << r.output;
}

// A C module built against the shared Lua library works on the player's state: its tables are
// the player's (a second copy of Lua would make them with its own empty part, which the
// player's could not fill), and it runs in the same collector.
TEST(Sandbox, OutsideTheSandboxRequireLoadsCModules)
{
    std::string module = MORVANTIS_LUA_MODULE;
    std::string folder = module.substr(0, module.rfind('/'));
    GameRun run;
    run.Script("local m = require('morvantis_module')\n"
               "local t = m.empty()\n"
               "for i = 1, 100 do t['k' .. i] = i end\n"
               "local sum = 0 for k, v in pairs(t) do sum = sum + v end\n"
               "collectgarbage()\n"
               "print(m.twice(21), sum, t.k7)\n");
    RunResult r = run.Run({}, "", 60, {{"LUA_CPATH", folder + "/?.so"}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Main.lua\"\n42\t5050\t7\n"), std::string::npos) << r.output;
}

// Script execution end to end: the Lua error report, precompiled ".luo" files and import.
#include "support/Harness.h"

#include <gtest/gtest.h>
#include <sys/time.h>

using namespace MorvantisTest;

namespace
{
    // Overlapping matches count too, since the search resumes one character past the last hit:
    // "aa" is found twice in "aaa".
    int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // The line that begins with prefix, without its line feed.
    std::string LineWith(const std::string& text, const std::string& prefix)
    {
        // The leading line feed ties the match to a line start, so "Error: " does not match inside
        // "Lua Error: ". It also means that the very first line of text is never found. When
        // several lines qualify, rfind picks the last one.
        size_t at = text.rfind("\n" + prefix);
        if (at == std::string::npos) return "";
        // The search starts past the line feed at the match itself, or the result would be empty.
        // A last line with no closing feed runs to the end of the text.
        size_t end = text.find('\n', at + 1);
        return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }

    // Sets access and modification time to a whole second with zero microseconds, so two files
    // given the same number tie exactly. A failed assertion leaves only this helper; the calling
    // test goes on.
    void SetTime(const std::string& path, long seconds)
    {
        timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
    }

    // Compiles Lua source into a precompiled chunk with the stand-alone interpreter's string.dump.
    void Precompile(const std::string& source, const std::string& path)
    {
        // The Lua one-liner uses bare file names, so it has to run with this folder as its working
        // directory.
        TempFolder work;
        WriteFile(work / "source.lua", source);
        RunResult r = RunProgram({"/usr/bin/lua5.1", "-e",
                                  "local f = assert(loadfile('source.lua')) "
                                  "local out = assert(io.open('out.luo', 'wb')) out:write(string.dump(f)) out:close()"},
                                 work.Path());
        // Either assert in the one-liner, on source that doesn't compile or an output that can't
        // be opened, ends the interpreter with a non-zero status. Nothing is then written to path.
        ASSERT_EQ(r.status, 0) << r.output;
        WriteFile(path, ReadFile(work / "out.luo"));
    }
}

TEST(Execution, LuaErrorsPrintOneReportLineAndEndWithStatusOne)
{
    struct Case
    {
        std::string script;
        std::string ending;    // how the report line ends
    };
    // Level 0 makes Lua's error() add no position, while the first case keeps the default and so
    // gets ":1: ". A message of several lines is folded into one: lines are trimmed and joined by
    // "|", so "a\n  b  " becomes "a|b", and an empty first line is dropped. The rest cover a
    // run-time error, a syntax error and errors raised inside App functions.
    const Case cases[] = {
        {"error('a\\n  b  ')", ":1: a|b"},
        {"error('\\nlast', 0)", "Lua Error: last"},
        {"error('one\\ntwo\\nthree', 0)", "Lua Error: one|two|three"},
        {"error(42, 0)", "Lua Error: 42"},
        {"local x = nil + 1", "attempt to perform arithmetic on a nil value"},
        {"x = = 1", "unexpected symbol near '='"},
        {"function App:Start() error('in start', 0) end", "Lua Error: in start"},
        {"function App:Loop() error('in loop', 0) end", "Lua Error: in loop"},
    };
    for (const Case& c : cases)
    {
        GameRun run;
        run.Script(c.script);
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 1) << c.script << "\n" << r.output;
        EXPECT_EQ(Count(r.output, "Lua Error: "), 1) << c.script << "\n" << r.output;
        std::string line = LineWith(r.output, "Lua Error: ");
        // Guards the unsigned subtraction below: a line shorter than the ending, such as the "" of
        // a missing report, would wrap around and make substr throw.
        ASSERT_GE(line.size(), c.ending.size()) << c.script << "\n" << r.output;
        EXPECT_EQ(line.substr(line.size() - c.ending.size()), c.ending) << c.script << "\n" << r.output;
        // A run that ends in an error must not leave a settings file behind.
        EXPECT_FALSE(FileExists(run.home / ".morvantis/morvantis.cfg")) << c.script;
        // The report is in the log too.
        EXPECT_NE(ReadFile(run.home / ".morvantis/morvantis.log").find(line + "\r\n"), std::string::npos);
    }
}

TEST(Execution, DebugErrorFromAScriptPrintsOneErrorLine)
{
    struct Case
    {
        std::string script, line;
    };
    for (const Case& c : {Case{"Debug:Error('boom')", "Error: boom"},
                          Case{"function App:Loop() Debug:Error('in loop') end", "Error: in loop"},
                          Case{"Debug:Assert(false)", "Error: Assert failed."},
                          Case{"Debug:Assert(false, 'custom')", "Error: custom"}})
    {
        GameRun run;
        run.Script(c.script);
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 1) << c.script << "\n" << r.output;
        EXPECT_EQ(Count(r.output, "Error: "), 2) << r.output;   // the missing Error.lua, and this one
        // Cutting the 7 characters of "Error: " and putting them back makes the whole expected
        // line the prefix. Equality then fails both when the line is missing and when more text
        // follows the message.
        EXPECT_EQ(LineWith(r.output, "Error: " + c.line.substr(7)), c.line) << r.output;
        EXPECT_FALSE(Has(r, "Lua Error")) << r.output;
        EXPECT_FALSE(FileExists(run.home / ".morvantis/morvantis.cfg")) << c.script;
    }
}

// The script's own error, not a broken engine invariant: named by its type, as lua.c names it.
TEST(Execution, AnErrorValueThatIsNoTextIsNamedByItsType)
{
    struct Case
    {
        std::string script, type;
    };
    for (const Case& c : {Case{"error({})", "table"}, Case{"error(nil)", "nil"}, Case{"error(true)", "boolean"}})
    {
        GameRun run;
        run.Script(c.script);
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 1) << c.script << "\n" << r.output;
        EXPECT_TRUE(Has(r, "\nLua Error: (error object is a " + c.type + " value)\n")) << c.script << "\n" << r.output;
        EXPECT_FALSE(Has(r, "Assert failed.")) << r.output;
    }
}

TEST(Execution, StrictlyNewerLuoBesideTheScriptRuns)
{
    struct Case
    {
        long luatime, luotime;
        bool luaexists;
        std::string ran;
    };
    // The cases are a newer .luo, a tie, an older .luo and no .lua at all. On a tie the source
    // wins, and in the last case luatime is unused.
    for (const Case& c : {Case{1000000, 2000000, true, "luo"}, Case{2000000, 2000000, true, "lua"},
                          Case{2000000, 1000000, true, "lua"}, Case{0, 1000000, false, "luo"}})
    {
        GameRun run;
        if (c.luaexists)
        {
            run.Script("print('ran lua')\n");
            SetTime(run.game / "Scripts/Main.lua", c.luatime);
        }
        Precompile("print('ran luo')\n", run.game / "Scripts/Main.luo");
        // Set after Precompile, because writing the file gives it the current time.
        SetTime(run.game / "Scripts/Main.luo", c.luotime);
        // Outside the sandbox only: a sandboxed game runs no precompiled chunk (see HostileHost).
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Has(r, "\nran " + c.ran + "\n")) << c.luatime << " " << c.luotime << "\n" << r.output;
        if (c.ran == "luo") EXPECT_TRUE(Has(r, "\nExecuting file \"Scripts/Main.luo\"\n")) << r.output;
        else EXPECT_TRUE(Has(r, "\nExecuting file \"" + run.game.Path() + "/Scripts/Main.lua\"\n")) << r.output;
    }
}

TEST(Execution, DownloadedContentRunsAsTextOnlyWithItsSourceId)
{
    struct Case
    {
        std::string file;
        std::string source;
        int status;
        std::string ending;
    };
    // The same chunk runs with source 0 and is refused with source 7, while plain text runs with
    // either. Where the file runs, currentsource() gives the passed id during the run and is back
    // at 0 afterwards.
    const Case cases[] = {
        {"Scripts/text.lua", "7", 0, "during 7\nran: true\nsource after: 0\n"},
        {"Scripts/text.lua", "0", 0, "during 0\nran: true\nsource after: 0\n"},
        {"Scripts/chunk.luo", "0", 0, "during 0\nran: true\nsource after: 0\n"},
        {"Scripts/chunk.luo", "7", 1, "Scripts/chunk.luo: precompiled chunks are not allowed in downloaded content\n"},
    };
    for (const Case& c : cases)
    {
        GameRun run;
        run.Script("print('during ' .. currentsource())\n", "Scripts/text.lua");
        Precompile("print('during ' .. currentsource())\n", run.game / "Scripts/chunk.luo");
        RunResult r = RunProgram({ProbePath("InterpreterProbe"), "execute", c.file, c.source}, run.game.Path(),
                                 {{"HOME", run.home.Path()}});
        EXPECT_EQ(r.status, c.status) << c.file << " " << c.source << "\n" << r.output;
        ASSERT_GE(r.output.size(), c.ending.size()) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - c.ending.size()), c.ending) << c.file << " " << c.source;
    }
}
TEST(Execution, ImportRunsAFileOnceAcrossSpellings)
{
    GameRun run;
    // The global count would reach 2 if any spelling below ran the file again.
    run.Script("count = (count or 0) + 1 print('lib ran ' .. count)\n", "Scripts/Lib/Util.lua");
    // The spellings differ in letter case, in "." and ".." steps and in being absolute. The last
    // import names the main script, which is already running.
    run.Script("print(import('Scripts/Lib/Util.lua'))\n"
               "print(import('scripts/lib/UTIL.lua'))\n"
               "print(import('Scripts/./Other/../Lib/Util.lua'))\n"
               "import('" + run.game.Path() + "/Scripts/Lib/util.lua')\n"
               "import('Scripts/Main.lua')\n"
               "print('count', count)\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Count(r.output, "lib ran"), 1) << r.output;
    EXPECT_TRUE(Has(r, "\ntrue\tScripts/Lib/Util.lua\n")) << r.output;
    // A repeated import still returns true, with the path as the caller spelled it rather than as
    // it was first imported.
    EXPECT_TRUE(Has(r, "\ntrue\tscripts/lib/UTIL.lua\n")) << r.output;
    EXPECT_TRUE(Has(r, "\ncount\t1\n")) << r.output;
}

TEST(Execution, ImportOfAMissingFileIsAScriptError)
{
    GameRun run;
    run.Script("print(pcall(import, 'Scripts/Nothing.lua'))\nprint('after')\n"
               "import('Scripts/Nothing.lua')\nprint('not reached')\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 1) << r.output;
    std::string path = run.game.Path() + "/Scripts/Nothing.lua";
    EXPECT_TRUE(Has(r, "\nError: Failed to read file \"" + path + "\".\nfalse\tFailed to import file \"" + path +
                           "\".\nafter\n")) << r.output;
    std::string main = run.game.Path() + "/Scripts/Main.lua";
    // Expects the chunk name uncut. Lua shortens a name over 43 characters (60 less 17 for its
    // frame), and "/Scripts/Main.lua" takes 17 of them, which leaves 26 for the game folder's
    // path.
    EXPECT_TRUE(Has(r, "\nLua Error: [string \"" + main + "\"]:3: Failed to import file \"" + path + "\".\n")) << r.output;
    EXPECT_FALSE(Has(r, "not reached")) << r.output;
}

TEST(Execution, ImportTakesANewerLuo)
{
    GameRun run;
    run.Script("print('lib lua')\n", "Scripts/Lib.lua");
    SetTime(run.game / "Scripts/Lib.lua", 1000000);
    Precompile("print('lib luo')\n", run.game / "Scripts/Lib.luo");
    SetTime(run.game / "Scripts/Lib.luo", 2000000);
    // The second spelling checks that a file run from its .luo still counts as imported under its
    // .lua name, whatever the letter case.
    run.Script("import('Scripts/Lib.lua') import('Scripts/LIB.lua')\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Count(r.output, "lib luo"), 1) << r.output;
    EXPECT_FALSE(Has(r, "lib lua")) << r.output;
}

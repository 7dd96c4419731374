// The binding's generation (binding/Generate.cmake, as the build runs it) on copies of binding/
// with one package row edited the way a careless change would: each edit takes a wrapper out of
// the reach of the rules that mend it, and the generation must fail naming what it lost, rather
// than build a binding without its checks. The check of the hand-written wrappers' readers
// (binding/CheckReaders.cmake) likewise on copies with one line of a wrapper edited, and the check
// of the script boundary (binding/CheckBoundary.cmake) on copies of engine files.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    struct Edit
    {
        const char* package;
        std::string row, replacement;
        // What the failure says.
        std::string message;
    };

    // CMake wraps its messages: they are compared as words without the line breaks.
    std::string Words(const std::string& output)
    {
        std::string words;
        for (char c : output)
        {
            bool space = c == '\n' || c == ' ';
            if (!space || (!words.empty() && words.back() != ' ')) words += space ? ' ' : c;
        }
        return words;
    }

    // Writes the text of the file from to the file to, its first match of row replaced; false when
    // the row is not in it. line is the number of the edited line.
    bool WriteEdited(const std::string& from, const std::string& to, const std::string& row,
                     const std::string& replacement, long& line)
    {
        std::string text = ReadFile(from);
        size_t at = text.find(row);
        if (at == std::string::npos) return false;
        line = std::count(text.begin(), text.begin() + long(at), '\n') + 1;
        WriteFile(to, text.replace(at, row.size(), replacement));
        return true;
    }

    // A copy of binding/ in the folder with the edit made; "" when the row to edit is not in the
    // file. line is the number of the edited line.
    std::string EditedCopy(const TempFolder& folder, const Edit& edit, long& line)
    {
        std::string binding = folder / "binding";
        std::filesystem::copy(SourcePath("binding"), binding, std::filesystem::copy_options::recursive);
        std::string path = binding + "/" + edit.package;
        return WriteEdited(path, path, edit.row, edit.replacement, line) ? binding : "";
    }

    RunResult Generate(const TempFolder& folder, const Edit& edit)
    {
        long line = 0;
        std::string binding = EditedCopy(folder, edit, line);
        if (binding.empty()) return RunResult{};
        return RunProgram({MORVANTIS_CMAKE, "-DGENERATOR=" MORVANTIS_TOLUA, "-DOUTPUT=" + (folder / "binding.cpp"), "-P",
                           binding + "/Generate.cmake"},
                          binding, {}, 100);
    }
}

TEST(BindingGeneration, AnEditedRowThatEscapesTheRulesFailsTheBuild)
{
    const std::vector<Edit> edits = {
        // A reference mark moved onto a number: the rule that hands marked results to the script
        // finds one wrapper fewer than there are marks.
        {"Core.pkg", "virtual long GetRefCount();", "virtual tolua_newref long GetRefCount();",
         "the rule that hands the entries marked tolua_newref to the script matches"},
        // An overload added before the hand-written forms of Font:Load renumbers the generated
        // wrappers: each replacement would stand in for the overload before its own.
        {"Font.pkg", "    static tolua_newref Font* Load(const std::string& path,",
         "    static bool Load(int size);\n    static tolua_newref Font* Load(const std::string& path,",
         "2 overloads of tolua_binding_Font_Load are hand-written, but tolua++ generates 3"},
        // A replaced accessor's variable renamed: its hand-written setter would replace nothing.
        {"Scene.pkg", "    Entity* parent;", "    Entity* parententity;",
         "replaces TOLUA_DISABLE_tolua_set_Entity_parent_ptr, which tolua++ no longer generates"},
        // A replaced row's comment names its wrapper's file after the row's meaning: a name that
        // is no file is caught there too.
        {"Core.pkg", "replaced in binding/ScriptOwnership.cpp", "replaced in binding/Ownership.cpp",
         "binding/Core.pkg names binding/Ownership.cpp as the replacement of a row, and there is no such file"},
        // Without the import function's row, the constants would never be inherited.
        {"binding.pkg", "bool Import @ import(const std::string& path);", "",
         "the rule that inherits the constants after import's registration matches 0 places"},
        // A parameter of a type the integer rule does not know would keep tolua++'s cast: the
        // reads that are neither floats nor mended are one more than the rule's matches.
        {"Math.pkg", "    iVec2(int x, int y);", "    iVec2(unsigned x, int y);",
         "the rule that converts numbers to integer parameters and fields matches"},
        // Code copied into the output as it stands, handing Lua a function of its own.
        {"binding.pkg", "$#include \"binding/ScriptChecks.h\"\n",
         "$#include \"binding/ScriptChecks.h\"\n$#define MORVANTIS_OPEN(L) lua_pushcfunction(L, luaopen_io)\n",
         "the generated code hands Lua a C function past the script boundary"},
    };
    // Side by side: each generation takes seconds.
    std::vector<TempFolder> folders(edits.size());
    std::vector<std::future<RunResult>> runs;
    for (size_t n = 0; n < edits.size(); ++n)
        runs.push_back(std::async(std::launch::async, Generate, std::cref(folders[n]), std::cref(edits[n])));
    for (size_t n = 0; n < edits.size(); ++n)
    {
        RunResult result = runs[n].get();
        SCOPED_TRACE(edits[n].package);
        ASSERT_NE(result.status, -1) << "the row to edit is not in the package any more";
        EXPECT_NE(result.status, 0) << result.output;
        EXPECT_NE(Words(result.output).find(edits[n].message), std::string::npos) << result.output;
        EXPECT_FALSE(FileExists(folders[n] / "binding.cpp"));
    }
}

namespace
{
    // Copies binding/, puts the replacement in place of the line and runs the readers' check over
    // every hand-written file of the copy. Gives the run and where the edited line is ("path:line:").
    RunResult CheckReaders(const TempFolder& folder, const Edit& edit, std::string& place)
    {
        long line = 0;
        std::string binding = EditedCopy(folder, edit, line);
        if (binding.empty()) return RunResult{};
        place = binding + "/" + edit.package + ":" + std::to_string(line) + ":";
        std::string sources;
        for (const auto& entry : std::filesystem::directory_iterator(binding))
        {
            if (entry.path().extension() == ".cpp") sources += (sources.empty() ? "" : ";") + entry.path().string();
        }
        return RunProgram({MORVANTIS_CMAKE, "-DSOURCES=" + sources, "-P", binding + "/CheckReaders.cmake"}, binding);
    }
}

TEST(BindingReaders, AHandWrittenCastOrUncheckedTextFailsTheBuild)
{
    const std::vector<Edit> edits = {
        {"MapBinding.cpp", "ScriptInteger<int>(tolua_S, 3, Map::LoadScripts);",
         "int(tolua_tonumber(tolua_S, 3, Map::LoadScripts));", "a Lua number cast to an integer type"},
        {"FontBinding.cpp", "ScriptInteger<unsigned long>(tolua_S, 7, 0);", "(unsigned long)tolua_tonumber(tolua_S, 7, 0);",
         "a Lua number cast to an integer type"},
        {"ContextBinding.cpp", "ScriptInteger<int>(tolua_S, 3, 0);\n    // A second context",
         "static_cast<int>(luaL_checknumber(tolua_S, 3));\n    // A second context", "a Lua number cast to an integer type"},
        {"GraphicsBinding.cpp", "int count = ScriptInteger<int>(L, 4, 0);", "int count = int(lua_tointeger(L, 4));",
         "Lua's own integer reader on a value of the stack"},
        {"ScriptChecks.cpp", "self->SetTexture(std::string(path), index)", "self->SetTexture(std::string(lua_tostring(L, 2)), index)",
         "a text read from the stack into neither a const char* variable nor a Lua function that takes a missing text"},
        {"ScriptChecks.cpp", "Morvantis::FileSystem::RealPath(path);", "Morvantis::FileSystem::RealPath(tolua_tostring(L, 1, nullptr));",
         "a text read from the stack into neither a const char* variable nor a Lua function that takes a missing text"},
        {"FontBinding.cpp", "const std::string path = ScriptText(tolua_S, 2, 0);",
         "const std::string path = tolua_tocppstring(tolua_S, 2, 0);", "a text argument read through Lua's conversion of a number"},
        {"MapBinding.cpp", "ScriptIsUsertype(tolua_S, 4, \"Object\", 1, &tolua_err)",
         "tolua_isusertype(tolua_S, 4, \"Object\", 1, &tolua_err)", "tolua++'s own type check"},
        {"MapBinding.cpp", "ScriptArgument(tolua_S, 4)", "tolua_tousertype(tolua_S, 4, 0)",
         "an object or value argument read past ScriptArgument"},
    };
    for (const Edit& edit : edits)
    {
        SCOPED_TRACE(edit.replacement);
        TempFolder folder;
        std::string place;
        RunResult result = CheckReaders(folder, edit, place);
        ASSERT_NE(result.status, -1) << "the line to edit is not in the file any more";
        EXPECT_NE(result.status, 0) << result.output;
        std::string words = Words(result.output);
        EXPECT_NE(words.find(place + " " + edit.message), std::string::npos) << result.output;
    }
    // The files as they are pass.
    TempFolder folder;
    std::string place;
    RunResult result = CheckReaders(folder, {"MapBinding.cpp", "", "", ""}, place);
    EXPECT_EQ(result.status, 0) << result.output;
}

namespace
{
    struct BoundaryEdit
    {
        const char* file;   // relative to the source folder
        std::string line, replacement;
    };

    // Copies the engine file with the edit made into the folder (under its own relative path) and
    // runs the boundary check on it. Gives the run and where the edited line is ("path:line:").
    RunResult CheckBoundary(const TempFolder& folder, const BoundaryEdit& edit, std::string& place)
    {
        long line = 0;
        std::string path = folder / edit.file;
        if (!WriteEdited(SourcePath(edit.file), path, edit.line, edit.replacement, line)) return RunResult{};
        place = path + ":" + std::to_string(line) + ":";
        return RunProgram({MORVANTIS_CMAKE, "-DSOURCES=" + path, "-P", SourcePath("binding/CheckBoundary.cmake")},
                          folder.Path());
    }
}

TEST(BindingBoundary, AHandWrittenRegistrationAroundTheBoundaryFailsTheBuild)
{
    const std::string message = "a C function handed to Lua past the script boundary";
    const std::vector<BoundaryEdit> edits = {
        {"binding/ScriptOwnership.cpp", "Morvantis::ScriptBoundary::Push(L, ScriptFunction::Of<GuardedEvent>(), 2);",
         "lua_pushcclosure(L, GuardedEvent, 2);"},
        // In parentheses, a registration passes by BindingSupport.h's macros.
        {"binding/BindingSupport.cpp", "Morvantis::ScriptBoundary::RegisterFunction(L, name, function);",
         "(tolua_function)(L, name, function.Get());"},
        {"binding/ScriptConstants.cpp", "Morvantis::ScriptBoundary::RegisterVariable(L, name, get, set);",
         "(tolua_variable)(L, name, get.Get(), set.Get());"},
        {"app/Interpreter.cpp", "ScriptBoundary::Push(L, ScriptFunction::Of<ReleaseCollector>());",
         "lua_pushcfunction(L, ReleaseCollector);"},
        {"app/Interpreter.cpp", "ScriptBoundary::Push(L, open);", "luaL_register(L, \"_G\", libraries);"},
        {"app/Debugger.cpp", "ScriptBoundary::SetHook(L, ScriptHook::Of<DebugHook>(), LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);",
         "lua_sethook(L, DebugHook, LUA_MASKLINE, 0);"},
        {"scene/World.cpp", "ScriptBoundary::CallProtected(L, ScriptFunction::Of<ProtectedWalk>(), &walk)",
         "lua_cpcall(L, ProtectedWalk, &walk)"},
    };
    for (const BoundaryEdit& edit : edits)
    {
        SCOPED_TRACE(edit.replacement);
        TempFolder folder;
        std::string place;
        RunResult result = CheckBoundary(folder, edit, place);
        ASSERT_NE(result.status, -1) << "the line to edit is not in the file any more";
        EXPECT_NE(result.status, 0) << result.output;
        EXPECT_NE(Words(result.output).find(place + " " + message), std::string::npos) << result.output;
    }
    // Every source and header of the engine as it is passes (the boundary's own file among them).
    std::string sources;
    for (const char* folder : {"core", "math", "app", "binding", "scene", "graphics", "render", "render/opengl", "entities",
                               "terrain", "physics", "audio", "navigation", "gui", "network", "steam"})
    {
        for (const auto& entry : std::filesystem::directory_iterator(SourcePath(folder)))
        {
            if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
                sources += (sources.empty() ? "" : ";") + entry.path().string();
        }
    }
    RunResult result = RunProgram({MORVANTIS_CMAKE, "-DSOURCES=" + sources, "-P", SourcePath("binding/CheckBoundary.cmake")},
                                  SourcePath(""));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(sources.find("app/ScriptBoundary.cpp"), std::string::npos);
}

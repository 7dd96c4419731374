// The binding's generation (binding/Generate.cmake, as the build runs it) on copies of binding/
// with one package row edited the way a careless change would: each edit takes a wrapper out of
// the reach of the rules that mend it, and the generation must fail naming what it lost, rather
// than build a binding without its checks.
#include "support/Harness.h"

#include <gtest/gtest.h>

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

    RunResult Generate(const TempFolder& folder, const Edit& edit)
    {
        std::string binding = folder / "binding";
        std::filesystem::copy(SourcePath("binding"), binding, std::filesystem::copy_options::recursive);
        std::string path = binding + "/" + edit.package;
        std::string text = ReadFile(path);
        size_t at = text.find(edit.row);
        if (at == std::string::npos) return RunResult{};
        WriteFile(path, text.replace(at, edit.row.size(), edit.replacement));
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
        // CMake wraps its messages: the words are compared without the line breaks.
        std::string words;
        for (char c : result.output)
        {
            bool space = c == '\n' || c == ' ';
            if (!space || (!words.empty() && words.back() != ' ')) words += space ? ' ' : c;
        }
        EXPECT_NE(words.find(edits[n].message), std::string::npos) << result.output;
        EXPECT_FALSE(FileExists(folders[n] / "binding.cpp"));
    }
}

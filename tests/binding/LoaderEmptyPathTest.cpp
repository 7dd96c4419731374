// Every loader a script reaches with a path, and the interpreter's runners of script files, given nil
// (a mistyped variable) or "": the binding takes the nil as "", and the loader either prints its
// failure line naming "" or, where its reference row says so, gives its failed result with no line.
// None reads the working folder as the file.
// The loaders are read from binding/*.pkg, so that a new one is held to the same.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace MorvantisTest;

namespace
{
    struct Loader
    {
        std::string name;     // Class:Function, as the reference shows it
        std::string call;     // the call with PATH where the path goes
        std::string failed;   // the first result of a failed load, as tostring shows it
        bool silent = false;  // the row says "" gives that result with no line
    };

    std::string Trim(const std::string& text)
    {
        size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
        return first == std::string::npos ? "" : text.substr(first, last - first + 1);
    }

    // The two paths each loader is given, by the name the output shows.
    const std::vector<std::pair<std::string, std::string>> Paths = {{"nil", "nil"}, {"empty", "''"}};

    // Rows named Load..., ExecuteFile or EvaluateFile whose first parameter is a path, with a meaning
    // (a row registered twice carries its meaning once).
    std::vector<Loader> ReadLoaders()
    {
        // Instances for the loaders that are functions of an object (made by the script's first lines).
        const std::map<std::string, std::string> instances = {{"Entity", "pivot"}, {"Terrain", "terrain"}};
        const std::regex classline(R"(^class (\w+))");
        const std::regex row(R"(^\s*(static\s+)?(virtual\s+)?(tolua_newref\s+)?([\w:]+)\s*(\*?)\s+(Load\w*|ExecuteFile|EvaluateFile)\(const std::string& path([^)]*)\);\s*//\s*(.*)$)");
        const std::regex silent(R"re("" \(and nil\) gives \w+ with no line)re");
        std::vector<Loader> loaders;
        for (const auto& entry : std::filesystem::directory_iterator(SourcePath("binding")))
        {
            if (entry.path().extension() != ".pkg") continue;
            std::istringstream in(ReadFile(entry.path()));
            std::string klass;
            for (std::string line; std::getline(in, line);)
            {
                std::smatch m;
                if (std::regex_search(line, m, classline)) klass = m[1];
                if (!std::regex_match(line, m, row)) continue;
                Loader loader;
                bool isstatic = m[1].matched;
                std::string result = m[4], pointer = m[5], function = m[6], rest = m[7], meaning = m[8];
                loader.name = klass + ":" + function;
                // Forms after the first are told apart by their number.
                int form = 1;
                for (const Loader& other : loaders) form += other.name == loader.name || other.name.rfind(loader.name + "/", 0) == 0;
                if (form > 1) loader.name += "/" + std::to_string(form);
                // The arguments after the path up to the first with a default: a number, a text or nil.
                std::string arguments;
                std::istringstream parameters(rest);
                for (std::string parameter; std::getline(parameters, parameter, ',');)
                {
                    parameter = Trim(parameter);
                    if (parameter.empty()) continue;
                    if (parameter.find('=') != std::string::npos) break;
                    if (parameter.find("std::string") != std::string::npos) arguments += ", ''";
                    else if (parameter.find('*') != std::string::npos) arguments += ", nil";
                    else arguments += ", 12";
                }
                std::string receiver = klass;
                if (!isstatic)
                {
                    auto instance = instances.find(klass);
                    if (instance == instances.end())
                    {
                        ADD_FAILURE() << loader.name << " is a function of an object this test cannot make";
                        continue;
                    }
                    receiver = instance->second;
                }
                loader.call = receiver + ":" + function + "(PATH" + arguments + ")";
                loader.failed = !pointer.empty() ? "nil" : result == "bool" ? "false" : "-1";
                loader.silent = std::regex_search(meaning, silent);
                EXPECT_NE(meaning.find("\"\""), std::string::npos) << loader.name << ": its row does not say what \"\" gives";
                loaders.push_back(loader);
            }
        }
        return loaders;
    }
}

TEST(LoaderEmptyPath, NilAndTheEmptyPathFailWithTheirLineNotTheWorkingFolder)
{
    std::vector<Loader> loaders = ReadLoaders();
    std::set<std::string> names;
    for (const Loader& loader : loaders) names.insert(loader.name);
    // The reading of the packages finds the loaders the issue met, each overload its own row.
    for (const char* name : {"Sound:Load", "Model:Load", "Map:Load", "Map:Load/2", "Texture:Load", "Material:Load", "Shader:Load",
                             "Shader:Load/2", "Prefab:Load", "Font:Load", "Shape:Load", "Entity:LoadAnimation", "Terrain:LoadHeightmap",
                             "Interpreter:ExecuteFile", "Interpreter:EvaluateFile"})
        EXPECT_TRUE(names.count(name)) << name << " was not read from the packages";
    ASSERT_GE(loaders.size(), 15u);

    // Each call with nil, then with "", between markers: its lines, then its first result.
    std::string script = "pivot = Pivot:Create()\nterrain = Terrain:Create(64)\n"
                         "local function report(ok, result) print('result ' .. (ok and tostring(result) or 'error ' .. result)) end\n";
    for (const Loader& loader : loaders)
    {
        for (const auto& [label, path] : Paths)
        {
            std::string call = std::regex_replace(loader.call, std::regex("PATH"), path);
            script += "print('call " + loader.name + " " + label + "')\nreport(pcall(function() return " + call + " end))\n";
        }
    }
    SceneRun run;
    const RunResult& r = run.RunScene(script);
    ASSERT_EQ(r.status, 0) << r.output;

    // The lines each call printed, by its name and path.
    std::map<std::string, std::vector<std::string>> lines;
    std::map<std::string, std::string> results;
    std::string current;
    std::istringstream out(r.output);
    for (std::string line; std::getline(out, line);)
    {
        if (line.rfind("call ", 0) == 0) current = line.substr(5);
        else if (line.rfind("result ", 0) == 0 && !current.empty()) { results[current] = line.substr(7); current.clear(); }
        else if (!current.empty()) lines[current].push_back(line);
    }
    const std::string folder = run.game.Path();
    for (const Loader& loader : loaders)
    {
        for (const auto& [label, path] : Paths)
        {
            std::string key = loader.name + " " + label;
            ASSERT_TRUE(results.count(key)) << key << " did not return:\n" << r.output;
            EXPECT_EQ(results[key], loader.failed) << key;
            const std::vector<std::string>& printed = lines[key];
            bool failureline = false;
            for (const std::string& line : printed)
            {
                EXPECT_EQ(line.find(folder), std::string::npos) << key << " reads the working folder: " << line;
                EXPECT_NE(line.find("\"\""), std::string::npos) << key << " prints a line that does not name \"\": " << line;
                failureline = failureline || line.rfind("Error: ", 0) == 0;
            }
            if (loader.silent) EXPECT_TRUE(printed.empty()) << key << " prints, though its row says no line";
            else EXPECT_TRUE(failureline) << key << " prints no failure line";
        }
        // Nil is the empty path.
        EXPECT_EQ(lines[loader.name + " nil"], lines[loader.name + " empty"]) << loader.name;
    }
}

// import takes nil as "" too, and raises its error naming "" without running the working folder.
TEST(LoaderEmptyPath, ImportOfNilOrTheEmptyPathRaisesItsErrorNamingIt)
{
    GameRun run;
    run.Script(R"(
for _, path in ipairs({'nil', "''"}) do
    local ok, why = pcall(loadstring('return import(' .. path .. ')'))
    print(path .. ': ' .. tostring(ok) .. ', ' .. tostring(why))
end
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "nil: false, [string \"return import(nil)\"]:1: Failed to import file \"\".\n")) << r.output;
    EXPECT_TRUE(Has(r, "'': false, [string \"return import('')\"]:1: Failed to import file \"\".\n")) << r.output;
    EXPECT_EQ(r.output.find("Executing file \"" + run.game.Path() + "\""), std::string::npos) << r.output;
}

// The examples of docs/scripting.md, run through the player so that the guide cannot drift from the
// engine. A block fenced as "```lua run" is a game's Scripts/Main.lua ("```lua run sandbox" runs it
// with -sandbox, "```lua run fails" expects the Lua error's status 1, and words from the first one
// that begins with + or - on, "```lua run +frames 2", go to the player as its arguments); the blocks
// fenced as "```lua file PATH" before it are written into its folder, and a "```text prints" block
// after it lists lines that its output holds, in that order ("..." standing for any text). Each
// game runs with the engine's content and an empty Scripts/Error.lua; a loop is ended after three
// frames. Every lua block, run or not, loads only files that the content ships or that it writes.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

using namespace MorvantisTest;

namespace
{
    struct Example
    {
        int line = 0;                 // of the opening fence in the guide
        bool runs = true;             // false for a plain "```lua" block, which is only read
        std::vector<std::string> options;
        std::vector<std::string> args;  // for the player
        std::string script;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> prints;
    };

    std::vector<std::string> Words(const std::string& text)
    {
        std::istringstream in(text);
        std::vector<std::string> words;
        std::string word;
        while (in >> word) words.push_back(word);
        return words;
    }

    std::vector<Example> Examples(const std::string& guide)
    {
        std::vector<Example> examples;
        std::vector<std::pair<std::string, std::string>> files;
        std::istringstream in(guide);
        std::string line;
        int number = 0;
        while (std::getline(in, line))
        {
            ++number;
            if (line.rfind("```", 0) != 0 || line.size() == 3) continue;
            std::vector<std::string> info = Words(line.substr(3));
            int opened = number;
            std::string body;
            while (std::getline(in, line) && line.rfind("```", 0) != 0)
            {
                ++number;
                body += line + "\n";
            }
            ++number;
            if (info.size() >= 3 && info[0] == "lua" && info[1] == "file") files.push_back({info[2], body});
            else if (info.size() >= 2 && info[0] == "lua" && info[1] == "run")
            {
                Example example;
                example.line = opened;
                auto first = std::find_if(info.begin() + 2, info.end(),
                                          [](const std::string& word) { return word[0] == '+' || word[0] == '-'; });
                example.options.assign(info.begin() + 2, first);
                example.args.assign(first, info.end());
                example.script = body;
                example.files.swap(files);
                examples.push_back(example);
            }
            else if (info.size() == 1 && info[0] == "lua")
            {
                Example example;
                example.line = opened;
                example.runs = false;
                example.script = body;
                examples.push_back(example);
            }
            else if (info.size() == 2 && info[0] == "text" && info[1] == "prints" && !examples.empty())
            {
                std::istringstream lines(body);
                while (std::getline(lines, line))
                    if (!line.empty()) examples.back().prints.push_back(line);
            }
        }
        return examples;
    }

    // A printed line as the guide shows it: "..." stands for any text (a folder, say).
    bool Matches(const std::string& line, const std::string& shown)
    {
        size_t at = 0, from = 0;
        while (true)
        {
            size_t dots = shown.find("...", from);
            std::string piece = shown.substr(from, dots == std::string::npos ? std::string::npos : dots - from);
            at = line.find(piece, at);
            if (at == std::string::npos) return false;
            at += piece.size();
            if (dots == std::string::npos) return true;
            from = dots + 3;
        }
    }

    bool Has(const std::vector<std::string>& options, const std::string& option)
    {
        return std::find(options.begin(), options.end(), option) != options.end();
    }

    // A quoted text that names a file or folder of a game: no spaces or other signs, and a folder
    // in it or a content file's extension ("Fonts/Arial.ttf", "save.txt").
    bool IsPath(const std::string& text)
    {
        static const std::regex path(R"([A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*)");
        static const std::regex file(R"(.*\.(tex|mdl|mat|shader|phy|wav|ttf|map|pfb|lua|luo|Lua|zip|pak|txt|tga))");
        return std::regex_match(text, path) && (text.find('/') != std::string::npos || std::regex_match(text, file));
    }

    // The files an example names that neither the engine's content ships nor the example wrote
    // before naming them: its file blocks, Scripts/Main.lua and Scripts/Error.lua (the test writes
    // them), and the paths it hands to a writer of the file system.
    std::vector<std::string> MissingFiles(const Example& example)
    {
        std::set<std::string> written = {"Scripts/Main.lua", "Scripts/Error.lua", "Scripts/App.Lua"};
        for (const auto& [path, content] : example.files) written.insert(path);
        static const std::regex quoted(R"re("([^"\n]*)"|'([^'\n]*)')re");
        static const std::regex writer(R"((WriteFile|CreateFile|CreateDir|OpenFile)\(\s*$)");
        std::vector<std::string> missing;
        const std::string& script = example.script;
        for (auto it = std::sregex_iterator(script.begin(), script.end(), quoted); it != std::sregex_iterator(); ++it)
        {
            std::string text = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
            if (!IsPath(text)) continue;
            size_t at = size_t(it->position());
            std::string before = script.substr(at < 40 ? 0 : at - 40, at < 40 ? at : 40);
            if (std::regex_search(before, writer))
            {
                written.insert(text);
                continue;
            }
            bool inside = false;
            for (const std::string& path : written) inside = inside || path.rfind(text + "/", 0) == 0;
            if (written.count(text) || inside || std::filesystem::exists(ContentPath(text))) continue;
            missing.push_back(text);
        }
        return missing;
    }

    // Lines of the engine that any game may print: loaders naming what they load and the sandbox
    // notice; no error line, also not for the default font the context looks for first.
    bool Expected(const std::string& line)
    {
        return line.find("Error:") == std::string::npos && line.find("Lua Error") == std::string::npos;
    }
}

TEST(ScriptingGuide, EveryExampleRuns)
{
    std::vector<Example> examples = Examples(ReadFile(SourcePath("docs/scripting.md")));
    ASSERT_GE(examples.size(), 8u) << "the guide's runnable examples were not found";
    for (const Example& example : examples)
    {
        if (!example.runs) continue;
        SCOPED_TRACE("the example at docs/scripting.md:" + std::to_string(example.line));
        GameRun run;
        CopyContent(run.game.Path());
        run.Script("", "Scripts/Error.lua");
        for (const auto& [path, content] : example.files) WriteFile(run.game / path, content);
        run.Script(example.script);
        // The player runs Scripts/App.Lua before Scripts/Main.lua: here it ends a loop after three frames.
        run.Script(R"(import("Scripts/Main.lua")
local loop, frames = App.Loop, 0
if loop then
    function App:Loop()
        frames = frames + 1
        local more = loop(self)
        return more and frames < 3
    end
end
)", "Scripts/App.Lua");
        std::vector<std::string> args = example.args;
        if (Has(example.options, "sandbox")) args.push_back("-sandbox");
        RunResult r = run.Run(args);
        bool fails = Has(example.options, "fails");
        EXPECT_EQ(r.status, fails ? 1 : 0) << r.output;
        EXPECT_EQ(r.output.find("Lua Error") != std::string::npos, fails) << r.output;
        std::istringstream lines(r.output);
        std::string line;
        size_t next = 0;
        while (std::getline(lines, line))
        {
            if (!fails)
            {
                EXPECT_TRUE(Expected(line)) << line;
            }
            if (next < example.prints.size() && Matches(line, example.prints[next])) ++next;
        }
        EXPECT_EQ(next, example.prints.size()) << "missing \"" << (next < example.prints.size() ? example.prints[next] : "")
                                               << "\" in\n" << r.output;
    }
}

// A game copied from the guide runs with the engine's content and nothing else: a name it loads must
// be shipped there, or written by the example itself first.
TEST(ScriptingGuide, ExamplesLoadOnlyShippedOrWrittenFiles)
{
    struct Case
    {
        const char* script;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"local t = Texture:Load(\"Materials/Terrain/grass.tex\")\n", {}, {"Materials/Terrain/grass.tex"}},
        {"local f = Font:Load('Fonts/Arial.ttf', 12)\nlocal s = Sound:Load(\"Sound/UI/click.wav\")\n", {}, {}},
        {"FileSystem:CreateDir(\"Maps\")\nlocal f = FileSystem:WriteFile(\"Maps/notes.txt\")\n"
         "print(FileSystem:ReadFile(\"Maps/notes.txt\"))\n",
         {}, {}},
        {"print(FileSystem:ReadFile(\"notes.txt\"))\nFileSystem:WriteFile(\"notes.txt\")\n", {}, {"notes.txt"}},
        {"box:SetScript(\"Scripts/Objects/Spin.lua\")\nprint(\"a/b or c\", \"%.2f\")\n",
         {{"Scripts/Objects/Spin.lua", ""}}, {}},
        {"Map:Load(\"Maps/start.map\")\n", {}, {"Maps/start.map"}},
    };
    for (const Case& c : cases)
    {
        Example example;
        example.script = c.script;
        example.files = c.files;
        EXPECT_EQ(MissingFiles(example), c.missing) << c.script;
    }

    std::vector<Example> examples = Examples(ReadFile(SourcePath("docs/scripting.md")));
    for (const Example& example : examples)
    {
        std::vector<std::string> missing = MissingFiles(example);
        EXPECT_TRUE(missing.empty()) << "the example at docs/scripting.md:" << example.line << " loads \""
                                     << (missing.empty() ? "" : missing[0]) << "\", which neither the content ships nor "
                                     << "the example writes";
    }
}

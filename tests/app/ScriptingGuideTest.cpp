// The examples of docs/scripting.md, run through the player so that the guide cannot drift from the
// engine. A block fenced as "```lua run" is a game's Scripts/Main.lua ("```lua run sandbox" runs it
// with -sandbox, "```lua run fails" expects the Lua error's status 1); the blocks fenced as
// "```lua file PATH" before it are written into its folder, and a "```text prints" block after it
// lists lines that its output holds, in that order ("..." standing for any text). Each game runs with the engine's content and an
// empty Scripts/Error.lua; a loop is ended after three frames.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace MorvantisTest;

namespace
{
    struct Example
    {
        int line = 0;                 // of the opening fence in the guide
        std::vector<std::string> options;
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
                example.options.assign(info.begin() + 2, info.end());
                example.script = body;
                example.files.swap(files);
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
        std::vector<std::string> args;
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

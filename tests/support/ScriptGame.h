// A game played through the player from its Scripts/Main.lua: a prelude of the test file's own
// helpers (which prints the "---" marker) and then the case's code.
#pragma once

#include "support/Harness.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace MorvantisTest
{
    class ScriptGame
    {
    public:
        GameRun run;
        RunResult result;

        // Lines that start with one of the skipped texts are left out of what Play gives: the
        // loaders' lines that the cases do not look at. A game with content gets a copy of the
        // engine's content before its files are written.
        explicit ScriptGame(std::string prelude, std::vector<std::string> skipped = {}, bool content = false)
            : opening(std::move(prelude)), skipped(std::move(skipped)), content(content)
        {
        }

        // Writes the files (name to text) and Scripts/Main.lua, runs the player, and gives the
        // game's own lines (ScriptOutputLines) less the skipped ones.
        std::string Play(const std::string& main, const std::map<std::string, std::string>& files = {})
        {
            if (content) CopyContent(run.game.Path());
            for (const auto& [name, text] : files) run.Script(text, name);
            run.Script(opening + main);
            result = run.Run();
            std::string lines = ScriptOutputLines(result.output);
            if (skipped.empty()) return lines;
            std::istringstream in(lines);
            std::string line, out;
            while (std::getline(in, line))
            {
                bool skip = false;
                for (const std::string& start : skipped) skip = skip || line.rfind(start, 0) == 0;
                if (!skip) out += line + "\n";
            }
            return out;
        }

    private:
        std::string opening;
        std::vector<std::string> skipped;
        bool content;
    };
}

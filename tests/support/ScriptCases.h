// Tables of small games: the player runs Main.lua beside other scripts and the engine's content,
// and its output must hold some lines in order and never others.
#pragma once

#include "support/Harness.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace MorvantisTest
{
    inline RunResult RunScripts(const std::vector<std::pair<const char*, const char*>>& scripts, const std::string& main,
                                const std::vector<std::string>& args, int timeoutseconds)
    {
        GameRun run;
        CopyContent(run.game.Path());
        for (const auto& script : scripts) run.Script(script.second, script.first);
        run.Script(main);
        return run.Run(args, "", timeoutseconds);
    }

    // Each of lines in the output, in this order, and none of never anywhere.
    inline void ExpectInOrder(const RunResult& r, const std::vector<const char*>& lines, std::initializer_list<const char*> never)
    {
        size_t at = 0;
        for (const char* line : lines)
        {
            size_t found = r.output.find(line, at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << r.output;
            if (found != std::string::npos) at = found + 1;
        }
        for (const char* text : never) EXPECT_EQ(r.output.find(text), std::string::npos) << r.output;
    }
}

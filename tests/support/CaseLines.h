// The lines of a game that runs a table of cases in one player: each case prints one line marked
// with '>', and the game's last line is ">end".
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace MorvantisTest
{
    // Checks the marked lines of the output against the cases' expected texts in order, then the
    // end mark; a run cut short (a case that ended the process) says after which case.
    template <class Case> void ExpectCaseLines(const std::string& output, const std::vector<Case>& cases)
    {
        std::istringstream lines(output);
        std::string line;
        size_t i = 0;
        while (std::getline(lines, line))
        {
            if (line.empty() || line[0] != '>') continue;
            if (i < cases.size())
                EXPECT_EQ(line.substr(1), cases[i].expected) << cases[i].code;
            else if (i == cases.size())
                EXPECT_EQ(line, ">end");
            else
                ADD_FAILURE() << "a marked line after the end: " << line << "\n" << output;
            ++i;
        }
        EXPECT_EQ(i, cases.size() + 1) << "the run ended after case " << i << "\n" << output;
    }
}

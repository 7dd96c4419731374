// The allocation-failure and re-entry tables cost the normal suite more than all its other tests
// together. tools/sanitize.sh runs them whole against the sanitized player (MORVANTIS_WHOLE_TABLES=1):
// every row, every collection cycle. The normal suite runs every fourth row, and samples the cycles.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace MorvantisTest
{
    inline bool WholeTables()
    {
        const char* whole = std::getenv("MORVANTIS_WHOLE_TABLES");
        return whole && std::string(whole) == "1";
    }

    // Whether the normal suite leaves out the row named name of rows (each with a name).
    template <class Row> bool SampledOut(const std::vector<Row>& rows, const std::string& name)
    {
        if (WholeTables()) return false;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) return i % 4 != 0;
        return false;
    }
}

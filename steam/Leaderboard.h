// A platform leaderboard with its global top ten as downloaded when it was found.
#pragma once

#include "core/Object.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Leaderboard : public Object
    {
    public:
        static const int Ascending = 1;
        static const int Descending = 2;
        static const int Numeric = 1;
        static const int Time = 2;
        static const int MaxEntries = 10;

        uint64_t handle = 0;
        int scores[MaxEntries] = {};
        uint64_t users[MaxEntries] = {};

        virtual ~Leaderboard();

        virtual std::string GetClassName();
        bool SetScore(int score, bool force = false);
        // The board's total on the platform, not the number of entries held.
        int CountEntries();
        int GetEntryScore(int index);
        std::string GetEntryUserID(int index);
        // The name scripts reach GetEntryUserID by (its self error names it so).
        std::string GetEntryUserID_(int index);

    private:
        bool ValidIndex(int index);
    };
}

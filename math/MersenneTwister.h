// The MT19937 random generator behind Math::Random.
#pragma once

#include <cstdint>

namespace Morvantis
{
    class MersenneTwister
    {
    public:
        void Seed(uint32_t seed);
        uint32_t NextUInt32();
        // A real in [0, 1], both ends reachable.
        double NextClosed();

    private:
        static const int Size = 624;
        uint32_t state[Size] = {};
        int index = Size + 1; // never seeded: the first draw seeds with 5489
    };
}

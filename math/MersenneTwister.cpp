// The published MT19937 algorithm.
#include "math/MersenneTwister.h"

namespace Morvantis
{
    // Produces a repeatable stream of 32-bit pseudo-random numbers from 624 words of state.
    // Seeding fills the words and marks them as used up, so the next draw renews the whole block
    // before handing out scrambled words one by one.
    void MersenneTwister::Seed(uint32_t seed)
    {
        state[0] = seed;
        for (int i = 1; i < Size; ++i)
            state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + uint32_t(i);
        index = Size;
    }

    uint32_t MersenneTwister::NextUInt32()
    {
        static const uint32_t magic[2] = {0, 0x9908b0dfu};
        if (index == Size + 1) Seed(5489);
        if (index >= Size)
        {
            const int m = 397;
            int k = 0;
            for (; k < Size - m; ++k)
            {
                uint32_t y = (state[k] & 0x80000000u) | (state[k + 1] & 0x7fffffffu);
                state[k] = state[k + m] ^ (y >> 1) ^ magic[y & 1];
            }
            for (; k < Size - 1; ++k)
            {
                uint32_t y = (state[k] & 0x80000000u) | (state[k + 1] & 0x7fffffffu);
                // The offset is negative: 397 - 624 = -227, so k = 227 reads state[0]. That word
                // was already renewed in this pass, so the loops must run in this order.
                state[k] = state[k + (m - Size)] ^ (y >> 1) ^ magic[y & 1];
            }
            uint32_t y = (state[Size - 1] & 0x80000000u) | (state[0] & 0x7fffffffu);
            state[Size - 1] = state[m - 1] ^ (y >> 1) ^ magic[y & 1];
            index = 0;
        }
        uint32_t y = state[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    double MersenneTwister::NextClosed()
    {
        // The divisor is the largest draw, 2^32 - 1, which therefore gives 1.
        return double(NextUInt32()) * (1.0 / 4294967295.0);
    }
}

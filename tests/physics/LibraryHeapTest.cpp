// The library's heap: blocks of every size, taken and given back in a mixed order, stay aligned,
// apart and intact, as the library's own blocks and arrays need.
#include "physics/LibraryHeap.h"

#include <LinearMath/btAlignedAllocator.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

using namespace Morvantis;

TEST(LibraryHeap, BlocksOfEverySizeStayAlignedApartAndIntact)
{
    LibraryHeap::Install();
    struct Block
    {
        unsigned char* data;
        size_t size;
        unsigned char fill;
    };
    std::mt19937 random(3);
    std::vector<Block> blocks;
    auto take = [&](size_t size) {
        auto* data = static_cast<unsigned char*>(btAlignedAlloc(size, 16));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u) << size;
        unsigned char fill = static_cast<unsigned char>(random());
        std::memset(data, fill, size);
        blocks.push_back({data, size, fill});
    };
    auto intact = [](const Block& b) {
        for (size_t i = 0; i < b.size; ++i)
        {
            if (b.data[i] != b.fill) return false;
        }
        return true;
    };
    // Sizes across the small classes, their edges and the large blocks beyond them.
    for (size_t size : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(48), size_t(700), size_t(1008), size_t(1024),
                        size_t(1025), size_t(4096), size_t(70000)})
    {
        for (int n = 0; n < 40; ++n) take(size);
    }
    for (int round = 0; round < 4; ++round)
    {
        // Give back about half, in no order, then take as many of random sizes.
        std::shuffle(blocks.begin(), blocks.end(), random);
        size_t keep = blocks.size() / 2;
        for (size_t i = keep; i < blocks.size(); ++i)
        {
            EXPECT_TRUE(intact(blocks[i])) << blocks[i].size;
            btAlignedFree(blocks[i].data);
        }
        blocks.resize(keep);
        for (size_t i = 0; i < keep; ++i) take(1 + random() % 1500);
    }
    for (const Block& b : blocks)
    {
        EXPECT_TRUE(intact(b)) << b.size;
        btAlignedFree(b.data);
    }
}

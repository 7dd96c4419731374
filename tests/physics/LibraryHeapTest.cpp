// The library's heap: blocks of every size, taken and given back in a mixed order, stay aligned,
// apart and intact, as the library's own blocks and arrays need; chunks whose blocks are all given
// back go back to the system; every room giver is asked.
#include "core/AddressChecks.h"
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

// Chunks none of whose blocks is taken go back to the system: a crowd of blocks of one size given
// back but for a few leaves the chunks of the few, whose blocks stay intact, and blocks of that size
// are had again afterwards.
TEST(LibraryHeap, GiveBackFreesTheChunksOfBlocksGivenBack)
{
#ifdef MORVANTIS_ADDRESS_CHECKS
    GTEST_SKIP() << "under AddressSanitizer the library's blocks come from malloc";
#endif
    LibraryHeap::Install();
    // A size few of the library's objects have: 64 blocks of it to a 64 KiB chunk.
    const size_t size = 1000;
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 2016; ++i)
    {
        blocks.push_back(static_cast<unsigned char*>(btAlignedAlloc(size, 16)));
        std::memset(blocks.back(), i % 251, size);
    }
    // One block in 504 stays: four chunks at most keep blocks of this size.
    std::vector<size_t> kept;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (i % 504 == 0) kept.push_back(i);
        else btAlignedFree(blocks[i]);
    }
    size_t given = LibraryHeap::GiveBack();
    EXPECT_GE(given, size_t(2016 / 64 - 4 - 1) * 64 * 1024);
    for (size_t i : kept)
    {
        EXPECT_TRUE(std::all_of(blocks[i], blocks[i] + size, [i](unsigned char c) { return c == i % 251; })) << i;
        btAlignedFree(blocks[i]);
    }
    // Taken again from new chunks, apart and aligned.
    std::vector<unsigned char*> again;
    for (int i = 0; i < 200; ++i)
    {
        again.push_back(static_cast<unsigned char*>(btAlignedAlloc(size, 16)));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(again.back()) % 16, 0u);
        std::memset(again.back(), 7, size);
    }
    std::sort(again.begin(), again.end());
    for (size_t i = 1; i < again.size(); ++i) EXPECT_GE(again[i], again[i - 1] + size);
    for (unsigned char* block : again) btAlignedFree(block);
}

namespace
{
    int calls[8] = {};
    template <int N> void CountedGiver() { ++calls[N]; }
}

// Every room giver is asked, however many there are: beside the pools' and the worlds' own, eight
// more, each added twice, are each called once a GiveBack (a table of four dropped the fifth).
TEST(LibraryHeap, GiveBackAsksEveryRoomGiverOnce)
{
    LibraryHeap::Install();
    void (*givers[])() = {CountedGiver<0>, CountedGiver<1>, CountedGiver<2>, CountedGiver<3>,
                          CountedGiver<4>, CountedGiver<5>, CountedGiver<6>, CountedGiver<7>};
    for (int round = 0; round < 2; ++round)
        for (auto giver : givers) LibraryHeap::AddRoomGiver(giver);
    LibraryHeap::GiveBack();
    for (int n = 0; n < 8; ++n) EXPECT_EQ(calls[n], 1) << "giver " << n;
}

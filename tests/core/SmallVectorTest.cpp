// SmallVector: values inline up to its size, then on the heap, always equal to a std::vector of
// the same values.
#include "core/SmallVector.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Morvantis;

TEST(SmallVector, GrowsPastItsInlineRoomKeepingTheValues)
{
    for (int n : {0, 1, 3, 4, 5, 17})
    {
        SCOPED_TRACE(n);
        SmallVector<int, 4> small;
        std::vector<int> plain;
        for (int i = 0; i < n; ++i)
        {
            small.push_back(i * 3);
            plain.push_back(i * 3);
        }
        EXPECT_EQ(small, plain);
        EXPECT_EQ(small.size(), size_t(n));
        EXPECT_GE(small.capacity(), small.size());
        SmallVector<int, 4> copy = small;
        EXPECT_EQ(copy, small);
        if (n > 0)
        {
            copy[0] = 99;
            EXPECT_NE(copy, small);
        }
    }
}

TEST(SmallVector, PushingItsOwnElementWhileGrowingAndResizing)
{
    SmallVector<int, 2> v = {7, 8};
    // The element is read before the storage moves to the heap.
    v.push_back(v[0]);
    EXPECT_EQ(v, std::vector<int>({7, 8, 7}));
    v.assign(5, -1);
    EXPECT_EQ(v, std::vector<int>(5, -1));
    v.resize(6, 4);
    EXPECT_EQ(v.back(), 4);
    v = {1};
    EXPECT_EQ(v, std::vector<int>({1}));
    v.clear();
    EXPECT_TRUE(v.empty());
}

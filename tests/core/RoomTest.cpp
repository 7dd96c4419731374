// MakeRoom: the push after it never moves the list, and a list filled one item at a time moves
// only a logarithmic number of times (room for just one more moved it on every push).
#include "core/Room.h"
#include "core/SmallVector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    template <class List, class Make>
    void FillOneByOne(List& list, size_t count, size_t more, Make make)
    {
        for (size_t i = 0; i < count; i += more)
        {
            MakeRoom(list, more);
            ASSERT_GE(list.capacity(), list.size() + more);
            auto* storage = list.data();
            for (size_t k = 0; k < more; ++k) list.push_back(make(i + k));
            // The pushes found the room made: nothing after MakeRoom allocates.
            ASSERT_EQ(list.data(), storage);
        }
        ASSERT_EQ(list.size(), count);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(list[i], make(i));
    }

    template <class List>
    int CountMoves(size_t count, size_t more)
    {
        List list;
        int moves = 0;
        size_t capacity = list.capacity();
        for (size_t i = 0; i < count; i += more)
        {
            MakeRoom(list, more);
            if (list.capacity() != capacity) ++moves;
            capacity = list.capacity();
            for (size_t k = 0; k < more; ++k) list.push_back(typename List::value_type());
        }
        return moves;
    }
}

TEST(Room, PushesAfterItNeverMoveTheList)
{
    for (size_t more : {1, 3})
    {
        SCOPED_TRACE(more);
        std::vector<int> plain;
        FillOneByOne(plain, 3000, more, [](size_t i) { return int(i * 7); });
        std::vector<std::string> texts;
        FillOneByOne(texts, 3000, more, [](size_t i) { return "item " + std::to_string(i); });
        SmallVector<int, 4> small;
        FillOneByOne(small, 3000, more, [](size_t i) { return int(i) - 5; });
    }
}

TEST(Room, ListsFilledOneAtATimeMoveLogarithmicallyOften)
{
    const size_t count = 100000;
    for (size_t more : {1, 5})
    {
        SCOPED_TRACE(more);
        // log2(100,000) is about 17.
        EXPECT_LE(CountMoves<std::vector<int>>(count, more), 20);
        EXPECT_LE((CountMoves<std::vector<std::pair<int, void*>>>(count, more)), 20);
        EXPECT_LE((CountMoves<SmallVector<int, 8>>(count, more)), 20);
    }
    // SmallVector's own push_back and resize grow the same way.
    SmallVector<int, 2> small;
    int moves = 0;
    size_t capacity = small.capacity();
    for (size_t i = 0; i < count; ++i)
    {
        if (i % 2) small.push_back(int(i));
        else small.resize(small.size() + 1, int(i));
        if (small.capacity() != capacity) ++moves;
        capacity = small.capacity();
    }
    EXPECT_LE(moves, 20);
}

// Room made before a change that must not fail halfway: the reserve may throw, the pushes after it
// may not. The room doubles when full, so a list filled one item at a time copies each item a
// bounded number of times; reserving one more per push would copy the whole list every time.
#pragma once

#include <cstddef>

namespace Morvantis
{
    // Makes the list's capacity at least wanted; a list that must grow grows to at least twice its
    // size.
    template <class List>
    void MakeRoomFor(List& list, size_t wanted)
    {
        if (wanted <= list.capacity()) return;
        size_t doubled = list.size() * 2;
        list.reserve(doubled > wanted ? doubled : wanted);
    }

    // Makes the list's capacity at least its size plus more.
    template <class List>
    void MakeRoom(List& list, size_t more = 1)
    {
        MakeRoomFor(list, list.size() + more);
    }
}

// Where the last look-up by position in a list stood, so that scripts walking a list by number
// (0, 1, 2 ... or back down) take one step a call: a look-up starts from the first item, the last
// or the cursor, whichever is nearest. The lists that keep one carry it along their changes or
// forget it.
#pragma once

#include <cstddef>

namespace Morvantis
{
    template <typename Place>
    class ListCursor
    {
    public:
        Place place{};
        std::size_t index = 0;
        bool valid = false;

        // The place of the item at position wanted of count (wanted below count), first and last
        // being the places of positions 0 and count - 1; step(place, forward) moves a place by one.
        template <typename Step>
        Place Seek(std::size_t wanted, std::size_t count, Place first, Place last, Step step)
        {
            Place at = first;
            std::size_t position = 0;
            if (count - 1 - wanted < wanted)
            {
                at = last;
                position = count - 1;
            }
            if (valid && Distance(index, wanted) < Distance(position, wanted))
            {
                at = place;
                position = index;
            }
            for (; position < wanted; ++position) step(at, true);
            for (; position > wanted; --position) step(at, false);
            place = at;
            index = wanted;
            valid = true;
            return at;
        }

    private:
        static std::size_t Distance(std::size_t a, std::size_t b) { return a < b ? b - a : a - b; }
    };
}

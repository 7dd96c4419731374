// A std::list that scripts read by position: it remembers where the last look-up stood, so that a
// walk by number (0, 1, 2 ... or back down) takes one step a call. Every change that could move the
// remembered position either carries it along or forgets it.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>

namespace Morvantis
{
    template <typename T>
    class CursorList
    {
    public:
        typedef typename std::list<T>::iterator iterator;
        typedef typename std::list<T>::const_iterator const_iterator;
        typedef typename std::list<T>::const_reverse_iterator const_reverse_iterator;
        typedef T value_type;
        typedef std::size_t size_type;

        CursorList() = default;
        CursorList(const CursorList&) = delete;
        CursorList& operator=(const CursorList&) = delete;

        iterator begin() { return items.begin(); }
        iterator end() { return items.end(); }
        const_iterator begin() const { return items.begin(); }
        const_iterator end() const { return items.end(); }
        const_reverse_iterator rbegin() const { return items.rbegin(); }
        const_reverse_iterator rend() const { return items.rend(); }
        bool empty() const { return items.empty(); }
        std::size_t size() const { return items.size(); }
        T& front() { return items.front(); }
        T& back() { return items.back(); }

        void push_front(const T& value)
        {
            items.push_front(value);
            if (valid) ++cursorindex;
        }
        // Moves the one item of entry (made beforehand, so that nothing here allocates) to the front.
        void splice_front(std::list<T>& entry)
        {
            std::size_t n = entry.size();
            items.splice(items.begin(), entry);
            if (valid) cursorindex += n;
        }
        iterator erase(iterator it)
        {
            if (valid && it == cursor)
            {
                // The walk that stands here goes on from the item before it.
                valid = cursorindex > 0;
                if (valid)
                {
                    --cursor;
                    --cursorindex;
                }
            }
            else
            {
                valid = false;
            }
            return items.erase(it);
        }
        template <typename Compare>
        void sort(Compare compare)
        {
            valid = false;
            items.sort(compare);
        }
        void clear()
        {
            valid = false;
            items.clear();
        }

        // The item at that position from the front; the list must be longer than index. The walk
        // starts from the front, the back or the last look-up, whichever is nearest.
        T& at(std::size_t index)
        {
            std::size_t count = items.size();
            iterator it = items.begin();
            std::size_t at = 0;
            if (count - 1 - index < index)
            {
                it = std::prev(items.end());
                at = count - 1;
            }
            if (valid && Distance(cursorindex, index) < Distance(at, index))
            {
                it = cursor;
                at = cursorindex;
            }
            for (; at < index; ++at) ++it;
            for (; at > index; --at) --it;
            cursor = it;
            cursorindex = index;
            valid = true;
            return *it;
        }

    private:
        static std::size_t Distance(std::size_t a, std::size_t b) { return a < b ? b - a : a - b; }

        std::list<T> items;
        iterator cursor;
        std::size_t cursorindex = 0;
        bool valid = false;
    };
}

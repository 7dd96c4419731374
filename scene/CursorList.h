// A std::list that scripts read by position: it remembers where the last look-up stood, so that a
// walk by number (0, 1, 2 ... or back down) takes one step a call. Every change that could move the
// remembered position either carries it along or forgets it.
#pragma once

#include "scene/ListCursor.h"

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
            if (cursor.valid) ++cursor.index;
        }
        // Moves the one item of entry (made beforehand, so that nothing here allocates) to the front.
        void splice_front(std::list<T>& entry)
        {
            std::size_t n = entry.size();
            items.splice(items.begin(), entry);
            if (cursor.valid) cursor.index += n;
        }
        iterator erase(iterator it)
        {
            if (cursor.valid && it == cursor.place)
            {
                // The walk that stands here goes on from the item before it.
                cursor.valid = cursor.index > 0;
                if (cursor.valid)
                {
                    --cursor.place;
                    --cursor.index;
                }
            }
            else
            {
                cursor.valid = false;
            }
            return items.erase(it);
        }
        template <typename Compare>
        void sort(Compare compare)
        {
            cursor.valid = false;
            items.sort(compare);
        }
        void clear()
        {
            cursor.valid = false;
            items.clear();
        }

        // The item at that position from the front; the list must be longer than index.
        T& at(std::size_t index)
        {
            return *cursor.Seek(index, items.size(), items.begin(), std::prev(items.end()), [](iterator& it, bool forward) {
                if (forward) ++it;
                else --it;
            });
        }

    private:
        std::list<T> items;
        ListCursor<iterator> cursor;
    };
}

// A vector of plain values that keeps its first Inline elements in the object itself: a map's
// brush faces hold a few corner and vertex indices each, tens of thousands of faces at a time.
// Compares equal to a std::vector of the same values.
#pragma once

#include "core/Room.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <vector>

namespace Morvantis
{
    // Keeps up to Inline elements in the object's own array and moves to one malloc block when
    // more room is asked for. The heap pointer decides which storage is live: data() and
    // capacity() test it, and the other methods go through them. Clearing, popping and assigning
    // change only count and the elements, so a block once taken is kept until a larger one
    // replaces it or the destructor frees it. Growth moves the elements, so pointers and iterators
    // taken before it are no longer valid.
    template <class T, size_t Inline> class SmallVector
    {
        // Elements move by memcpy and no destructor is run for them, which is sound only for such
        // types.
        static_assert(std::is_trivially_copyable<T>::value, "SmallVector holds plain values only");
        static_assert(Inline > 0, "SmallVector keeps at least one value inline");

    public:
        typedef T value_type;
        typedef T* iterator;
        typedef const T* const_iterator;
        typedef size_t size_type;

        SmallVector() {}
        SmallVector(std::initializer_list<T> values) { Append(values.begin(), values.size()); }
        // Room is taken for the other's count, not its capacity: with Inline 4, a copy of a heap
        // vector that now holds 3 values stays inline.
        SmallVector(const SmallVector& other) { Append(other.data(), other.size()); }
        SmallVector& operator=(const SmallVector& other)
        {
            // Without this test count = 0 would empty the source as well.
            if (this != &other)
            {
                count = 0;
                Append(other.data(), other.size());
            }
            return *this;
        }
        SmallVector& operator=(std::initializer_list<T> values)
        {
            count = 0;
            Append(values.begin(), values.size());
            return *this;
        }
        ~SmallVector()
        {
            if (heap) std::free(heap);
        }

        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        // room stays 0 while the values are inline, so it counts only once heap is set.
        size_t capacity() const { return heap ? room : Inline; }
        T* data() { return heap ? heap : local; }
        const T* data() const { return heap ? heap : local; }
        T* begin() { return data(); }
        T* end() { return data() + count; }
        const T* begin() const { return data(); }
        const T* end() const { return data() + count; }
        T& operator[](size_t i) { return data()[i]; }
        const T& operator[](size_t i) const { return data()[i]; }
        // Needs at least one element: with count 0 the index would wrap.
        T& back() { return data()[count - 1]; }
        const T& back() const { return data()[count - 1]; }

        void reserve(size_t wanted)
        {
            if (wanted <= capacity()) return;
            T* grown = static_cast<T*>(std::malloc(wanted * sizeof(T)));
            if (!grown) throw std::bad_alloc();
            // data() still names the old storage here, so the copy must come before the free and
            // before heap is set.
            if (count > 0) std::memcpy(grown, data(), count * sizeof(T));
            if (heap) std::free(heap);
            heap = grown;
            room = wanted;
        }
        void push_back(const T& value)
        {
            if (count == capacity())
            {
                // The value may live in this vector: copied before the storage moves.
                T copy = value;
                // Has to leave capacity above count, because the next line writes at index count.
                MakeRoom(*this);
                data()[count++] = copy;
                return;
            }
            data()[count++] = value;
        }
        void pop_back() { --count; }
        void clear() { count = 0; }
        void resize(size_t n, const T& value = T())
        {
            MakeRoomFor(*this, n);
            // Shrinking skips this loop: from 6 to 2 only count changes.
            for (size_t i = count; i < n; ++i) data()[i] = value;
            count = n;
        }
        void assign(size_t n, const T& value)
        {
            count = 0;
            resize(n, value);
        }

        bool operator==(const SmallVector& other) const { return Same(other.data(), other.size()); }
        bool operator!=(const SmallVector& other) const { return !(*this == other); }
        bool operator==(const std::vector<T>& other) const { return Same(other.data(), other.size()); }
        bool operator!=(const std::vector<T>& other) const { return !(*this == other); }

    private:
        T local[Inline];
        T* heap = nullptr;
        size_t room = 0;
        size_t count = 0;

        // The values must lie outside this vector, since reserve may free the old block before
        // they are copied.
        void Append(const T* values, size_t n)
        {
            reserve(count + n);
            if (n > 0) std::memcpy(data() + count, values, n * sizeof(T));
            count += n;
        }

        bool Same(const T* values, size_t n) const
        {
            if (n != count) return false;
            for (size_t i = 0; i < n; ++i)
            {
                // Compares with the element's own ==, not by bytes, so 0.0 equals -0.0 for floats.
                if (!(data()[i] == values[i])) return false;
            }
            return true;
        }
    };
}

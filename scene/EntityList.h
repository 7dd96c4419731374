// The world's lists of entities by purpose. Each entity holds its own link for each list it can be
// on, so that joining and leaving allocate nothing: a map load makes and drops thousands of entities,
// each on half a dozen lists.
#pragma once

#include "scene/ListCursor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>

namespace Morvantis
{
    class Entity;

    // An entity's place in one EntityList; both pointers are null while it is on none.
    struct EntityLink
    {
        EntityLink* prev = nullptr;
        EntityLink* next = nullptr;
        Entity* entity = nullptr;

        bool Linked() const { return next != nullptr; }
    };

    // The entities of one name in a world, by creation number, newest first; and the world's index
    // of them by name ("" for entities without one).
    typedef std::map<uint64_t, Entity*, std::greater<uint64_t>> NameList;
    typedef std::unordered_map<std::string, NameList> NameIndex;

    // A doubly linked ring through the entities' links, with the list's own link as its end. Walking it
    // while an entity leaves is safe for every entity but the one the walk stands on, as with std::list.
    // It remembers where the last look-up by position stood, so that scripts walking it by number
    // take one step a call.
    class EntityList
    {
    public:
        class iterator
        {
        public:
            typedef std::bidirectional_iterator_tag iterator_category;
            typedef Entity* value_type;
            typedef std::ptrdiff_t difference_type;
            typedef Entity* const* pointer;
            typedef Entity* const& reference;

            iterator() {}
            explicit iterator(EntityLink* link) : link(link) {}
            reference operator*() const { return link->entity; }
            iterator& operator++()
            {
                link = link->next;
                return *this;
            }
            iterator operator++(int)
            {
                iterator old = *this;
                link = link->next;
                return old;
            }
            iterator& operator--()
            {
                link = link->prev;
                return *this;
            }
            iterator operator--(int)
            {
                iterator old = *this;
                link = link->prev;
                return old;
            }
            bool operator==(const iterator& other) const { return link == other.link; }
            bool operator!=(const iterator& other) const { return link != other.link; }

            EntityLink* link = nullptr;
        };
        typedef iterator const_iterator;
        typedef Entity* value_type;
        typedef std::size_t size_type;

        EntityList() { head.prev = head.next = &head; }
        // Entities still on the list lose their place in it.
        ~EntityList() { clear(); }
        EntityList(const EntityList&) = delete;
        EntityList& operator=(const EntityList&) = delete;

        iterator begin() const { return iterator(head.next); }
        iterator end() const { return iterator(const_cast<EntityLink*>(&head)); }
        bool empty() const { return head.next == &head; }
        std::size_t size() const { return count; }
        Entity* front() const { return head.next->entity; }
        Entity* back() const { return head.prev->entity; }

        // The link must be free (on no list).
        void push_front(Entity* entity, EntityLink& link)
        {
            link.entity = entity;
            link.prev = &head;
            link.next = head.next;
            head.next->prev = &link;
            head.next = &link;
            ++count;
            if (cursor.valid) ++cursor.index;
        }
        // The link must be on this list; returns the place after it. Where the caller knows that the
        // link stands nearer the front than the last look-up, or farther, the look-up keeps its place.
        enum Side
        {
            UnknownSide,
            FrontSide,
            BackSide
        };
        iterator erase(EntityLink& link, Side side = UnknownSide)
        {
            if (cursor.valid && &link == cursor.place)
            {
                // The walk that stands here goes on from the entity before it.
                cursor.valid = cursor.index > 0;
                if (cursor.valid)
                {
                    cursor.place = link.prev;
                    --cursor.index;
                }
            }
            else if (side == FrontSide)
            {
                if (cursor.valid) --cursor.index;
            }
            else if (side != BackSide)
            {
                cursor.valid = false;
            }
            EntityLink* next = link.next;
            link.prev->next = next;
            next->prev = link.prev;
            link.prev = link.next = nullptr;
            --count;
            return iterator(next);
        }
        iterator erase(iterator it) { return erase(*it.link); }
        void pop_back() { erase(*head.prev); }
        void clear()
        {
            while (!empty()) erase(*head.next);
        }

        // The entity at that position from the front, null past the end.
        Entity* at(std::size_t index) const
        {
            if (index >= count) return nullptr;
            return cursor.Seek(index, count, head.next, head.prev, [](EntityLink*& link, bool forward) {
                link = forward ? link->next : link->prev;
            })->entity;
        }
        // The entity the last look-up by position stood on, while it is still on the list.
        Entity* at_cursor() const { return cursor.valid ? cursor.place->entity : nullptr; }

    private:
        EntityLink head;
        std::size_t count = 0;
        // Where the last look-up by position stood.
        mutable ListCursor<EntityLink*> cursor;
    };
}

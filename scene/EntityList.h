// The world's lists of entities by purpose. Each entity holds its own link for each list it can be
// on, so that joining and leaving allocate nothing: a map load makes and drops thousands of entities,
// each on half a dozen lists.
#pragma once

#include <cstddef>
#include <iterator>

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

    // A doubly linked ring through the entities' links, with the list's own link as its end. Walking it
    // while an entity leaves is safe for every entity but the one the walk stands on, as with std::list.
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
        }
        // The link must be on this list; returns the place after it.
        iterator erase(EntityLink& link)
        {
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

    private:
        EntityLink head;
        std::size_t count = 0;
    };
}

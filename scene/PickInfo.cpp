// The pick record.
#include "scene/PickInfo.h"
#include "core/String.h"
#include "scene/Entity.h"

namespace Morvantis
{
    // Head of the list of live records, newest first; the last record's next is null.
    PickInfo* PickInfo::first = nullptr;

    PickInfo::PickInfo() { Link(); }

    // The links are not copied: they start null and Link enters the copy as a record of its own,
    // so Forget reaches it too.
    PickInfo::PickInfo(const PickInfo& other)
        : Object(other), position(other.position), normal(other.normal), entity(other.entity), surface(other.surface),
          face(other.face), triangle(other.triangle), mat(other.mat), index(other.index)
    {
        Link();
    }

    PickInfo& PickInfo::operator=(const PickInfo& other)
    {
        // The record's own place among the live ones stays.
        Object::operator=(other);
        position = other.position;
        normal = other.normal;
        entity = other.entity;
        surface = other.surface;
        face = other.face;
        triangle = other.triangle;
        mat = other.mat;
        index = other.index;
        return *this;
    }

    PickInfo::~PickInfo()
    {
        // A record without a previous one is the head, so the head moves on to its successor.
        if (previous) previous->next = next;
        else first = next;
        if (next) next->previous = previous;
    }

    // Expects a record that is not yet in the list, with a null previous link, which marks it as
    // the head.
    void PickInfo::Link()
    {
        next = first;
        if (first) first->previous = this;
        first = this;
    }

    // Compares addresses only and never reads the object. Position, normal, triangle and matrix
    // stay as the pick left them.
    void PickInfo::Forget(const void* object)
    {
        for (PickInfo* pick = first; pick; pick = pick->next)
        {
            if (pick->entity == object) pick->entity = nullptr;
            if (pick->surface == object) pick->surface = nullptr;
            if (pick->face == object) pick->face = nullptr;
        }
    }

    std::string PickInfo::Debug()
    {
        // Only the pointer's value is printed: the surface's class need not be known here.
        const Object* hitsurface = reinterpret_cast<const Object*>(surface);
        return "{position=" + position.Debug() + ",normal=" + normal.Debug() + ",entity=" + Object::GetAddress(entity) +
               ",surface=" + Object::GetAddress(hitsurface) + ",triangle=" + String::FromInt(triangle) + "}";
    }
}

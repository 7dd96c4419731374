// An event record: what happened (id), to which object, one value and a position.
#include "core/Event.h"

#include "core/String.h"
#include "math/Math.h"

namespace Morvantis
{
    namespace
    {
        // The built-in ids take 1 to 15; constant values, so no start-up order can see them unset.
        int lastid = 15;
    }

    // The built-in ids fill 1 to 15 and lastid starts at 15, so the first NewId answers 16.
    // Another built-in id needs lastid raised with it, or NewId would hand out the same number.
    int Event::TouchDown = 1;
    int Event::TouchMove = 2;
    int Event::TouchUp = 3;
    int Event::WindowClose = 4;
    int Event::WindowSize = 5;
    int Event::WindowMove = 6;
    int Event::WindowActivate = 7;
    int Event::WindowDeactivate = 8;
    int Event::KeyDown = 9;
    int Event::KeyUp = 10;
    int Event::MouseDown = 11;
    int Event::MouseUp = 12;
    int Event::MouseMove = 13;
    int Event::WidgetAction = 14;
    int Event::WidgetSelect = 15;

    // The newest live event, or null when there is none. The event here has no previous, which is
    // how the destructor knows to move first.
    Event* Event::first = nullptr;

    Event::Event(int id, Object* source, int data, float x, float y, float z)
        : id(id), source(source), data(data), x(int(Math::WrapInteger(x, 32))), y(int(Math::WrapInteger(y, 32))),
          z(int(Math::WrapInteger(z, 32)))
    {
        if (source) source->AddRef();
        Link();
    }

    Event::Event(const Event& other)
        : Object(other), id(other.id), source(other.source), data(other.data), x(other.x), y(other.y), z(other.z)
    {
        // The copy holds its own reference and its own place in the list; the other event's links
        // are not copied.
        if (source) source->AddRef();
        Link();
    }

    void Event::Link()
    {
        next = first;
        if (first) first->previous = this;
        first = this;
    }

    Event& Event::operator=(const Event& other)
    {
        // Both events are already linked, so assignment changes the contents and leaves previous
        // and next alone.
        Object::operator=(other);
        SetSource(other.source);
        id = other.id;
        data = other.data;
        x = other.x;
        y = other.y;
        z = other.z;
        return *this;
    }

    Event::~Event()
    {
        // The event leaves the list before its source is released: a release can run the source's
        // destructor, and no list walk started there may meet a half-destroyed event.
        if (previous) previous->next = next;
        else first = next;
        if (next) next->previous = previous;
        Object* held = source;
        source = nullptr;
        if (held) held->Release();
    }

    void Event::SetSource(Object* object)
    {
        // Setting the same object again must not free it: a count of 1 goes to 2 and back to 1,
        // where releasing first would reach 0.
        if (object) object->AddRef();
        Object* held = source;
        source = object;
        if (held) held->Release();
    }

    int Event::NewId() { return ++lastid; }

    void Event::DropSources(const std::unordered_set<Object*>& sources)
    {
        for (Event* event = first; event; event = event->next)
        {
            if (event->source && sources.count(event->source)) event->SetSource(nullptr);
        }
    }

    void Event::DropSources(bool (*picked)(Object* source, void* extra), void* extra)
    {
        for (Event* event = first; event; event = event->next)
        {
            if (event->source && picked(event->source, extra)) event->SetSource(nullptr);
        }
    }

    std::string Event::GetClassName() { return "Event"; }

    std::string Event::Debug()
    {
        return "{id=" + String::FromInt(id) + ",source=" + Object::GetAddress(source) + ",data=" +
               String::FromInt(data) + ",x=" + String::FromInt(x) + ",y=" + String::FromInt(y) +
               ",z=" + String::FromInt(z) + "}";
    }
}

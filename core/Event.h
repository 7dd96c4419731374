// An event record: what happened (id), to which object, one value and a position.
#pragma once

#include "core/Object.h"

#include <unordered_set>

namespace Morvantis
{
    class Event : public Object
    {
    public:
        // Built-in ids, numbered at start-up; NewId hands out the ones after them.
        static int TouchDown;
        static int TouchMove;
        static int TouchUp;
        static int WindowClose;
        static int WindowSize;
        static int WindowMove;
        static int WindowActivate;
        static int WindowDeactivate;
        static int KeyDown;
        static int KeyUp;
        static int MouseDown;
        static int MouseUp;
        static int MouseMove;
        static int WidgetAction;
        static int WidgetSelect;

        int id;
        Object* source;     // counted: the event keeps its source alive
        int data;
        int x, y, z;

        // The position is truncated toward zero.
        Event(int id = 0, Object* source = nullptr, int data = 0, float x = 0, float y = 0, float z = 0);
        Event(const Event& other);
        Event& operator=(const Event& other);
        virtual ~Event();

        // Takes a reference on the new source before dropping the one on the old.
        void SetSource(Object* object);

        static int NewId();
        // Every live event whose source is one of these drops it: a world deletes its entities
        // whatever their counts, and an event must not release one after that.
        static void DropSources(const std::unordered_set<Object*>& sources);
        // The same for the sources the function picks, without an allocation (a world's Clear).
        static void DropSources(bool (*picked)(Object* source, void* extra), void* extra);

        virtual std::string GetClassName();
        virtual std::string Debug();

    private:
        // Every live event, in a ring through these links, for DropSources.
        Event* previous = nullptr;
        Event* next = nullptr;
        static Event* first;

        void Link();
    };
}

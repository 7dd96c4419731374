// The process-wide queue of events, oldest first, bounded to the newest 100.
#include "core/EventQueue.h"

#include "core/Debug.h"

#include <list>

namespace Morvantis
{
    namespace EventQueue
    {
        namespace
        {
            const size_t capacity = 100;
            // Never destroyed: an exit from anywhere finds the queue intact.
            std::list<Event>& queue = *new std::list<Event>;
        }

        bool Peek() { return !queue.empty(); }

        Event Wait()
        {
            if (queue.empty()) Debug::Error("Event queue error.");
            Event event = queue.front();
            queue.pop_front();
            return event;
        }

        void Emit(const Event& event)
        {
            // The new event goes in before the oldest goes: running out of memory drops neither.
            queue.push_back(event);
            if (queue.size() > capacity) queue.pop_front();
        }

        void Flush() { queue.clear(); }
    }
}

// The process-wide queue of events, oldest first, bounded to the newest 100.
#pragma once

#include "core/Event.h"

namespace Morvantis
{
    namespace EventQueue
    {
        // True when at least one event is waiting.
        bool Peek();
        // Takes the oldest event; an empty queue is the fatal "Event queue error." (callers Peek first).
        Event Wait();
        // Appends a copy, dropping the oldest event when 100 are waiting.
        void Emit(const Event& event);
        void Flush();
    }
}

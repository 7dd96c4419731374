// The one way the engine awaits a call's result: pump the platform's callbacks on the calling
// thread with short sleeps until the record arrives. A call without a handle fails at once, and
// a wait that outlasts Steamworks::waittimeout fails instead of hanging.
#pragma once

#include "core/Time.h"
#include "steam/Platform.h"
#include "steam/PlatformListener.h"
#include "steam/Steamworks.h"

#include <chrono>
#include <functional>

namespace Morvantis
{
    class PlatformWait
    {
    public:
        enum Outcome { Done, NoHandle, Cancelled, TimedOut };

        // pass runs once per pass after the pump; answering false cancels.
        template <typename Record>
        static Outcome Await(PlatformCall call, Record& out, int interval, std::function<bool()> pass = nullptr)
        {
            if (call == 0) return NoHandle;
            bool done = false;
            PlatformCallResult<Record> listener;
            listener.Set(call, [&](const Record& record, bool) {
                out = record;
                done = true;
            });
            // A steady clock: a change of the wall clock neither ends nor stretches the wait.
            auto start = std::chrono::steady_clock::now();
            for (;;)
            {
                Platform::RunCallbacks();
                if (done) return Done;
                if (pass && !pass()) return Cancelled;
                if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(Steamworks::waittimeout)) return TimedOut;
                Time::Delay(interval);
            }
        }

        // The result-code form: a call that did not end in a record answers Fail or Timeout.
        template <typename Record>
        static int AwaitCode(PlatformCall call, Record& out, int interval, std::function<bool()> pass = nullptr)
        {
            Outcome outcome = Await(call, out, interval, pass);
            if (outcome == NoHandle) out.result = PlatformResult::Fail;
            if (outcome == TimedOut) out.result = PlatformResult::Timeout;
            if (outcome == Cancelled) out.result = 0;
            return out.result;
        }
    };
}

// Listeners of the platform facade: a callback listens to every record of one kind, a call result
// to the one record of one call. Both run only inside Platform::RunCallbacks.
#pragma once

#include "steam/PlatformRecords.h"

#include <functional>

namespace Morvantis
{
    class PlatformListener
    {
    public:
        int type = 0;
        PlatformCall call = 0;
        bool registered = false;

        PlatformListener(int type) : type(type) {}
        // A listener that goes away is never called again.
        virtual ~PlatformListener();
        PlatformListener(const PlatformListener&) = delete;
        PlatformListener& operator=(const PlatformListener&) = delete;

        void Unregister();
        virtual void Run(const void* record, bool iofailure) = 0;
    };

    template <typename Record> class PlatformCallback : public PlatformListener
    {
    public:
        std::function<void(const Record&)> handler;

        PlatformCallback() : PlatformListener(Record::Id) {}
        void Register(std::function<void(const Record&)> function);
        void Run(const void* record, bool) override { handler(*static_cast<const Record*>(record)); }
    };

    // One-shot: registered for one call handle, it leaves the registry when its record arrives.
    template <typename Record> class PlatformCallResult : public PlatformListener
    {
    public:
        std::function<void(const Record&, bool)> handler;

        PlatformCallResult() : PlatformListener(Record::Id) {}
        void Set(PlatformCall handle, std::function<void(const Record&, bool)> function);
        void Run(const void* record, bool iofailure) override
        {
            Unregister();
            handler(*static_cast<const Record*>(record), iofailure);
        }
    };
}

#include "steam/Platform.h"

namespace Morvantis
{
    template <typename Record> void PlatformCallback<Record>::Register(std::function<void(const Record&)> function)
    {
        handler = function;
        Platform::RegisterCallback(this, Record::Id);
    }

    template <typename Record> void PlatformCallResult<Record>::Set(PlatformCall handle, std::function<void(const Record&, bool)> function)
    {
        Unregister();
        handler = function;
        Platform::RegisterCallResult(this, handle);
    }
}

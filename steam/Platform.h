// Our platform facade's process calls: start-up and shut-down of the backend, the callback pump,
// listener registration and the interfaces. The backend is chosen by the property "platform":
// "local" is the local store under the per-user folder; anything else is offline (start-up fails).
#pragma once

#include "steam/PlatformInterfaces.h"

#include <cstdint>
#include <memory>

namespace Morvantis
{
    class PlatformListener;
    class PlatformBackend;

    class Platform
    {
    public:
        static bool Init();
        static void Shutdown();
        // Delivers every record that is due to its listeners; the only place records arrive.
        static void RunCallbacks();
        static void RegisterCallback(PlatformListener* listener, int type);
        static void UnregisterCallback(PlatformListener* listener);
        static void RegisterCallResult(PlatformListener* listener, PlatformCall call);
        static void UnregisterCallResult(PlatformListener* listener);

        // The interfaces; null while no backend is up.
        static PlatformClient* Client();
        static PlatformUser* User();
        static PlatformUtils* Utils();
        static PlatformFriends* Friends();
        static PlatformUserStats* UserStats();
        static PlatformUGC* UGC();
        static PlatformScreenshots* Screenshots();
        static PlatformRemoteStorage* RemoteStorage();
        static PlatformController* Controller();
        static PlatformNetworking* Networking();
        static PlatformHTMLSurface* HTMLSurface();
        static PlatformBackend* Backend();

        // Backend side: a fresh call handle, and records queued for delivery after the given
        // number of further pumps.
        static PlatformCall NewCall();
        template <typename Record> static void PostResult(PlatformCall call, const Record& record, int pumps = 0)
        {
            Post(Record::Id, call, std::make_shared<Record>(record), pumps);
        }
        template <typename Record> static void PostCallback(const Record& record, int pumps = 0)
        {
            Post(Record::Id, 0, std::make_shared<Record>(record), pumps);
        }

    private:
        static void Post(int type, PlatformCall call, std::shared_ptr<void> record, int pumps);
    };

    // What a backend gives the facade: its interfaces and a pass of its own work per pump.
    class PlatformBackend
    {
    public:
        PlatformClient* client = nullptr;
        PlatformUser* user = nullptr;
        PlatformUtils* utils = nullptr;
        PlatformFriends* friends = nullptr;
        PlatformUserStats* userstats = nullptr;
        PlatformUGC* ugc = nullptr;
        PlatformScreenshots* screenshots = nullptr;
        PlatformRemoteStorage* remotestorage = nullptr;
        PlatformController* controller = nullptr;
        PlatformNetworking* networking = nullptr;
        PlatformHTMLSurface* htmlsurface = nullptr;

        virtual ~PlatformBackend() {}
        virtual bool Start() = 0;
        // Runs at the start of each pump, before records are delivered.
        virtual void Pump() {}
    };
}

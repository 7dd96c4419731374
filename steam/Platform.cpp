// Our platform facade's process calls and the record queue behind the callback pump.
#include "steam/Platform.h"

#include "core/System.h"
#include "steam/LocalPlatform.h"
#include "steam/PlatformListener.h"

#include <algorithm>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // One record waiting for delivery. A call of 0 addresses the callbacks of its type; any
        // other value addresses the one listener waiting for that call. The shared pointer
        // remembers how to destroy the real record type behind void.
        struct Pending
        {
            int type;
            PlatformCall call;
            std::shared_ptr<void> record;
            int pumps;
        };

        // Owned here, and null except between a successful Init and Shutdown.
        PlatformBackend* backend = nullptr;
        // Not reset by Shutdown, so a call from an earlier session can't be mistaken for a new
        // one.
        PlatformCall lastcall = 0;
        std::vector<Pending> queue;
        // Neither list owns its listeners; a listener takes itself out in its destructor, so no
        // dead pointer stays behind.
        std::vector<PlatformListener*> callbacks;
        std::vector<PlatformListener*> callresults;

        void Remove(std::vector<PlatformListener*>& list, PlatformListener* listener)
        {
            list.erase(std::remove(list.begin(), list.end(), listener), list.end());
        }
    }

    PlatformListener::~PlatformListener() { Unregister(); }

    // A call other than 0 tells which list the listener is in. Calling this again does nothing.
    void PlatformListener::Unregister()
    {
        if (!registered) return;
        if (call != 0) Platform::UnregisterCallResult(this);
        else Platform::UnregisterCallback(this);
    }

    // Further calls return true without a second start. The backend is set only after Start
    // succeeds, so records posted during Start are dropped by Post.
    bool Platform::Init()
    {
        if (backend != nullptr) return true;
        if (System::GetProperty("platform") != "local") return false;
        PlatformBackend* candidate = new LocalPlatform;
        if (!candidate->Start())
        {
            delete candidate;
            return false;
        }
        backend = candidate;
        return true;
    }

    // Ordinary callbacks stay registered and hear from the next backend after another Init. Only
    // waiting call results are given up.
    void Platform::Shutdown()
    {
        delete backend;
        backend = nullptr;
        // Cleared after the backend is deleted, so that anything it posts while being destroyed
        // goes too.
        queue.clear();
        // Results of calls made before the shut-down never arrive.
        for (PlatformListener* listener : callresults)
        {
            // Reset by hand, since Unregister would erase from the list this loop is going
            // through.
            listener->registered = false;
            listener->call = 0;
        }
        callresults.clear();
    }

    // The backend is pumped first, so records it posts without a delay go out in this same round.
    // Records are delivered in the order they were posted.
    void Platform::RunCallbacks()
    {
        if (backend == nullptr) return;
        backend->Pump();
        // Records posted while delivering wait for the next pump.
        std::vector<Pending> due;
        std::vector<Pending> later;
        for (Pending& pending : queue)
        {
            // A record with 2 pumps is held back in two rounds and delivered in the third.
            if (pending.pumps > 0)
            {
                --pending.pumps;
                later.push_back(pending);
            }
            else
            {
                due.push_back(pending);
            }
        }
        // Done before any handler runs, so what handlers post joins the waiting records and
        // doesn't disturb the loop below.
        queue.swap(later);
        for (const Pending& pending : due)
        {
            if (pending.call != 0)
            {
                auto found = std::find_if(callresults.begin(), callresults.end(), [&](PlatformListener* l) {
                    return l->call == pending.call && l->type == pending.type;
                });
                // If no listener waits for the call by now, the record is dropped, so a caller has
                // to register before its answer falls due.
                if (found != callresults.end()) (*found)->Run(pending.record.get(), false);
                continue;
            }
            // A copy, because handlers may register or remove listeners. One added during this
            // record doesn't receive it.
            std::vector<PlatformListener*> listeners = callbacks;
            for (PlatformListener* listener : listeners)
            {
                // A handler may have removed (even destroyed) a later listener: look before touching it.
                if (std::find(callbacks.begin(), callbacks.end(), listener) == callbacks.end()) continue;
                if (listener->type != pending.type) continue;
                listener->Run(pending.record.get(), false);
            }
        }
    }

    // The old registration goes first, while the listener's call still tells which list it is in.
    // A listener is thus in one list at most.
    void Platform::RegisterCallback(PlatformListener* listener, int type)
    {
        listener->Unregister();
        listener->type = type;
        listener->call = 0;
        listener->registered = true;
        callbacks.push_back(listener);
    }

    void Platform::UnregisterCallback(PlatformListener* listener)
    {
        Remove(callbacks, listener);
        listener->registered = false;
    }

    // The type isn't set here, yet RunCallbacks compares it, so the listener must already carry
    // it. A call of 0 ends the old registration and starts none.
    void Platform::RegisterCallResult(PlatformListener* listener, PlatformCall call)
    {
        listener->Unregister();
        if (call == 0) return;
        listener->call = call;
        listener->registered = true;
        callresults.push_back(listener);
    }

    void Platform::UnregisterCallResult(PlatformListener* listener)
    {
        Remove(callresults, listener);
        listener->registered = false;
        listener->call = 0;
    }

    // Counts up before returning, so the first call is 1 and 0 stays free to mean no call.
    PlatformCall Platform::NewCall() { return ++lastcall; }

    // Without a backend the record is dropped. A negative number of pumps counts as 0, which means
    // delivery in the next round.
    void Platform::Post(int type, PlatformCall call, std::shared_ptr<void> record, int pumps)
    {
        if (backend == nullptr) return;
        queue.push_back({type, call, record, pumps < 0 ? 0 : pumps});
    }

    PlatformBackend* Platform::Backend() { return backend; }
    // This and the getters below return null while no backend runs, so callers have to check.
    PlatformClient* Platform::Client() { return backend ? backend->client : nullptr; }
    PlatformUser* Platform::User() { return backend ? backend->user : nullptr; }
    PlatformUtils* Platform::Utils() { return backend ? backend->utils : nullptr; }
    PlatformFriends* Platform::Friends() { return backend ? backend->friends : nullptr; }
    PlatformUserStats* Platform::UserStats() { return backend ? backend->userstats : nullptr; }
    PlatformUGC* Platform::UGC() { return backend ? backend->ugc : nullptr; }
    PlatformScreenshots* Platform::Screenshots() { return backend ? backend->screenshots : nullptr; }
    PlatformRemoteStorage* Platform::RemoteStorage() { return backend ? backend->remotestorage : nullptr; }
    PlatformController* Platform::Controller() { return backend ? backend->controller : nullptr; }
    PlatformNetworking* Platform::Networking() { return backend ? backend->networking : nullptr; }
    PlatformHTMLSurface* Platform::HTMLSurface() { return backend ? backend->htmlsurface : nullptr; }
}

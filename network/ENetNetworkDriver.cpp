// ENet starts once per process, at its first use; the driver makes the ENet kinds of client, server and peer.
#include "network/ENetNetworkDriver.h"

#include "core/Debug.h"
#include "network/ENetClient.h"
#include "network/ENetPeer.h"
#include "network/ENetServer.h"

#include <enet/enet.h>

#include <cstdlib>

namespace Morvantis
{
    namespace
    {
        bool enetstarted = false;

        // ENet's own answer to a failed block is abort(): its callers check for a null block
        // themselves (a packet, a command or a host that could not be made fails as such), so the
        // answer here is to do nothing and let them.
        void NoMemory() {}
    }

    ENetNetworkDriver::ENetNetworkDriver()
    {
        name = "ENet";
    }

    void ENetNetworkDriver::Start()
    {
        if (enetstarted) return;
        ENetCallbacks callbacks = {};
        callbacks.malloc = std::malloc;
        callbacks.free = std::free;
        callbacks.no_memory = NoMemory;
        if (enet_initialize_with_callbacks(ENET_VERSION, &callbacks) != 0) Debug::Error("Failed to initialize ENet.");
        enetstarted = true;
    }

    Client* ENetNetworkDriver::CreateClient()
    {
        return new ENetClient;
    }

    Peer* ENetNetworkDriver::CreatePeer()
    {
        return new ENetPeer;
    }

    Server* ENetNetworkDriver::CreateServer(int port)
    {
        ENetServer* server = new ENetServer(port);
        if (!server->host)
        {
            delete server;
            return nullptr;
        }
        return server;
    }
}

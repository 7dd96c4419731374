// ENet starts once per process, at its first use; the driver makes the ENet kinds of client, server and peer.
#include "network/ENetNetworkDriver.h"

#include "core/Debug.h"
#include "network/ENetClient.h"
#include "network/ENetPeer.h"
#include "network/ENetServer.h"

#include <enet/enet.h>

namespace Morvantis
{
    namespace
    {
        bool enetstarted = false;
    }

    ENetNetworkDriver::ENetNetworkDriver()
    {
        name = "ENet";
    }

    void ENetNetworkDriver::Start()
    {
        if (enetstarted) return;
        if (enet_initialize() != 0) Debug::Error("Failed to initialize ENet.");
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

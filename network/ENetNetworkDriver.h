// The network driver over ENet.
#pragma once

#include "network/NetworkDriver.h"

namespace Morvantis
{
    class ENetNetworkDriver : public NetworkDriver
    {
    public:
        ENetNetworkDriver();

        // Starts ENet once, before its first use (a host, a name to resolve): a game that never
        // connects never starts it.
        static void Start();

        virtual Client* CreateClient();
        virtual Peer* CreatePeer();
        virtual Server* CreateServer(int port);
    };
}

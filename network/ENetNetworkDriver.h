// The network driver over ENet.
#pragma once

#include "network/NetworkDriver.h"

namespace Morvantis
{
    class ENetNetworkDriver : public NetworkDriver
    {
    public:
        ENetNetworkDriver();

        virtual Client* CreateClient();
        virtual Peer* CreatePeer();
        virtual Server* CreateServer(int port);
    };
}

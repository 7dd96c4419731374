// The remote end of a connection.
#pragma once

#include "network/Address.h"

namespace Morvantis
{
    class NetworkDriver;

    class Peer
    {
    public:
        NetworkDriver* driver;
        Address address;

        Peer();
        // Virtual because a client deletes its peer through this type, and ENetPeer's destructor
        // must then disconnect the slot.
        virtual ~Peer();
        Peer(const Peer&) = delete;
        Peer& operator=(const Peer&) = delete;
    };
}

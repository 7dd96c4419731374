// The network driver: makes clients, servers and peers; one driver is current per process.
#pragma once

#include "core/Driver.h"

namespace Morvantis
{
    class Client;
    class Peer;
    class Server;

    class NetworkDriver : public Driver
    {
    public:
        static NetworkDriver* current;

        NetworkDriver();
        virtual ~NetworkDriver();

        virtual std::string GetClassName();
        virtual Client* CreateClient() = 0;
        virtual Peer* CreatePeer() = 0;
        virtual Server* CreateServer(int port) = 0;

        // The current driver; an ENet driver is made when there is none.
        static NetworkDriver* GetCurrent();
        // Takes no reference.
        static void SetCurrent(NetworkDriver* driver);
    };
}

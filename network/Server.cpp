// Servers are made by the current network driver.
#include "network/Server.h"

#include "network/NetworkDriver.h"

namespace Morvantis
{
    Server::Server() : driver(NetworkDriver::current) {}

    Server::~Server() {}

    Server* Server::Create(int port)
    {
        return NetworkDriver::GetCurrent()->CreateServer(port);
    }
}

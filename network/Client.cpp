// Clients are made by the current network driver.
#include "network/Client.h"

#include "network/NetworkDriver.h"

namespace Morvantis
{
    Client::Client() : driver(NetworkDriver::current), peer(nullptr) {}

    Client::~Client() {}

    Client* Client::Create()
    {
        return NetworkDriver::GetCurrent()->CreateClient();
    }
}

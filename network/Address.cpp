// Host name resolution goes through ENet so that the address is in ENet's own form.
#include "network/Address.h"

#include "network/ENetNetworkDriver.h"

#include <enet/enet.h>

namespace Morvantis
{
    Address::Address() : host(0), port(0) {}

    Address::Address(const std::string& hostname, int port) : host(0), port(static_cast<uint16_t>(port))
    {
        ENetNetworkDriver::Start();
        ENetAddress address = {};
        // An unresolved name must not become some other host: keep 0, which no connection accepts.
        if (enet_address_set_host(&address, hostname.c_str()) == 0) host = address.host;
    }

    Address::Address(int host, int port) : host(static_cast<uint32_t>(host)), port(static_cast<uint16_t>(port)) {}
}

// A network address: an IPv4 host and a UDP port.
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Address
    {
    public:
        uint32_t host;      // IPv4 address in network byte order; 0 means any or none
        uint16_t port;
        std::string text;

        Address();
        // Resolves a host name or a dotted IPv4 text; a name that does not resolve leaves host 0.
        Address(const std::string& hostname, int port);
        Address(int host, int port);
    };
}

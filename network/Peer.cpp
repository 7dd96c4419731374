// Peers remember the driver that made them.
#include "network/Peer.h"

#include "network/NetworkDriver.h"

namespace Morvantis
{
    Peer::Peer() : driver(NetworkDriver::current) {}

    Peer::~Peer() {}
}

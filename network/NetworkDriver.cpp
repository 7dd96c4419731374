// The process-wide current network driver.
#include "network/NetworkDriver.h"

#include "network/ENetNetworkDriver.h"

namespace Morvantis
{
    NetworkDriver* NetworkDriver::current = nullptr;

    NetworkDriver::NetworkDriver()
    {
        // The newest driver becomes current; the one it replaces is not deleted.
        current = this;
    }

    NetworkDriver::~NetworkDriver()
    {
        // Deleting a driver that was already replaced must not clear its successor.
        if (current == this) current = nullptr;
    }

    std::string NetworkDriver::GetClassName()
    {
        return "NetworkDriver";
    }

    NetworkDriver* NetworkDriver::GetCurrent()
    {
        // The result needs no storing, because the base constructor sets current.
        if (!current) new ENetNetworkDriver;
        return current;
    }

    void NetworkDriver::SetCurrent(NetworkDriver* driver)
    {
        current = driver;
    }
}

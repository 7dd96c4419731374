// Channels: the free flag and the driver's count of used channels.
#include "audio/Channel.h"

#include "audio/SoundDriver.h"

namespace Morvantis
{
    Channel::Channel(SoundDriver* driver) : driver(driver) {}

    Channel::~Channel() {}

    std::string Channel::GetClassName() { return "Channel"; }

    SoundDriver* Channel::Free()
    {
        // Only a taken channel counts: a second give-back must not lower the count again.
        holder = nullptr;
        if (!free)
        {
            free = true;
            if (driver != nullptr) driver->used--;
        }
        return driver;
    }
}

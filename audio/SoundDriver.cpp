// The sound driver interface: the process's current driver.
#include "audio/SoundDriver.h"

namespace Morvantis
{
    SoundDriver* SoundDriver::current = nullptr;

    SoundDriver::SoundDriver() {}

    SoundDriver::~SoundDriver()
    {
        if (current == this) current = nullptr;
    }

    std::string SoundDriver::GetClassName() { return "SoundDriver"; }

    SoundDriver* SoundDriver::CreateDefault()
    {
        // No OpenAL driver is built into the player yet.
        return nullptr;
    }

    SoundDriver* SoundDriver::GetCurrent()
    {
        if (!current) current = CreateDefault();
        return current;
    }

    void SoundDriver::SetCurrent(SoundDriver* driver) { current = driver; }
}

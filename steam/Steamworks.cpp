// The Steam platform integration: initialised on first use, shut down at the end.
#include "steam/Steamworks.h"

namespace Morvantis
{
    bool Steamworks::initialized = false;

    bool Steamworks::GetInitialized() { return initialized; }

    void Steamworks::Shutdown()
    {
        if (!initialized) return;
        // The platform's interfaces are shut down here once the integration initialises them.
        initialized = false;
    }

    void Steamworks::Update() {}

    bool Steamworks::AddScreenshotToLibrary(const std::string&, int, int)
    {
        // The player has no screenshot library of the platform's to hand files to.
        return false;
    }
}

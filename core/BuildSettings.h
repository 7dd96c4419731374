// Values fixed when the player is built (CMake cache variables).
#pragma once

#include <string>

namespace Morvantis
{
    namespace BuildSettings
    {
        // The password the asset opener tries on protected package entries; empty by default.
        std::string PackagePassword();
    }
}

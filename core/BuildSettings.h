// Values fixed when the player is built (CMake cache variables).
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    namespace BuildSettings
    {
        // The password the asset opener tries on protected package entries; empty by default.
        std::string PackagePassword();
        // The password with which Workshop and DLC package entries are extracted; empty by default.
        std::string EntryPassword();
        // The one app whose leaderboards several games share (0: none).
        uint32_t SharedLeaderboardAppID();
        // The app whose items the user's Workshop queries ask for (0: the running app).
        uint32_t CreatorAppID();
    }
}

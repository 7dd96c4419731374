// Platform values fixed when the player is built (CMake cache variables).
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    namespace PlatformSettings
    {
        // The password with which Workshop and DLC package entries are extracted; empty by default.
        std::string EntryPassword();
        // The one app whose leaderboards several games share (0: none).
        uint32_t SharedLeaderboardAppID();
        // The creator app of the user's Workshop queries (0: none).
        uint32_t CreatorAppID();
        // The page an HTML renderer holds before its own is given.
        std::string DefaultHTMLURL();
        // The app for which F12 saves a screenshot.
        uint32_t ScreenshotAppID();
    }
}

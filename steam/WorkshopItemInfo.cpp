// What the engine knows of one Workshop item.
#include "steam/WorkshopItemInfo.h"

namespace Morvantis
{
    uint32_t WorkshopItemInfo::GetLastTime() const { return updated > created ? updated : created; }

    bool WorkshopItemInfo::HasTag(const std::string& tag) const
    {
        for (const std::string& t : tags)
        {
            if (t == tag) return true;
        }
        return false;
    }
}

// What the engine knows of one Workshop item (or, for ids up to 200000000, of one DLC).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    class WorkshopItemInfo
    {
    public:
        uint64_t owner = 0;
        uint64_t id = 0;
        uint64_t preview = 0;
        uint32_t consumerapp = 0;
        uint32_t created = 0;
        uint32_t updated = 0;
        uint64_t file = 0;
        int type = 0;
        std::string filename;
        std::string title;
        std::string description;
        std::string url;
        std::vector<std::string> tags;
        std::string path;

        uint32_t GetLastTime() const;
        bool HasTag(const std::string& tag) const;
    };
}

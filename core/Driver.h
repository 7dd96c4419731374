// The base of every kind of driver: a name and the cache of the assets it loaded.
#pragma once

#include "core/Object.h"

#include <cstdint>
#include <map>
#include <string>

namespace Morvantis
{
    class Asset;

    class Driver : public Object
    {
    public:
        std::string name;
        // Source id -> cache key -> asset; plain pointers, the asset's destructor takes itself out.
        // The keys compare transparently, so that the destructor finds its entry without making a key.
        std::map<uint64_t, std::map<std::string, Asset*, std::less<>>> assetcache;

        Driver();
        virtual ~Driver();

        virtual std::string GetName();
        virtual Asset* FindAsset(const std::string& key, uint64_t source);

        // Caches the asset under the key and makes the driver its owner; the asset keeps the key for its removal.
        void AddAsset(Asset* asset, const std::string& key, uint64_t source);
    };
}

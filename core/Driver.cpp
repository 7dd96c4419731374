// Drivers and their asset caches.
#include "core/Driver.h"

#include "core/Asset.h"
#include "core/System.h"

namespace Morvantis
{
    Driver::Driver() {}

    Driver::~Driver() {}

    std::string Driver::GetName() { return name; }

    Asset* Driver::FindAsset(const std::string& key, uint64_t source)
    {
        auto map = assetcache.find(source);
        if (map == assetcache.end()) return nullptr;
        if (key.empty()) return nullptr;
        auto entry = map->second.find(key);
        if (entry == map->second.end()) return nullptr;
        Asset* asset = entry->second;
        if (asset == nullptr)
        {
            map->second.erase(entry);
            return nullptr;
        }
        if (asset->GetRefCount() == 0 || asset->deleted)
        {
            System::Print("Warning: Possible reference count error for asset \"" + key + "\"");
            map->second.erase(entry);
            return nullptr;
        }
        return asset;
    }

    void Driver::AddAsset(Asset* asset, const std::string& key, uint64_t source)
    {
        // An asset lives under one key only: a re-cached asset leaves its old entry.
        if (asset->cached && asset->owner != nullptr)
        {
            auto old = asset->owner->assetcache.find(asset->cachedsource);
            if (old != asset->owner->assetcache.end())
            {
                auto entry = old->second.find(asset->cachedkey);
                if (entry != old->second.end() && entry->second == asset) old->second.erase(entry);
            }
            asset->cached = false;
        }
        Asset*& slot = assetcache[source][key];
        // A stale asset still named by the slot forgets it, so its destructor leaves the new entry alone.
        if (slot != nullptr && slot != asset) slot->cached = false;
        slot = asset;
        asset->owner = this;
        asset->cachedkey = key;
        asset->cachedsource = source;
        asset->cached = true;
    }
}

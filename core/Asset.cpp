// Assets: the list of live assets and the removal of a dying asset from its driver's cache.
#include "core/Asset.h"

#include "core/Driver.h"
#include "core/FileSystem.h"
#include "core/String.h"

namespace Morvantis
{
    std::list<Asset*>& Asset::list = *new std::list<Asset*>;
    uint64_t Asset::currentsource = 0;

    Asset::Asset()
    {
        listposition = list.insert(list.end(), this);
    }

    Asset::~Asset()
    {
        list.erase(listposition);
        // The entry is found by the key it was stored under: scripts may have changed the path since.
        // An asset cached without Driver::AddAsset falls back to the key its path and source give.
        if (owner != nullptr && (cached || !path.empty()))
        {
            std::string key = cachedkey;
            uint64_t source = cachedsource;
            if (!cached)
            {
                key = cachename.empty() ? path : cachename;
                source = sourceid;
                if (source != 0) key = String::Lower(FileSystem::StripDir(key));
            }
            auto map = owner->assetcache.find(source);
            if (map != owner->assetcache.end())
            {
                auto entry = map->second.find(key);
                if (entry != map->second.end() && entry->second == this) map->second.erase(entry);
            }
        }
        path.clear();
        cachename.clear();
    }

    std::string Asset::GetClassName() { return "Asset"; }

    std::string Asset::Debug() { return "{path=\"" + path + "\"}"; }

    std::string Asset::GetPath() { return path; }
}

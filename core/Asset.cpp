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
        if (cached && owner != nullptr)
        {
            auto source = owner->assetcache.find(cachedsource);
            if (source != owner->assetcache.end())
            {
                auto entry = source->second.find(cachedkey);
                if (entry != source->second.end() && entry->second == this) source->second.erase(entry);
            }
        }
        path.clear();
        cachename.clear();
    }

    std::string Asset::GetClassName() { return "Asset"; }

    std::string Asset::Debug() { return "{path=\"" + path + "\"}"; }

    std::string Asset::GetPath() { return path; }
}

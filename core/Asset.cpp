// Assets: the list of live assets and the removal of a dying asset from its driver's cache.
#include "core/Asset.h"

#include "core/Driver.h"

#include <cctype>

namespace Morvantis
{
    std::list<Asset*>& Asset::list = *new std::list<Asset*>;
    uint64_t Asset::currentsource = 0;

    Asset::Asset()
    {
        listposition = list.insert(list.end(), this);
    }

    namespace
    {
        // A file name as a Workshop item's cache keys it (lower case, no folder), compared in place:
        // a destructor makes no key.
        struct WorkshopName
        {
            const char* begin;
            const char* end;
        };

        WorkshopName NameOf(const std::string& path)
        {
            const char* begin = path.data();
            const char* end = begin + path.size();
            for (const char* c = end; c != begin; --c)
            {
                if (c[-1] == '/' || c[-1] == '\\') return {c, end};
            }
            return {begin, end};
        }

        // Below zero when a sorts before b, as the keys' own order would have it.
        int Compare(const std::string& a, const WorkshopName& b)
        {
            size_t size = size_t(b.end - b.begin);
            for (size_t i = 0; i < a.size() && i < size; ++i)
            {
                unsigned char x = static_cast<unsigned char>(a[i]);
                unsigned char y = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b.begin[i])));
                if (x != y) return x < y ? -1 : 1;
            }
            return a.size() < size ? -1 : (a.size() > size ? 1 : 0);
        }

        bool operator<(const std::string& a, const WorkshopName& b) { return Compare(a, b) < 0; }
        bool operator<(const WorkshopName& a, const std::string& b) { return Compare(b, a) > 0; }

        template <typename Key>
        void Uncache(std::map<std::string, Asset*, std::less<>>& cache, const Key& key, Asset* asset)
        {
            auto entry = cache.find(key);
            if (entry != cache.end() && entry->second == asset) cache.erase(entry);
        }
    }

    Asset::~Asset()
    {
        list.erase(listposition);
        // The entry is found by the key it was stored under: scripts may have changed the path since.
        // An asset cached without Driver::AddAsset falls back to the key its path and source give.
        // Nothing here allocates: the keys are compared where they are.
        if (owner != nullptr && (cached || !path.empty()))
        {
            uint64_t source = cached ? cachedsource : sourceid;
            auto map = owner->assetcache.find(source);
            if (map != owner->assetcache.end())
            {
                const std::string& named = cachename.empty() ? path : cachename;
                if (cached) Uncache(map->second, cachedkey, this);
                else if (source == 0) Uncache(map->second, named, this);
                else Uncache(map->second, NameOf(named), this);
            }
        }
        path.clear();
        cachename.clear();
    }

    std::string Asset::GetClassName() { return "Asset"; }

    std::string Asset::Debug() { return "{path=\"" + path + "\"}"; }

    std::string Asset::GetPath() { return path; }
}

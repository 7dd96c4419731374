// A resource loaded from a file and shared through its driver's cache.
#pragma once

#include "core/Object.h"

#include <cstdint>
#include <list>
#include <string>

namespace Morvantis
{
    class Driver;

    class Asset : public Object
    {
    public:
        // Load flags understood by the loaders of every asset kind.
        static const int Unmanaged = 1;
        static const int CreateNew = 2;
        static const int LoadQuiet = 4;
        static const int SkipTextures = 4096;

        // Every live asset in creation order; never destroyed, so a late asset can still leave it.
        static std::list<Asset*>& list;
        // The Workshop item whose script is running; loaders take it when given source 0.
        static uint64_t currentsource;

        std::string path;
        std::string cachename;
        std::list<Asset*>::iterator listposition;
        Driver* owner = nullptr;
        uint64_t sourceid = 0;
        // The exact key and source under which the owner's cache holds this asset, set by Driver::AddAsset.
        std::string cachedkey;
        uint64_t cachedsource = 0;
        bool cached = false;

        Asset();
        virtual ~Asset();

        virtual std::string GetClassName();
        virtual std::string Debug();

        virtual std::string GetPath();
        virtual bool Reload(int flags) = 0;
        virtual void Reset() = 0;
        virtual Asset* Copy() = 0;
    };
}

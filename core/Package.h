// A zip package: its entries by lower-case name, read into memory on demand.
#pragma once

#include "core/Object.h"

#include <cstdint>
#include <map>
#include <string>

namespace Morvantis
{
    class PackageFile;

    class Package : Object
    {
    public:
        bool passwordverified = false;
        // The open minizip archive; only Package.cpp and PackageFile.cpp know its type.
        void* archive = nullptr;
        std::string path;
        // The archive's size on disk when opened: no member can hold more.
        uint64_t filesize = 0;
        std::string password;
        std::map<std::string, PackageFile*> entries;
        PackageFile* root = nullptr;

        Package(const std::string& path, const std::string& password);
        virtual ~Package();

        static Package* Load(const std::string& path, const std::string& password = "", bool mount = true);
        static bool LocateInWorkshop(std::string& path, uint64_t* item);
        // The Workshop package at path, unmounted, opened once and kept open and indexed for as long
        // as the file stays the same (listing a large one takes seconds); null when it does not open.
        // The cache owns it: callers never delete it.
        static Package* LoadWorkshop(const std::string& path);

        virtual std::string GetFileName(int index);
        virtual int CountFiles();
        virtual bool Extract(const std::string& folder, bool onlynewer = false);
        virtual bool ExtractFile(const std::string& key, const std::string& folder, bool onlynewer = false, bool stripfolders = false);
        virtual bool Close();
        virtual bool Open();

    private:
        // Writes one entry below the folder; refuses names that would leave it.
        bool WriteEntry(PackageFile* entry, const std::string& folder, bool onlynewer, bool stripfolders, bool& skipped);
    };
}

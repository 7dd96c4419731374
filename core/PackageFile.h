// One entry of a zip package: a member file, or the package's root folder.
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Package;
    class Stream;

    class PackageFile
    {
    public:
        Package* owner = nullptr;
        int size = 0;
        int kind = 1;
        std::string name;
        std::string mountedkey;
        // Where the member's directory record lies, so a read goes there without walking the archive.
        uint64_t directoryoffset = 0;
        uint64_t membernumber = 0;
        bool located = false;

        PackageFile(Package* owner, int kind, const std::string& name, int size);
        virtual ~PackageFile();

        // A new stream over the entry's unzipped bytes, or null when it can't be read intact.
        Stream* Read();
    };
}

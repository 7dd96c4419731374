// Mounts the packages named on the command line and opens the remaining paths through the asset
// opener, printing each one's size and CRC; the build password comes from the environment here.
#include "core/BuildSettings.h"
#include "core/FileSystem.h"
#include "core/Package.h"
#include "core/Stream.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Morvantis
{
    // Replaces the configured build setting for this program only.
    std::string BuildSettings::PackagePassword()
    {
        const char* password = std::getenv("PROBE_PACKAGE_PASSWORD");
        return password != nullptr ? password : "";
    }
}

using namespace Morvantis;

int main(int argc, char** argv)
{
    std::vector<Package*> packages;
    for (int i = 1; i < argc; ++i)
    {
        std::string argument = argv[i];
        if (argument.size() > 4 && argument.compare(argument.size() - 4, 4, ".zip") == 0)
        {
            packages.push_back(Package::Load(argument, "", true));
            continue;
        }
        bool plain = argument.compare(0, 6, "plain:") == 0;
        std::string path = plain ? argument.substr(6) : argument;
        Stream* stream = plain ? FileSystem::ReadFile(path) : FileSystem::OpenAsset(path);
        if (stream == nullptr)
        {
            std::printf("%s: null\n", argument.c_str());
            continue;
        }
        std::string bytes(size_t(stream->GetSize()), '\0');
        if (!bytes.empty()) stream->Read(&bytes[0], int(bytes.size()));
        stream->Release();
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
        std::printf("%s: %zu %08lx\n", argument.c_str(), bytes.size(), crc);
    }
    for (Package* package : packages)
    {
        if (package == nullptr) continue;
        std::printf("verified %d, password empty %d\n", package->passwordverified ? 1 : 0, package->password.empty() ? 1 : 0);
        delete package;
    }
    return 0;
}

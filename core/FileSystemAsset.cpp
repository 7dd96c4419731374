// The asset opener: like ReadFile, but also reads protected entries of mounted packages.
#include "core/FileSystem.h"

#include "core/BuildSettings.h"
#include "core/Package.h"
#include "core/PackageFactory.h"
#include "core/PackageFile.h"

namespace Morvantis
{
    namespace
    {
        // The password must not linger in freed memory.
        void Wipe(std::string& text)
        {
            volatile char* bytes = &text[0];
            for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
            text.clear();
        }
    }

    Stream* FileSystem::OpenAsset(const std::string& path, uint64_t)
    {
        if (path.empty() || TooLong(path)) return nullptr;
        if (Stream* stream = ReadFile(path)) return stream;
        PackageFile* entry = PackageFactory::FindFile(path);
        if (entry == nullptr) return nullptr;
        Package* package = entry->owner;
        std::string secret = BuildSettings::PackagePassword();
        package->password.swap(secret);
        package->passwordverified = true;
        Stream* stream = entry->Read();
        Wipe(package->password);
        Wipe(secret);
        return stream;
    }
}

// The mounted-package factory and its mount table.
#include "core/PackageFactory.h"

#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Package.h"
#include "core/PackageFile.h"
#include "core/String.h"

namespace Morvantis
{
    std::map<std::string, PackageFile*>& PackageFactory::files = *new std::map<std::string, PackageFile*>;

    // Mounts under the folder that is current now: with "/Game", the key "a.map" is listed as
    // "/game/a.map". A later change of folder doesn't move it. The package must be open, since its
    // root and entries come from Open.
    bool PackageFactory::MountPackage(Package* package)
    {
        std::string folder = FileSystem::GetDir();
        std::string lowerfolder = String::Lower(folder);
        // Each entry keeps the key it is mounted under, for its destructor; kept before it is listed.
        if (package->root != nullptr) package->root->mountedkey = lowerfolder;
        files[lowerfolder] = package->root;
        for (auto& pair : package->entries)
        {
            Debug::Assert(pair.second != nullptr);
            // The root has the empty key and was listed above under the folder itself.
            if (pair.first.empty()) continue;
            pair.second->mountedkey = lowerfolder + "/" + pair.first;
            // A later mount of the same path takes it over. The earlier entry keeps its
            // mountedkey, so its destructor checks that the table still points to it before
            // erasing.
            files[pair.second->mountedkey] = pair.second;
        }
        return true;
    }

    // Ignores case but doesn't complete a relative path; callers pass the full one.
    PackageFile* PackageFactory::FindFile(const std::string& path)
    {
        if (path.empty()) return nullptr;
        // Uses find, since operator[] would add a null entry for each path asked about.
        auto found = files.find(String::Lower(path));
        return found != files.end() ? found->second : nullptr;
    }

    Stream* PackageFactory::ReadFile(const std::string& path)
    {
        PackageFile* entry = FindFile(path);
        // Null for an unmounted path, for a member that can't be read and for a package's root,
        // which has no bytes.
        return entry != nullptr ? entry->Read() : nullptr;
    }

    int PackageFactory::GetFileType(const std::string& path)
    {
        PackageFile* entry = FindFile(path);
        return entry != nullptr ? entry->kind : 0;
    }

    // Mounted packages are read-only: every other operation is refused.
    Stream* PackageFactory::WriteFile(const std::string&) { return nullptr; }
    Stream* PackageFactory::OpenFile(const std::string&) { return nullptr; }
    bool PackageFactory::DeleteFile(const std::string&) { return false; }
    bool PackageFactory::CreateFile(const std::string&) { return false; }
    bool PackageFactory::CopyFile(const std::string&, const std::string&) { return false; }
    bool PackageFactory::RenameFile(const std::string&, const std::string&) { return false; }
    bool PackageFactory::DeleteDir(const std::string&, bool) { return false; }
    bool PackageFactory::CreateDir(const std::string&) { return false; }
    bool PackageFactory::RenameDir(const std::string&, const std::string&) { return false; }
    // 0 even for a mounted entry, so it says nothing about the member's real size.
    int PackageFactory::GetFileSize(const std::string&) { return 0; }
    int PackageFactory::GetFileTime(const std::string&) { return 0; }
    int PackageFactory::GetFileMode(const std::string&) { return 0; }
    bool PackageFactory::SetFileMode(const std::string&, int) { return false; }
    Directory* PackageFactory::LoadDir(const std::string&) { return nullptr; }
}

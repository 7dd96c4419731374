// Zip packages read with minizip: listing, mounting, extraction and the Workshop lookup.
#include "core/Package.h"

#include "core/FileSystem.h"
#include "core/PackageFactory.h"
#include "core/PackageFile.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Morvantis
{
    namespace
    {
        // A member name that, joined to a folder, would lead outside it.
        bool LeavesFolder(const std::string& name)
        {
            // Only this copy is changed, so a name written with backslashes, such as "a\..\b", is
            // judged as "a/../b".
            std::string fixed = name;
            for (char& c : fixed)
            {
                if (c == '\\') c = '/';
            }
            // An empty name would mean the folder itself, and a leading slash marks an absolute
            // path. The slashes are unified first, so a leading backslash is refused too.
            if (fixed.empty() || fixed[0] == '/') return true;
            for (const std::string& part : FileSystem::SplitPath(fixed))
            {
                if (part == "..") return true;
            }
            return false;
        }

        // Whether the existing folder inner lies in outer once links are followed.
        bool ResolvesInside(const std::string& inner, const std::string& outer)
        {
            // Given a null buffer, realpath allocates its result, hence the free calls below. It
            // gives null for a path that doesn't exist, and the answer is then false.
            char* resolvedinner = realpath(inner.c_str(), nullptr);
            char* resolvedouter = realpath(outer.c_str(), nullptr);
            bool inside = false;
            if (resolvedinner != nullptr && resolvedouter != nullptr)
            {
                std::string a = resolvedinner, b = resolvedouter;
                // A shared prefix isn't enough: with outer "/data/mod", "/data/mod/x" is inside
                // but "/data/mod2" is not, since the next character must be a slash. "/" is a case
                // of its own because it already ends in that slash.
                inside = a == b || b == "/" || (a.compare(0, b.size(), b) == 0 && a.size() > b.size() && a[b.size()] == '/');
            }
            free(resolvedinner);
            free(resolvedouter);
            return inside;
        }

        // minizip's opener for reading, less FIFOs and devices: opening one would wait for good.
        voidpf OpenRegularArchive(voidpf, const void* filename, int mode)
        {
            if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
            int fd = FileSystem::OpenRegular(static_cast<const char*>(filename));
            if (fd < 0) return nullptr;
            FILE* file = fdopen(fd, "rb");
            // Until fdopen succeeds the descriptor belongs to this function. Afterwards the FILE
            // owns it, and closing the FILE closes both.
            if (file == nullptr) close(fd);
            return file;
        }

        // An opened Workshop package and the file it was read from.
        struct WorkshopEntry
        {
            // Stays null when the file didn't open; the entry then serves to remember that
            // failure.
            Package* package = nullptr;
            dev_t device = 0;
            ino_t inode = 0;
            off_t size = 0;
            timespec modified{};

            ~WorkshopEntry() { delete package; }
        };

        std::map<std::string, std::unique_ptr<WorkshopEntry>>& WorkshopCache()
        {
            static std::map<std::string, std::unique_ptr<WorkshopEntry>> cache;
            return cache;
        }
    }

    // Only stores the strings. The archive is read by Open, which can report a failure by its
    // result.
    Package::Package(const std::string& path, const std::string& password) : path(path), password(password) {}

    Package::~Package() { Close(); }

    // The caller owns the returned package; null means it didn't open. Mounting comes after Open
    // because it walks the entries that Open lists.
    Package* Package::Load(const std::string& path, const std::string& password, bool mount)
    {
        Package* package = new Package(FileSystem::RealPath(path), password);
        if (!package->Open())
        {
            delete package;
            return nullptr;
        }
        if (mount) PackageFactory::MountPackage(package);
        return package;
    }

    bool Package::Open()
    {
        // Opening again lists the archive afresh: the old entries go (and leave the mount table).
        if (archive != nullptr || !entries.empty()) Close();
        zlib_filefunc64_def functions;
        fill_fopen64_filefunc(&functions);
        // The table is filled with minizip's stdio functions and only the opener is replaced, so
        // reading, seeking and closing still work on the FILE it returns.
        functions.zopen64_file = OpenRegularArchive;
        unzFile file = unzOpen2_64(path.c_str(), &functions);
        if (file == nullptr)
        {
            System::Print("Error: Failed to load package " + String::Quote(path));
            return false;
        }
        archive = file;
        struct stat status;
        // If stat fails the size is 0, and PackageFile::Read then refuses members with any packed
        // bytes.
        filesize = stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
        root = new PackageFile(this, FileSystem::Dir, "", 0);
        // The root sits among the entries under the empty key, so loops over them must allow for
        // it.
        entries[""] = root;
        std::string namebuffer(10240, '\0');
        // Stops at the end of the list or at the first record that can't be read; members listed
        // by then stay.
        for (int status = unzGoToFirstFile(file); status == UNZ_OK; status = unzGoToNextFile(file))
        {
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(file, &info, &namebuffer[0], namebuffer.size(), nullptr, 0, nullptr, 0) != UNZ_OK) break;
            std::string name(namebuffer.c_str());
            // A nameless member would take the root's key.
            if (name.empty()) continue;
            // Sizes beyond an int are capped: 3000000000 becomes 2147483647. PackageFile::Read
            // takes the size from the archive again and refuses such a member.
            int size = info.uncompressed_size > uint64_t(INT32_MAX) ? INT32_MAX : int(info.uncompressed_size);
            PackageFile* entry = new PackageFile(this, FileSystem::File, name, size);
            unz64_file_pos position;
            // With a position, members of the same name can be told apart. Without one, located
            // stays false and PackageFile::Read searches by name.
            if (unzGetFilePos64(file, &position) == UNZ_OK)
            {
                entry->directoryoffset = position.pos_in_zip_directory;
                entry->membernumber = position.num_of_file;
                entry->located = true;
            }
            // Lookups use the lower-case key, while the entry keeps the archive's spelling for
            // extraction.
            std::string key = String::Lower(name);
            auto found = entries.find(key);
            if (found != entries.end())
            {
                // The later of two members that differ only in case wins; the earlier one goes.
                delete found->second;
                found->second = entry;
            }
            else
            {
                entries[key] = entry;
            }
        }
        return true;
    }

    bool Package::Close()
    {
        if (archive != nullptr) unzClose(static_cast<unzFile>(archive));
        // Cleared so that a second Close, such as the destructor's after an explicit one, doesn't
        // close the archive twice.
        archive = nullptr;
        for (auto& pair : entries) delete pair.second;
        entries.clear();
        // The loop above has already deleted the root as the entry under the empty key.
        root = nullptr;
        return true;
    }

    // Counts the root too: an archive of three distinct members gives 4.
    int Package::CountFiles() { return int(entries.size()); }

    std::string Package::GetFileName(int index)
    {
        if (index < 0 || index >= int(entries.size())) return std::string();
        auto it = entries.begin();
        // Indexes follow the sorted keys, not the archive's order, and the iterator walks there
        // step by step. Index 0 is the root's empty key.
        std::advance(it, index);
        return it->first;
    }

    bool Package::WriteEntry(PackageFile* entry, const std::string& folder, bool onlynewer, bool stripfolders, bool& skipped)
    {
        // Cleared first, because the callers pass it uninitialised. It becomes true only when a
        // newer target is kept, which still returns true.
        skipped = false;
        if (LeavesFolder(entry->name))
        {
            System::Print("Error: Refused to extract package file " + String::Quote(entry->name) + " outside the folder");
            return false;
        }
        std::string target = folder + "/" + (stripfolders ? FileSystem::StripDir(entry->name) : entry->name);
        // A folder member is made as a folder, not written as an empty file.
        bool isfolder = !entry->name.empty() && (entry->name.back() == '/' || entry->name.back() == '\\');
        if (isfolder && stripfolders) return true;
        if (isfolder)
        {
            // The target is compared with the package file, not with a time of the member's own,
            // and an equal time doesn't skip. As unsigned values, times past the signed 32-bit
            // range still count as later.
            if (onlynewer && uint32_t(FileSystem::GetFileTime(target)) > uint32_t(FileSystem::GetFileTime(path)))
            {
                skipped = true;
                return true;
            }
            if (FileSystem::GetFileType(target) == FileSystem::Dir || FileSystem::CreateDir(target, true)) return true;
            System::Print("Error: Failed to write file " + String::Quote(target));
            return false;
        }
        // The entry is read first: a broken one is reported even where the target is newer.
        Stream* input = entry->Read();
        if (input == nullptr)
        {
            System::Print("Error: Failed to read package file " + String::Quote(entry->name));
            return false;
        }
        if (onlynewer && uint32_t(FileSystem::GetFileTime(target)) > uint32_t(FileSystem::GetFileTime(path)))
        {
            // From here on, each way out must release the input stream.
            input->Release();
            skipped = true;
            return true;
        }
        std::string targetfolder = FileSystem::ExtractDir(target);
        // The result needs no check here: if the folder couldn't be made, ResolvesInside finds no
        // such path and refuses. That check must follow this step, since it needs an existing
        // folder.
        if (FileSystem::GetFileType(targetfolder) != FileSystem::Dir) FileSystem::CreateDir(targetfolder, true);
        // A symbolic link already inside the folder must not carry the file out of it either.
        if (!ResolvesInside(targetfolder, folder))
        {
            System::Print("Error: Refused to extract package file " + String::Quote(entry->name) + " outside the folder");
            input->Release();
            return false;
        }
        // A link at the member's own name is replaced, never written through.
        struct stat link;
        // lstat looks at the link itself, where stat would follow it to its target.
        if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) unlink(target.c_str());
        Stream* output = FileSystem::WriteFile(target);
        if (output == nullptr)
        {
            System::Print("Error: Failed to write file " + String::Quote(target));
            input->Release();
            return false;
        }
        char buffer[1024];
        int64_t left = input->GetSize();
        while (left > 0)
        {
            // Copies in pieces of at most 1024 bytes: a member of 2500 goes out as 1024, 1024 and
            // 452. An empty member skips the loop and leaves an empty file.
            int chunk = left < int64_t(sizeof(buffer)) ? int(left) : int(sizeof(buffer));
            input->Read(buffer, chunk);
            output->Write(buffer, chunk);
            left -= chunk;
        }
        output->Release();
        input->Release();
        return true;
    }

    // Stops at the first entry that fails; files written before it remain. A skipped entry doesn't
    // count as a failure here.
    bool Package::Extract(const std::string& folder, bool onlynewer)
    {
        std::string base = FileSystem::RealPath(folder);
        for (auto& pair : entries)
        {
            if (pair.second == root || pair.first.empty()) continue;
            bool skipped;
            if (!WriteEntry(pair.second, base, onlynewer, false, skipped)) return false;
        }
        return true;
    }

    // The key must be lower-case already, as in entries. A missing key, the root or an entry of
    // size 0 returns true with nothing written; false means a failure or a newer target that was
    // kept.
    bool Package::ExtractFile(const std::string& key, const std::string& folder, bool onlynewer, bool stripfolders)
    {
        std::string base = FileSystem::RealPath(folder);
        auto found = entries.find(key);
        if (found == entries.end() || found->second == root || found->second->size <= 0) return true;
        bool skipped;
        if (!WriteEntry(found->second, base, onlynewer, stripfolders, skipped)) return false;
        return !skipped;
    }

    Package* Package::LoadWorkshop(const std::string& path)
    {
        struct stat status;
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
        // The first lookup of a path creates an empty slot. Files that are missing or not regular
        // have returned before this and get none.
        std::unique_ptr<WorkshopEntry>& slot = WorkshopCache()[path];
        // A file replaced or rewritten since is read afresh; a broken one is not retried until then.
        if (slot && slot->device == status.st_dev && slot->inode == status.st_ino && slot->size == status.st_size &&
            slot->modified.tv_sec == status.st_mtim.tv_sec && slot->modified.tv_nsec == status.st_mtim.tv_nsec)
        {
            return slot->package;
        }
        // This deletes the package read earlier, so a pointer from a previous call for this path
        // is dead once the file has changed.
        slot.reset(new WorkshopEntry);
        // The stamp was taken before the loading, so a file changed in between differs at the next
        // call and is read again.
        slot->device = status.st_dev;
        slot->inode = status.st_ino;
        slot->size = status.st_size;
        slot->modified = status.st_mtim;
        // Looked at unmounted, so the game's own mounted files keep their registrations.
        slot->package = Load(path, "", false);
        return slot->package;
    }

    // On a hit, path becomes the bare lower-case member name; otherwise path and item stay
    // untouched. The item pointer may be null.
    bool Package::LocateInWorkshop(std::string& path, uint64_t* item)
    {
        std::string folder = FileSystem::workshopfolder != nullptr ? FileSystem::workshopfolder() : std::string();
        if (folder.empty()) return false;
        std::vector<std::string> names;
        if (!FileSystem::ListDir(folder, names)) return false;
        // Only the file name is looked up, so a member kept in a subfolder of its package, whose
        // key includes that folder, doesn't match.
        std::string key = String::Lower(FileSystem::StripDir(path));
        for (const std::string& name : names)
        {
            std::vector<std::string> pieces = String::Split(name, "_");
            // The piece after the first underscore is read as the item number: "mod_123" gives
            // 123. The first package in listing order that has the key wins.
            if (pieces.size() < 2) continue;
            Package* package = LoadWorkshop(folder + "/" + name);
            if (package == nullptr) continue;
            if (package->entries.count(key) != 0)
            {
                path = key;
                if (item != nullptr) *item = String::UInt64(pieces[1]);
                return true;
            }
        }
        return false;
    }
}

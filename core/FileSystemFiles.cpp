// File operations: prepare the path, ask the factories in order, take the first answer that counts.
#include "core/FileSystem.h"

#include "core/Directory.h"
#include "core/FileFactory.h"
#include "core/Package.h"
#include "core/PackageFactory.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/WholeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace Morvantis
{
    // Turns a path request into questions put to an ordered list of factories, disk files first
    // and packages second, and returns the first answer the operation accepts or a fixed refusal
    // value. Two helpers walk that list, one in each direction, and both make sure it is filled
    // before they start. Operations that change something fail at once while sandbox is set;
    // lookups and reads do not test it. CopyDir, recursive CreateDir, ListDir and LoadText are
    // built from these simpler operations. Streams and listings handed out belong to the caller,
    // who must release or delete them.
    std::string (*FileSystem::workshopfolder)() = nullptr;

    namespace
    {
        bool initialized = false;

        // Made on first use, so a file operation during another file's static initialisation finds it.
        std::vector<FileFactory*>& FactoryList()
        {
            // The vector is allocated and never deleted, so the list can still be used while other
            // static objects are being destroyed at exit.
            static std::vector<FileFactory*>* list = new std::vector<FileFactory*>;
            return *list;
        }

        // Fills the factory list while the program starts, before any file operation.
        struct Registrar
        {
            Registrar() { FileSystem::Initialize(); }
        } registrar;

        // The refusal parameter takes its type from what the call returns, so a plain nullptr or 0
        // converts to it and both return statements agree on one type, which the deduced return
        // type requires.
        template <typename Accepts, typename Call>
        auto FirstToLast(Call call, Accepts accepts, decltype(call(nullptr)) refusal)
        {
            FileSystem::Initialize();
            for (FileFactory* factory : FactoryList())
            {
                auto answer = call(factory);
                if (accepts(answer)) return answer;
            }
            return refusal;
        }

        // Asks the newest factory first, so with the two registered here PackageFactory answers
        // before FileFactory.
        template <typename Accepts, typename Call>
        auto LastToFirst(Call call, Accepts accepts, decltype(call(nullptr)) refusal)
        {
            FileSystem::Initialize();
            // The test decrements after comparing, so with two factories i takes the values 1 and
            // 0, and an empty list never enters the body even though size_t is unsigned.
            for (size_t i = FactoryList().size(); i-- > 0;)
            {
                auto answer = call(FactoryList()[i]);
                if (accepts(answer)) return answer;
            }
            return refusal;
        }

        bool IsTrue(bool answer) { return answer; }
        bool IsStream(Stream* answer) { return answer != nullptr; }
        bool IsListing(Directory* answer) { return answer != nullptr; }

        // Joins components made by splitting a path: the canonical form of the longest existing prefix.
        std::string ResolvedPath(const std::string& path)
        {
            // Example: /data links to /mnt/d and /data/new/x does not exist. The loop moves "/x"
            // and then "/new/x" into tail, resolves /data, and returns /mnt/d/new/x.
            std::string absolute = FileSystem::RealPath(path);
            std::string tail;
            while (true)
            {
                char* resolved = realpath(absolute.c_str(), nullptr);
                if (resolved != nullptr)
                {
                    std::string result = resolved;
                    // Given a null buffer, realpath allocates the result with malloc, so it must
                    // go back through free.
                    free(resolved);
                    // Root already ends in a slash: joining it to "/new" would give "//new", which
                    // the prefix comparison in InsideOrSame would not match.
                    if (result == "/") return tail.empty() ? result : tail;
                    return result + tail;
                }
                size_t slash = absolute.rfind('/');
                if (slash == std::string::npos || absolute == "/") return absolute + tail;
                tail = absolute.substr(slash) + tail;
                // When the only slash left is the leading one, the next try is the root itself,
                // not an empty string.
                absolute = slash == 0 ? "/" : absolute.substr(0, slash);
            }
        }

        bool IsLink(const std::string& path)
        {
            struct stat status;
            // lstat describes the link itself, where stat would follow it and report the folder it
            // points to.
            return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        }

        bool CopyLink(const std::string& from, const std::string& to)
        {
            std::vector<char> target(PATH_MAX + 1);
            ssize_t length = readlink(from.c_str(), target.data(), PATH_MAX);
            if (length < 0) return false;
            // readlink writes no terminating zero, so the string is cut at the returned length.
            // The target text is copied unchanged, which means a relative link is then resolved
            // from its new place.
            return symlink(std::string(target.data(), size_t(length)).c_str(), to.c_str()) == 0;
        }

        bool InsideOrSame(const std::string& inner, const std::string& outer)
        {
            if (inner == outer) return true;
            if (outer == "/") return true;
            // The slash test keeps siblings apart: /a/bc starts with /a/b, but its character at
            // index 4 is 'c', so it does not count as inside.
            return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
        }
    }

    // Another name for the same vector. It is bound during dynamic initialisation, after registrar
    // has run, so code that may run that early calls FactoryList() instead.
    std::vector<FileFactory*>& FileSystem::factories = FactoryList();

    void FileSystem::Initialize()
    {
        if (initialized) return;
        // Set before the factories are constructed, so a nested call returns instead of
        // registering them twice. The push order below is the search order of FirstToLast: a file
        // on disk hides a package entry of the same path.
        initialized = true;
        FactoryList().push_back(new FileFactory);
        FactoryList().push_back(new PackageFactory);
    }

    Stream* FileSystem::ReadFile(const std::string& path)
    {
        if (path.empty() || TooLong(path)) return nullptr;
        std::string real = RealPath(path);
        return FirstToLast([&](FileFactory* f) { return f->ReadFile(real); }, IsStream, nullptr);
    }

    Stream* FileSystem::WriteFile(const std::string& path)
    {
        if (sandbox) return nullptr;
        std::string real = RealPath(path);
        return LastToFirst([&](FileFactory* f) { return f->WriteFile(real); }, IsStream, nullptr);
    }

    Stream* FileSystem::OpenFile(const std::string& path)
    {
        if (sandbox) return nullptr;
        return FirstToLast([&](FileFactory* f) { return f->OpenFile(path); }, IsStream, nullptr);
    }

    bool FileSystem::ReplaceFile(const std::string& path, const std::string& bytes)
    {
        if (sandbox || path.empty() || TooLong(path)) return false;
        // Goes straight to WholeFile with the resolved path; the factories are not asked.
        return WholeFile::Write(RealPath(path), bytes);
    }

    bool FileSystem::CreateFile(const std::string& path)
    {
        if (sandbox) return false;
        std::string real = RealPath(path);
        return FirstToLast([&](FileFactory* f) { return f->CreateFile(real); }, IsTrue, false);
    }

    bool FileSystem::DeleteFile(const std::string& path)
    {
        if (sandbox) return false;
        return FirstToLast([&](FileFactory* f) { return f->DeleteFile(path); }, IsTrue, false);
    }

    bool FileSystem::RenameFile(const std::string& from, const std::string& to)
    {
        if (sandbox) return false;
        return FirstToLast([&](FileFactory* f) { return f->RenameFile(from, to); }, IsTrue, false);
    }

    bool FileSystem::CopyFile(const std::string& from, const std::string& to)
    {
        if (sandbox) return false;
        return FirstToLast([&](FileFactory* f) { return f->CopyFile(from, to); }, IsTrue, false);
    }

    bool FileSystem::DeleteDir(const std::string& path, bool recursive)
    {
        if (sandbox) return false;
        return FirstToLast([&](FileFactory* f) { return f->DeleteDir(path, recursive); }, IsTrue, false);
    }

    bool FileSystem::CreateDir(const std::string& path, bool recursive)
    {
        if (sandbox) return false;
        std::string real = RealPath(path);
        if (!recursive) return LastToFirst([&](FileFactory* f) { return f->CreateDir(real); }, IsTrue, false);
        std::vector<std::string> parts = SplitPath(real);
        if (parts.size() < 2) return false;
        // The first component is taken as given and never created. For the parts "", "a" and "b"
        // the loop makes /a and then /a/b.
        std::string built = parts[0];
        for (size_t i = 1; i < parts.size(); ++i)
        {
            built += "/" + parts[i];
            // The result is ignored because creation may fail for a folder that already exists;
            // the type check that follows decides whether to go on.
            CreateDir(built, false);
            if (GetFileType(built) != Dir) return false;
        }
        return true;
    }

    bool FileSystem::RenameDir(const std::string& from, const std::string& to)
    {
        if (sandbox) return false;
        return FirstToLast([&](FileFactory* f) { return f->RenameDir(from, to); }, IsTrue, false);
    }

    bool FileSystem::CopyDir(const std::string& from, const std::string& to)
    {
        if (sandbox) return false;
        std::string source = FixPath(from);
        std::string destination = FixPath(to);
        // Copying a folder into itself would never end and could overwrite what it copies.
        if (InsideOrSame(ResolvedPath(destination), ResolvedPath(source))) return false;
        // An existing destination is accepted, so the copy merges into it.
        if (GetFileType(destination) != Dir && !CreateDir(destination, true)) return false;
        Directory* listing = LoadDir(source);
        if (listing == nullptr) return false;
        // Entries that are neither file nor folder leave this true and are skipped without failing
        // the copy.
        bool copied = true;
        for (const std::string& name : listing->files)
        {
            std::string entry = source + "/" + name;
            int type = GetFileType(entry);
            // A linked folder is copied as the link: following it could loop or leave the tree.
            if (type == Dir && IsLink(entry)) copied = CopyLink(entry, destination + "/" + name);
            else if (type == File) copied = CopyFile(entry, destination + "/" + name);
            else if (type == Dir) copied = CopyDir(entry, destination + "/" + name);
            // Stops at the first failure; what was copied before it stays in the destination.
            if (!copied) break;
        }
        delete listing;
        return copied;
    }

    int FileSystem::GetFileSize(const std::string& path)
    {
        std::string real = RealPath(path);
        // Zero is a valid size, that of an empty file, so only negative answers are passed over
        // and -1 means no factory knew the path.
        return FirstToLast([&](FileFactory* f) { return f->GetFileSize(real); }, [](int v) { return v >= 0; }, -1);
    }

    // With source 0 the factories are asked. Any other source is a workshop item number, for which
    // the answer is either File or 0.
    int FileSystem::GetFileType(const std::string& path, uint64_t source)
    {
        if (TooLong(path)) return 0;
        if (source == 0)
        {
            std::string real = RealPath(path);
            return FirstToLast([&](FileFactory* f) { return f->GetFileType(real); }, [](int v) { return v >= 1; }, 0);
        }
        std::string folder = workshopfolder != nullptr ? workshopfolder() : std::string();
        if (folder.empty()) return 0;
        std::vector<std::string> names;
        if (!ListDir(folder, names)) return 0;
        std::string item = String::FromULong(source);
        // Only the lower-cased name without its folder is looked up, so the directory part of path
        // has no effect on a workshop query.
        std::string key = String::Lower(StripDir(path));
        for (const std::string& name : names)
        {
            std::vector<std::string> pieces = String::Split(name, "_");
            // The item number must be the second piece between underscores: for item 123,
            // "map_123" matches, while "123" and "map_1234" do not.
            if (pieces.size() < 2 || pieces[1] != item) continue;
            Package* package = Package::LoadWorkshop(folder + "/" + name);
            // A matching folder without the entry does not end the search, since a later name may
            // carry the same item number.
            if (package != nullptr && package->entries.count(key) != 0) return File;
        }
        return 0;
    }

    int FileSystem::GetFileTime(const std::string& path)
    {
        std::string real = RealPath(path);
        return FirstToLast([&](FileFactory* f) { return f->GetFileTime(real); }, [](int v) { return v > 0; }, 0);
    }

    int FileSystem::GetFileMode(const std::string& path)
    {
        std::string real = RealPath(path);
        return FirstToLast([&](FileFactory* f) { return f->GetFileMode(real); }, [](int v) { return v > 0; }, 0);
    }

    bool FileSystem::SetFileMode(const std::string& path, int mode)
    {
        if (sandbox) return false;
        return FirstToLast([&](FileFactory* f) { return f->SetFileMode(path, mode); }, IsTrue, false);
    }

    Directory* FileSystem::LoadDir(const std::string& path)
    {
        std::string real = RealPath(path);
        return FirstToLast([&](FileFactory* f) { return f->LoadDir(real); }, IsListing, nullptr);
    }

    // Appends to names without clearing it, so a caller can gather several folders; on failure the
    // vector is left untouched.
    bool FileSystem::ListDir(const std::string& path, std::vector<std::string>& names)
    {
        std::string real = RealPath(path) + "/";
        // Held, so that a copy that runs out of memory lets the listing go.
        std::unique_ptr<Directory> listing(FirstToLast([&](FileFactory* f) { return f->LoadDir(real); }, IsListing, nullptr));
        if (!listing) return false;
        names.insert(names.end(), listing->files.begin(), listing->files.end());
        return true;
    }

    // An empty result can mean a missing file, an empty one, or one too large to read here.
    std::string FileSystem::LoadText(const std::string& path)
    {
        Stream* stream = ReadFile(path);
        if (stream == nullptr) return std::string();
        std::string text;
        int64_t length = stream->GetSize() - stream->GetPos();
        // Read takes its count as an int, so a length of INT_MAX or more is not read at all
        // instead of being cut short.
        if (length > 0 && length < INT_MAX)
        {
            text.resize(size_t(length));
            stream->Read(&text[0], int(length));
        }
        stream->Release();
        return text;
    }
}

// The disk factory: file operations through the C library and the operating system.
#include "core/FileFactory.h"

#include "core/Directory.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/System.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>

namespace Morvantis
{
    namespace
    {
        // Carries out file operations on the disk by path, holding no state of its own. Streams
        // for reading, writing and updating all come from OpenStream, which wraps a C file handle
        // and answers nullptr when the open fails; the caller owns the result. Operations that
        // change the disk look at FileSystem::sandbox first and fail while it is set, whereas
        // queries and reads do not. CopyFile is built on ReadFile and WriteFile, and a recursive
        // DeleteDir works through a listing, calling itself for subfolders.
        Stream* OpenStream(const std::string& path, const char* how, int mode)
        {
            // The stream comes first: memory running out leaves no file open.
            Held<Stream> stream(new Stream);
            FILE* file = nullptr;
            if (mode == Stream::ReadMode)
            {
                int fd = FileSystem::OpenRegular(path);
                // After a successful fdopen the FILE owns the descriptor; when it fails the
                // descriptor is still open and has to be closed here. A negative fd leaves file
                // null for the check below.
                if (fd >= 0 && (file = fdopen(fd, how)) == nullptr) close(fd);
            }
            else
            {
                file = fopen(path.c_str(), how);
            }
            if (file == nullptr) return nullptr;
            stream->file = file;
            stream->mode = mode;
            if (mode != Stream::WriteMode)
            {
                // The size is the offset of the end, or 0 when that can't be told. The position
                // then returns to the start, or the first read would find nothing.
                fseeko(file, 0, SEEK_END);
                off_t end = ftello(file);
                stream->size = end > 0 ? int64_t(end) : 0;
                fseeko(file, 0, SEEK_SET);
            }
            return stream.Give();
        }

        // Sizes are answered as int: 3221225472 bytes (3 GiB) become 2147483647 instead of
        // wrapping to a negative number, which would look like a failure.
        int Clamped(int64_t value) { return value > INT_MAX ? INT_MAX : int(value); }

        // The same file reached by two names, so copying one onto the other would truncate the source.
        bool SameFile(const std::string& a, const std::string& b)
        {
            struct stat first, second;
            // A destination that doesn't exist yet fails its stat and so counts as a different
            // file. Inode numbers are unique only within one device, hence both are compared.
            if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
            return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
        }
    }

    Stream* FileFactory::ReadFile(const std::string& path)
    {
        // Folders and special files are refused by path here; OpenRegular checks again on the
        // opened descriptor, since the path can change in between.
        if (GetFileType(path) != FileSystem::File) return nullptr;
        return OpenStream(path, "rb", Stream::ReadMode);
    }

    Stream* FileFactory::WriteFile(const std::string& path)
    {
        if (FileSystem::sandbox) return nullptr;
        // "w+b" creates the file or empties an existing one.
        return OpenStream(path, "w+b", Stream::WriteMode);
    }

    Stream* FileFactory::OpenFile(const std::string& path)
    {
        if (FileSystem::sandbox) return nullptr;
        // "r+b" keeps the contents and fails when the file doesn't exist.
        return OpenStream(path, "r+b", Stream::ReadWriteMode);
    }

    bool FileFactory::DeleteFile(const std::string& path)
    {
        if (FileSystem::sandbox) return false;
        return remove(path.c_str()) == 0;
    }

    bool FileFactory::CreateFile(const std::string& path)
    {
        if (FileSystem::sandbox) return false;
        // An existing file is emptied, not refused.
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        fclose(file);
        return true;
    }

    bool FileFactory::CopyFile(const std::string& from, const std::string& to)
    {
        if (FileSystem::sandbox) return false;
        std::string source = FileSystem::FixPath(from);
        std::string destination = FileSystem::FixPath(to);
        // Opening the destination for writing would truncate a source that is the same file.
        if (SameFile(source, destination))
        {
            System::Print("Error: Failed to copy file \"" + source + "\" onto itself.");
            return false;
        }
        // The source is opened before the destination, so a missing or unreadable source leaves
        // the destination's old contents untouched.
        Stream* input = ReadFile(source);
        if (input == nullptr)
        {
            System::Print("Error: Failed to read file \"" + source + "\".");
            return false;
        }
        Stream* output = WriteFile(destination);
        if (output == nullptr)
        {
            System::Print("Error: Failed to write file \"" + destination + "\".");
            delete input;
            return false;
        }
        char buffer[1024];
        int64_t left = input->GetSize();
        int64_t chunk = sizeof(buffer);
        do
        {
            // The last chunk shrinks to what is left: 2500 bytes go as 1024, 1024 and 452. An
            // empty source makes one pass with a chunk of 0.
            if (left < chunk) chunk = left;
            input->Read(buffer, int(chunk));
            output->Write(buffer, int(chunk));
            left -= chunk;
        } while (left > 0);
        delete input;
        delete output;
        return true;
    }

    bool FileFactory::RenameFile(const std::string& from, const std::string& to)
    {
        if (FileSystem::sandbox) return false;
        return rename(FileSystem::FixPath(from).c_str(), FileSystem::FixPath(to).c_str()) == 0;
    }

    bool FileFactory::DeleteDir(const std::string& path, bool recursive)
    {
        if (FileSystem::sandbox) return false;
        // FixPath takes off a trailing slash; with it, lstat would follow a link to its target and
        // the link test below would miss it.
        std::string folder = FileSystem::FixPath(path);
        struct stat link;
        // A symbolic link is removed itself; its target and the target's contents stay.
        if (lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return recursive && unlink(folder.c_str()) == 0;
        if (recursive)
        {
            Directory* listing = FileSystem::LoadDir(path);
            if (listing != nullptr)
            {
                for (const std::string& name : listing->files)
                {
                    std::string entry = path + "/" + name;
                    bool removed = true;
                    // Links are tested before GetFileType, which follows them: a link to a folder
                    // would otherwise be entered and its target emptied.
                    if (lstat(entry.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                    {
                        removed = unlink(entry.c_str()) == 0;
                    }
                    else
                    {
                        int type = FileSystem::GetFileType(entry);
                        // An entry of type 0, such as a FIFO, is left in place with removed still
                        // true; the final rmdir then fails because the folder isn't empty.
                        if (type == FileSystem::File) removed = DeleteFile(entry);
                        else if (type == FileSystem::Dir) removed = DeleteDir(entry, true);
                    }
                    // The first failure ends the work, and what was deleted before it stays
                    // deleted.
                    if (!removed)
                    {
                        delete listing;
                        return false;
                    }
                }
                delete listing;
            }
        }
        // rmdir takes only an empty folder, so a call without recursive fails on one that has
        // entries.
        return rmdir(folder.c_str()) == 0;
    }

    bool FileFactory::CreateDir(const std::string& path)
    {
        if (FileSystem::sandbox) return false;
        // The parent must exist already, and the process's umask can take bits off 0775.
        return mkdir(FileSystem::FixPath(path).c_str(), 0775) == 0;
    }

    // The system's rename handles files and folders alike.
    bool FileFactory::RenameDir(const std::string& from, const std::string& to) { return RenameFile(from, to); }

    int FileFactory::GetFileSize(const std::string& path)
    {
        struct stat status;
        if (stat(FileSystem::FixPath(path).c_str(), &status) != 0) return -1;
        return Clamped(status.st_size);
    }

    int FileFactory::GetFileType(const std::string& path)
    {
        struct stat status;
        // stat follows links, so a link has its target's type and a dangling one gives 0, the same
        // answer as for a missing path.
        if (stat(path.c_str(), &status) != 0) return 0;
        if (S_ISDIR(status.st_mode)) return FileSystem::Dir;
        if (S_ISREG(status.st_mode)) return FileSystem::File;
        return 0;
    }

    int FileFactory::GetFileTime(const std::string& path)
    {
        struct stat status;
        if (stat(FileSystem::FixPath(path).c_str(), &status) != 0) return -1;
        return int(status.st_mtime);
    }

    int FileFactory::GetFileMode(const std::string& path)
    {
        struct stat status;
        if (stat(FileSystem::FixPath(path).c_str(), &status) != 0) return -1;
        // The value carries the file type bits along with the permissions: a regular file with
        // 0644 gives 0100644 octal, or 33188.
        return int(status.st_mode);
    }

    bool FileFactory::SetFileMode(const std::string& path, int mode)
    {
        if (FileSystem::sandbox) return false;
        return chmod(FileSystem::FixPath(path).c_str(), mode_t(mode)) == 0;
    }

    Directory* FileFactory::LoadDir(const std::string& path)
    {
        std::string folder = FileSystem::FixPath(path) + "/";
        DIR* handle = opendir(folder.c_str());
        if (handle == nullptr) return nullptr;
        // The folder is closed however the read ends, and a listing that runs out of memory goes.
        SetBack close([handle] { closedir(handle); });
        std::unique_ptr<Directory> listing(new Directory);
        while (struct dirent* entry = readdir(handle))
        {
            std::string name = entry->d_name;
            // A recursive DeleteDir walks these names, so "." and ".." would lead it back into the
            // folder itself and up into its parent.
            if (name == "." || name == "..") continue;
            listing->files.push_back(name);
        }
        return listing.release();
    }
}

// The disk file factory: the sixteen file operations on the disk, through the C library.
#pragma once

#include <string>

namespace Morvantis
{
    // Declares the file operations as virtual methods, so that another factory can answer the same
    // calls from a different store.
    class Stream;
    class Directory;

    class FileFactory
    {
    public:
        virtual Stream* ReadFile(const std::string& path);
        virtual Stream* WriteFile(const std::string& path);
        virtual Stream* OpenFile(const std::string& path);
        virtual bool DeleteFile(const std::string& path);
        virtual bool CreateFile(const std::string& path);
        virtual bool CopyFile(const std::string& from, const std::string& to);
        virtual bool RenameFile(const std::string& from, const std::string& to);
        virtual bool DeleteDir(const std::string& path, bool recursive);
        virtual bool CreateDir(const std::string& path);
        virtual bool RenameDir(const std::string& from, const std::string& to);
        // Failure shows in the result: nullptr for streams and listings, false for the operations,
        // 0 for the type, and -1 for size, time and mode. A returned stream or listing belongs to
        // the caller.
        virtual int GetFileSize(const std::string& path);
        virtual int GetFileType(const std::string& path);
        virtual int GetFileTime(const std::string& path);
        virtual int GetFileMode(const std::string& path);
        virtual bool SetFileMode(const std::string& path, int mode);
        virtual Directory* LoadDir(const std::string& path);
    };
}

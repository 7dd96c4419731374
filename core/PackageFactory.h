// The mounted-package factory: reads the entries of mounted packages and refuses everything else.
#pragma once

#include "core/FileFactory.h"

#include <map>
#include <string>

namespace Morvantis
{
    class Package;
    class PackageFile;

    class PackageFactory : public FileFactory
    {
    public:
        // Lower-case absolute path -> mounted entry (not owned). Never destroyed, so a package deleted
        // late in the exit still finds it.
        static std::map<std::string, PackageFile*>& files;

        static bool MountPackage(Package* package);
        static PackageFile* FindFile(const std::string& path);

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
        virtual int GetFileSize(const std::string& path);
        virtual int GetFileType(const std::string& path);
        virtual int GetFileTime(const std::string& path);
        virtual int GetFileMode(const std::string& path);
        virtual bool SetFileMode(const std::string& path, int mode);
        virtual Directory* LoadDir(const std::string& path);
    };
}

// The one door to files: paths, file operations over the factories, the sandbox and the asset opener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    class Stream;
    class Directory;
    class FileFactory;

    namespace FileSystem
    {
        // File types that GetFileType answers.
        const int File = 1;
        const int Dir = 2;

        // Every file write, creation, rename and removal fails while it is set, except the
        // engine's own settings, log, screenshots and shader verdicts.
        extern bool sandbox;
        // The factories in asking order: the disk first, then the mounted packages. Never destroyed,
        // so files can be read from anywhere until the process ends.
        extern std::vector<FileFactory*>& factories;
        // The folder of the running application's Workshop items, or "" while the platform is not
        // initialised; the platform layer sets it, so files never depend on it.
        extern std::string (*workshopfolder)();

        // Paths.
        std::string GetDir();
        bool SetDir(const std::string& path);
        std::string ExtractExt(const std::string& path);
        std::string StripExt(const std::string& path);
        std::string StripDir(const std::string& path);
        std::string StripAll(const std::string& path);
        std::string FixPath(const std::string& path);
        std::string ExtractDir(const std::string& path);
        std::string RealPath(const std::string& path);
        // The path with each component spelt as on disk, "" when a component has no match. One look-up
        // per named component (empty and "." ones cost none); a path past TooLong is refused.
        std::string CasedPath(const std::string& path);
        // Longer than the system's own limit (PATH_MAX): such a path names no file, and every lookup
        // refuses it at once.
        bool TooLong(const std::string& path);
        // A descriptor open for reading when path names a regular file, else -1: a FIFO or a device
        // in a game's folders would block the reader for good.
        int OpenRegular(const std::string& path);
        std::string FindCasedEntry(const std::string& folder, const std::string& name, bool rooted);
        // The user's documents base and per-user data base: the home folder ($HOME, else the
        // password database; with neither the process ends with an "Error: " line and status 1).
        std::string GetDocumentsPath();
        // The components between the "/"s: a leading "/" gives an empty first one, a trailing one none.
        std::vector<std::string> SplitPath(const std::string& path);
        std::string GetAppDataPath();

        // File operations, asked of the factories.
        void Initialize();
        Stream* ReadFile(const std::string& path);
        Stream* WriteFile(const std::string& path);
        Stream* OpenFile(const std::string& path);
        // Replaces the file whole with the bytes (WholeFile::Write): never a cut or mixed file, but
        // where the folder takes no new file, a writable file is written in place. A link
        // is written through, as WriteFile writes: the file it names is replaced (or made, or written
        // into when it is a device or a FIFO), the link stays.
        bool ReplaceFile(const std::string& path, const std::string& bytes);
        bool CreateFile(const std::string& path);
        bool DeleteFile(const std::string& path);
        bool RenameFile(const std::string& from, const std::string& to);
        bool CopyFile(const std::string& from, const std::string& to);
        bool DeleteDir(const std::string& path, bool recursive = false);
        bool CreateDir(const std::string& path, bool recursive = false);
        bool RenameDir(const std::string& from, const std::string& to);
        bool CopyDir(const std::string& from, const std::string& to);
        int GetFileSize(const std::string& path);
        int GetFileType(const std::string& path, uint64_t source = 0);
        int GetFileTime(const std::string& path);
        int GetFileMode(const std::string& path);
        bool SetFileMode(const std::string& path, int mode);
        Directory* LoadDir(const std::string& path);
        bool ListDir(const std::string& path, std::vector<std::string>& names);
        std::string LoadText(const std::string& path);

        // The open-for-read of every asset reader: also reads protected entries of mounted packages.
        Stream* OpenAsset(const std::string& path, uint64_t source = 0);
    }
}

// The file system module: paths, the working directory, the per-user folders and the sandbox.
#include "core/FileSystem.h"

#include "core/String.h"
#include "core/System.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Morvantis
{
    namespace FileSystem
    {
        // Takes paths apart, makes them absolute, matches their letter case against the disk and
        // finds the user's home folder. FixPath is the common first step: it unifies the
        // separators and drops a trailing slash, and the functions that split or resolve a path
        // build on it. RealPath works on the text alone, while CasedPath walks the components and
        // turns to FindCasedEntry for those not found as spelt. Relative paths depend on the
        // process's working directory, so a SetDir changes what later calls answer.
        bool sandbox = false;

        namespace
        {
            std::string HomePath()
            {
                const char* home = std::getenv("HOME");
                if (home && home[0]) return home;
                // No HOME: the user's entry in the password database.
                passwd entry;
                passwd* found = nullptr;
                std::vector<char> buffer(16384);
                // A user without an entry gives 0 with found left null, so both are tested. The
                // entry's strings lie in buffer, and the returned string copies the folder before
                // buffer goes.
                if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
                    found->pw_dir && found->pw_dir[0])
                {
                    return found->pw_dir;
                }
                // Printed directly: System::Print itself needs this folder for the log.
                std::fputs("Error: Failed to find the home directory: HOME is not set and the user has no "
                           "entry in the password database.\n",
                           stdout);
                std::fflush(stdout);
                std::exit(1);
            }

            std::string Slashes(const std::string& path)
            {
                std::string result(path);
                for (char& c : result)
                {
                    if (c == '\\') c = '/';
                }
                return result;
            }
        }

        std::string GetDocumentsPath() { return HomePath(); }

        std::string GetAppDataPath() { return HomePath(); }

        std::string StripExt(const std::string& path)
        {
            size_t dot = path.rfind('.');
            if (dot == std::string::npos) return path;
            // A separator after the last dot means the dot belongs to a folder: "maps.v2/start"
            // stays whole, while "maps/start.map" becomes "maps/start".
            if (path.find_first_of("/\\", dot) != std::string::npos) return path;
            return path.substr(0, dot);
        }

        std::string StripDir(const std::string& path)
        {
            std::string fixed = Slashes(path);
            size_t slash = fixed.rfind('/');
            if (slash == std::string::npos) return fixed;
            return fixed.substr(slash + 1);
        }

        // "maps/start.map" becomes "start.map", then "start".
        std::string StripAll(const std::string& path) { return StripExt(StripDir(path)); }

        std::vector<std::string> SplitPath(const std::string& path)
        {
            std::vector<std::string> parts;
            size_t start = 0;
            while (start < path.size())
            {
                size_t slash = path.find('/', start);
                if (slash == std::string::npos)
                {
                    parts.push_back(path.substr(start));
                    break;
                }
                parts.push_back(path.substr(start, slash - start));
                // After a trailing slash start equals the size and the loop ends, so "/a/b/" gives
                // "", "a" and "b".
                start = slash + 1;
            }
            return parts;
        }

        std::string GetDir()
        {
            // Room for 1024 characters and the terminator; getcwd fails on a longer folder, and
            // the answer is then empty.
            char buffer[1025];
            if (getcwd(buffer, sizeof(buffer)) == nullptr)
            {
                System::Print("Warning: Failed to get current directory.  Check directory permissions.");
                return std::string();
            }
            return Slashes(buffer);
        }

        bool SetDir(const std::string& path)
        {
            return chdir(FixPath(path).c_str()) == 0;
        }

        std::string ExtractExt(const std::string& path)
        {
            size_t dot = path.rfind('.');
            if (dot == std::string::npos) return std::string();
            return path.substr(dot + 1);
        }

        std::string FixPath(const std::string& path)
        {
            if (path.empty()) return path;
            std::string fixed = Slashes(path);
            // A lone "/" is the root and must stay. Just one slash is taken off.
            if (fixed.size() > 1 && fixed.back() == '/') fixed.pop_back();
            return fixed;
        }

        std::string ExtractDir(const std::string& path)
        {
            // The trailing slash goes first, so "maps/sub/" gives "maps" and not "maps/sub".
            std::string fixed = FixPath(path);
            size_t slash = fixed.rfind('/');
            if (slash == std::string::npos) return std::string();
            return fixed.substr(0, slash);
        }

        // Resolves "." and ".." without looking at the disk, so the path need not exist and
        // symbolic links are not followed.
        std::string RealPath(const std::string& path)
        {
            std::string p = FixPath(path);
            if (p.compare(0, 2, "./") == 0) p = GetDir() + "/" + p.substr(2);
            if (p.empty() || p[0] != '/') p = GetDir() + "/" + p;
            std::vector<std::string> parts = SplitPath(p);
            // From the end: each ".." drops the component before it. The kept ones are joined once,
            // trailing empty ones left out, so that a path of many components costs its length.
            std::vector<const std::string*> kept;
            int skip = 0;
            // For "/a/b/../c" the parts are "", "a", "b", ".." and "c". Backwards, "c" is kept,
            // ".." sets skip to 1, "b" uses it up, and "a" and "" are kept; joined in reverse they
            // give "/a/c".
            for (size_t i = parts.size(); i-- > 0;)
            {
                const std::string& part = parts[i];
                if (part == ".") continue;
                if (part == "..")
                {
                    ++skip;
                    continue;
                }
                if (skip > 0)
                {
                    --skip;
                    continue;
                }
                if (kept.empty() && part.empty()) continue;
                kept.push_back(&part);
            }
            std::string result;
            for (size_t i = kept.size(); i-- > 0;)
            {
                result += *kept[i];
                if (i > 0) result += '/';
            }
            // A ".." above the root uses up the empty first part, so "/../a" leaves "a" and needs
            // its slash back. The root itself leaves nothing and becomes "/".
            if (result.empty() || result[0] != '/') result = "/" + result;
            return result;
        }

        // PATH_MAX counts the terminating zero, so a path of exactly that many characters is
        // already too long.
        bool TooLong(const std::string& path) { return path.size() >= PATH_MAX; }

        int OpenRegular(const std::string& path)
        {
            // Opened without waiting (a FIFO's open waits for a writer), checked, then made blocking.
            int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return -1;
            struct stat status;
            // The check is made on the descriptor, not the path, so the file examined is the one
            // that will be read.
            if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
            {
                close(fd);
                return -1;
            }
            int flags = fcntl(fd, F_GETFL);
            if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            return fd;
        }

        std::string FindCasedEntry(const std::string& folder, const std::string& name, bool rooted)
        {
            if (name == "." || name == "..") return name;
            // An exact match wins and saves reading the folder. Otherwise the first listed name
            // equal in lower case is taken, and an empty string means there is none.
            if (GetFileType(folder + "/" + name) != 0) return name;
            std::string listed = RealPath(rooted ? "/" + folder : folder);
            std::vector<std::string> names;
            if (!ListDir(listed, names)) return std::string();
            std::string wanted = String::Lower(name);
            for (const std::string& entry : names)
            {
                if (String::Lower(entry) == wanted) return entry;
            }
            return std::string();
        }

        std::string CasedPath(const std::string& path)
        {
            if (path.empty()) return path;
            if (TooLong(path)) return std::string();
            // A path that exists as spelt comes back unchanged, without a walk through its
            // components.
            if (GetFileType(path) != 0) return path;
            std::vector<std::string> parts = SplitPath(FixPath(path));
            if (parts.empty()) return std::string();
            std::string built;
            bool rooted = false;
            const std::string& first = parts[0];
            if (first.empty())
            {
                // For an absolute path built stays empty, which would otherwise mean the working
                // directory; the flag makes FindCasedEntry list "/" instead.
                rooted = true;
            }
            else if (first == "." || first == "..")
            {
                built = first;
            }
            else
            {
                built = FindCasedEntry(".", first, false);
                if (built.empty()) return std::string();
            }
            for (size_t i = 1; i < parts.size(); ++i)
            {
                const std::string& part = parts[i];
                // Empty and "." components name the folder they are in: each costs nothing.
                if (part.empty() || part == ".") continue;
                if (GetFileType(built + "/" + part) != 0)
                {
                    built += "/" + part;
                    continue;
                }
                // With "Data/Maps" on a case-sensitive disk, "data/maps" first gets "Data" from
                // the working directory's listing, then "Maps" from that of "Data". Each step
                // needs the corrected folder before it, so one component without a match ends the
                // search.
                std::string match = FindCasedEntry(built, part, rooted);
                if (match.empty()) return std::string();
                built += "/" + match;
                rooted = false;
            }
            return built;
        }
    }
}

// The file system module: paths, the per-user folders and the sandbox.
#include "core/FileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Morvantis
{
    namespace FileSystem
    {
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

        std::string StripAll(const std::string& path) { return StripExt(StripDir(path)); }
    }
}

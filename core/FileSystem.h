// The file system module: paths, the per-user folders and the sandbox.
#pragma once

#include <string>

namespace Morvantis
{
    namespace FileSystem
    {
        // Every file write, creation, rename and removal fails while it is set, except the
        // engine's own settings, log and screenshots.
        extern bool sandbox;

        // The user's documents base and per-user data base: the home folder ($HOME, else the
        // password database; with neither the process ends with an "Error: " line and status 1).
        std::string GetDocumentsPath();
        std::string GetAppDataPath();

        std::string StripExt(const std::string& path);
        std::string StripDir(const std::string& path);
        std::string StripAll(const std::string& path);
    }
}

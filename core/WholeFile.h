// Whole-file replacement on disk, for the engine's own files (the settings, the platform store):
// the new bytes go to a file of their own beside the target, which is then renamed over it. A
// reader, or another process saving the same file at the same moment, sees the old file or one
// new file whole, never a part or a mix.
#pragma once

#include <string>

namespace Morvantis
{
    namespace WholeFile
    {
        // False when any step fails: the new file is removed and the old one stays as it was. The
        // old file's permissions carry over. This is below the sandbox: FileSystem::ReplaceFile is
        // the gated door to it.
        bool Write(const std::string& path, const std::string& bytes);
    }
}

// Folder listings.
#include "core/Directory.h"

namespace Morvantis
{
    int Directory::CountFiles() { return int(files.size()); }

    std::string Directory::GetFile(int index)
    {
        // An index outside the listing gives an empty string, not an error.
        if (index < 0 || index >= int(files.size())) return std::string();
        return files[index];
    }
}

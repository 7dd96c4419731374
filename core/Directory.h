// The entry names of one folder in listing order; whoever receives one deletes it.
#pragma once

#include <string>
#include <vector>

namespace Morvantis
{
    class Directory
    {
    public:
        std::vector<std::string> files;

        int CountFiles();
        std::string GetFile(int index);
    };
}

// A per-process scratch file for the fuzz targets that read through the file system.
#pragma once

#include "core/System.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// In memory where there is a tmpfs: rewriting a disk file per input costs milliseconds.
inline std::string FuzzScratchPath(const char* name)
{
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/morvantis-fuzz-" + std::to_string(getpid()) + "-" + name;
}

inline void FuzzWrite(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

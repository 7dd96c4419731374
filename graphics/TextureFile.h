// The header and level table of a TEX file, read and checked without touching the GPU.
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Stream;

    class TextureFile
    {
    public:
        // Where the header ends and the first level record begins.
        static const int HeaderSize = 52;

        int version = 0;
        int format = 0;
        int target = 2;
        int width = 0;
        int height = 0;
        int depth = 0;
        int filter = 0;
        bool clampu = false;
        bool clampv = false;
        bool clampw = false;
        int reserved = 0;
        int mipmapcount = 0;

        // Faces per level: 6 for a cube map, else 1.
        int CountFaces() const;

        // Reads the header from the stream's position; false with the "Error: " text when the
        // magic or version is wrong, a size is below 1 or above maxsize, the format has no GPU
        // form for the target, or the file ends inside the header.
        bool ReadHeader(Stream* stream, int maxsize, std::string& error);
        // Reads the level records after the header, seeking over their data; each must match the
        // sizes the header gives, and its data must lie inside the file.
        bool ReadLevels(Stream* stream, std::string& error);
        // Byte offset of a level's data, in 64 bits (the records before it are full-sized).
        int64_t LevelOffset(int level) const;
    };
}

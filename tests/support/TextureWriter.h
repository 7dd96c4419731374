// Writes TEX files for the texture tests: a header, level records and patterned pixel data,
// with any field open to change so that broken files can be made as easily as good ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MorvantisTest
{
    struct TextureFileLayout
    {
        std::string magic = std::string("TEX\0", 4);
        int version = 1;
        int format = 1;
        int target = 2;
        int width = 4;
        int height = 4;
        int depth = 1;
        int filter = 0;
        int clampu = 0, clampv = 0, clampw = 0;
        int reserved = 0;
        bool mipmaps = false;
        // -1: the full chain with mipmaps, else 1; another value writes that many records.
        int mipmapcount = -1;
        // Level records actually written: -1 writes as many as the count says.
        int records = -1;
        // Data-size fields to write instead of the right ones, by level (-1 keeps the right one).
        std::vector<int> sizes;
        // Bytes to cut off the end of the file.
        int truncate = 0;
    };

    inline int TexBytesPerTexel(int format)
    {
        switch (format)
        {
        case 1: case 11: case 12: case 16: case 17: case 22: case 23: case 25: return 4;
        case 2: return 8;
        case 3: return 16;
        case 7: case 10: return 3;
        case 18: case 19: return 1;
        case 21: case 24: return 2;
        default: return 0;
        }
    }

    inline bool TexBlockFormat(int format) { return format == 4 || format == 5 || format == 6 || format == 8 || format == 20; }

    inline int TexExtent(int size, int level)
    {
        int extent = size >> level;
        return extent < 1 ? 1 : extent;
    }

    inline int64_t TexLevelSize(int format, int width, int height, int depth)
    {
        if (TexBlockFormat(format))
            return int64_t((width + 3) / 4) * ((height + 3) / 4) * ((format == 4 || format == 8) ? 8 : 16) * depth;
        return int64_t(width) * height * depth * TexBytesPerTexel(format);
    }

    inline int TexFullCount(int width, int height)
    {
        int largest = width > height ? width : height, count = 1;
        while (largest > 1)
        {
            largest >>= 1;
            ++count;
        }
        return count;
    }

    // The byte at a position of a level's face: a pattern that differs between levels and faces.
    inline unsigned char TexPattern(int level, int face, int64_t index)
    {
        return (unsigned char)((index * 7 + level * 31 + face * 101 + 3) & 0xFF);
    }

    inline std::string TexLevelData(int format, int width, int height, int depth, int level, int face)
    {
        std::string data(size_t(TexLevelSize(format, width, height, depth)), '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = char(TexPattern(level, face, int64_t(i)));
        return data;
    }

    inline std::string TextureFileBytes(const TextureFileLayout& layout)
    {
        std::string out;
        auto put = [&out](int value) {
            for (int i = 0; i < 4; ++i) out += char((uint32_t(value) >> (8 * i)) & 0xFF);
        };
        out += layout.magic;
        int count = layout.mipmapcount != -1 ? layout.mipmapcount : (layout.mipmaps ? TexFullCount(layout.width, layout.height) : 1);
        for (int value : {layout.version, layout.format, layout.target, layout.width, layout.height, layout.depth, layout.filter,
                          layout.clampu, layout.clampv, layout.clampw, layout.reserved, count})
            put(value);
        int faces = layout.target == 4 ? 6 : 1;
        int records = layout.records >= 0 ? layout.records : (count > 0 ? count : 0);
        for (int level = 0; level < records; ++level)
        {
            int w = TexExtent(layout.width, level), h = TexExtent(layout.height, level), d = TexExtent(layout.depth, level);
            int size = int(TexLevelSize(layout.format, w, h, d));
            put(w);
            put(h);
            put(level < int(layout.sizes.size()) && layout.sizes[size_t(level)] >= 0 ? layout.sizes[size_t(level)] : size);
            for (int face = 0; face < faces; ++face) out += TexLevelData(layout.format, w, h, d, level, face);
        }
        if (layout.truncate > 0) out.resize(out.size() > size_t(layout.truncate) ? out.size() - size_t(layout.truncate) : 0);
        return out;
    }
}

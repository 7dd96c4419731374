// Screenshot files.
#include "render/Screenshot.h"

#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/Steamworks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Morvantis
{
    // Picks a path for a screenshot and writes the pixels there as a TGA image. Save takes the
    // caller's path or, when that is empty, asks NextPath, which also makes the folder. Save then
    // builds header and rows in one block of memory, so that a single write puts out the file. The
    // path is not reserved: until a file exists there, NextPath gives the same one again.
    std::string Screenshot::NextPath()
    {
        std::string folder = FileSystem::GetDocumentsPath() + "/" + System::AppName + "/Screenshots";
        std::string path;
        for (int n = 1;; ++n)
        {
            path = folder + "/screenshot" + String::FromInt(n) + ".tga";
            if (FileSystem::GetFileType(path) == 0) break;
        }
        // In a missing folder no numbered name is taken, so the search above has already settled
        // on screenshot1.tga.
        if (FileSystem::GetFileType(folder) != FileSystem::Dir)
        {
            bool sandbox = FileSystem::sandbox;
            FileSystem::sandbox = false;
            FileSystem::CreateDir(folder, true);
            FileSystem::sandbox = sandbox;
        }
        return path;
    }

    bool Screenshot::Save(const std::string& path, int width, int height, const unsigned char* rgb, bool topfirst)
    {
        bool own = path.empty();
        std::string file = own ? NextPath() : path;
        System::Print("Writing screenshot \"" + file + "\"...");
        const std::string failed = "Failed to write screenshot \"" + file + "\".";

        // Only the engine's own path is written past the sandbox; the header holds 16-bit sizes.
        if ((!own && FileSystem::sandbox) || width < 0 || height < 0 || width > 65535 || height > 65535 ||
            (rgb == nullptr && width > 0 && height > 0))
        {
            System::Print(failed);
            return false;
        }
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr)
        {
            System::Print(failed);
            return false;
        }

        // Rows have no padding: 1920 x 1080 gives rows of 5760 bytes and 6220818 bytes with the
        // 18-byte header.
        size_t row = size_t(width) * 3;
        size_t size = 18 + row * size_t(height);
        unsigned char* data = static_cast<unsigned char*>(std::calloc(size, 1));
        if (data == nullptr)
        {
            std::fclose(out);
            System::Print("Failed to allocate screenshot memory.");
            return false;
        }
        // Type 2 is uncompressed true colour. Sizes are low byte first, so 1920 (0x780) becomes
        // 0x80, 0x07. The header bytes left zero by calloc mean no colour map and a bottom-left
        // origin.
        data[2] = 2;
        data[12] = static_cast<unsigned char>(width & 0xff);
        data[13] = static_cast<unsigned char>(width >> 8);
        data[14] = static_cast<unsigned char>(height & 0xff);
        data[15] = static_cast<unsigned char>(height >> 8);
        data[16] = 24;
        // Rows bottom first, blue, green, red.
        for (int y = 0; y < height; ++y)
        {
            const unsigned char* source = rgb + row * size_t(topfirst ? height - 1 - y : y);
            unsigned char* target = data + 18 + row * size_t(y);
            for (int x = 0; x < width; ++x)
            {
                target[x * 3] = source[x * 3 + 2];
                target[x * 3 + 1] = source[x * 3 + 1];
                target[x * 3 + 2] = source[x * 3];
            }
        }
        // A short write or a failed close is a failure, not a saved screenshot.
        bool written = std::fwrite(data, 1, size, out) == size;
        // The close stands first in the condition so that it runs even after a short write.
        written = std::fclose(out) == 0 && written;
        std::free(data);
        if (!written)
        {
            System::Print(failed);
            return false;
        }

        if (Steamworks::initialized) Steamworks::AddScreenshotToLibrary(file, width, height);
        System::Print("Saved screenshot \"" + file + "\".");
        return true;
    }
}

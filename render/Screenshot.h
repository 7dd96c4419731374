// Screenshot files of contexts and render buffers: the numbered default path and the TGA writer.
// The pixels come from the caller (the driver reads them from the frame); nothing here touches GL.
#pragma once

#include <string>

namespace Morvantis
{
    class Screenshot
    {
    public:
        // "<documents>/<AppName>/Screenshots/screenshotN.tga" with the first N that names no file;
        // the folder is made, with its parents, with the sandbox lifted for that call only.
        static std::string NextPath();

        // Writes an uncompressed 24-bit TGA of width x height pixels from rgb: three bytes a
        // pixel, rows back to back, the bottom row first as GL reads a frame, or the top row first
        // (an off-screen buffer's texture) when topfirst; either way the file holds the image
        // upright. An empty path is the engine's own numbered one and is written whatever the
        // sandbox; a script's path is refused while the sandbox is on. Prints the engine's lines
        // and gives false on any failure.
        static bool Save(const std::string& path, int width, int height, const unsigned char* rgb, bool topfirst);
    };
}

// Writes the GUI widgets' textures into a folder: "guigradient.tex" and "guigradient2.tex", the
// 32 x 32 gradients that text buttons, sliders and choice boxes hold (light at the top, and the
// other way round), and "arrow_left.tex" and "arrow_right.tex", the 16 x 16 white arrows that a
// choice box draws at their own size, tinted by its colour, over a transparent ground.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    void Put(std::string& out, int value)
    {
        for (int i = 0; i < 4; ++i) out += char((uint32_t(value) >> (8 * i)) & 0xFF);
    }

    // One RGBA level, no mipmaps, clamped at the edges so that an image drawn 1:1 never picks up
    // texels of the far side.
    bool Write(const std::string& path, int size, int filter, const std::vector<unsigned char>& pixels)
    {
        std::string out("TEX\0", 4);
        // Version, RGBA, 2D, size, depth, filter, clamp u, v and w, reserved, level count.
        for (int value : {1, 1, 2, size, size, 1, filter, 1, 1, 1, 0, 1}) Put(out, value);
        Put(out, size);
        Put(out, size);
        Put(out, int(pixels.size()));
        out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
        FILE* file = std::fopen(path.c_str(), "wb");
        bool written = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
        if (file && std::fclose(file) != 0) written = false;
        if (!written) std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return written;
    }

    // Grey from `top` in row 0 to `bottom` in the last row, opaque.
    std::vector<unsigned char> Gradient(int size, int top, int bottom)
    {
        std::vector<unsigned char> pixels;
        for (int y = 0; y < size; ++y)
        {
            int grey = top + (bottom - top) * y / (size - 1);
            for (int x = 0; x < size; ++x)
                pixels.insert(pixels.end(), {(unsigned char)grey, (unsigned char)grey, (unsigned char)grey, 255});
        }
        return pixels;
    }

    // A solid triangle pointing right (or left), its alpha the share of 4 x 4 samples per texel
    // that fall inside, so that its edges are smooth.
    std::vector<unsigned char> Arrow(int size, bool right)
    {
        const double tipx = 11.5, backx = 4.5, top = 3.5, bottom = 12.5, middle = 8;
        std::vector<unsigned char> pixels;
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                int inside = 0;
                for (int j = 0; j < 4; ++j)
                {
                    for (int i = 0; i < 4; ++i)
                    {
                        double sx = x + (i + 0.5) / 4, sy = y + (j + 0.5) / 4;
                        if (!right) sx = size - sx;
                        // Between the back edge and the tip, within the half height left there.
                        double half = (middle - top) * (tipx - sx) / (tipx - backx);
                        inside += sx >= backx && sx <= tipx && sy >= middle - half && sy <= middle + half && sy >= top && sy <= bottom;
                    }
                }
                pixels.insert(pixels.end(), {255, 255, 255, (unsigned char)std::min(255, inside * 255 / 16)});
            }
        }
        return pixels;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 1;
    }
    std::string folder = argv[1];
    const int smooth = 1, pixel = 0;
    bool written = Write(folder + "/guigradient.tex", 32, smooth, Gradient(32, 255, 150)) &&
                   Write(folder + "/guigradient2.tex", 32, smooth, Gradient(32, 150, 255)) &&
                   Write(folder + "/arrow_right.tex", 16, pixel, Arrow(16, true)) &&
                   Write(folder + "/arrow_left.tex", 16, pixel, Arrow(16, false));
    return written ? 0 : 1;
}

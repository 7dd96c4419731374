// Writes the water's 64 animated normal maps, "water1_0.tex" to "water1_63.tex", into a folder:
// 64 x 64 RGBA textures with their mipmaps, tangent-space normals (z up) of a sum of waves that
// tile in x and y and repeat after 64 frames, so frame 63 runs smoothly into frame 0.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    const int Size = 64;
    const int Frames = 64;
    const double Pi = 3.14159265358979323846;

    // Whole numbers of cycles across the tile and over the 64 frames keep both seams closed.
    struct Wave
    {
        int kx, ky, cycles;
        double amplitude, phase;
    };

    const Wave waves[] = {
        {1, 2, 1, 0.40, 0.0}, {-3, 1, 2, 0.25, 1.3}, {2, -5, 3, 0.12, 2.1},
        {6, 3, -2, 0.08, 0.7}, {-7, -4, 4, 0.05, 4.0}, {9, -2, 5, 0.03, 5.2},
    };

    void Put(std::string& out, int value)
    {
        for (int i = 0; i < 4; ++i) out += char((uint32_t(value) >> (8 * i)) & 0xFF);
    }

    std::vector<unsigned char> Frame(int frame)
    {
        std::vector<unsigned char> pixels(size_t(Size) * Size * 4);
        double t = 2 * Pi * frame / Frames;
        for (int y = 0; y < Size; ++y)
        {
            for (int x = 0; x < Size; ++x)
            {
                double dx = 0, dy = 0;
                for (const Wave& w : waves)
                {
                    double angle = 2 * Pi * (w.kx * x + w.ky * y) / Size + w.cycles * t + w.phase;
                    double slope = w.amplitude * std::cos(angle) * 2 * Pi / Size * 8;
                    dx += slope * w.kx;
                    dy += slope * w.ky;
                }
                double nx = -dx, ny = -dy, nz = 1, length = std::sqrt(nx * nx + ny * ny + nz * nz);
                unsigned char* p = &pixels[(size_t(y) * Size + size_t(x)) * 4];
                p[0] = (unsigned char)std::lround((nx / length * 0.5 + 0.5) * 255);
                p[1] = (unsigned char)std::lround((ny / length * 0.5 + 0.5) * 255);
                p[2] = (unsigned char)std::lround((nz / length * 0.5 + 0.5) * 255);
                p[3] = 255;
            }
        }
        return pixels;
    }

    // The next mipmap level: each texel the mean of four.
    std::vector<unsigned char> Half(const std::vector<unsigned char>& level, int size)
    {
        int half = size / 2;
        std::vector<unsigned char> out(size_t(half) * half * 4);
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    int sum = 0;
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i) sum += level[((size_t(2 * y + j) * size) + size_t(2 * x + i)) * 4 + size_t(c)];
                    out[(size_t(y) * half + size_t(x)) * 4 + size_t(c)] = (unsigned char)((sum + 2) / 4);
                }
        return out;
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
    int levels = 1;
    for (int s = Size; s > 1; s /= 2) ++levels;
    for (int frame = 0; frame < Frames; ++frame)
    {
        std::string out("TEX\0", 4);
        // Version, RGBA, 2D, size, depth, smooth filter, no clamping, reserved, level count.
        for (int value : {1, 1, 2, Size, Size, 1, 1, 0, 0, 0, 0, levels}) Put(out, value);
        std::vector<unsigned char> level = Frame(frame);
        for (int n = 0, size = Size; n < levels; ++n, size /= 2)
        {
            Put(out, size);
            Put(out, size);
            Put(out, int(level.size()));
            out.append(reinterpret_cast<const char*>(level.data()), level.size());
            if (size > 1) level = Half(level, size);
        }
        std::string path = folder + "/water1_" + std::to_string(frame) + ".tex";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size())
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            if (file) std::fclose(file);
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}

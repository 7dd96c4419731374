// Loads a 2048 x 2048 mipmapped RGBA TEX file through Texture::Load, against a minimal program in
// the same run that reads the file and makes one glTexImage2D per level; reports the ratio.
// Target: ratio ≤ 1.3.
#include "core/Asset.h"
#include "core/System.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;

namespace
{
    const int Edge = 2048;

    // Bytes go out lowest first, so 2048 (0x800) becomes 00 08 00 00. LoadMinimal reads them
    // straight into ints, which relies on a little-endian host.
    void Put(std::string& out, int value)
    {
        for (int i = 0; i < 4; ++i) out += char((uint32_t(value) >> (8 * i)) & 0xFF);
    }

    // Builds the whole file in memory, then writes it in one go. The process id in the name keeps
    // simultaneous runs apart, and the caller has to delete the file.
    std::string WriteSample()
    {
        std::string path = "/tmp/morvantis-bench-" + std::to_string(getpid()) + ".tex";
        // The explicit length keeps the terminating NUL, making the tag four bytes. With the
        // twelve ints below, the header is 52 bytes, the 13 ints that LoadMinimal reads.
        std::string bytes = std::string("TEX\0", 4);
        // 2048 is 2 to the 11th, so halving down to 1 gives 12 levels. The count is written last
        // and comes back as header[12].
        int levels = 12;
        for (int value : {1, Texture::RGBA, 2, Edge, Edge, 1, 1, 0, 0, 0, 0, levels}) Put(bytes, value);
        for (int level = 0, edge = Edge; level < levels; ++level, edge = edge > 1 ? edge / 2 : 1)
        {
            int size = edge * edge * 4;
            Put(bytes, edge);
            Put(bytes, edge);
            Put(bytes, size);
            size_t at = bytes.size();
            bytes.resize(at + size_t(size));
            for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = char((i * 7 + level) & 0xFF);
        }
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The baseline: read the header and each level record, one glTexImage2D per level.
    void LoadMinimal(const std::string& path, std::vector<char>& data)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        int header[13];
        if (std::fread(header, 4, 13, file) != 13) return;
        int levels = header[12];
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int level = 0; level < levels; ++level)
        {
            int record[3];
            if (std::fread(record, 4, 3, file) != 3) break;
            // The read goes directly into the vector's storage, so the caller must have sized it
            // for the largest level: 2048 * 2048 * 4 = 16,777,216 bytes.
            if (std::fread(data.data(), 1, size_t(record[2]), file) != size_t(record[2])) break;
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, record[0], record[1], 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        }
        std::fclose(file);
        // GL may defer the uploads. Waiting here keeps their cost inside the caller's timing, as
        // the glFinish after Texture::Load does for the engine.
        glFinish();
        glDeleteTextures(1, &name);
    }

    void TextureLoadAgainstMinimalGL(benchmark::State& state)
    {
        SetPrintEnabled(false);
        GraphicsDriver::GetCurrent();
        Texture::SetLoadingMode(Texture::Instant);
        std::string path = WriteSample();
        double engine = 0, minimal = 0;
        // The baseline's buffer is made once, as the engine's scratch buffer is.
        std::vector<char> buffer(size_t(Edge) * Edge * 4);
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            Texture* texture = Texture::Load(path, Asset::Unmanaged);
            glFinish();
            double took = Seconds(start);
            if (!texture)
            {
                state.SkipWithError("the sample did not load");
                break;
            }
            texture->Release();
            start = std::chrono::steady_clock::now();
            LoadMinimal(path, buffer);
            double baseline = Seconds(start);
            engine += took;
            minimal += baseline;
            // Only the engine's time is reported, so the baseline's share counts neither in the
            // result nor towards the minimum time set at registration.
            state.SetIterationTime(took);
        }
        unlink(path.c_str());
        state.counters["minimal_ms"] = 1000.0 * minimal / double(state.iterations());
        // A ratio of summed times, not a mean of per-pass ratios: 0.26 s against 0.20 s gives 1.3.
        // It stays 0 if the first load failed and no baseline ran.
        state.counters["ratio"] = minimal > 0 ? engine / minimal : 0.0;
    }
}

BENCHMARK(TextureLoadAgainstMinimalGL)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();

// Loads a generated 8 MiB model file of 40 surfaces through Model::Load with Unmanaged, against a
// minimal chunk walker in the same run that reads the file and copies the same arrays into memory;
// reports the ratio (target: at most 2).
// Target: ratio ≤ 2.
#include "core/Asset.h"
#include "core/System.h"
#include "entities/Model.h"
#include "render/GraphicsDriver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;

namespace
{
    const int Surfaces = 40;
    // 60 x 60 grid per surface: 3600 vertices of 56 bytes and 20886 2-byte indices, about 8.5 MB.
    const int Grid = 60;

    void Put(std::string& out, int value) { out.append(reinterpret_cast<const char*>(&value), 4); }
    void Put(std::string& out, float value) { out.append(reinterpret_cast<const char*>(&value), 4); }

    std::string Chunk(int id, const std::string& payload, const std::vector<std::string>& kids)
    {
        std::string out;
        Put(out, id);
        Put(out, int(kids.size()));
        Put(out, int(payload.size()));
        out += payload;
        for (const std::string& kid : kids) out += kid;
        return out;
    }

    std::string Array(int kind, int elements, const std::vector<float>& values)
    {
        std::string payload;
        Put(payload, int(values.size()) / elements);
        Put(payload, kind);
        Put(payload, 8);
        Put(payload, elements);
        payload.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
        return Chunk(5, payload, {});
    }

    std::string WriteSample()
    {
        std::vector<std::string> surfaces;
        for (int s = 0; s < Surfaces; ++s)
        {
            std::vector<float> positions, normals, coords, tangents, binormals;
            for (int y = 0; y < Grid; ++y)
            {
                for (int x = 0; x < Grid; ++x)
                {
                    positions.insert(positions.end(), {float(x), float(y), float(s)});
                    normals.insert(normals.end(), {0, 0, -1});
                    coords.insert(coords.end(), {x / float(Grid), y / float(Grid)});
                    tangents.insert(tangents.end(), {1, 0, 0});
                    binormals.insert(binormals.end(), {0, 1, 0});
                }
            }
            std::string indices;
            int count = (Grid - 1) * (Grid - 1) * 6;
            Put(indices, count);
            Put(indices, 0);
            Put(indices, 4);
            for (int y = 0; y + 1 < Grid; ++y)
            {
                for (int x = 0; x + 1 < Grid; ++x)
                {
                    int a = y * Grid + x, b = a + 1, c = a + Grid, d = c + 1;
                    for (int v : {a, c, d, a, d, b})
                    {
                        uint16_t index = uint16_t(v);
                        indices.append(reinterpret_cast<const char*>(&index), 2);
                    }
                }
            }
            surfaces.push_back(Chunk(10, "", {Array(1, 3, positions), Array(2, 3, normals), Array(3, 2, coords),
                                              Array(5, 3, tangents), Array(6, 3, binormals), Chunk(6, indices, {})}));
        }
        std::string matrix;
        for (float f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f}) Put(matrix, f);
        std::string version;
        Put(version, 1);
        std::string bytes = Chunk(1, version, {Chunk(2, matrix, surfaces)});
        std::string path = "/tmp/morvantis-bench-" + std::to_string(getpid()) + ".mdl";
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The baseline: walk the chunk headers and copy each vertex and index payload into its own block.
    void Walk(FILE* file, std::vector<std::vector<char>>& arrays)
    {
        int header[3];
        if (std::fread(header, 4, 3, file) != 3) return;
        if (header[0] == 5 || header[0] == 6)
        {
            int fields = header[0] == 5 ? 4 : 3;
            int head[4];
            if (std::fread(head, 4, size_t(fields), file) != size_t(fields)) return;
            arrays.emplace_back(size_t(header[2] - fields * 4));
            if (std::fread(arrays.back().data(), 1, arrays.back().size(), file) != arrays.back().size()) return;
        }
        else
        {
            std::fseek(file, header[2], SEEK_CUR);
        }
        for (int kid = 0; kid < header[1]; ++kid) Walk(file, arrays);
    }

    void ModelLoadAgainstMinimalWalker(benchmark::State& state)
    {
        SetPrintEnabled(false);
        GraphicsDriver::SetCurrent(new GraphicsDriver);
        std::string path = WriteSample();
        double engine = 0, minimal = 0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            Model* model = Model::Load(path, Asset::Unmanaged);
            double took = Seconds(start);
            if (!model || model->CountSurfaces() != Surfaces)
            {
                state.SkipWithError("the sample did not load");
                break;
            }
            model->Release();
            start = std::chrono::steady_clock::now();
            std::vector<std::vector<char>> arrays;
            FILE* file = std::fopen(path.c_str(), "rb");
            Walk(file, arrays);
            std::fclose(file);
            benchmark::DoNotOptimize(arrays.data());
            double baseline = Seconds(start);
            engine += took;
            minimal += baseline;
            state.SetIterationTime(took);
        }
        unlink(path.c_str());
        state.counters["minimal_ms"] = 1000.0 * minimal / double(state.iterations());
        state.counters["ratio"] = minimal > 0 ? engine / minimal : 0.0;
    }
}

BENCHMARK(ModelLoadAgainstMinimalWalker)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();

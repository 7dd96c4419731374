// Terrain heights: GetElevation at a million random points against a plain bilinear lookup on the
// same 16-bit samples, and LoadHeightmap of a 2048 x 2048 16-bit file against fread of it; each
// reports the ratio of the engine's time to the baseline's, measured in the same run.
// Targets: GetElevationAgainstPlainBilinear ≤ 1.5, LoadHeightmapAgainstFread ≤ 1.2.
#include "core/System.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"
#include "terrain/Terrain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;

namespace
{
    double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The world and terrain the benchmarks share, on a driver that draws nothing.
    Terrain* MakeTerrain(int resolution)
    {
        SetPrintEnabled(false);
        // The driver is installed only when none is current, so a later call keeps the one already
        // there.
        if (!GraphicsDriver::current) GraphicsDriver::SetCurrent(new GraphicsDriver);
        // Created on the first call and shared by later ones; a terrain still in it is released
        // before the next is made.
        static World* world = World::Create();
        World::SetCurrent(world);
        if (world->terrain) world->terrain->Release();
        return Terrain::Create(resolution);
    }

    // The baseline: bilinear between the four samples around (x, z), 0 outside, nothing else.
    float PlainElevation(const uint16_t* samples, int resolution, float sx, float sy, float sz, float x, float z)
    {
        // World units become sample units with the origin at sample resolution / 2: at resolution
        // 1024 and sx 2, x = 0 gives u = 512 and x = -1024 gives u = 0.
        float u = x / sx + float(resolution / 2), v = z / sz + float(resolution / 2);
        // The range reaches one step past the edge samples, where the height fades to 0. Written
        // as a negation, the test also turns NaN away before the casts to int below.
        if (!(u > -1 && u < resolution && v > -1 && v < resolution)) return 0;
        float fu = std::floor(u), fv = std::floor(v);
        int x0 = int(fu), z0 = int(fv), x1 = int(std::ceil(u)), z1 = int(std::ceil(v));
        auto h = [&](int a, int b) {
            // A neighbour off the grid counts as height 0. At u = -0.25, x0 is -1, x1 is 0 and fx
            // is 0.75, so three quarters of sample 0 remains.
            if (a < 0 || b < 0 || a >= resolution || b >= resolution) return 0.0f;
            return samples[a + b * resolution] / 65535.0f;
        };
        float fx = u - fu, fz = v - fv;
        // Blends along x in both rows, then along z between them, and scales by sy last.
        return ((h(x0, z0) * (1 - fx) + h(x1, z0) * fx) * (1 - fz) + (h(x0, z1) * (1 - fx) + h(x1, z1) * fx) * fz) * sy;
    }

    // Each round times the engine and then the baseline over the same points in the same order,
    // and compares the two sums.
    void GetElevationAgainstPlainBilinear(benchmark::State& state)
    {
        const int resolution = 1024, count = 1000000;
        Terrain* terrain = MakeTerrain(resolution);
        // PlainElevation is passed these same three numbers below; change both together.
        terrain->SetScale(2, 300, 3);
        std::mt19937 random(7);
        for (int n = 0; n < resolution * resolution; ++n) terrain->heights[n] = uint16_t(random());
        // The samples span x from -1024 to 1022 and z from -1536 to 1533, so a few points fall
        // beyond the edges and exercise the outside case too.
        std::uniform_real_distribution<float> across(-1030.0f, 1030.0f), along(-1545.0f, 1545.0f);
        // Drawn ahead of the loop as x, z pairs, so the random generator stays out of both
        // timings.
        std::vector<float> points(size_t(count) * 2);
        for (int n = 0; n < count; ++n)
        {
            points[size_t(n) * 2] = across(random);
            points[size_t(n) * 2 + 1] = along(random);
        }
        const uint16_t* samples = terrain->heights;
        double engine = 0, plain = 0;
        for (auto _ : state)
        {
            float sum = 0;
            auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < count; ++n) sum += terrain->GetElevation(points[size_t(n) * 2], points[size_t(n) * 2 + 1]);
            // Keeps the compiler from dropping the loop whose sum is otherwise needed only after
            // the clock is read.
            benchmark::DoNotOptimize(sum);
            double took = Seconds(start);
            float check = 0;
            start = std::chrono::steady_clock::now();
            for (int n = 0; n < count; ++n)
                check += PlainElevation(samples, resolution, 2, 300, 3, points[size_t(n) * 2], points[size_t(n) * 2 + 1]);
            benchmark::DoNotOptimize(check);
            double baseline = Seconds(start);
            // Exact equality: both sides must round alike at each point, so reordering the
            // arithmetic in PlainElevation can trip this.
            if (sum != check)
            {
                state.SkipWithError("the engine and the baseline disagree");
                break;
            }
            engine += took;
            plain += baseline;
            // Only the engine's time is reported as the iteration; the baseline goes into the
            // counters.
            state.SetIterationTime(took);
        }
        terrain->Release();
        state.counters["plain_ms"] = 1000.0 * plain / double(state.iterations());
        state.counters["ratio"] = plain > 0 ? engine / plain : 0.0;
    }

    void LoadHeightmapAgainstFread(benchmark::State& state)
    {
        const int resolution = 2048;
        Terrain* terrain = MakeTerrain(resolution);
        // The process id keeps runs at the same time from sharing a file.
        std::string path = "/tmp/morvantis-bench-" + std::to_string(getpid()) + ".r16";
        std::vector<uint16_t> data(size_t(resolution) * resolution);
        std::mt19937 random(3);
        for (uint16_t& sample : data) sample = uint16_t(random());
        FILE* file = std::fopen(path.c_str(), "wb");
        // Bare 16-bit samples in the machine's byte order with no header, 8388608 bytes.
        std::fwrite(data.data(), 2, data.size(), file);
        std::fclose(file);
        double engine = 0, plain = 0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            bool loaded = terrain->LoadHeightmap(path);
            double took = Seconds(start);
            if (!loaded)
            {
                state.SkipWithError("the heightmap did not load");
                break;
            }
            start = std::chrono::steady_clock::now();
            // Opening and closing are timed along with the read, which goes into the vector
            // already allocated.
            file = std::fopen(path.c_str(), "rb");
            size_t read = std::fread(data.data(), 2, data.size(), file);
            std::fclose(file);
            benchmark::DoNotOptimize(read);
            double baseline = Seconds(start);
            engine += took;
            plain += baseline;
            state.SetIterationTime(took);
        }
        // Reached after a failed load too, since the break leaves only the loop.
        unlink(path.c_str());
        terrain->Release();
        state.counters["fread_ms"] = 1000.0 * plain / double(state.iterations());
        state.counters["ratio"] = plain > 0 ? engine / plain : 0.0;
    }
}

// Manual time makes the library count what SetIterationTime was given, so the baseline's share
// does not count towards the two seconds.
BENCHMARK(GetElevationAgainstPlainBilinear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LoadHeightmapAgainstFread)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();

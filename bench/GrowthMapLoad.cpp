// How Map::Load grows with the map: the same kind of record written n and 8n times, each file
// loaded into a fresh world, its loading thread's processor time at n and at 8n. The maps are
// written per size, so the loop is C++ rather than a script; the counters are GrowthBench.h's.
// Target: ratio ≤ 12
#include "bench/GrowthBench.h"
#include "core/System.h"
#include "render/GraphicsDriver.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "tests/support/MapWriter.h"
#include "tests/support/ModelWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    enum class Kind { Pivots, NamedPivots, ModelsByPath, StaticBoxBrushes, PrefabReferences };

    void Write(const std::string& path, const std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The count-th record of the kind, spread on a grid so that brushes fall in many octree nodes.
    MapEntity Record(Kind kind, int i, const std::string& folder)
    {
        MapEntity e;
        e.index = i + 1;
        e.noname = true;
        switch (kind)
        {
        case Kind::Pivots:
            break;
        case Kind::NamedPivots:
            e.noname = false;
            e.name = "pivot" + std::to_string(i);
            break;
        case Kind::ModelsByPath:
            e.classid = 2;
            e.modelpath = folder + "/quad.mdl";
            break;
        case Kind::StaticBoxBrushes:
            e = MapBox(i + 1, "", 0.5f);
            e.noname = true;
            for (MapFace& face : e.faces) face.material = folder + "/m" + std::to_string(i % 4) + ".mat";
            break;
        case Kind::PrefabReferences:
            e.prefab = true;
            e.prefabpath = folder + "/thing.pfb";
            break;
        }
        e.position[0] = float(i % 200) * 1.5f - 150;
        e.position[2] = float(i / 200) * 1.5f - 150;
        return e;
    }

    std::string WriteMap(Kind kind, int count, const std::string& folder)
    {
        MapLayout layout;
        layout.entities.reserve(size_t(count));
        for (int i = 0; i < count; ++i) layout.entities.push_back(Record(kind, i, folder));
        std::string path = folder + "/" + std::to_string(count) + ".map";
        Write(path, MapFileBytes(layout));
        return path;
    }

    // The processor seconds of one load into a fresh world; the world's release is not timed.
    double TimedLoad(const std::string& path, benchmark::State& state)
    {
        World* world = World::Create();
        double start = MorvantisBench::ThreadSeconds();
        bool loaded = Map::Load(path, nullptr, nullptr, Map::LoadQuiet, 0);
        double took = MorvantisBench::ThreadSeconds() - start;
        world->Release();
        if (!loaded) state.SkipWithError(("the map " + path + " did not load").c_str());
        return took;
    }

    void GrowthMapLoad(benchmark::State& state, Kind kind, int n)
    {
        SetPrintEnabled(false);
        // Brushes draw their hulls with the engine's editor shaders, found as a game finds them.
        if (chdir(MORVANTIS_SOURCE_DIR "/content") != 0) state.SkipWithError("no content folder");
        GraphicsDriver::GetCurrent();
        char pattern[] = "/tmp/morvantis-bench-XXXXXX";
        std::string folder = mkdtemp(pattern);
        std::vector<std::string> files;
        for (int m = 0; m < 4; ++m)
        {
            files.push_back(folder + "/m" + std::to_string(m) + ".mat");
            Write(files.back(), "diffuse=" + std::to_string(m % 2) + ",0.5,1,1\n");
        }
        using namespace ModelFile;
        files.push_back(folder + "/quad.mdl");
        Write(files.back(), VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(0, 0, 1, 1, 0)})}).Bytes());
        MapLayout prefab;
        prefab.entities = {MapBox(1, "thing", 0.5f)};
        files.push_back(folder + "/thing.pfb");
        Write(files.back(), MapFileBytes(prefab));
        files.push_back(WriteMap(kind, n, folder));
        files.push_back(WriteMap(kind, 8 * n, folder));

        MorvantisBench::Measure(state, n, [&](int size) { return TimedLoad(files[files.size() - (size == n ? 2 : 1)], state); });
        for (const std::string& file : files) unlink(file.c_str());
        rmdir(folder.c_str());
    }
}

#define MAP_GROWTH(name, kind, n)                                                                          \
    static void name(benchmark::State& state) { GrowthMapLoad(state, kind, n); }                         \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)

MAP_GROWTH(MapLoadPivots, Kind::Pivots, 10000);
MAP_GROWTH(MapLoadNamedPivots, Kind::NamedPivots, 10000);
MAP_GROWTH(MapLoadModelsByPath, Kind::ModelsByPath, 5000);
MAP_GROWTH(MapLoadStaticBoxBrushes, Kind::StaticBoxBrushes, 5000);
MAP_GROWTH(MapLoadPrefabReferences, Kind::PrefabReferences, 4000);

BENCHMARK_MAIN();

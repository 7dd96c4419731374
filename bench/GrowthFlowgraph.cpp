// How flowgraph connections grow with their count: a map whose hub entity's output "Go" leads to n
// targets, each call with an argument read from the hub, loaded at n and at 8n. Timed: the hub
// firing its output once, and the targets released one by one, last read first. The maps are
// written per size, so the loop is C++ rather than a script; the counters are GrowthBench.h's.
// Target: ratio ≤ 12
#include "app/Component.h"
#include "app/Interpreter.h"
#include "bench/GrowthBench.h"
#include "core/System.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "tests/support/MapWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    enum class Work { Fire, ReleaseTargets };

    std::vector<Entity*> read;
    void Seen(Entity* entity, Object*) { read.push_back(entity); }

    void Write(const std::string& path, const std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The hub (index 1) first, then the targets.
    std::string WriteMap(int count, const std::string& folder)
    {
        MapLayout layout;
        MapEntity hub;
        hub.index = 1;
        hub.name = "hub";
        hub.scripts = {{"Scripts/Hub.lua", {}}};
        for (int i = 0; i < count; ++i) hub.connections.push_back({"Go", i + 2, "Hit", {{1, "Value"}}});
        layout.entities.push_back(hub);
        for (int i = 0; i < count; ++i)
        {
            MapEntity target;
            target.index = i + 2;
            target.noname = true;
            target.scripts = {{"Scripts/Target.lua", {}}};
            layout.entities.push_back(target);
        }
        std::string path = folder + "/" + std::to_string(count) + ".map";
        Write(path, MapFileBytes(layout));
        return path;
    }

    // Loads the map into a fresh world and times the work on it; the load and the world's release
    // are not timed.
    double Timed(const std::string& path, Work work, benchmark::State& state)
    {
        World* world = World::Create();
        read.clear();
        if (!Map::Load(path, Seen, nullptr, Map::LoadScripts | Map::LoadQuiet, 0) || read.empty() || !read[0]->component)
        {
            state.SkipWithError(("the map " + path + " did not load").c_str());
            world->Release();
            return 0;
        }
        double start = MorvantisBench::ThreadSeconds();
        if (work == Work::Fire) read[0]->component->CallOutputs("Go");
        else
            for (size_t i = read.size() - 1; i > 0; --i) read[i]->Release();
        double took = MorvantisBench::ThreadSeconds() - start;
        world->Release();
        return took;
    }

    void GrowthFlowgraph(benchmark::State& state, Work work, int n)
    {
        SetPrintEnabled(false);
        GraphicsDriver::GetCurrent();
        Interpreter::GetStackSize();
        char pattern[] = "/tmp/morvantis-bench-XXXXXX";
        std::string folder = mkdtemp(pattern);
        mkdir((folder + "/Scripts").c_str(), 0755);
        std::vector<std::string> files = {folder + "/Scripts/Hub.lua", folder + "/Scripts/Target.lua"};
        Write(files[0], "function Script:Value() return 1 end\n");
        Write(files[1], "hits = 0\nfunction Script:Hit(value) hits = hits + value end\n");
        if (chdir(folder.c_str()) != 0) state.SkipWithError("no folder");
        files.push_back(WriteMap(n, folder));
        files.push_back(WriteMap(8 * n, folder));

        MorvantisBench::Measure(state, n, [&](int size) { return Timed(files[size == n ? 2 : 3], work, state); });
        for (const std::string& file : files) unlink(file.c_str());
        rmdir((folder + "/Scripts").c_str());
        rmdir(folder.c_str());
    }
}

#define FLOWGRAPH_GROWTH(name, work, n)                                                                    \
    static void name(benchmark::State& state) { GrowthFlowgraph(state, work, n); }                       \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)

FLOWGRAPH_GROWTH(FlowgraphFire, Work::Fire, 2000);
FLOWGRAPH_GROWTH(FlowgraphReleaseTargets, Work::ReleaseTargets, 2000);

BENCHMARK_MAIN();

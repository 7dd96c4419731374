// What the shader check costs: knowing every engine shader file by its hash (the whole cost for a
// game that ships no shaders), an engine file under the engine's defines (the clipmap's last layer
// set, the longest look through the variants), a verdict found in memory, and a new program's
// helper run.
#include "core/System.h"
#include "graphics/ShaderCheck.h"
#include "graphics/ShaderVariants.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;

namespace
{
    std::vector<std::string> EngineFiles()
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(MORVANTIS_CONTENT_DIR "/Shaders"))
        {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            files.push_back(bytes.str());
        }
        return files;
    }

    ShaderCheck::Program Simple(int n)
    {
        ShaderCheck::Program program;
        program.stages[0] = "#version 400\nin vec3 vertex_position;\nvoid main() { gl_Position = vec4(vertex_position, " +
                            std::to_string(n) + ".0); }\n";
        program.stages[1] = "#version 400\nout vec4 fragData0;\nvoid main() { fragData0 = vec4(1.0); }\n";
        return program;
    }

    void EveryEngineFileByHash(benchmark::State& state)
    {
        std::vector<std::string> files = EngineFiles();
        size_t bytes = 0;
        for (const std::string& file : files) bytes += file.size();
        for (auto _ : state)
        {
            for (const std::string& file : files) benchmark::DoNotOptimize(ShaderCheck::IsEngineFile(file.data(), file.size()));
        }
        state.counters["files"] = double(files.size());
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    }

    void EngineFileUnderItsDefines(benchmark::State& state)
    {
        std::ifstream in(MORVANTIS_CONTENT_DIR "/Shaders/Terrain/clipmap.shader", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string file = bytes.str();
        std::string defines = ShaderVariants::GetClipmapDefines(0xfff);
        for (auto _ : state)
        {
            if (!ShaderCheck::IsEngineProgram(file.data(), file.size(), defines)) state.SkipWithError("not the engine's");
        }
    }

    // A home of its own, so that no verdict comes from an earlier run's file; removed at the end.
    struct FreshHome
    {
        std::string path = "/tmp/morvantis-bench-" + std::to_string(getpid());

        FreshHome()
        {
            std::filesystem::create_directories(path);
            setenv("HOME", path.c_str(), 1);
            System::printenabled = false;
            ShaderCheck::helper = MORVANTIS_PLAYER;
            ShaderCheck::Forget();
        }
        ~FreshHome() { std::filesystem::remove_all(path); }
    };

    void VerdictInMemory(benchmark::State& state)
    {
        FreshHome home;
        ShaderCheck::Program program = Simple(1);
        ShaderCheck::Allow("bench.shader", program, "driver");
        for (auto _ : state) benchmark::DoNotOptimize(ShaderCheck::Allow("bench.shader", program, "driver"));
    }

    void NewProgramThroughTheHelper(benchmark::State& state)
    {
        FreshHome home;
        int n = 1000;
        for (auto _ : state)
        {
            if (!ShaderCheck::Allow("bench.shader", Simple(++n), "driver")) state.SkipWithError("refused");
        }
    }
}

BENCHMARK(EveryEngineFileByHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineFileUnderItsDefines)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerdictInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewProgramThroughTheHelper)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

BENCHMARK_MAIN();

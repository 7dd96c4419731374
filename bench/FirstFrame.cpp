// The start-up a player feels: the whole player process for a game that opens a small window,
// makes its context, draws one rectangle and one line of text, syncs once and quits, against the
// least a program does for a first frame (bench/FirstFrameMinimal.c: the same window, a GL 4 core
// context through GLX, a clear and one swap).
// The target is a guard against regressions: the ratio read 1.58 where it was written and 1.74 to
// 1.84 on another machine, most of the rest being Mesa's own first shader compile and code
// generation, which the player cannot shorten.
// Target: ratio ≤ 2.
#include "bench/PlayerBench.h"

#include <benchmark/benchmark.h>

using namespace MorvantisBench;

namespace
{
    const int Width = 160, Height = 120;

    void FirstFrameAgainstMinimalGL(benchmark::State& state)
    {
        BenchGame game("window = Window:Create(\"Bench\", 0, 0, " + std::to_string(Width) + ", " +
                           std::to_string(Height) + R"()
context = Context:Create(window)
context:SetColor(1, 1, 1, 1)
context:DrawRect(4, 4, 20, 10)
context:DrawText("First frame", 4, 20)
context:Sync()
function App:Loop() return false end
)",
                       true);
        BenchEnvironment env(game.path, true);
        const std::vector<std::string> minimalcommand = {MORVANTIS_FIRST_FRAME_MINIMAL, std::to_string(Width),
                                                         std::to_string(Height)};
        double player = 0, minimal = 0;
        for (auto _ : state)
        {
            player += Run({Player()}, game.path, env.Get());
            minimal += Run(minimalcommand, game.path, env.Get());
        }
        double n = double(state.iterations());
        state.counters["player_ms"] = player / n * 1000;
        state.counters["minimal_ms"] = minimal / n * 1000;
        state.counters["ratio"] = player / minimal;
    }
}

BENCHMARK(FirstFrameAgainstMinimalGL)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();

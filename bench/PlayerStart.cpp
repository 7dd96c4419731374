// The whole player process for a game that ends at its first loop, against a bare Lua interpreter;
// and for a game that ships no shaders of its own but draws a lit 3D frame and 2D over it with the
// engine's (every one of them loaded, hashed and known as the engine's by the shader check).
// The target guards against regressions: the shared link's median, 4.5 (38 runs at load 6 to 18 on
// 8 cores), plus 80 % for the spread between machines: the archive link's median read 3.7 in the
// same runs, and 4.8 and 6.6 on two quiet machines. From a new median, keep the 80 %.
// Target: PlayerStartAgainstLua ≤ 8.1.
#include "bench/PlayerBench.h"

#include <benchmark/benchmark.h>

using namespace MorvantisBench;

namespace
{
    void PlayerStartAgainstLua(benchmark::State& state)
    {
        BenchGame game("function App:Loop() return false end\n", false);
        BenchEnvironment env(game.path, false);
        double player = 0, lua = 0;
        for (auto _ : state)
        {
            player += Run({Player()}, game.path, env.Get());
            lua += Run({"/usr/bin/lua5.1", "-e", ""}, game.path, env.Get());
        }
        double n = double(state.iterations());
        state.counters["player_ms"] = player / n * 1000;
        state.counters["lua_ms"] = lua / n * 1000;
        state.counters["ratio"] = player / lua;
    }

    void PlayerStartWithEngineShaders(benchmark::State& state)
    {
        BenchGame game(R"(window = Window:Create("Bench", 0, 0, 160, 120)
context = Context:Create(window)
world = World:Create()
world:SetAmbientLight(0.2, 0.2, 0.2, 1)
local camera = Camera:Create()
local light = DirectionalLight:Create()
light:SetRotation(45, 30, 0)
local box = Model:Box()
box:SetPosition(0, 0, 3)
function App:Loop()
    world:Render()
    context:SetColor(1, 1, 1, 1)
    context:DrawRect(4, 4, 20, 10)
    context:DrawText("Bench", 4, 20)
    context:Sync()
    return false
end
)",
                       true);
        BenchEnvironment env(game.path, true);
        double player = 0;
        for (auto _ : state) player += Run({Player()}, game.path, env.Get());
        state.counters["player_ms"] = player / double(state.iterations()) * 1000;
    }
}

BENCHMARK(PlayerStartAgainstLua)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(PlayerStartWithEngineShaders)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();

// Cost of the world's UpdateWorld walk against Lua itself: World::Update over 10,000 pivots whose
// scripts have an "UpdateWorld" function, beside a plain Lua loop that calls the same functions on
// the same script tables, in one run. The benchmark reports the ratio of the two.
// Target: ratio ≤ 1.3.
#include "app/Interpreter.h"
#include "core/FileSystem.h"
#include "entities/Pivot.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <stdexcept>
#include <string>

using namespace Morvantis;

namespace
{
    const int Pivots = 10000;

    struct Scene
    {
        std::string folder;
        std::string previous = FileSystem::GetDir();
        World* world = nullptr;

        Scene()
        {
            char pattern[] = "/tmp/morvantis-bench-XXXXXX";
            folder = mkdtemp(pattern);
            std::filesystem::create_directories(folder + "/Scripts");
            std::ofstream(folder + "/Scripts/Counter.lua") << "Script.n = 0\n"
                                                               "function Script:UpdateWorld() self.n = self.n + 1 end\n";
            FileSystem::SetDir(folder);
            // No drawing here: a plain driver stands in for the OpenGL one.
            GraphicsDriver::SetCurrent(new GraphicsDriver);
            Interpreter::Reset();
            world = World::Create();
            for (int i = 0; i < Pivots; ++i)
            {
                Pivot* pivot = Pivot::Create();
                if (!pivot->SetScript("Scripts/Counter.lua", false)) throw std::runtime_error("no script");
            }
            // The same script tables, in the world's order.
            Run(R"(
                scripts = {}
                local world = World:GetCurrent()
                for i = 0, world:CountEntities() - 1 do scripts[#scripts + 1] = world:GetEntity(i).script end
                function PlainLoop()
                    local s = scripts
                    for i = 1, #s do local t = s[i] t:UpdateWorld() end
                end
            )");
        }

        ~Scene()
        {
            world->Release();
            FileSystem::SetDir(previous);
            std::filesystem::remove_all(folder);
        }

        void Run(const char* source)
        {
            lua_State* L = Interpreter::L;
            if (luaL_dostring(L, source) != 0) throw std::runtime_error(lua_tostring(L, -1));
            lua_settop(L, 0);
        }
    };

    void UpdateWorldWalk(benchmark::State& state)
    {
        Scene scene;
        double walk = 0, plain = 0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            scene.world->Update();
            auto middle = std::chrono::steady_clock::now();
            scene.Run("PlainLoop()");
            auto end = std::chrono::steady_clock::now();
            double w = std::chrono::duration<double>(middle - start).count();
            walk += w;
            plain += std::chrono::duration<double>(end - middle).count();
            state.SetIterationTime(w);
        }
        state.counters["walk_ms"] = walk / double(state.iterations()) * 1e3;
        state.counters["plain_ms"] = plain / double(state.iterations()) * 1e3;
        state.counters["ratio"] = walk / plain;
    }
}

BENCHMARK(UpdateWorldWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();

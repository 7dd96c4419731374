// What the growth benchmarks share: the same script work timed at n and at 8n in one run, whose
// ratio is about 8 where the cost follows the work and about 64 where it grows with its square.
// A benchmark file says "// Target: ratio ≤ 12" and registers its cases with MORVANTIS_GROWTH.
#pragma once

#include "binding/Binding.h"
#include "core/System.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <lua.hpp>
#include <stdexcept>
#include <string>
#include <tolua++.h>

namespace MorvantisBench
{
    // The calling thread's processor time: the work done, whatever else runs on the machine.
    inline double ThreadSeconds()
    {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    // A Lua state with the whole binding, as a game's scripts have it.
    class GrowthScripts
    {
    public:
        GrowthScripts() : L(luaL_newstate())
        {
            luaL_openlibs(L);
            tolua_open(L);
            tolua_binding_open(L);
        }
        ~GrowthScripts() { lua_close(L); }
        GrowthScripts(const GrowthScripts&) = delete;
        GrowthScripts& operator=(const GrowthScripts&) = delete;

        void Run(const std::string& source)
        {
            if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            {
                std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
                lua_settop(L, 0);
                throw std::runtime_error(message);
            }
        }

        // Calls the global function with n; returns the processor seconds it took.
        double Call(const char* function, int n)
        {
            lua_getglobal(L, function);
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                return 0;
            }
            lua_pushinteger(L, n);
            double start = ThreadSeconds();
            if (lua_pcall(L, 1, 0, 0) != 0)
            {
                std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
                lua_settop(L, 0);
                throw std::runtime_error(std::string(function) + ": " + message);
            }
            return ThreadSeconds() - start;
        }

        lua_State* const L;
    };

    // One iteration times the work at n and at 8n (timed(size) gives its seconds); the counters
    // give both times and their ratio.
    template <class Timed>
    void Measure(benchmark::State& state, int n, Timed timed)
    {
        double small = 0, large = 0;
        for (auto _ : state)
        {
            double s = timed(n);
            double l = timed(8 * n);
            small += s;
            large += l;
            state.SetIterationTime(s + l);
        }
        double iterations = double(state.iterations());
        state.counters["n"] = n;
        state.counters["n_ms"] = 1000.0 * small / iterations;
        state.counters["8n_ms"] = 1000.0 * large / iterations;
        state.counters["ratio"] = small > 0 ? large / small : 0.0;
    }

    // The script defines Prepare(n) (untimed: makes what the work runs over), Work(n) (timed) and
    // Finish(n) (untimed: lets it all go), each optional but Work.
    inline void Growth(benchmark::State& state, const std::string& script, int n)
    {
        Morvantis::SetPrintEnabled(false);
        try
        {
            GrowthScripts scripts;
            scripts.Run(script);
            Measure(state, n, [&](int size) {
                scripts.Call("Prepare", size);
                double took = scripts.Call("Work", size);
                scripts.Call("Finish", size);
                lua_gc(scripts.L, LUA_GCCOLLECT, 0);
                return took;
            });
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
        }
    }
}

// Registers a growth case: NAME, the script, and n.
#define MORVANTIS_GROWTH(name, script, n)                                                                  \
    static void name(benchmark::State& state) { MorvantisBench::Growth(state, script, n); }              \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)

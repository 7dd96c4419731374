// The whole player process for a game that ends at its first loop, against a bare Lua interpreter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    // Runs a program in a folder with its output discarded; returns its wall time in seconds.
    double Run(const std::vector<std::string>& argv, const std::string& cwd, char** env)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::string oldcwd = std::filesystem::current_path();
        std::filesystem::current_path(cwd);
        auto start = std::chrono::steady_clock::now();
        pid_t pid;
        int status = 0;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env) == 0) waitpid(pid, &status, 0);
        auto end = std::chrono::steady_clock::now();
        std::filesystem::current_path(oldcwd);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
        return std::chrono::duration<double>(end - start).count();
    }

    void PlayerStartAgainstLua(benchmark::State& state)
    {
        char gamepattern[] = "/tmp/morvantis-bench-XXXXXX";
        std::string game = mkdtemp(gamepattern);
        std::filesystem::create_directories(game + "/Scripts");
        std::ofstream(game + "/Scripts/Main.lua") << "function App:Loop() return false end\n";
        std::string home = "HOME=" + game;
        std::vector<char*> env = {const_cast<char*>(home.c_str()), nullptr};

        double player = 0, lua = 0;
        for (auto _ : state)
        {
            player += Run({MORVANTIS_PLAYER}, game, env.data());
            lua += Run({"/usr/bin/lua5.1", "-e", ""}, game, env.data());
        }
        double n = double(state.iterations());
        state.counters["player_ms"] = player / n * 1000;
        state.counters["lua_ms"] = lua / n * 1000;
        state.counters["ratio"] = player / lua;
        std::filesystem::remove_all(game);
    }
}

BENCHMARK(PlayerStartAgainstLua)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

BENCHMARK_MAIN();

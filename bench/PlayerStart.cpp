// The whole player process for a game that ends at its first loop, against a bare Lua interpreter;
// and for a game that ships no shaders of its own but draws a lit 3D frame and 2D over it with the
// engine's (every one of them loaded, hashed and known as the engine's by the shader check).
// Target: PlayerStartAgainstLua ≤ 2.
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
    // The player measured: MORVANTIS_BENCH_PLAYER names another build of it to compare with.
    std::string Player()
    {
        const char* other = std::getenv("MORVANTIS_BENCH_PLAYER");
        return other && *other ? other : MORVANTIS_PLAYER;
    }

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
            player += Run({Player()}, game, env.data());
            lua += Run({"/usr/bin/lua5.1", "-e", ""}, game, env.data());
        }
        double n = double(state.iterations());
        state.counters["player_ms"] = player / n * 1000;
        state.counters["lua_ms"] = lua / n * 1000;
        state.counters["ratio"] = player / lua;
        std::filesystem::remove_all(game);
    }

    void PlayerStartWithEngineShaders(benchmark::State& state)
    {
        char gamepattern[] = "/tmp/morvantis-bench-XXXXXX";
        std::string game = mkdtemp(gamepattern);
        std::filesystem::copy(MORVANTIS_CONTENT_DIR, game, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(game + "/Scripts");
        std::ofstream(game + "/Scripts/Main.lua") << R"(window = Window:Create("Bench", 0, 0, 160, 120)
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
)";
        std::string home = "HOME=" + game;
        std::vector<std::string> strings = {home};
        for (const char* name : {"DISPLAY", "XAUTHORITY", "ALSOFT_DRIVERS"})
        {
            if (const char* value = std::getenv(name)) strings.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> env;
        for (std::string& s : strings) env.push_back(&s[0]);
        env.push_back(nullptr);

        double player = 0;
        for (auto _ : state) player += Run({Player()}, game, env.data());
        state.counters["player_ms"] = player / double(state.iterations()) * 1000;
        std::filesystem::remove_all(game);
    }
}

BENCHMARK(PlayerStartAgainstLua)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(PlayerStartWithEngineShaders)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();

// What the benchmarks of whole player processes share: the player measured, a game folder, the
// environment a windowed game needs, and one timed run of a program.
#pragma once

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

namespace MorvantisBench
{
    // The player measured: MORVANTIS_BENCH_PLAYER names another build of it to compare with.
    inline std::string Player()
    {
        const char* other = std::getenv("MORVANTIS_BENCH_PLAYER");
        return other && *other ? other : MORVANTIS_PLAYER;
    }

    // A game folder under /tmp with Scripts/Main.lua, and with the build's content when the game
    // draws (the drawing shaders, the font); removed with the object.
    class BenchGame
    {
    public:
        BenchGame(const std::string& script, bool content)
        {
            char pattern[] = "/tmp/morvantis-bench-XXXXXX";
            path = mkdtemp(pattern);
            if (content) std::filesystem::copy(MORVANTIS_CONTENT_DIR, path, std::filesystem::copy_options::recursive);
            std::filesystem::create_directories(path + "/Scripts");
            std::ofstream(path + "/Scripts/Main.lua") << script;
        }
        ~BenchGame() { std::filesystem::remove_all(path); }
        BenchGame(const BenchGame&) = delete;
        BenchGame& operator=(const BenchGame&) = delete;

        std::string path;
    };

    // HOME in the game folder, and the display's and sound's variables when a window is opened.
    class BenchEnvironment
    {
    public:
        BenchEnvironment(const std::string& home, bool window)
        {
            strings.push_back("HOME=" + home);
            for (const char* name : {"DISPLAY", "XAUTHORITY", "ALSOFT_DRIVERS"})
            {
                const char* value = window ? std::getenv(name) : nullptr;
                if (value) strings.push_back(std::string(name) + "=" + value);
            }
            for (std::string& s : strings) pointers.push_back(&s[0]);
            pointers.push_back(nullptr);
        }

        char** Get() { return pointers.data(); }

    private:
        std::vector<std::string> strings;
        std::vector<char*> pointers;
    };

    // Runs a program in a folder with its output discarded; returns its wall time in seconds. A
    // program that fails ends the benchmark: its time would measure nothing.
    inline double Run(const std::vector<std::string>& argv, const std::string& cwd, char** env)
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
}

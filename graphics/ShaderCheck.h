// Shaders a game brings are code that the driver's compiler runs inside the player, where one
// file can overflow its stack, take all memory or compile for minutes. Before such a program
// reaches the compiler here, a helper process (the player itself, run with HelperArgument)
// compiles, links and draws it under memory and time limits; the verdict is kept by the program's
// hash, in memory and in the per-user folder's "shaderchecks.txt". The engine's own shader files
// are known by the hashes the build takes of content/Shaders/, and skip the check with no defines
// or with those the engine loads that file with (graphics/ShaderVariants.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Morvantis
{
    class ShaderCheck
    {
    public:
        // Bounds checked in this process: a shader file, and the stages of a program as compiled.
        static const int MaxFileSize = 4 << 20;
        static const size_t MaxProgramSize = 1 << 20;
        // The helper's limits: processor time, time on the clock, resident memory.
        static const int CpuSeconds = 4;
        static const int WallSeconds = 6;
        static const int64_t MemoryBytes = int64_t(1) << 30;
        // The helper's exit status when it could not make a GL context: nothing is learnt.
        static const int NoContextStatus = 3;
        // The helper's exit status when its own peak resident memory passed MemoryBytes: the peak
        // that wait4 reports of a child also counts the parent's pages from before the child's exec.
        static const int MemoryStatus = 4;
        static const char* const HelperArgument;
        // The program that runs as the helper; main makes it the player itself. Empty (test and tool
        // programs that do not set it): every program that needs a check is refused.
        static std::string& helper;

        // The stage texts exactly as the compiler gets them, and whether the link declares the
        // transform-feedback output.
        struct Program
        {
            std::string stages[5];
            bool feedback = false;
        };

        // Whether the bytes are one of the engine's own shader files.
        static bool IsEngineFile(const void* bytes, size_t size);
        // Whether the bytes are one of the engine's own shader files and the defines are none, or a
        // set the engine loads that file with: such a program needs no check.
        static bool IsEngineProgram(const void* bytes, size_t size, const std::string& defines);
        // Whether a program of this many bytes (all stages as compiled) may be checked at all; when
        // not, an "Error: " line names the shader's path.
        static bool AllowSize(const std::string& path, uint64_t size);
        // Whether the program may be compiled in this process; when not, an "Error: " line names the
        // shader's path and why.
        static bool Allow(const std::string& path, const Program& program, const std::string& driver);
        // The helper's side: reads the request from a descriptor (its standard input), with the
        // process id of the one that asked for it.
        static bool ReadProgram(int fd, Program& program, int& parent);
        // This process's peak resident bytes since its exec (0 when unknown).
        static int64_t PeakResident();
        // Forgets the verdicts held in memory; the next check reads the per-user file again.
        static void Forget();

        // The engine's shader files (generated source): the hexadecimal SHA-256 of the bytes and the
        // path as under the content folder, sorted by digest (files of the same bytes are neighbours).
        struct EngineFile
        {
            const char* hash;
            const char* path;
        };
        static const int EngineFileCount;
        static const EngineFile enginefiles[];
    };
}

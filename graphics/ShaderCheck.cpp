// The shader check: engine files by hash, the helper process under limits, the verdict cache.
#include "graphics/ShaderCheck.h"

#include "core/FileSystem.h"
#include "core/Sha256.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/ShaderVariants.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

extern char** environ;

namespace Morvantis
{
    const char* const ShaderCheck::HelperArgument = "--check-shader";
    std::string& ShaderCheck::helper = *new std::string;

    namespace
    {
        enum class Verdict
        {
            Safe,
            Crashed,
            Slow,
            Memory,
            Unchecked
        };

        // The words of the per-user file, by verdict; an unchecked program is never written.
        const char* const verdictwords[] = {"safe", "crash", "slow", "memory", nullptr};
        // The per-user file is read whole up to this size; past it, the next verdict starts it anew.
        const off_t MaxVerdictFile = 4 << 20;
        // Bumped when the limits or the helper's work change, so older verdicts no longer match.
        const char* const KeyPrefix = "morvantis shader check 1\n";
        const char RequestMagic[4] = {'M', 'S', 'C', '2'};

        std::unordered_map<std::string, Verdict>& verdicts = *new std::unordered_map<std::string, Verdict>;
        bool fileread = false;
        bool filefull = false;

        std::string VerdictPath()
        {
            std::string name = String::Lower(System::SafeAppName(FileSystem::StripDir(System::AppName)));
            return FileSystem::GetAppDataPath() + "/." + name + "/shaderchecks.txt";
        }

        void ReadVerdicts()
        {
            fileread = true;
            // Only a regular file is read: a FIFO put there must not block the load.
            int fd = open(VerdictPath().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return;
            struct stat st = {};
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxVerdictFile)
            {
                filefull = S_ISREG(st.st_mode) && st.st_size > MaxVerdictFile;
                close(fd);
                return;
            }
            std::string text(size_t(st.st_size), '\0');
            ssize_t got = text.empty() ? 0 : read(fd, &text[0], text.size());
            close(fd);
            text.resize(got > 0 ? size_t(got) : 0);
            size_t start = 0;
            while (start < text.size())
            {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                std::string line = String::Trim(text.substr(start, end - start));
                start = end + 1;
                size_t blank = line.find(' ');
                if (blank != 64) continue;
                std::string word = line.substr(65);
                for (int v = 0; verdictwords[v]; ++v)
                {
                    if (word == verdictwords[v]) verdicts.emplace(line.substr(0, 64), Verdict(v));
                }
            }
        }

        void WriteVerdict(const std::string& key, Verdict verdict)
        {
            const char* word = verdictwords[int(verdict)];
            if (!word) return;
            std::string path = VerdictPath();
            std::string folder = FileSystem::ExtractDir(path);
            struct stat st;
            if (stat(folder.c_str(), &st) != 0) mkdir(folder.c_str(), 0777);
            // The engine's own file: written past the sandbox, like the log.
            int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
            if (filefull) flags |= O_TRUNC;
            int fd = open(path.c_str(), flags, 0600);
            if (fd < 0) return;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            {
                filefull = false;
                std::string line = key + " " + word + "\r\n";
                if (write(fd, line.data(), line.size()) < 0) {}
            }
            close(fd);
        }

        std::string Key(const ShaderCheck::Program& program, const std::string& driver)
        {
            Sha256 hash;
            hash.Update(KeyPrefix);
            hash.Update(driver + "\n" + (program.feedback ? "1" : "0") + "\n");
            for (const std::string& stage : program.stages)
            {
                hash.Update(std::to_string(stage.size()) + ":");
                hash.Update(stage);
            }
            return hash.HexDigest();
        }

        bool WriteAll(int fd, const void* bytes, size_t size)
        {
            const char* at = static_cast<const char*>(bytes);
            while (size > 0)
            {
                ssize_t n = write(fd, at, size);
                if (n <= 0) return false;
                at += n;
                size -= size_t(n);
            }
            return true;
        }

        // The start of a file under /proc into text (NUL-ended); false when it cannot be read.
        template <size_t Size> bool ReadProcFile(const std::string& path, char (&text)[Size])
        {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            ssize_t got = read(fd, text, Size - 1);
            close(fd);
            if (got <= 0) return false;
            text[got] = 0;
            return true;
        }

        // Resident bytes of a process, or 0 when unknown.
        int64_t Resident(pid_t pid)
        {
            char text[128];
            if (!ReadProcFile("/proc/" + std::to_string(pid) + "/statm", text)) return 0;
            long long pages = 0, resident = 0;
            if (sscanf(text, "%lld %lld", &pages, &resident) != 2) return 0;
            return int64_t(resident) * sysconf(_SC_PAGESIZE);
        }

        double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

        void WriteNumber(unsigned char (&bytes)[4], uint32_t n)
        {
            for (int i = 0; i < 4; ++i) bytes[i] = (unsigned char)(n >> (8 * i));
        }

        uint32_t ReadNumber(const char* at)
        {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(at);
            return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        }

        // Runs the helper on the program and judges how it ended.
        Verdict RunHelper(const ShaderCheck::Program& program)
        {
            // An end already asked for would cut the check short: nothing to learn.
            if (ShaderCheck::helper.empty() || System::endsignal != 0) return Verdict::Unchecked;
            // The request goes through a memory file: nothing on disk, and no pipe to block on.
            int request = memfd_create("morvantis-shader", MFD_CLOEXEC);
            if (request < 0) return Verdict::Unchecked;
            bool written = WriteAll(request, RequestMagic, 4);
            char flags = program.feedback ? 1 : 0;
            written = written && WriteAll(request, &flags, 1);
            unsigned char parent[4];
            WriteNumber(parent, uint32_t(getpid()));
            written = written && WriteAll(request, parent, 4);
            for (const std::string& stage : program.stages)
            {
                unsigned char length[4];
                WriteNumber(length, uint32_t(stage.size()));
                written = written && WriteAll(request, length, 4) && WriteAll(request, stage.data(), stage.size());
            }
            if (!written || lseek(request, 0, SEEK_SET) != 0)
            {
                close(request);
                return Verdict::Unchecked;
            }

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, request, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
            // Whatever the player blocks or ignores, the helper's limits end it by their signals.
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t none, defaults;
            sigemptyset(&none);
            sigemptyset(&defaults);
            sigaddset(&defaults, SIGXCPU);
            sigaddset(&defaults, SIGSEGV);
            sigaddset(&defaults, SIGABRT);
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setsigdefault(&attributes, &defaults);
            // A group of its own: a Ctrl-C or a SIGTERM to the player's group asks for the player's
            // end, and must not pass for the program's crash.
            posix_spawnattr_setpgroup(&attributes, 0);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
            std::string program0 = ShaderCheck::helper;
            std::string argument = ShaderCheck::HelperArgument;
            char* argv[] = {&program0[0], &argument[0], nullptr};
            pid_t pid = 0;
            int spawned = posix_spawn(&pid, program0.c_str(), &actions, &attributes, argv, environ);
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            close(request);
            if (spawned != 0) return Verdict::Unchecked;

            // Watched every 2 ms: its resident memory, and the clock.
            timespec start;
            clock_gettime(CLOCK_MONOTONIC, &start);
            bool overmemory = false, overtime = false, ending = false;
            int status = 0;
            rusage usage;
            memset(&usage, 0, sizeof(usage));
            for (;;)
            {
                pid_t done = wait4(pid, &status, WNOHANG, &usage);
                if (done == pid) break;
                if (done < 0) return Verdict::Unchecked;
                // The player's end was asked for: the helper goes (its whole group) and the end goes
                // on, within its own time.
                if (System::endsignal != 0 && !ending)
                {
                    ending = true;
                    kill(-pid, SIGKILL);
                }
                if (!overmemory && !overtime && Resident(pid) > ShaderCheck::MemoryBytes)
                {
                    overmemory = true;
                    kill(pid, SIGKILL);
                }
                timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                double elapsed = double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
                if (!overmemory && !overtime && elapsed > ShaderCheck::WallSeconds)
                {
                    overtime = true;
                    kill(pid, SIGKILL);
                }
                timespec pause = {0, 2000000};
                nanosleep(&pause, nullptr);
            }
            // A check that the end cut short, or that a signal of the ends stopped (sent to the
            // helper itself), says nothing of the program: unchecked for this run only.
            if (ending || System::endsignal != 0) return Verdict::Unchecked;
            if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP))
                return Verdict::Unchecked;
            // The helper's own peak catches memory taken and given back between two looks.
            if (overmemory || (WIFEXITED(status) && WEXITSTATUS(status) == ShaderCheck::MemoryStatus))
                return Verdict::Memory;
            double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Verdict::Safe;
            if (WIFEXITED(status) && WEXITSTATUS(status) == ShaderCheck::NoContextStatus) return Verdict::Unchecked;
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return Verdict::Slow;
            // Stopped by the clock: slow only if it was busy, else the machine was (not kept).
            if (overtime) return cpu >= ShaderCheck::CpuSeconds * 0.75 ? Verdict::Slow : Verdict::Unchecked;
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && cpu >= ShaderCheck::CpuSeconds) return Verdict::Slow;
            return Verdict::Crashed;
        }

        std::string Reason(Verdict verdict)
        {
            switch (verdict)
            {
            case Verdict::Crashed: return "it crashed the shader compiler";
            case Verdict::Slow: return "it did not compile within " + std::to_string(ShaderCheck::CpuSeconds) + " seconds";
            case Verdict::Memory:
                return "compiling it took more than " + std::to_string(ShaderCheck::MemoryBytes >> 20) + " MiB";
            default: return "it could not be checked";
            }
        }

        // The engine's files of these bytes, as a range of the generated table.
        std::pair<const ShaderCheck::EngineFile*, const ShaderCheck::EngineFile*> EngineFiles(const void* bytes, size_t size)
        {
            std::string hash = Sha256::Hex(bytes, size);
            const ShaderCheck::EngineFile* end = ShaderCheck::enginefiles + ShaderCheck::EngineFileCount;
            auto less = [](const ShaderCheck::EngineFile& file, const std::string& digest) { return digest.compare(file.hash) > 0; };
            const ShaderCheck::EngineFile* first = std::lower_bound(ShaderCheck::enginefiles, end, hash, less);
            const ShaderCheck::EngineFile* last = first;
            while (last != end && hash == last->hash) ++last;
            return {first, last};
        }
    }

    bool ShaderCheck::IsEngineFile(const void* bytes, size_t size)
    {
        auto files = EngineFiles(bytes, size);
        return files.first != files.second;
    }

    bool ShaderCheck::IsEngineProgram(const void* bytes, size_t size, const std::string& defines)
    {
        auto files = EngineFiles(bytes, size);
        for (const EngineFile* file = files.first; file != files.second; ++file)
        {
            if (ShaderVariants::IsEngineVariant(file->path, defines)) return true;
        }
        return false;
    }

    bool ShaderCheck::AllowSize(const std::string& path, uint64_t size)
    {
        if (size <= MaxProgramSize) return true;
        System::Print("Error: Shader \"" + path + "\" is refused: its program is larger than " +
                      std::to_string(MaxProgramSize >> 20) + " MiB.");
        return false;
    }

    bool ShaderCheck::Allow(const std::string& path, const Program& program, const std::string& driver)
    {
        uint64_t total = 0;
        for (const std::string& stage : program.stages) total += stage.size();
        if (!AllowSize(path, total)) return false;
        std::string key = Key(program, driver);
        auto found = verdicts.find(key);
        if (found == verdicts.end() && !fileread)
        {
            ReadVerdicts();
            found = verdicts.find(key);
        }
        Verdict verdict;
        if (found != verdicts.end()) verdict = found->second;
        else
        {
            verdict = RunHelper(program);
            // An unchecked program is kept in memory only: this run does not try again, the next does.
            verdicts[key] = verdict;
            WriteVerdict(key, verdict);
        }
        if (verdict == Verdict::Safe) return true;
        System::Print("Error: Shader \"" + path + "\" is refused: " + Reason(verdict) + ".");
        return false;
    }

    int64_t ShaderCheck::PeakResident()
    {
        char text[4096];
        if (!ReadProcFile("/proc/self/status", text)) return 0;
        const char* line = strstr(text, "\nVmHWM:");
        long long kilobytes = 0;
        if (!line || sscanf(line + 7, "%lld", &kilobytes) != 1) return 0;
        return int64_t(kilobytes) * 1024;
    }

    bool ShaderCheck::ReadProgram(int fd, Program& program, int& parent)
    {
        std::string request;
        char buffer[65536];
        for (;;)
        {
            ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got < 0) return false;
            if (got == 0) break;
            request.append(buffer, size_t(got));
            if (request.size() > MaxProgramSize + 64) return false;
        }
        if (request.size() < 9 || memcmp(request.data(), RequestMagic, 4) != 0) return false;
        program.feedback = request[4] != 0;
        parent = int(ReadNumber(request.data() + 5));
        size_t at = 9;
        for (std::string& stage : program.stages)
        {
            if (request.size() - at < 4) return false;
            size_t size = ReadNumber(request.data() + at);
            at += 4;
            if (request.size() - at < size) return false;
            stage = request.substr(at, size);
            at += size;
        }
        return at == request.size();
    }

    void ShaderCheck::Forget()
    {
        verdicts.clear();
        fileread = false;
        filefull = false;
    }
}

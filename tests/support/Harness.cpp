// Test helpers: temporary folders and child processes with captured output.
#include "support/Harness.h"

#include "render/TgaFrame.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

namespace MorvantisTest
{
    // mkdtemp writes the folder's real name over the six X, so the pattern has to be a writable
    // array and not a string literal. A failure throws, so an object that exists has a new folder
    // of its own.
    TempFolder::TempFolder()
    {
        char pattern[] = "/tmp/morvantis-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }

    TempFolder::~TempFolder()
    {
        // The error_code form reports a failed removal in ec instead of throwing, as an exception
        // leaving a destructor would end the test program. What cannot be removed stays behind
        // without a message.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }

    namespace
    {
        double Now()
        {
            // The monotonic clock does not jump when the system time is set, so a deadline taken
            // from it stays right.
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            return t.tv_sec + t.tv_nsec * 1e-9;
        }

        // A child of a process whose arguments hold the one given; 0 when it has none.
        pid_t ChildWith(pid_t parent, const std::string& argument)
        {
            // With an error object given, a /proc that cannot be opened yields an empty range, and
            // the result is 0 instead of an exception.
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
            {
                std::string name = entry.path().filename();
                // Processes are the entries whose names are digits alone.
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::string stat = ReadFile(entry.path() / "stat");
                // "pid (name) state ppid ...": the name may hold blanks and brackets.
                size_t named = stat.rfind(')');
                // A process may end between the listing and the read. ReadFile then gives "", no
                // bracket is found and the entry is passed over.
                if (named == std::string::npos) continue;
                char state = 0;
                int ppid = 0;
                // Reading starts just past the last bracket: "42 (a b) S 7 1" gives the state S
                // and the parent 7.
                if (sscanf(stat.c_str() + named + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
                // The arguments, each ended by a NUL.
                const std::string nul(1, '\0');
                // The NUL put in front lets the first argument match like the others, and
                // searching with a NUL on both sides matches whole arguments: "run" is not found
                // in "runner".
                std::string arguments = nul + ReadFile(entry.path() / "cmdline");
                if (arguments.find(nul + argument + nul) != std::string::npos) return pid_t(std::stol(name));
            }
            return 0;
        }
    }

    RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::string>& env, int timeoutseconds,
                         const std::string& input, const SignalsOnOutput& send)
    {
        // The parent collects output until the pipe's last writing end closes or the deadline
        // passes, sends the signals from within that loop, and then reaps the child. The end of
        // the output, not the child's exit, ends the loop, so a grandchild that keeps the pipe
        // open prolongs it.
        RunResult result;
        int outpipe[2], inpipe[2];
        // Closed on exec: a program that another thread starts at the same time must not hold this
        // one's output open (its copies on 0, 1 and 2 stay open).
        if (pipe2(outpipe, O_CLOEXEC) != 0 || pipe2(inpipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0)
        {
            dup2(inpipe[0], 0);
            dup2(outpipe[1], 1);
            dup2(outpipe[1], 2);
            close(outpipe[0]);
            close(outpipe[1]);
            close(inpipe[0]);
            close(inpipe[1]);
            // A test program started in the background has SIGINT ignored, and its children with it;
            // one started under nohup has SIGHUP ignored.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            if (send.group) setpgid(0, 0);
            // The change of folder comes before execv, so a relative argv[0] is looked up from
            // cwd. _exit skips the exit handlers and stream buffers copied from the test program;
            // 126 tells of a bad folder, 127 of a program that did not start.
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            for (auto& pair : env)
            {
                if (pair.second.empty()) unsetenv(pair.first.c_str());
                else setenv(pair.first.c_str(), pair.second.c_str(), 1);
            }
            std::vector<char*> args;
            // execv wants pointers to non-const characters but does not change them. They point
            // into argv, which outlives the call.
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            // No search through PATH takes place: argv[0] must be a path. The call returns only
            // when it failed.
            execv(args[0], args.data());
            _exit(127);
        }
        // Set from both sides, so that no signal goes out before the group exists.
        if (send.group) setpgid(pid, pid);
        // kill takes a negative number as a process group: for the child 4711, -4711 reaches it
        // and those of its children that stayed in its group, on a timeout as well.
        pid_t target = send.group ? -pid : pid;
        // The parent's copy of the writing end has to go, or the read below would never meet the
        // end of the output.
        close(outpipe[1]);
        close(inpipe[0]);
        if (!input.empty())
        {
            ssize_t written = write(inpipe[1], input.data(), input.size());
            (void)written;
        }
        // Closing the writing end gives the program the end of its input, at once when there is no
        // input to send.
        close(inpipe[1]);

        double deadline = Now() + timeoutseconds;
        // Without signals the sending counts as done from the start, and the loop just collects
        // output. Without a text the output needs no search.
        bool sent = send.signals.empty(), seen = send.text.empty();
        char buffer[65536];
        for (;;)
        {
            pollfd fd = {outpipe[0], POLLIN, 0};
            // The cast cuts fractions off, so with 0.5 ms left the wait is 0 and counts as a
            // timeout.
            int wait = int((deadline - Now()) * 1000);
            if (wait <= 0)
            {
                result.timedout = true;
                // The wait below still collects the killed child, so a run that timed out normally
                // shows status 137 (128 + 9) beside timedout.
                kill(target, SIGKILL);
                break;
            }
            // Once the text is out, the child and the path are looked for every millisecond.
            if (seen && !sent) wait = 1;
            int ready = poll(&fd, 1, wait);
            // A signal caught by the test program interrupts poll. The next turn works out the
            // remaining time anew, so the deadline does not move.
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0)
            {
                ssize_t n = read(outpipe[0], buffer, sizeof(buffer));
                // 0 is the end of the output: no process holds the writing end any more.
                if (n <= 0) break;
                result.output.append(buffer, size_t(n));
            }
            if (sent) continue;
            // The search goes through all output so far, not the last piece, so a text split
            // between two reads is found.
            seen = seen || result.output.find(send.text) != std::string::npos;
            pid_t child = seen && !send.child.empty() ? ChildWith(pid, send.child) : 0;
            if (seen && (send.child.empty() || child != 0) && (send.path.empty() || FileExists(send.path)))
            {
                for (size_t i = 0; i < send.signals.size(); ++i)
                {
                    if (i > 0) usleep(500000);
                    // With tochild set, the request must name a child too: the condition above
                    // then lets the signals out only once its process id is known.
                    kill(send.tochild ? child : target, send.signals[i]);
                }
                sent = true;
            }
        }
        close(outpipe[0]);
        int status = 0;
        // This waits for the child itself, never for its group, and frees its process entry.
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
        {
            // The shell's way of reporting a signal: SIGTERM (15) gives status 143 and signal 15.
            result.status = 128 + WTERMSIG(status);
            result.signal = WTERMSIG(status);
        }
        return result;
    }

    void WriteFile(const std::string& path, const std::string& content)
    {
        std::filesystem::path p(path);
        // A bare file name has no parent path and needs no folder made. An existing file is
        // replaced.
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
    }

    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        // Copying the stream to its end does not depend on a file size, which /proc files report
        // as 0; ChildWith relies on that. A file that did not open leaves the result empty.
        s << in.rdbuf();
        return s.str();
    }

    bool FileExists(const std::string& path)
    {
        struct stat st;
        // Folders count as well as files, so SignalsOnOutput::path may name either. A link counts
        // when its target exists.
        return stat(path.c_str(), &st) == 0;
    }

    // MORVANTIS_TEST_PLAYER runs the same tests against another build of the player (the
    // sanitizer build of tools/sanitize.sh).
    std::string PlayerPath()
    {
        const char* other = std::getenv("MORVANTIS_TEST_PLAYER");
        return other && *other ? other : MORVANTIS_PLAYER;
    }
    std::string ProbePath(const std::string& name) { return std::string(MORVANTIS_TEST_PROGRAMS) + "/" + name; }

    std::string AllocationProbePath()
    {
        const char* other = std::getenv("MORVANTIS_TEST_PLAYER");
        if (!other || !*other) return ProbePath("AllocationProbe");
        // For the player /b/player the probe is /b/tests/AllocationProbe.
        return (std::filesystem::path(other).parent_path() / "tests" / "AllocationProbe").string();
    }
    bool SanitizedPlayer()
    {
        const char* other = std::getenv("MORVANTIS_TEST_PLAYER");
        if (!other || !*other) return false;
        // The runtime's name is searched for in the bytes of the executable itself. A file that
        // cannot be read counts as not sanitized.
        return ReadFile(other).find("__asan_init") != std::string::npos;
    }

    std::string SourcePath(const std::string& relative) { return std::string(MORVANTIS_SOURCE_DIR) + "/" + relative; }
    std::string ContentPath(const std::string& relative) { return std::string(MORVANTIS_CONTENT_DIR) + "/" + relative; }

    void CopyContent(const std::string& folder)
    {
        // Files already in the folder are overwritten, so a test's own versions of content files
        // must be written after this call.
        std::filesystem::copy(MORVANTIS_CONTENT_DIR, folder,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }

    void GameRun::Script(const std::string& source, const std::string& name)
    {
        WriteFile(game / name, source);
    }

    RunResult GameRun::Run(const std::vector<std::string>& args, const std::string& executablename,
                           int timeoutseconds, const std::map<std::string, std::string>& env,
                           const SignalsOnOutput& send)
    {
        std::string exe = PlayerPath();
        if (!executablename.empty())
        {
            // A renamed copy: the application name comes from the file name.
            std::string copy = home / executablename;
            // Overwriting lets the same game run again under the same name.
            std::filesystem::copy_file(exe, copy, std::filesystem::copy_options::overwrite_existing);
            exe = copy;
        }
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> environment = {{"HOME", home.Path()}};
        // The caller's variables come second and win, over HOME too. Without one, the player's
        // home is the temporary folder, where Screenshot looks.
        for (auto& pair : env) environment[pair.first] = pair.second;
        return RunProgram(argv, game.Path(), environment, timeoutseconds, "", send);
    }

    RunResult GameRun::RunSignalled(const std::vector<std::string>& args, const SignalsOnOutput& send,
                                    const std::map<std::string, std::string>& env)
    {
        return Run(args, "", 60, env, send);
    }

    std::string GameRun::Screenshot(int n) const
    {
        return home / ("morvantis/Screenshots/screenshot" + std::to_string(n) + ".tga");
    }

    SceneRun::SceneRun()
    {
        CopyContent(game.Path());
        WriteFile(game / "Materials/white.mat", "diffuse=1,1,1,1\nshader=Shaders/Model/default.shader\n");
    }

    const RunResult& SceneRun::RunScene(const std::string& script, const std::string& title,
                                        const std::map<std::string, std::string>& env)
    {
        // The title goes between double quotes as it stands, so it must hold no quote or
        // backslash. The three names are globals, visible to all of the script.
        Script("\nwindow = Window:Create(\"" + title + "\", 0, 0, 160, 120)\n"
               "context = Context:Create(window)\n"
               "world = World:Create()\n" + script);
        result = Run({}, "", 60, env);
        // The reference is to the member: a further RunScene changes what an earlier caller holds.
        return result;
    }

    TgaFrame SceneRun::Frame(int n) const { return TgaFrame(Screenshot(n)); }

    void SceneRun::InvertEffect()
    {
        // The x of a vertex is the number of a corner, rounded and held within 0 to 3, which picks
        // its position and texture coordinates. Call this before the run that loads the effect.
        WriteFile(game / "Shaders/PostEffects/invert.shader", R"(@OpenGL4.Vertex
#version 400

uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];

in vec3 vertex_position;

out vec2 ex_texcoords;

void main()
{
    int i = clamp(int(vertex_position.x + 0.5), 0, 3);
    vec4 corner = drawmatrix * vec4(position[i], 0.0, 1.0);
    corner.xy += offset;
    gl_Position = projectionmatrix * corner;
    ex_texcoords = texcoords[i];
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture1;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    vec4 c = texture(texture1, ex_texcoords);
    fragData0 = vec4(1.0 - c.rgb, 1.0);
}
)");
    }

    std::string ScriptOutputLines(const std::string& output)
    {
        size_t at = output.find("---\n");
        if (at == std::string::npos) return output;
        // The four characters are the marker and its line end, so "a\n---\nb\n" leaves "b\n".
        std::istringstream in(output.substr(at + 4));
        std::string line, lines;
        while (std::getline(in, line))
        {
            // rfind from position 0 tests for a prefix; the two find calls below accept the path
            // anywhere in the line.
            if (line.rfind("Loading component", 0) == 0 || line.rfind("Executing file", 0) == 0 ||
                line.rfind("Deleting script", 0) == 0 || line.rfind("Loading font", 0) == 0 ||
                line.rfind("Error: Failed to load font", 0) == 0 ||
                line.find("\"Materials/Common/bfn.tex\"") != std::string::npos ||
                line.find("\"./Shaders/Misc/occlusionquery.shader\"") != std::string::npos)
                continue;
            // A last line without a line end gets one here, unlike output returned whole for want
            // of a marker.
            lines += line + "\n";
        }
        return lines;
    }
}

// The player's endings, end to end: SIGTERM, SIGINT and SIGHUP keep what a normal end keeps and then
// end the player by the signal, a signal still ends a game that reaches no safe point, a shader check
// cut short by the end leaves no verdict, and the settings file is only ever replaced whole, and only
// when it is a regular file the user may write.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace MorvantisTest;

namespace
{
    std::string Tail(const std::string& text, size_t n) { return text.size() < n ? text : text.substr(text.size() - n); }

    int64_t SizeOf(const std::string& path)
    {
        std::error_code error;
        auto size = std::filesystem::file_size(path, error);
        return error ? -1 : int64_t(size);
    }

    // The names in a folder, sorted.
    std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A pid that no process has now: a child that has ended and been waited for.
    pid_t DeadPid()
    {
        pid_t child = fork();
        if (child == 0) _exit(0);
        if (child > 0) waitpid(child, nullptr, 0);
        return child;
    }

    // The file's times set back by the seconds.
    void SetBack(const std::string& path, int seconds)
    {
        struct timeval back[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        ASSERT_EQ(utimes(path.c_str(), back), 0) << path;
    }

    // Whether another open of the file holds its lock.
    bool Locked(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        return locked;
    }

    // Waits (at most 10 s) until the file's lock is held or free, as asked.
    bool WaitForLock(const std::string& path, bool held)
    {
        for (int wait = 0; wait < 1000; ++wait)
        {
            if (Locked(path) == held) return true;
            usleep(10000);
        }
        return false;
    }

    // The unshare command that runs a program as process 1 of a pid namespace of its own, which
    // ends when unshare does: root's, or in a user namespace of its own; empty where neither may.
    std::vector<std::string> OwnPidNamespace()
    {
        const std::vector<std::vector<std::string>> ways = {
            {"/usr/bin/unshare", "--pid", "--fork", "--kill-child"},
            {"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "--kill-child"}};
        for (std::vector<std::string> way : ways)
        {
            way.push_back("/bin/true");
            if (RunProgram(way, "/", {}, 10).status == 0)
            {
                way.pop_back();
                return way;
            }
        }
        return {};
    }

    // A program run in the background, its output dropped, killed when the object goes.
    class Background
    {
    public:
        explicit Background(const std::vector<std::string>& argv)
        {
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            pid = fork();
            if (pid == 0)
            {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                execv(args[0], args.data());
                _exit(127);
            }
        }
        ~Background()
        {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        Background(const Background&) = delete;
        Background& operator=(const Background&) = delete;

    private:
        pid_t pid;
    };

    // The player's command line as a user who may not write everything: as root, nobody, with the
    // game and home folders made nobody's.
    std::vector<std::string> AsUser(GameRun& run)
    {
        std::vector<std::string> argv = {PlayerPath()};
        if (geteuid() != 0) return argv;
        for (const std::string& top : {run.game.Path(), run.home.Path()})
        {
            EXPECT_EQ(lchown(top.c_str(), 65534, 65534), 0);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
                EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return argv;
    }

    // Leaves 400,000 bytes in an engine stream and in a Lua file that it never closes (when asked
    // to, and when it can), sets a property, prints "ready" and loops, each loop sleeping "delay" ms.
    const char* const openscript = R"(
function App:Start()
  if System:GetProperty('stream') ~= '' then
    keptstream = FileSystem:WriteFile('stream.bin')
    local line = string.rep('s', 998)
    for i = 1, 400 do keptstream:WriteLine(line) end
  end
  if System:GetProperty('luafile') ~= '' then
    keptfile = io.open('lua.bin', 'wb')
    keptfile:write(string.rep('l', 400000))
  end
  delay = String:Int((System:GetProperty('delay')))
  System:SetProperty('kept', 'yes')
  System:Print('ready')
  return true
end
function App:Loop()
  Time:Delay(delay)
  return true
end
)";
}

TEST(PlayerEnd, SignalKeepsWhatANormalEndKeeps)
{
    struct Case
    {
        int signal;
        bool sandbox, stream, luafile;
        std::string delay;
    };
    // A sandboxed game has neither streams nor Lua files: its settings and log are what it keeps.
    // A Delay of a minute is the engine blocked in a call: the signal cuts it short. A closed
    // terminal (SIGHUP) is an end like the others.
    for (const Case& c : {Case{SIGTERM, false, true, true, "5"}, Case{SIGINT, false, true, true, "5"},
                          Case{SIGHUP, false, true, true, "5"}, Case{SIGTERM, true, false, false, "5"},
                          Case{SIGINT, false, false, false, "5"}, Case{SIGHUP, true, false, false, "5"},
                          Case{SIGTERM, false, true, false, "60000"}, Case{SIGHUP, false, true, false, "60000"}})
    {
        GameRun run;
        run.Script(openscript);
        std::vector<std::string> args = {"+delay", c.delay};
        if (c.sandbox) args.push_back("-sandbox");
        if (c.stream) args.insert(args.end(), {"+stream", "1"});
        if (c.luafile) args.insert(args.end(), {"+luafile", "1"});
        RunResult r = run.RunSignalled(args, {"\nready\n", {c.signal}});
        std::string label = std::to_string(c.signal) + (c.sandbox ? " sandboxed" : "") + " delay " + c.delay;
        EXPECT_FALSE(r.timedout) << label;
        // The parent sees a death by the signal, after the end.
        EXPECT_EQ(r.signal, c.signal) << label << "\n" << r.output;
        EXPECT_EQ(ReadFile(run.home / ".morvantis/morvantis.cfg"), "kept=yes\r\n") << label;
        EXPECT_EQ(Tail(ReadFile(run.home / ".morvantis/morvantis.log"), 7), "ready\r\n") << label;
        EXPECT_EQ(SizeOf(run.game / "stream.bin"), c.stream ? 400000 : -1) << label;
        EXPECT_EQ(SizeOf(run.game / "lua.bin"), c.luafile ? 400000 : -1) << label;
        EXPECT_FALSE(Has(r, " at once")) << label << "\n" << r.output;
    }
}

TEST(PlayerEnd, SignalEndsAtTheNextCallIntoTheEngine)
{
    // Wherever a script is when it next calls the engine, the end runs there and never returns into
    // the script: not in a coroutine, not in an error handler, not under pcall, not in a hook that
    // the world's update calls.
    const std::string opening = R"(
keptstream = FileSystem:WriteFile('stream.bin')
local line = string.rep('s', 998)
for i = 1, 400 do keptstream:WriteLine(line) end
keptfile = io.open('lua.bin', 'wb')
keptfile:write(string.rep('l', 400000))
System:SetProperty('kept', 'yes')
function Spin() System:Print('ready') while true do Time:Millisecs() end end
)";
    struct Case
    {
        std::string name, code;
        bool world;
    };
    for (const Case& c : {Case{"main chunk", "Spin()", false},
                          Case{"coroutine", "coroutine.wrap(Spin)()", false},
                          Case{"error handler", "xpcall(function() error('x') end, Spin)", false},
                          Case{"pcall", "print(pcall(Spin))", false},
                          Case{"world update hook",
                               "window = Window:Create('End', 0, 0, 160, 120)\ncontext = Context:Create(window)\n"
                               "world = World:Create()\nlocal pivot = Pivot:Create()\n"
                               "pivot:SetScript('Scripts/Spinner.lua')\nworld:Update()",
                               true}})
    {
        SceneRun run;
        if (c.world) run.Script("function Script:UpdateWorld() Spin() end\n", "Scripts/Spinner.lua");
        run.Script(opening + c.code + "\nSystem:Print('returned into the script')\n");
        RunResult r = run.RunSignalled({}, {"\nready\n", {SIGTERM}});
        EXPECT_FALSE(r.timedout) << c.name;
        EXPECT_EQ(r.signal, SIGTERM) << c.name << "\n" << r.output;
        EXPECT_EQ(r.output.find("returned into the script"), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_EQ(ReadFile(run.home / ".morvantis/morvantis.cfg"), "kept=yes\r\n") << c.name;
        EXPECT_EQ(Tail(ReadFile(run.home / ".morvantis/morvantis.log"), 7), "ready\r\n") << c.name;
        EXPECT_EQ(SizeOf(run.game / "stream.bin"), 400000) << c.name;
        EXPECT_EQ(SizeOf(run.game / "lua.bin"), 400000) << c.name;
        EXPECT_FALSE(Has(r, " at once")) << c.name << "\n" << r.output;
    }
}

TEST(PlayerEnd, SignalEndsAGameThatReachesNoSafePoint)
{
    struct Case
    {
        std::vector<int> signals;
        int diedby;
        std::string name;
    };
    // A script looping in pure Lua calls nothing of the engine: the signal ends it after a few
    // seconds, as its default action does; a second signal (half a second later) ends it at once.
    // Either end says so on standard error and in the log.
    for (const Case& c : {Case{{SIGTERM}, SIGTERM, "SIGTERM"}, Case{{SIGINT}, SIGINT, "SIGINT"},
                          Case{{SIGTERM, SIGINT}, SIGINT, "SIGINT"}})
    {
        GameRun run;
        run.Script("System:SetProperty('lost', 'yes')\nSystem:Print('ready')\nwhile true do end\n");
        std::string errors = run.home / "errors.txt";
        RunResult r = RunProgram({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", PlayerPath(), errors}, run.game.Path(),
                                 {{"HOME", run.home.Path()}}, 60, "", {"\nready\n", c.signals});
        const std::string line = "Ended by " + c.name + " at once: the settings were not saved";
        EXPECT_FALSE(r.timedout) << c.name;
        EXPECT_EQ(r.signal, c.diedby) << r.output;
        EXPECT_EQ(r.status, 128 + c.diedby) << r.output;
        EXPECT_EQ(ReadFile(errors), line + "\n") << c.name;
        EXPECT_FALSE(Has(r, " at once")) << "on standard output: " << r.output;
        // No end ran: the settings are not written, and the log holds every line printed, then the
        // end's.
        EXPECT_FALSE(FileExists(run.home / ".morvantis/morvantis.cfg"));
        EXPECT_EQ(Tail(ReadFile(run.home / ".morvantis/morvantis.log"), 7 + line.size() + 2), "ready\r\n" + line + "\r\n");
    }
}

TEST(PlayerEnd, PlayersEndingTogetherLeaveOneOfTheirSettingsFilesWhole)
{
    // Two players of one user, each with 3,000 settings of its own, end at the same moment (when
    // the gate file appears): the settings file is the one or the other, never a mix or a cut.
    const char* const script = R"(
local tag = System:GetProperty('tag')
for i = 1, 3000 do System:SetProperty(string.format('key%04d', i), tag .. i) end
gate = System:GetProperty('gate')
io.open(gate .. '.' .. tag, 'wb'):close()
function App:Loop()
  local go = io.open(gate, 'rb')
  if go then go:close() return false end
  return true
end
)";
    std::map<std::string, std::string> expected;
    for (const std::string tag : {"A", "B"})
    {
        for (int i = 1; i <= 3000; ++i)
        {
            char key[16];
            std::snprintf(key, sizeof(key), "key%04d", i);
            expected[tag] += std::string(key) + "=" + tag + std::to_string(i) + "\r\n";
        }
    }
    for (int round = 0; round < 20; ++round)
    {
        TempFolder home;
        GameRun a, b;
        a.Script(script);
        b.Script(script);
        std::string gate = home / "go";
        RunResult ra, rb;
        std::thread first([&] { ra = a.Run({"+tag", "A", "+gate", gate}, "", 60, {{"HOME", home.Path()}}); });
        std::thread second([&] { rb = b.Run({"+tag", "B", "+gate", gate}, "", 60, {{"HOME", home.Path()}}); });
        for (int wait = 0; wait < 6000 && !(FileExists(gate + ".A") && FileExists(gate + ".B")); ++wait) usleep(10000);
        WriteFile(gate, "");
        first.join();
        second.join();
        ASSERT_EQ(ra.status, 0) << ra.output;
        ASSERT_EQ(rb.status, 0) << rb.output;
        std::string written = ReadFile(home / ".morvantis/morvantis.cfg");
        ASSERT_TRUE(written == expected["A"] || written == expected["B"])
            << "round " << round << ": " << written.size() << " bytes, starting " << written.substr(0, 40);
        // Neither save left a file of its own behind.
        EXPECT_EQ(Names(home / ".morvantis"), (std::vector<std::string>{"morvantis.cfg", "morvantis.log"}));
    }
}

TEST(PlayerEnd, SaveThatFailsLeavesTheOldSettingsFile)
{
    // A disk that takes no more than a few KB (a file size limit): the 3,000 settings can't be
    // written, and the old file stays whole. The limit's signal, ignored by the player's parent or
    // not, only makes the write fail: the end goes on.
    for (const std::string trap : {"trap '' XFSZ; ", ""})
    {
        GameRun run;
        run.Script("for i = 1, 3000 do System:SetProperty(string.format('key%04d', i), 'value' .. i) end\n"
                   "function App:Loop() return false end\n");
        const std::string old = "kept=old\r\nzeta=1\r\n";
        WriteFile(run.home / ".morvantis/morvantis.cfg", old);
        RunResult r = RunProgram({"/bin/sh", "-c", trap + "ulimit -f 16; exec \"$0\"", PlayerPath()}, run.game.Path(),
                                 {{"HOME", run.home.Path()}});
        EXPECT_EQ(r.signal, 0) << trap << r.output;
        EXPECT_EQ(r.status, 0) << trap << r.output;
        std::string path = run.home / ".morvantis/morvantis.cfg";
        EXPECT_NE(r.output.find("\nError: Failed to save settings file \"" + path + "\".\n"), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile(path), old) << trap;
        EXPECT_EQ(Names(run.home / ".morvantis"), (std::vector<std::string>{"morvantis.cfg", "morvantis.log"})) << trap;
    }
}

TEST(PlayerEnd, SaveWritesWhatTheSettingsLinkNames)
{
    // Settings dropped or kept elsewhere by a link: the save writes what the link names, makes a
    // missing file through it, fails on a loop or a FIFO that nobody reads, and never puts a file
    // of its own in the place of the link or the node.
    struct Case
    {
        std::string name;
        std::function<void(const std::string& home, const std::string& link)> make;
        bool saved;
        std::function<void(const std::string& home)> check;
    };
    auto isfifo = [](const std::string& home) {
        struct stat status;
        ASSERT_EQ(lstat((home + "/fifo").c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
    };
    int reader = -1;
    const Case cases[] = {
        {"FIFO nobody reads",
         [](const std::string& home, const std::string& link) {
             mkfifo((home + "/fifo").c_str(), 0600);
             symlink((home + "/fifo").c_str(), link.c_str());
         },
         false, isfifo},
        {"FIFO a program reads",
         [&](const std::string& home, const std::string& link) {
             mkfifo((home + "/fifo").c_str(), 0600);
             reader = open((home + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
             symlink((home + "/fifo").c_str(), link.c_str());
         },
         true,
         [&](const std::string& home) {
             char got[64] = {};
             EXPECT_EQ(read(reader, got, sizeof(got) - 1), 10);
             EXPECT_STREQ(got, "kept=yes\r\n");
             close(reader);
             isfifo(home);
         }},
        {"dangling link",
         [](const std::string& home, const std::string& link) {
             std::filesystem::create_directory(home + "/dotfiles");
             symlink("../dotfiles/morvantis.cfg", link.c_str());
         },
         true, [](const std::string& home) { EXPECT_EQ(ReadFile(home + "/dotfiles/morvantis.cfg"), "kept=yes\r\n"); }},
        {"link loop",
         [](const std::string& home, const std::string& link) {
             symlink("loop.cfg", link.c_str());
             symlink("morvantis.cfg", (home + "/.morvantis/loop.cfg").c_str());
         },
         false,
         [](const std::string& home) {
             struct stat status;
             ASSERT_EQ(lstat((home + "/.morvantis/loop.cfg").c_str(), &status), 0);
             EXPECT_TRUE(S_ISLNK(status.st_mode));
         }},
    };
    for (const Case& c : cases)
    {
        GameRun run;
        run.Script("System:SetProperty('kept', 'yes')\nfunction App:Loop() return false end\n");
        std::string folder = run.home / ".morvantis", link = folder + "/morvantis.cfg";
        std::filesystem::create_directory(folder);
        c.make(run.home.Path(), link);
        std::vector<std::string> before = Names(folder);
        before.push_back("morvantis.log");
        std::sort(before.begin(), before.end());
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(Has(r, "\nError: Failed to save settings file \"" + link + "\".\n"), !c.saved) << c.name << "\n" << r.output;
        c.check(run.home.Path());
        struct stat status;
        ASSERT_EQ(lstat(link.c_str(), &status), 0) << c.name;
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.name;
        EXPECT_EQ(Names(folder), before) << c.name;
    }
}

TEST(PlayerEnd, SaveWritesIntoTheDeviceTheSettingsLinkNames)
{
    // Settings dropped by a link to a null device: the device takes them and stays a device. The
    // node is the test's own (the machine's null device's numbers), never one of the machine's.
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device node";
    GameRun run;
    run.Script("System:SetProperty('kept', 'yes')\nfunction App:Loop() return false end\n");
    std::string folder = run.home / ".morvantis", node = run.home / "null";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(symlink(node.c_str(), (folder + "/morvantis.cfg").c_str()), 0);
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Has(r, "Failed to save settings")) << r.output;
    struct stat status;
    ASSERT_EQ(lstat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    ASSERT_EQ(lstat((folder + "/morvantis.cfg").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"morvantis.cfg", "morvantis.log"}));
}

TEST(PlayerEnd, ReadOnlySettingsFileIsKept)
{
    // A user who pinned the settings with chmod 444 keeps them, and is told the save failed. Root
    // may write any file, so as root the player runs as nobody, in folders of nobody's.
    GameRun run;
    run.Script("System:SetProperty('kept', 'new')\nfunction App:Loop() return false end\n");
    std::string path = run.home / ".morvantis/morvantis.cfg";
    WriteFile(path, "kept=old\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    RunResult r = RunProgram(AsUser(run), run.game.Path(), {{"HOME", run.home.Path()}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nError: Failed to save settings file \"" + path + "\".\n")) << r.output;
    EXPECT_EQ(ReadFile(path), "kept=old\r\n");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(Names(run.home / ".morvantis"), (std::vector<std::string>{"morvantis.cfg", "morvantis.log"}));
}

TEST(PlayerEnd, SettingsFileInAFolderTheUserCannotWriteIsWrittenInPlace)
{
    // No new file can be made beside the settings: a writable file is truncated and written where
    // it is (the same file after the save), a read-only one is kept. Where the folder takes a new
    // file, the save replaces the file whole as ever (another file after it).
    struct Case
    {
        mode_t folder, file;
        bool saved, samefile;
    };
    for (const Case& c : {Case{0555, 0644, true, true}, Case{0555, 0444, false, true}, Case{0755, 0644, true, false}})
    {
        GameRun run;
        run.Script("System:SetProperty('kept', 'new')\nfunction App:Loop() return false end\n");
        std::string folder = run.home / ".morvantis", path = folder + "/morvantis.cfg";
        WriteFile(path, "kept=old\r\nzeta=1\r\n");
        // The log is truncated in place at the start, as every run does.
        WriteFile(folder + "/morvantis.log", "");
        ASSERT_EQ(chmod(path.c_str(), c.file), 0);
        std::vector<std::string> argv = AsUser(run);
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        struct stat before, after;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        RunResult r = RunProgram(argv, run.game.Path(), {{"HOME", run.home.Path()}});
        std::string label = std::to_string(c.folder) + " " + std::to_string(c.file);
        EXPECT_EQ(r.status, 0) << label << "\n" << r.output;
        EXPECT_EQ(Has(r, "\nError: Failed to save settings file \"" + path + "\".\n"), !c.saved) << label << "\n" << r.output;
        EXPECT_EQ(ReadFile(path), c.saved ? "kept=new\r\nzeta=1\r\n" : "kept=old\r\nzeta=1\r\n") << label;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.samefile) << label;
        EXPECT_EQ(after.st_mode & 07777, c.file) << label;
        EXPECT_EQ(after.st_uid, before.st_uid) << label;
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"morvantis.cfg", "morvantis.log"})) << label;
        chmod(folder.c_str(), 0755);
    }
}

namespace
{
    // The first SIGTERM starts the end; the second comes while the end writes 300,000 settings
    // (the player is stopped as soon as its new file appears, and sent the signal there). The
    // process ends by it once the file is whole: the new settings in place with the old file's
    // permissions, no new file beside. Run under the unshare command given (as process 1 of a pid
    // namespace), or directly where it is empty.
    // Rounds where the save was over before the player stopped are run again.
    void SecondSignalDuringTheSave(const std::vector<std::string>& unshare)
    {
        const char* const script = R"(
for i = 1, 300000 do System:SetProperty(string.format('key%06d', i), 'value' .. i) end
System:Print('ready')
function App:Loop() Time:Delay(5) return true end
)";
        std::string expected;
        for (int i = 1; i <= 300000; ++i)
        {
            char line[48];
            std::snprintf(line, sizeof(line), "key%06d=value%d\r\n", i, i);
            expected += line;
        }
        // The old file's one setting, loaded at the start.
        expected += "old=1\r\n";
        int caught = 0;
        for (int round = 0; round < 5 && caught == 0; ++round)
        {
            bool second = false;
            GameRun run;
            run.Script(script);
            std::string folder = run.home / ".morvantis", pidfile = run.home / "pid";
            std::filesystem::create_directory(folder);
            WriteFile(folder + "/morvantis.cfg", "old=1\r\n");
            ASSERT_EQ(chmod((folder + "/morvantis.cfg").c_str(), 0600), 0);
            int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
            // The pid as this test sees it, wherever the player is process 1.
            std::vector<std::string> argv = unshare;
            argv.insert(argv.end(), {"/bin/sh", "-c", "read -r pid rest < /proc/self/stat; echo $pid > \"$1\"; exec \"$0\"",
                                     PlayerPath(), pidfile});
            SignalsOnOutput first = {"\nready\n", {SIGTERM}};
            if (!unshare.empty()) first = {"\nready\n", {SIGTERM}, PlayerPath(), false, true};
            RunResult r;
            std::thread player([&] { r = RunProgram(argv, run.game.Path(), {{"HOME", run.home.Path()}}, 120, "", first); });
            bool seen = false;
            char events[4096] __attribute__((aligned(alignof(inotify_event))));
            while (!seen)
            {
                pollfd ready = {watch, POLLIN, 0};
                if (poll(&ready, 1, 120000) <= 0) break;
                ssize_t n = read(watch, events, sizeof(events));
                for (char* at = events; at < events + std::max<ssize_t>(n, 0) && !seen;)
                {
                    auto* event = reinterpret_cast<inotify_event*>(at);
                    std::string name = event->len > 0 ? event->name : "";
                    at += sizeof(inotify_event) + event->len;
                    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".new") != 0) continue;
                    seen = true;
                    pid_t pid = pid_t(std::stol(ReadFile(pidfile)));
                    kill(pid, SIGSTOP);
                    // Whether the player stopped midway, its new file not yet renamed. That file is
                    // as closed to others as the old one while its bytes are written.
                    struct stat status;
                    if (stat((folder + "/" + name).c_str(), &status) == 0)
                    {
                        ++caught;
                        second = true;
                        EXPECT_EQ(status.st_mode & 07777, 0600u);
                        kill(pid, SIGTERM);
                    }
                    kill(pid, SIGCONT);
                }
            }
            player.join();
            close(watch);
            EXPECT_TRUE(seen) << r.output;
            EXPECT_FALSE(r.timedout);
            // Ended by a signal whether or not the second came midway; process 1 exits with the
            // status that a death by it gives.
            EXPECT_EQ(r.signal, unshare.empty() ? SIGTERM : 0) << r.output;
            EXPECT_EQ(r.status, 128 + SIGTERM) << r.output;
            // The second signal's end came at once, after the settings were whole.
            EXPECT_EQ(Has(r, "\nEnded by SIGTERM at once: the settings were saved\n"), second) << r.output;
            EXPECT_FALSE(Has(r, "not saved")) << r.output;
            std::string written = ReadFile(folder + "/morvantis.cfg");
            EXPECT_TRUE(written == expected) << written.size() << " bytes, starting " << written.substr(0, 40);
            struct stat status;
            ASSERT_EQ(stat((folder + "/morvantis.cfg").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            EXPECT_EQ(Names(folder), (std::vector<std::string>{"morvantis.cfg", "morvantis.log"}));
        }
        EXPECT_GT(caught, 0) << "the save was never stopped midway";
    }
}

TEST(PlayerEnd, SecondSignalDuringTheSaveLeavesTheSettingsWhole)
{
    SecondSignalDuringTheSave({});
}

TEST(PlayerEnd, AsProcessOneASecondSignalDuringTheSaveEndsOnceTheSettingsAreWhole)
{
    // The signal held back during the save comes again from inside the namespace.
    std::vector<std::string> unshare = OwnPidNamespace();
    if (unshare.empty()) GTEST_SKIP() << "no pid namespace to be process 1 of: unshare needs root or user namespaces";
    SecondSignalDuringTheSave(unshare);
}

TEST(PlayerEnd, SaveRemovesOnlyNewFilesThatNoWriterHolds)
{
    // A writer holds its new file locked until it is renamed. One held by a writer in another pid
    // namespace (a game in a container sharing the home: its pid names no process here) survives a
    // save, however old. A file nobody holds goes once it has not changed for a minute (a younger one
    // may be a writer's that has not locked it yet), and the held one goes at the next save after
    // its writer is gone.
    std::vector<std::string> unshare = OwnPidNamespace();
    if (unshare.empty()) GTEST_SKIP() << "no pid namespace for the other writer: unshare needs root or user namespaces";
    std::string dead = std::to_string(DeadPid());
    GameRun run;
    run.Script("System:SetProperty('kept', 'new')\nfunction App:Loop() return false end\n");
    std::string folder = run.home / ".morvantis";
    std::string held = "morvantis.cfg." + dead + "-0.new", young = "morvantis.cfg." + dead + "-1.new",
                old = "morvantis.cfg." + dead + "-2.new";
    WriteFile(folder + "/morvantis.cfg", "kept=old\r\n");
    for (const std::string& name : {held, young, old}) WriteFile(folder + "/" + name, "kept=ha");
    SetBack(folder + "/" + held, 120);
    SetBack(folder + "/" + old, 120);
    std::vector<std::string> names = {"morvantis.cfg", "morvantis.log", held, young};
    std::sort(names.begin(), names.end());
    {
        std::vector<std::string> holder = unshare;
        holder.insert(holder.end(), {"/usr/bin/flock", "--exclusive", folder + "/" + held, "/bin/sleep", "120"});
        Background writer(holder);
        ASSERT_TRUE(WaitForLock(folder + "/" + held, true)) << "the other writer never locked its file";
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(ReadFile(folder + "/morvantis.cfg"), "kept=new\r\n");
        EXPECT_EQ(Names(folder), names);
    }
    ASSERT_TRUE(WaitForLock(folder + "/" + held, false)) << "the other writer's lock outlived it";
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    names.erase(std::find(names.begin(), names.end(), held));
    EXPECT_EQ(Names(folder), names);
}

TEST(PlayerEnd, AsProcessOneOfAPidNamespaceEverySignalEnds)
{
    // In a container without an init the player is process 1, and the kernel drops a signal at its
    // default action sent from inside: an end that relies on one exits with the signal's status
    // instead. A script looping in pure Lua ends on the end's clock, without the end (its settings
    // not saved); a second signal ends it at once (the second's status shows that it was not the
    // clock); a game that reaches a safe point ends through its end.
    std::vector<std::string> unshare = OwnPidNamespace();
    if (unshare.empty()) GTEST_SKIP() << "no pid namespace to be process 1 of: unshare needs root or user namespaces";
    struct Case
    {
        std::vector<int> signals;
        bool loops;
        int status;
    };
    for (const Case& c : {Case{{SIGTERM}, true, 128 + SIGTERM}, Case{{SIGTERM, SIGTERM}, true, 128 + SIGTERM},
                          Case{{SIGTERM, SIGINT}, true, 128 + SIGINT}, Case{{SIGTERM}, false, 128 + SIGTERM}})
    {
        GameRun run;
        run.Script(c.loops ? "System:SetProperty('lost', 'yes')\nSystem:Print('ready')\nwhile true do end\n" : openscript);
        std::vector<std::string> argv = unshare;
        argv.insert(argv.end(), {PlayerPath(), "+delay", "5"});
        RunResult r = RunProgram(argv, run.game.Path(), {{"HOME", run.home.Path()}}, 30, "",
                                 {"\nready\n", c.signals, PlayerPath(), false, true});
        std::string label = std::to_string(c.signals.size()) + " signals, " + (c.loops ? "looping" : "safe points");
        EXPECT_FALSE(r.timedout) << label;
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.output;
        EXPECT_EQ(ReadFile(run.home / ".morvantis/morvantis.cfg"), c.loops ? "" : "kept=yes\r\n") << label;
        // A loop's end comes at once, and says so.
        std::string line = c.loops ? std::string("Ended by ") + (c.status == 128 + SIGINT ? "SIGINT" : "SIGTERM") +
                                         " at once: the settings were not saved\r\n"
                                   : "";
        EXPECT_EQ(Tail(ReadFile(run.home / ".morvantis/morvantis.log"), 7 + line.size()), "ready\r\n" + line) << label;
    }
}

TEST(PlayerEnd, SignalIgnoredAtStartStaysIgnored)
{
    // A player started with SIGINT ignored (a background job of a script) or SIGHUP ignored (nohup)
    // keeps ignoring it, and its game ends on its own.
    struct Case
    {
        int signal;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, "INT"}, Case{SIGHUP, "HUP"}})
    {
        GameRun run;
        run.Script("System:SetProperty('ended', 'normally')\nSystem:Print('ready')\nlocal frames = 0\n"
                   "function App:Loop() Time:Delay(10) frames = frames + 1 return frames < 100 end\n");
        RunResult r = RunProgram({"/bin/sh", "-c", std::string("trap '' ") + c.name + "; exec \"$0\"", PlayerPath()},
                                 run.game.Path(), {{"HOME", run.home.Path()}}, 60, "", {"\nready\n", {c.signal}});
        EXPECT_EQ(r.signal, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(ReadFile(run.home / ".morvantis/morvantis.cfg"), "ended=normally\r\n") << c.name;
    }
}

TEST(PlayerEnd, AShellLoopOverGamesStopsAtCtrlC)
{
    // Ctrl-C reaches the whole group: the shell and the game it waits for. The game ends as a normal
    // end does and then by the signal, so the shell stops too instead of going on to the next game.
    GameRun run;
    run.Script(openscript);
    RunResult r = RunProgram({"/bin/bash", "-c", "for game in 1 2; do \"$0\" +delay 5; echo next game; done", PlayerPath()},
                             run.game.Path(), {{"HOME", run.home.Path()}}, 30, "", {"\nready\n", {SIGINT}, "", true});
    EXPECT_FALSE(r.timedout) << r.output;
    EXPECT_EQ(r.signal, SIGINT) << r.output;
    EXPECT_FALSE(Has(r, "next game")) << r.output;
    EXPECT_EQ(ReadFile(run.home / ".morvantis/morvantis.cfg"), "kept=yes\r\n");
}

TEST(PlayerEnd, CtrlCDuringAShaderCheckLeavesNoVerdict)
{
    // A game's own shader goes to the check's helper. Ctrl-C to the player's group while the helper
    // runs ends the game; the helper, in a group of its own, is not taken for a crashing compiler,
    // and no verdict is kept. The next run checks the shader again and loads it.
    GameRun run;
    // Functions each calling the one before twice: a check a little longer, far from its limits.
    std::string calls = "float f0(float x) { return sin(x * 1.0001) + 0.5; }\n";
    for (int n = 1; n <= 8; ++n)
    {
        calls += "float f" + std::to_string(n) + "(float x) { return f" + std::to_string(n - 1) + "(x) + f" +
                 std::to_string(n - 1) + "(x * 0.5); }\n";
    }
    WriteFile(run.game / "Shaders/game.shader",
              "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\n" + calls +
                  "void main() { gl_Position = vec4(f8(vertex_position.x)); }\n"
                  "@OpenGL4.Fragment\n#version 400\nout vec4 fragData0;\nvoid main() { fragData0 = vec4(1.0); }\n");
    run.Script(R"(
window = Window:Create('Check', 0, 0, 64, 48)
context = Context:Create(window)
System:SetProperty('kept', 'yes')
System:Print('ready')
print('loaded', Shader:Load('Shaders/game.shader') ~= nil)
function App:Loop()
  Time:Delay(5)
  return System:GetProperty('loop') ~= ''
end
)");
    const std::string verdicts = run.home / ".morvantis/shaderchecks.txt";
    const std::string path = run.game / "Shaders/game.shader";
    RunResult r = run.RunSignalled({"+loop", "1"}, {"\nready\n", {SIGINT}, "--check-shader", true});
    EXPECT_FALSE(r.timedout) << r.output;
    EXPECT_EQ(r.signal, SIGINT) << r.output;
    EXPECT_TRUE(Has(r, "Error: Shader \"" + path + "\" is refused: it could not be checked.\n")) << r.output;
    EXPECT_FALSE(Has(r, "crashed")) << r.output;
    EXPECT_EQ(ReadFile(verdicts), "");
    EXPECT_EQ(ReadFile(run.home / ".morvantis/morvantis.cfg"), "kept=yes\r\n");

    r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nloaded\ttrue\n")) << r.output;
    std::string kept = ReadFile(verdicts);
    EXPECT_EQ(kept.size(), 64u + 7u) << kept;
    EXPECT_EQ(kept.find(" safe\r\n"), 64u) << kept;
}

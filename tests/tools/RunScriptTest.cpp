// ./run.sh as a game's author runs it, from a clone: the game runs in a folder at a short path
// outside the clone, so that the error line of a script below Scripts/Objects/ names the file; two
// runs of one game keep apart; a signal to ./run.sh ends the game through its normal end.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // A clone at a path of 40 characters, as far as run.sh reaches into it: run.sh and the tools it
    // calls, and a build folder holding the suite's player and content. Installing and building are
    // no-ops here: the suite's build folder is built already, and CMake would refuse to configure it
    // again from a source folder of another path.
    std::string MakeClone(const TempFolder& top)
    {
        std::string clone = top.Path() + "/" + std::string(40 - top.Path().size() - 1, 'c');
        for (const char* file : {"run.sh", "tools/mirror.sh", "tools/xvfb.sh", "tools/sound.sh"})
        {
            std::filesystem::create_directories(std::filesystem::path(clone + "/" + file).parent_path());
            std::filesystem::copy_file(SourcePath(file), clone + "/" + file);
        }
        for (const char* file : {"tools/install-deps.sh", "tools/build.sh"})
        {
            WriteFile(clone + "/" + file, "#!/bin/sh\nexit 0\n");
            std::filesystem::permissions(clone + "/" + file, std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        }
        std::filesystem::create_directories(clone + "/build");
        std::filesystem::create_symlink(PlayerPath(), clone + "/build/morvantis");
        std::filesystem::create_symlink(ContentPath("."), clone + "/build/content");
        return clone;
    }

    // The run folder a game printed on a line "folder PATH", removed with its lock (run.sh leaves
    // both behind).
    std::string RemoveRunFolder(const RunResult& r)
    {
        size_t at = r.output.find("folder ");
        if (at == std::string::npos) return "";
        std::string folder = r.output.substr(at + 7, r.output.find('\n', at) - at - 7);
        if (folder.rfind("/tmp/m" + std::to_string(getuid()) + "/", 0) == 0)
        {
            std::filesystem::remove_all(folder);
            std::filesystem::remove(folder + ".lock");
        }
        return folder;
    }

    // The display a game printed on a line "display :N" (-1 when none).
    long PrintedDisplay(const RunResult& r)
    {
        size_t at = r.output.find("\ndisplay :");
        return at == std::string::npos ? -1 : std::atol(r.output.c_str() + at + 10);
    }

    // The processes of one run, "PID NAME" each: those whose environment holds the entry, which the
    // test gives only that run, as Xvfb and the game inherit it. Zombies left for their parents are
    // gone.
    std::vector<std::string> ProcessesOf(const std::string& entry)
    {
        std::vector<std::string> found;
        const std::string nul(1, '\0');
        std::error_code error;
        for (const auto& process : std::filesystem::directory_iterator("/proc", error))
        {
            std::string pid = process.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            if ((nul + ReadFile(process.path() / "environ")).find(nul + entry + nul) == std::string::npos) continue;
            std::string stat = ReadFile(process.path() / "stat");
            size_t named = stat.rfind(')'), opened = stat.find('(');
            if (named == std::string::npos || opened == std::string::npos || stat.compare(named, 3, ") Z") == 0) continue;
            found.push_back(pid + " " + stat.substr(opened + 1, named - opened - 1));
        }
        return found;
    }

    // Ends what a failing run left behind, so that it does not outlive the test.
    void EndProcessesOf(const std::string& entry)
    {
        for (const std::string& process : ProcessesOf(entry)) kill(pid_t(std::stol(process)), SIGKILL);
    }

    // What the process's descriptors lead to ("pipe:[N]", a path), by number.
    std::map<int, std::string> DescriptorsOf(const std::string& pid)
    {
        std::map<int, std::string> found;
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error))
        {
            std::string target = std::filesystem::read_symlink(fd.path(), error);
            if (!error) found[std::stoi(fd.path().filename())] = target;
        }
        return found;
    }

    bool HasProcess(const std::vector<std::string>& processes, const std::string& name)
    {
        for (const std::string& process : processes)
            if (process.substr(process.find(' ') + 1) == name) return true;
        return false;
    }

    // A game's lines on its run, for tests of the display: its run folder and its display.
    const std::string PrintRun = R"(System:Print('folder ' .. FileSystem:GetDir())
local display = os.getenv('DISPLAY')
System:Print('display ' .. display)
)";
}

TEST(RunScript, AnErrorLineNamesTheEntityScriptOfAGameRunFromAClone)
{
    TempFolder top, home;
    std::string clone = MakeClone(top);
    ASSERT_EQ(clone.size(), 40u) << clone;
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "local enemy = Pivot:Create()\nenemy:SetScript(\"Scripts/Objects/Enemy.lua\")\n");
    WriteFile(game + "/Scripts/Objects/Enemy.lua", "function Script:Start()\n    self.entity:Fly()\nend\n");
    std::string longtmp = top / std::string(30, 't');
    std::filesystem::create_directories(longtmp);

    // TMPDIR unset, too long for the run folder's path, and not there: each time the user's folder
    // under /tmp.
    const std::string runroot = "/tmp/m" + std::to_string(getuid()) + "/";
    for (const std::string& tmpdir : {std::string(), longtmp, top / "missing"})
    {
        SCOPED_TRACE("TMPDIR=" + tmpdir);
        RunResult r = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), {{"HOME", home.Path()}, {"TMPDIR", tmpdir}});
        EXPECT_EQ(r.status, 1) << r.output;
        size_t line = r.output.find("Lua Error: [string \"");
        ASSERT_NE(line, std::string::npos) << r.output;
        size_t start = line + std::string("Lua Error: [string \"").size();
        std::string path = r.output.substr(start, r.output.find('"', start) - start);
        EXPECT_NE(r.output.find("/Scripts/Objects/Enemy.lua\"]:2: attempt to call method 'Fly'", line), std::string::npos)
            << r.output;
        EXPECT_EQ(path.rfind(runroot, 0), 0u) << path;
        // run.sh leaves the run folder behind for the author to look into: the test removes its own.
        size_t scripts = path.find("/Scripts/");
        if (path.rfind(runroot, 0) == 0 && scripts != std::string::npos) std::filesystem::remove_all(path.substr(0, scripts));
    }
}

// Two runs started from one game folder: the second run lays out a folder of its own
// while the first goes on reading its files from its folder, and neither loses a file.
TEST(RunScript, TwoRunsOfOneGameKeepApart)
{
    TempFolder top, home;
    std::string clone = MakeClone(top);
    std::string game = top / "game", flags = top / "flags";
    std::filesystem::create_directories(flags);
    WriteFile(game + "/data.txt", "the game's data");
    // The first run reads its files (through Lua and through the engine) and the file it wrote
    // until the test says the second has ended; the second only says where it runs.
    WriteFile(game + "/Scripts/Main.lua", R"(print('folder ' .. FileSystem:GetDir())
local flags = ')" + flags + R"('
if FileSystem:GetFileType(flags .. '/first') ~= 0 then return end
local mine = io.open('mine.txt', 'w') mine:write('written by the first') mine:close()
io.open(flags .. '/first', 'w'):close()
local reads, failed = 0, 0
local function read(name, text)
    reads = reads + 1
    local file = io.open(name)
    local stream = FileSystem:ReadFile(name)
    if not file or file:read('*a') ~= text or not stream then failed = failed + 1 end
    if file then file:close() end
    if stream then stream:Release() end
end
local last = 0
while last < 100 and reads < 1000000 do
    read('data.txt', "the game's data")
    read('mine.txt', 'written by the first')
    if last > 0 or FileSystem:GetFileType(flags .. '/done') ~= 0 then last = last + 1 end
end
print('reads ' .. reads .. ', failed ' .. failed)
)");
    const std::map<std::string, std::string> env = {{"HOME", home.Path()}, {"TMPDIR", ""}};
    RunResult first;
    std::thread running([&] { first = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), env); });
    // The second starts once the first is reading.
    for (int i = 0; i < 600 && !FileExists(flags + "/first"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunResult second = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), env);
    WriteFile(flags + "/done", "");
    running.join();
    std::string firstfolder = RemoveRunFolder(first), secondfolder = RemoveRunFolder(second);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(firstfolder, "") << first.output;
    EXPECT_NE(secondfolder, "") << second.output;
    EXPECT_NE(firstfolder, secondfolder);
    // A run folder's name still leaves "Scripts/Objects/Enemy.lua" room in an error line.
    EXPECT_LE((secondfolder + "/Scripts/Objects/Enemy.lua").size(), 43u) << secondfolder;
    EXPECT_TRUE(Has(first, ", failed 0\n")) << first.output;
    EXPECT_FALSE(Has(first, "Failed to get current directory")) << first.output;
    EXPECT_FALSE(Has(first, "Failed to read file \"data.txt\"")) << first.output;
}

// A signal to ./run.sh reaches the game, which ends as on a signal of its own: the files it left open
// are written out and its settings saved. Where ./run.sh started the display, it closes it after the
// game. ./run.sh ends by the game's signal.
TEST(RunScript, ASignalToRunShEndsTheGameThroughItsNormalEnd)
{
    struct Case
    {
        int signal;
        bool display;   // whether one is set; else run.sh starts its own Xvfb
    };
    for (const Case& c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGHUP, true}, Case{SIGTERM, false}})
    {
        std::string label = std::string(strsignal(c.signal)) + (c.display ? "" : ", the display run.sh started");
        TempFolder top, home;
        std::string clone = MakeClone(top);
        std::string game = top / "game";
        WriteFile(game + "/Scripts/Main.lua", R"(print('folder ' .. FileSystem:GetDir())
kept = FileSystem:WriteFile(')" + top.Path() + R"(/stream.bin')
for i = 1, 400 do kept:WriteLine(string.rep('s', 998)) end
System:SetProperty('kept', 'yes')
local window = Window:Create('Run', 0, 0, 160, 120)
System:Print('display ' .. os.getenv('DISPLAY'))
System:Print('ready')
while true do window:Closed() Time:Delay(10) end
)");
        std::map<std::string, std::string> env = {{"HOME", home.Path()}, {"TMPDIR", ""}};
        if (!c.display) env["DISPLAY"] = "";
        RunResult r = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), env, 60, "", {"\nready\n", {c.signal}});
        RemoveRunFolder(r);
        EXPECT_FALSE(r.timedout) << label;
        EXPECT_EQ(r.signal, c.signal) << label << "\n" << r.output;
        EXPECT_EQ(ReadFile(home / ".morvantis/morvantis.cfg"), "kept=yes\r\n") << label << "\n" << r.output;
        EXPECT_EQ(std::filesystem::file_size(top / "stream.bin"), 400000u) << label;
        // The Xvfb is gone with run.sh: no process of the run is left (its display's number may be
        // another run's at once).
        if (!c.display)
        {
            EXPECT_GE(PrintedDisplay(r), 0) << r.output;
            EXPECT_EQ(ProcessesOf("HOME=" + home.Path()), std::vector<std::string>()) << label;
        }
    }
}

// A console game reads what is typed into ./run.sh: the game runs as its child, not as a background
// job, whose input a shell without job control takes from /dev/null.
TEST(RunScript, TheGameReadsRunShsInput)
{
    TempFolder top, home;
    std::string clone = MakeClone(top);
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "print('folder ' .. FileSystem:GetDir())\nprint('read ' .. tostring(io.read('*l')))\n");
    RunResult r = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), {{"HOME", home.Path()}, {"TMPDIR", ""}}, 60,
                             "typed line\n");
    RemoveRunFolder(r);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "read typed line\n")) << r.output;
}

// A signal while ./run.sh lays a large game out (Ctrl-C to its process group, SIGTERM, SIGHUP) stops
// the run there: no game starts, and ./run.sh ends by the signal. Many files make the copy take a
// moment: links to one small file, each copied whole.
TEST(RunScript, ASignalDuringTheLayOutStartsNoGame)
{
    struct Case
    {
        int signal;
        bool group;   // to run.sh's process group, as a terminal's Ctrl-C
    };
    for (const Case& c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, false}})
    {
        std::string label = strsignal(c.signal);
        TempFolder top, home;
        std::string clone = MakeClone(top);
        std::string game = top / "game", started = top / "started";
        WriteFile(game + "/Scripts/Main.lua", "io.open('" + started + "', 'w'):close()\nprint('started')\n");
        WriteFile(game + "/Bulk/0", std::string(4096, 'b'));
        for (int i = 1; i < 4000; ++i) std::filesystem::create_hard_link(game + "/Bulk/0", game + "/Bulk/" + std::to_string(i));
        // The run folder mirror.sh lays out: under /tmp/m<uid>/, named by the hash of the game's path.
        const std::string runroot = "/tmp/m" + std::to_string(getuid());
        int length = 18 - int(runroot.size()) - 2;
        if (length > 8 || length < 4) length = 8;
        RunResult hash = RunProgram({"/bin/sh", "-c", "printf %s \"$0\" | sha256sum", game}, top.Path());
        std::string work = runroot + "/" + hash.output.substr(0, size_t(length));
        RunResult r = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), {{"HOME", home.Path()}, {"TMPDIR", ""}}, 60, "",
                                 {"", {c.signal}, "", c.group, false, work + ".next"});
        for (const std::string& left : {work, work + ".next", work + ".lock"}) std::filesystem::remove_all(left);
        EXPECT_FALSE(r.timedout) << label;
        EXPECT_EQ(r.signal, c.signal) << label << "\n" << r.output;
        EXPECT_FALSE(FileExists(started)) << label << "\n" << r.output;
        EXPECT_FALSE(Has(r, "started")) << label << "\n" << r.output;
        // Neither the lay-out nor its copy goes on.
        EXPECT_EQ(ProcessesOf("HOME=" + home.Path()), std::vector<std::string>()) << label;
        EndProcessesOf("HOME=" + home.Path());
    }
}

// A SIGKILL to ./run.sh's process group (a CI job's kill, timeout -s KILL) reaches neither the game
// nor the display ./run.sh started, which run in sessions of their own: the game ends as on a
// SIGTERM (its settings saved), and the display goes after it. The game holds the pipe whose end
// stops the display: without it the display could go while the game still ends.
TEST(RunScript, AKillOfRunShsProcessGroupEndsTheGameAndItsDisplay)
{
    TempFolder top, home, flags;
    std::string clone = MakeClone(top);
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", PrintRun + R"(System:SetProperty('kept', 'yes')
local window = Window:Create('Killed', 0, 0, 160, 120)
io.open(')" + flags / "window" + R"(', 'w'):close()
for _ = 1, 3000 do
    if FileSystem:GetFileType(')" + flags / "seen" + R"(') ~= 0 then break end
    window:Closed()
    Time:Delay(10)
end
System:Print('ready')
for _ = 1, 3000 do window:Closed() Time:Delay(10) end
print('not ended')
)");
    const std::string mark = "HOME=" + home.Path();
    RunResult r;
    std::thread running([&] {
        r = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), {{"HOME", home.Path()}, {"TMPDIR", ""}, {"DISPLAY", ""}}, 60,
                       "", {"\nready\n", {SIGKILL}, "", true});
    });
    for (int i = 0; i < 600 && !FileExists(flags / "window"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The keeper's reader reads the pipe on its input; the game holds a write end of it.
    std::string pipe, held;
    for (const std::string& process : ProcessesOf(mark))
    {
        std::string pid = process.substr(0, process.find(' ')), name = process.substr(process.find(' ') + 1);
        std::map<int, std::string> descriptors = DescriptorsOf(pid);
        if (name == "cat") pipe = descriptors[0];
        if (name != "morvantis") continue;
        for (const auto& descriptor : descriptors)
            if (descriptor.second.rfind("pipe:", 0) == 0) held += descriptor.second + " ";
    }
    WriteFile(flags / "seen", "");
    running.join();
    RemoveRunFolder(r);
    EXPECT_EQ(pipe.rfind("pipe:", 0), 0u) << pipe;
    EXPECT_NE(held.find(pipe + " "), std::string::npos) << "the keeper reads " << pipe << "; the game holds " << held;
    // The output ends once the game and the display's keeper are gone (they hold it).
    EXPECT_FALSE(r.timedout) << r.output;
    EXPECT_EQ(r.signal, SIGKILL) << r.output;
    EXPECT_TRUE(Has(r, "\nready\n")) << r.output;
    EXPECT_EQ(ProcessesOf(mark), std::vector<std::string>()) << r.output;
    EXPECT_FALSE(Has(r, "not ended")) << r.output;
    EXPECT_FALSE(Has(r, "X connection")) << r.output;
    EXPECT_EQ(ReadFile(home / ".morvantis/morvantis.cfg"), "kept=yes\r\n") << r.output;
    EndProcessesOf(mark);
}

// Two runs of one game started together on a machine without a display (two instances in
// CI) each start a display of their own: a signal to one ends it and its display, and the other goes
// on on its own and later ends through its normal end. Both save over the one settings file, the one
// that ends last deciding what it holds.
TEST(RunScript, TwoRunsWithoutADisplayEachHaveTheirOwn)
{
    TempFolder top, home, flags;
    std::string clone = MakeClone(top);
    std::string game = top / "game";
    // Each says which display it has (a flag named after it), and waits until the test has seen both.
    WriteFile(game + "/Scripts/Main.lua", PrintRun + R"(local flags = ')" + flags.Path() + R"(/'
local window = Window:Create('Two', 0, 0, 160, 120)
System:SetProperty('display', display)
io.open(flags .. display, 'w'):close()
local function waitfor(name)
    for _ = 1, 5000 do
        if FileSystem:GetFileType(flags .. name) ~= 0 then return end
        window:Closed()
        Time:Delay(10)
    end
end
waitfor('go')
System:Print('ready')
waitfor('end')
local context = Context:Create(window)
context:Sync(false)
print('ended with ' .. display)
)");
    // Each run's processes carry a mark of their own in their environment.
    std::map<std::string, std::string> env = {{"HOME", home.Path()}, {"TMPDIR", ""}, {"DISPLAY", ""}};
    const std::string firstmark = "MORVANTIS_TEST_RUN=" + top / "first", secondmark = "MORVANTIS_TEST_RUN=" + top / "second";
    std::map<std::string, std::string> firstenv = env, secondenv = env;
    firstenv["MORVANTIS_TEST_RUN"] = top / "first";
    secondenv["MORVANTIS_TEST_RUN"] = top / "second";
    RunResult signalled, other;
    std::thread first([&] {
        signalled = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), firstenv, 90, "", {"\nready\n", {SIGTERM}});
    });
    std::thread second([&] { other = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), secondenv, 90); });
    auto displays = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(flags.Path())) count += entry.path().filename().string()[0] == ':';
        return count;
    };
    for (int i = 0; i < 600 && displays() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WriteFile(flags / "go", "");
    first.join();
    // Nothing of the signalled run is left; the other's display is, and the other then draws a frame
    // on it.
    std::vector<std::string> firstleft = ProcessesOf(firstmark), secondleft = ProcessesOf(secondmark);
    WriteFile(flags / "end", "");
    second.join();
    RemoveRunFolder(signalled);
    RemoveRunFolder(other);
    EXPECT_EQ(signalled.signal, SIGTERM) << signalled.output;
    EXPECT_EQ(other.status, 0) << other.output;
    long mine = PrintedDisplay(signalled), theirs = PrintedDisplay(other);
    EXPECT_GE(mine, 0) << signalled.output;
    EXPECT_GE(theirs, 0) << other.output;
    EXPECT_NE(mine, theirs) << signalled.output << other.output;
    EXPECT_TRUE(Has(other, "\nended with :" + std::to_string(theirs) + "\n")) << other.output;
    EXPECT_FALSE(Has(other, "X connection")) << other.output;
    EXPECT_EQ(firstleft, std::vector<std::string>());
    EXPECT_TRUE(HasProcess(secondleft, "Xvfb")) << ::testing::PrintToString(secondleft);
    EXPECT_TRUE(HasProcess(secondleft, "morvantis")) << ::testing::PrintToString(secondleft);
    EXPECT_EQ(ProcessesOf(secondmark), std::vector<std::string>());
    EXPECT_EQ(ProcessesOf(firstmark), std::vector<std::string>());
    EXPECT_EQ(ReadFile(home / ".morvantis/morvantis.cfg"), "display=:" + std::to_string(theirs) + "\r\n");
    EndProcessesOf(firstmark);
    EndProcessesOf(secondmark);
}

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

// A server and its client started from one game folder: the second run lays out a folder of its own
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
        if (!c.display)
        {
            size_t at = r.output.find("display :");
            ASSERT_NE(at, std::string::npos) << r.output;
            std::string number = r.output.substr(at + 9, r.output.find('\n', at) - at - 9);
            EXPECT_FALSE(FileExists("/tmp/.X11-unix/X" + number)) << label;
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

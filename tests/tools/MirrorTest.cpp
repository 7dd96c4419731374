// tools/mirror.sh, which lays out the folder ./run.sh runs a game in: the engine's content with the
// game over it, rebuilt on every run, in a folder of the game's own that no other live run holds.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace MorvantisTest;

namespace
{
    struct Mirror
    {
        RunResult result;
        std::string folder;   // the run folder it printed
    };

    Mirror RunMirror(const std::string& content, const std::string& game, const std::string& runroot)
    {
        Mirror m;
        m.result = RunProgram({"/bin/bash", SourcePath("tools/mirror.sh"), content, game, runroot}, "/tmp");
        if (m.result.status == 0 && !m.result.output.empty() && m.result.output.back() == '\n')
            m.folder = m.result.output.substr(0, m.result.output.size() - 1);
        return m;
    }

    // Every file below a folder, by its path relative to it.
    std::set<std::string> Files(const std::string& folder)
    {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), folder).string());
        return files;
    }

    struct MirrorTest : ::testing::Test
    {
        TempFolder top;
        std::string content = top / "content", runroot = top / "build/run";

        void SetUp() override
        {
            WriteFile(content + "/Shaders/Model/default.shader", "engine shader");
            WriteFile(content + "/Fonts/Arial.ttf", "font");
        }
    };
}

TEST_F(MirrorTest, TheRunFolderIsTheContentWithTheGameOverItAndNothingElse)
{
    std::string game = top / "games/mine";
    WriteFile(game + "/Scripts/Main.lua", "main");
    WriteFile(game + "/Scripts/Old.lua", "old");
    WriteFile(game + "/Shaders/Model/default.shader", "the game's shader");
    Mirror first = RunMirror(content, game, runroot);
    ASSERT_EQ(first.result.status, 0) << first.result.output;
    EXPECT_EQ(Files(first.folder), (std::set<std::string>{"Fonts/Arial.ttf", "Scripts/Main.lua", "Scripts/Old.lua",
                                                          "Shaders/Model/default.shader"}));
    EXPECT_EQ(ReadFile(first.folder + "/Shaders/Model/default.shader"), "the game's shader");

    // A script removed from the game, a file the last run left behind and a changed file.
    std::filesystem::remove(game + "/Scripts/Old.lua");
    std::filesystem::remove(game + "/Shaders/Model/default.shader");
    WriteFile(first.folder + "/save.txt", "left by the last run");
    WriteFile(game + "/Scripts/Main.lua", "main, changed");
    Mirror second = RunMirror(content, game, runroot);
    ASSERT_EQ(second.result.status, 0) << second.result.output;
    EXPECT_EQ(second.folder, first.folder);
    EXPECT_EQ(Files(second.folder), (std::set<std::string>{"Fonts/Arial.ttf", "Scripts/Main.lua", "Shaders/Model/default.shader"}));
    EXPECT_EQ(ReadFile(second.folder + "/Scripts/Main.lua"), "main, changed");
    EXPECT_EQ(ReadFile(second.folder + "/Shaders/Model/default.shader"), "engine shader");
    // Nothing else under the run root but the folder's lock: no half-built folder stays behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(runroot)) names.insert(entry.path().filename().string());
    std::string name = std::filesystem::path(first.folder).filename().string();
    EXPECT_EQ(names, (std::set<std::string>{name, name + ".lock"}));
}

TEST_F(MirrorTest, TwoGamesOfOneFolderNameRunApart)
{
    WriteFile(top / "a/game/Scripts/Main.lua", "a");
    WriteFile(top / "b/game/Scripts/Main.lua", "b");
    Mirror a = RunMirror(content, top / "a/game", runroot);
    Mirror b = RunMirror(content, top / "b/game", runroot);
    ASSERT_EQ(a.result.status + b.result.status, 0) << a.result.output << b.result.output;
    EXPECT_NE(a.folder, b.folder);
    EXPECT_EQ(ReadFile(a.folder + "/Scripts/Main.lua"), "a");
    EXPECT_EQ(ReadFile(b.folder + "/Scripts/Main.lua"), "b");
}

// Lua keeps only the first 43 characters of a script's path in its error lines: under a short run
// root the run folder's name is a hash short enough for "Scripts/Objects/Enemy.lua" to fit after it.
TEST_F(MirrorTest, UnderAShortRunRootAScriptPathFitsInAnErrorLine)
{
    char pattern[] = "/tmp/XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string shortroot = pattern;
    struct Case
    {
        std::string runroot;
        size_t hash;   // hex digits in the run folder's name
    };
    const Case cases[] = {{shortroot, 5}, {runroot, 8}};
    std::string deep = top / "a-long-folder-name/another-long-folder-name/yet-another-one/my_game";
    WriteFile(deep + "/Scripts/Main.lua", "deep");
    for (const Case& c : cases)
    {
        Mirror m = RunMirror(content, deep, c.runroot);
        EXPECT_EQ(m.result.status, 0) << m.result.output;
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(m.folder).parent_path(), c.runroot)) << m.folder;
        std::string name = std::filesystem::path(m.folder).filename().string();
        EXPECT_EQ(name.size(), c.hash) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        if (c.runroot == shortroot)
        {
            EXPECT_EQ((m.folder + "/Scripts/Objects/Enemy.lua").size(), 43u) << m.folder;
        }
    }
    std::filesystem::remove_all(shortroot);
}

// The run root may lie in a folder every user writes (/tmp): one that another user could have made
// or could change is refused before anything is written, and a new one is the user's alone.
TEST_F(MirrorTest, ARunRootOthersCouldChangeIsRefused)
{
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "main");
    std::string target = top / "target", link = top / "link", open = top / "open", theirs = top / "theirs";
    std::filesystem::create_directories(target);
    std::filesystem::create_symlink(target, link);
    std::filesystem::create_directories(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    // Root can give a folder away; anyone else finds one that is not theirs at /.
    if (geteuid() == 0)
    {
        std::filesystem::create_directories(theirs);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    }
    else
        theirs = "/";
    struct Case
    {
        std::string runroot;
        std::string error;
    };
    const Case cases[] = {{link, "\"" + link + "\" is a symbolic link."},
                          {link + "/", "\"" + link + "\" is a symbolic link."},
                          {open, "\"" + open + "\" can be written by other users."},
                          {theirs, "\"" + theirs + "\" belongs to another user."}};
    for (const Case& c : cases)
    {
        Mirror m = RunMirror(content, game, c.runroot);
        EXPECT_EQ(m.result.status, 1) << c.runroot;
        EXPECT_NE(m.result.output.find("Error: the run root " + c.error), std::string::npos) << m.result.output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_TRUE(std::filesystem::is_empty(open));

    Mirror fresh = RunMirror(content, game, runroot);
    ASSERT_EQ(fresh.result.status, 0) << fresh.result.output;
    struct stat made;
    ASSERT_EQ(stat(runroot.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u);
}

TEST_F(MirrorTest, FileTimesAreKept)
{
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "source");
    WriteFile(game + "/Scripts/Main.luo", "compiled");
    struct utimbuf older = {1000000000, 1000000000}, newer = {1000000100, 1000000100};
    ASSERT_EQ(utime((game + "/Scripts/Main.lua").c_str(), &older), 0);
    ASSERT_EQ(utime((game + "/Scripts/Main.luo").c_str(), &newer), 0);
    Mirror m = RunMirror(content, game, runroot);
    ASSERT_EQ(m.result.status, 0) << m.result.output;
    struct stat lua, luo;
    ASSERT_EQ(stat((m.folder + "/Scripts/Main.lua").c_str(), &lua), 0);
    ASSERT_EQ(stat((m.folder + "/Scripts/Main.luo").c_str(), &luo), 0);
    EXPECT_EQ(lua.st_mtime, 1000000000);
    EXPECT_EQ(luo.st_mtime, 1000000100);
}

// A run root inside the game would copy the game into itself, and rebuilding a run folder that
// holds the game would delete it: both are refused, and the game is left as it was.
TEST_F(MirrorTest, ARunFolderInsideTheGameIsRefused)
{
    std::string game = top / "repo";
    WriteFile(game + "/Scripts/Main.lua", "main");
    Mirror m = RunMirror(content, game, game + "/build/run");
    EXPECT_NE(m.result.status, 0);
    EXPECT_NE(m.result.output.find("Error: the run folder"), std::string::npos) << m.result.output;
    EXPECT_EQ(Files(game), (std::set<std::string>{"Scripts/Main.lua"}));

    // A game folder that is not there makes no run folder.
    Mirror missing = RunMirror(content, top / "nothing", runroot);
    EXPECT_NE(missing.result.status, 0);
    EXPECT_FALSE(FileExists(runroot));
}

// A run holds its folder (a server, say): a second run of the same game lays out another folder of
// the same length, and leaves the held one and what the first run wrote there as they are. Once
// the first has let go, its folder is the next run's again.
TEST_F(MirrorTest, AFolderAnotherRunHoldsIsLeftAlone)
{
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "main");
    Mirror first = RunMirror(content, game, runroot);
    ASSERT_EQ(first.result.status, 0) << first.result.output;
    WriteFile(first.folder + "/save.txt", "the first run's");
    int lock = open((first.folder + ".lock").c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

    Mirror second = RunMirror(content, game, runroot);
    ASSERT_EQ(second.result.status, 0) << second.result.output;
    EXPECT_NE(second.folder, first.folder);
    EXPECT_EQ(std::filesystem::path(second.folder).filename().string().size(),
              std::filesystem::path(first.folder).filename().string().size());
    EXPECT_EQ(Files(second.folder), (std::set<std::string>{"Fonts/Arial.ttf", "Scripts/Main.lua", "Shaders/Model/default.shader"}));
    EXPECT_EQ(ReadFile(first.folder + "/save.txt"), "the first run's");

    close(lock);
    Mirror third = RunMirror(content, game, runroot);
    ASSERT_EQ(third.result.status, 0) << third.result.output;
    EXPECT_EQ(third.folder, first.folder);
    EXPECT_FALSE(FileExists(first.folder + "/save.txt"));
}

// Lay-outs of one game at once each take a folder of their own and lay it out whole.
TEST_F(MirrorTest, FourLayOutsAtOnceAllSucceed)
{
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "main");
    for (int i = 0; i < 200; ++i) WriteFile(game + "/Models/model" + std::to_string(i) + ".mdl", std::string(4096, 'm'));
    std::set<std::string> expected = {"Fonts/Arial.ttf", "Scripts/Main.lua", "Shaders/Model/default.shader"};
    for (int i = 0; i < 200; ++i) expected.insert("Models/model" + std::to_string(i) + ".mdl");
    // Twice: the second round lays out over the folders the first left.
    for (int round = 0; round < 2; ++round)
    {
        Mirror mirrors[4];
        std::vector<std::thread> threads;
        for (Mirror& m : mirrors) threads.emplace_back([&] { m = RunMirror(content, game, runroot); });
        for (std::thread& t : threads) t.join();
        for (const Mirror& m : mirrors)
        {
            ASSERT_EQ(m.result.status, 0) << m.result.output;
            EXPECT_EQ(Files(m.folder), expected) << m.folder;
        }
        for (const auto& entry : std::filesystem::directory_iterator(runroot))
            EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".lock") << entry.path();
    }
}

// With a command, mirror.sh runs it in the run folder in its own place, holding the folder until it
// ends: a lay-out meanwhile takes another.
TEST_F(MirrorTest, ACommandRunsInTheFolderAndHoldsIt)
{
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "main");
    std::string script = "echo \"$PWD\"; " + SourcePath("tools/mirror.sh") + " " + content + " " + game + " " + runroot;
    RunResult r = RunProgram({"/bin/bash", SourcePath("tools/mirror.sh"), content, game, runroot, "/bin/bash", "-c", script},
                             "/tmp");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.output.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.output.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << r.output;
    EXPECT_EQ(ReadFile(lines[0] + "/Scripts/Main.lua"), "main");
    EXPECT_NE(lines[1], lines[0]);
    EXPECT_EQ(ReadFile(lines[1] + "/Scripts/Main.lua"), "main");
}

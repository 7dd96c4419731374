// The player's start-up and shut-down, end to end: name, per-user folder, settings, command line, packages.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // Ends the game at its first loop with status 0, for tests that look only at what happens
    // around the script.
    const char* const quitscript = "function App:Loop() return false end\n";
}

// The last extension goes first and then a lower-case ".debug", so "game.debug.bin" gives "game"
// while "tool.Debug.bin" keeps "tool.Debug". The folder is a dot and the name in lower case, the
// files inside keep the name's case. "..x" would leave "." and so the folder "..", above HOME.
TEST(PlayerStart, NameComesFromTheExecutableFileName)
{
    struct Case
    {
        std::string executable, settings, log;
    };
    // The settings and the log share the application name and its one folder; a name that would
    // put that folder at HOME or above it becomes "morvantis".
    for (const Case& c : {Case{"MyGame.debug", ".mygame/MyGame.cfg", ".mygame/MyGame.log"},
                          Case{"game.debug.bin", ".game/game.cfg", ".game/game.log"},
                          Case{"tool.Debug.bin", ".tool.debug/tool.Debug.cfg", ".tool.debug/tool.Debug.log"},
                          Case{"..x", ".morvantis/morvantis.cfg", ".morvantis/morvantis.log"},
                          Case{"...x", ".morvantis/morvantis.cfg", ".morvantis/morvantis.log"},
                          Case{".x", ".morvantis/morvantis.cfg", ".morvantis/morvantis.log"}})
    {
        GameRun run;
        run.Script(quitscript);
        RunResult r = run.Run({}, c.executable);
        EXPECT_EQ(r.status, 0) << c.executable << "\n" << r.output;
        EXPECT_TRUE(FileExists(run.home / c.settings)) << c.executable;
        std::string log = ReadFile(run.home / c.log);
        // The log file ends its lines with CR LF, unlike the console output that the other tests
        // search.
        EXPECT_NE(log.find("Initializing Lua...\r\n"), std::string::npos) << c.executable << "\n" << log;
    }
}

TEST(PlayerStart, CommandLineWinsOverTheSettingsFile)
{
    // The sandbox line tells which value the player read.
    struct Case
    {
        // Empty means that no settings file exists before the run.
        std::string settings;
        std::vector<std::string> args;
        bool sandboxed;
    };
    // A bare "-sandbox" counts as 1, and 2 switches the sandbox on as 1 does. The last two cases
    // set the file and the command line against each other, once in each direction.
    for (const Case& c : {Case{"", {}, false}, Case{"sandbox=1\n", {}, true}, Case{"", {"-sandbox"}, true},
                          Case{"", {"+sandbox", "2"}, true}, Case{"sandbox=1\n", {"+sandbox", "0"}, false},
                          Case{" sandbox = 0 \n", {"+sandbox", "1"}, true}})
    {
        GameRun run;
        run.Script(quitscript);
        if (!c.settings.empty()) WriteFile(run.home / ".morvantis/morvantis.cfg", c.settings);
        RunResult r = run.Run(c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        // Both lines are checked, so that a run printing both of them or neither fails.
        EXPECT_EQ(Has(r, "\nLua sandboxing enabled.\n"), c.sandboxed) << c.settings << "\n" << r.output;
        EXPECT_EQ(Has(r, "\nWarning: Lua sandboxing disabled.\n"), !c.sandboxed) << r.output;
    }
}

TEST(PlayerStart, SettingsAreWrittenBackOnlyAfterANormalEnd)
{
    // Unsorted, with spaces, bare LF and a line without "=", so that any rewrite changes the bytes
    // and shows.
    const std::string settings = " zeta = 2 \nalpha=1\nbroken line\n";
    struct Case
    {
        std::string script;
        int status;
        bool saved;
    };
    // Returning nil from App:Start and raising an error both end with status 1 and leave the file
    // alone. An App that is no table still counts as a normal end.
    for (const Case& c : {Case{quitscript, 0, true}, Case{"function App:Start() return nil end\n", 1, false},
                          Case{"error('boom')\n", 1, false}, Case{"App = 5\n", 0, true}})
    {
        GameRun run;
        run.Script(c.script);
        WriteFile(run.home / ".morvantis/morvantis.cfg", settings);
        RunResult r = run.Run({"+commandline", "value"});
        EXPECT_EQ(r.status, c.status) << c.script << r.output;
        std::string written = ReadFile(run.home / ".morvantis/morvantis.cfg");
        // Rewritten sorted with CR LF; command-line values are not saved.
        EXPECT_EQ(written, c.saved ? "alpha=1\r\nzeta=2\r\n" : settings) << c.script;
    }
}

TEST(PlayerStart, MissingGamePackageEndsBeforeAnyScript)
{
    GameRun run;
    run.Script("print('script ran')\n");
    RunResult r = run.Run({"+game", "missing.zip"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(Has(r, "script ran")) << r.output;
    EXPECT_FALSE(Has(r, "Initializing Lua...")) << r.output;
    // The run stops so early that it doesn't even leave a settings file behind.
    EXPECT_FALSE(FileExists(run.home / ".morvantis/morvantis.cfg"));
}

TEST(PlayerStart, PackagesInTheWorkingFolderMount)
{
    struct Case
    {
        std::string package;
        bool mounted;
    };
    // The last extension decides, in either case of letters: "data.zip.bak" holds the same zip
    // data but is not mounted.
    for (const Case& c : {Case{"Archive.ZIP", true}, Case{"data.pak", true}, Case{"data.zip.bak", false}})
    {
        GameRun run;
        // The script is packed from a folder of its own, so the package is the only place the
        // player can find Scripts/Main.lua. Unmounted, the run has no main script and ends with 1.
        TempFolder content;
        WriteFile(content / "Scripts/Main.lua", "print('from the package')\n");
        RunResult zip = RunProgram({"/usr/bin/zip", "-q", "-r", run.game / c.package, "Scripts"}, content.Path());
        ASSERT_EQ(zip.status, 0) << zip.output;
        RunResult r = run.Run();
        EXPECT_EQ(Has(r, "\nfrom the package\n"), c.mounted) << c.package << "\n" << r.output;
        EXPECT_EQ(r.status, c.mounted ? 0 : 1) << c.package << "\n" << r.output;
    }
}

TEST(PlayerStart, GamePackageLoadsAndItsScriptRuns)
{
    GameRun run;
    TempFolder content;
    WriteFile(content / "Scripts/Main.lua", "print('from the game package')\n");
    // The archive lies outside the game's folder and has neither a zip nor a pak extension, so
    // only the +game argument can bring it in.
    ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-r", content / "game.bin", "Scripts"}, content.Path()).status, 0);
    RunResult r = run.Run({"+game", content / "game.bin"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nfrom the game package\n")) << r.output;
}

TEST(PlayerStart, ScriptsSeeAndSetProperties)
{
    GameRun run;
    WriteFile(run.home / ".mygame/MyGame.cfg", "width=640\r\nheight=480\r\n");
    // The extra parentheses cut each call to one result, so that the printed line has exactly five
    // fields.
    run.Script("print((System:GetProperty('width')), (System:GetProperty('height')), (System:GetProperty('fullscreen')),"
               " (System:GetProperty('name', 'none')), System.AppName)\n"
               "System:SetProperty('color', 'red') System:SetProperty('height', '')\n"
               "function App:Loop() return false end\n");
    // The command line's 800 hides the file's 640, a bare switch reads as 1, and "+name" with no
    // value after it reads as unset, which gives the default 'none'.
    RunResult r = run.Run({"+width", "800", "-fullscreen", "+name"}, "MyGame.debug");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\n800\t480\t1\tnone\tMyGame\n")) << r.output;
    // Setting height to an empty string removes it. Width is saved as the file's 640, not the 800
    // that the script read.
    EXPECT_EQ(ReadFile(run.home / ".mygame/MyGame.cfg"), "color=red\r\nwidth=640\r\n");
}

TEST(PlayerStart, SandboxedGameCannotSwitchItsNextRunOutOfTheSandbox)
{
    GameRun run;
    WriteFile(run.home / ".morvantis/morvantis.cfg", "game=\r\nsandbox=1\r\n");
    run.Script("System:SetProperty('sandbox', '0') System:SetProperty('game', 'other.zip')"
               " System:SetProperty('level', '2')\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nLua sandboxing enabled.\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nWarning: Property \"sandbox\" cannot be set in sandbox mode.\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nWarning: Property \"game\" cannot be set in sandbox mode.\n")) << r.output;
    // Other properties can still be set and saved in the sandbox, as level shows. The refused
    // sandbox keeps its 1, and the empty game entry is not written back.
    EXPECT_EQ(ReadFile(run.home / ".morvantis/morvantis.cfg"), "level=2\r\nsandbox=1\r\n");
}

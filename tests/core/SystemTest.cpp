// Fatal errors, printing and the log, process hooks: each scenario runs in a child process.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>
#include <pwd.h>
#include <unistd.h>

using namespace MorvantisTest;
using namespace std::string_literals;

namespace
{
    RunResult Probe(const std::string& scenario, const TempFolder& home,
                    std::map<std::string, std::string> env = {})
    {
        if (!env.count("HOME")) env["HOME"] = home.Path();
        return RunProgram({ProbePath("CoreProbe"), scenario}, home.Path(), env, 30);
    }
}

TEST(Fatal, ExactTextsAndStatus)
{
    struct Case
    {
        std::string scenario, output, log = "";    // the log is "Error: " and the text when empty
    } cases[] = {
        {"error", "Error: boom\n"},
        // Outside a script call the prefix is added whatever the text begins with.
        {"error-lua-text", "Error: Lua Error: not in a script call\n"},
        // Hooks see the bare text before it is printed; the error callback sees it last.
        {"error-hooks", "hook A saw [boom]\nhook B saw [boom]\nError: boom\ncallback saw [boom]\n"},
        {"error-callback-type-5", "Error: boom\n"},
        {"assert-false", "Error: Assert failed.\n"},
        {"assert-text", "Error: custom text\n"},
        {"addref-at-zero", "Error: Object reference count error.\n"},
        {"gcresume-at-zero", "Error: System garbage collection depth error.\n"},
        // A fatal error raised again while one is handled ends the process without recursing.
        {"error-in-hook", "", "-"},
        {"error-during-exit", "Error: first\n"},
        // After a normal end, a fatal error in a static destructor still ends with status 1.
        {"error-after-main-returns", "main ends\nError: raised during exit\n",
         "main ends\r\nError: raised during exit\r\n"},
    };
    for (auto& c : cases)
    {
        TempFolder home;
        RunResult r = Probe(c.scenario, home);
        EXPECT_EQ(r.status, 1) << c.scenario;
        EXPECT_EQ(r.output, c.output) << c.scenario;
        // The message is in the log too: the exit writes out the log's buffer.
        std::string log = c.log;
        if (log.empty())
        {
            log = c.output.substr(c.output.find("Error: "));
            log = log.substr(0, log.find('\n')) + "\r\n";
        }
        if (log == "-") log = "";
        EXPECT_EQ(ReadFile(home / ".morvantis/Morvantis.log"), log) << c.scenario;
    }
}

TEST(Print, OutputLogAndHooks)
{
    struct Case
    {
        std::string scenario, output, log;
    } cases[] = {
        {"assert-true", "still running\n", "still running\r\n"},
        // Print hooks run in the order added, with the bare text; switched off, nothing is printed anywhere.
        {"print-hooks",
         "hello\nprint hook A [hello]\nprint hook B [hello]\nagain\nprint hook A [again]\nprint hook B [again]\n",
         "hello\r\nagain\r\n"},
        {"print-sandbox", "in the sandbox\n", "in the sandbox\r\n"},
        // An unknown class id in an object stream fails that load; the process goes on.
        {"load-class-4", "Error: Invalid class id 4\nrefused\n", "Error: Invalid class id 4\r\nrefused\r\n"},
    };
    for (auto& c : cases)
    {
        TempFolder home;
        RunResult r = Probe(c.scenario, home);
        EXPECT_EQ(r.status, 0) << c.scenario;
        EXPECT_EQ(r.output, c.output) << c.scenario;
        EXPECT_EQ(ReadFile(home / ".morvantis/Morvantis.log"), c.log) << c.scenario;
    }
}

TEST(Print, StandardOutputAndLogFile)
{
    TempFolder home;
    RunResult r = Probe("print", home);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "first line\ntwo\nlines\nbefore\n0.1\n1.23457e+06\n0x0000000000000000\n-9000000000\n42\n");
    // The log is named after the application (".debug" cut), below the home folder, one CR LF line per text,
    // a NUL byte kept.
    std::string expected = "first line\r\ntwo\nlines\r\nbefore\0after\r\n0.1\r\n1.23457e+06\r\n0x0000000000000000\r\n"
                           "-9000000000\r\n42\r\n"s;
    EXPECT_EQ(ReadFile(home / ".probe/Probe.log"), expected);
}

TEST(Print, LogIsReplacedByTheNextRun)
{
    TempFolder home;
    Probe("print", home);
    RunResult r = Probe("assert-true", home);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(home / ".morvantis/Morvantis.log"), "still running\r\n");
    EXPECT_EQ(ReadFile(home / ".probe/Probe.log").substr(0, 12), "first line\r\n");
}

// Two instances of one game (a server and its client) share the log: the second truncates it at its
// start while the first goes on writing, and every line of both after that stays whole.
TEST(Print, TwoInstancesWritingOneLogLeaveWholeLines)
{
    TempFolder home, flags;
    // The first prints until the second has started and printed, then 200 lines more; the second
    // starts printing once the first is under way.
    GameRun first, second;
    first.Script("local i = 0\n"
                 "local function line() i = i + 1 System:Print('first ' .. i .. ' ' .. string.rep('x', 200)) end\n"
                 "for _ = 1, 50 do line() end\n"
                 "io.open('" + flags / "first" + "', 'w'):close()\n"
                 "while FileSystem:GetFileType('" + flags / "second" + "') == 0 and i < 200000 do line() end\n"
                 "for _ = 1, 200 do line() end\n");
    second.Script("while FileSystem:GetFileType('" + flags / "first" + "') == 0 do Time:Delay(5) end\n"
                  "System:Print('second 1 ' .. string.rep('x', 200))\n"
                  "io.open('" + flags / "second" + "', 'w'):close()\n"
                  "for i = 2, 500 do System:Print('second ' .. i .. ' ' .. string.rep('x', 200)) end\n");
    RunResult a;
    std::thread running([&] { a = first.Run({}, "", 60, {{"HOME", home.Path()}}); });
    RunResult b = second.Run({}, "", 60, {{"HOME", home.Path()}});
    running.join();
    ASSERT_EQ(a.status, 0) << a.output.substr(0, 2000);
    ASSERT_EQ(b.status, 0) << b.output.substr(0, 2000);

    std::string log = ReadFile(home / ".morvantis/morvantis.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    static const std::regex whole("(first|second) ([0-9]+) x{200}");
    int seconds = 0, firsts = 0;
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        std::string text = log.substr(start, end - start);
        start = end + 2;
        // The engine's own lines (the loaders') come between the games' lines, whole as well.
        bool game = text.find("xxxxxxxxxx") != std::string::npos || text.rfind("first ", 0) == 0 ||
                    text.rfind("second ", 0) == 0 || text.find('\0') != std::string::npos;
        if (!game) continue;
        std::smatch match;
        if (!std::regex_match(text, match, whole))
        {
            ADD_FAILURE() << "a torn line before byte " << start << ": \"" << text.substr(0, 300) << "\"";
            break;
        }
        // The second's lines are all there, in order; the first's go on after the truncation.
        if (match[1] == "second") EXPECT_EQ(std::stoi(match[2]), ++seconds);
        else ++firsts;
    }
    EXPECT_EQ(seconds, 500);
    EXPECT_GE(firsts, 200);
}

TEST(Print, NoLogBeforeTheFirstPrint)
{
    TempFolder home;
    RunResult r = Probe("app-data-path", home);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(FileExists(home / ".morvantis"));
}

TEST(Home, UnsetHomeUsesThePasswordDatabase)
{
    TempFolder home;
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    RunResult r = Probe("app-data-path", home, {{"HOME", ""}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "[" + std::string(entry->pw_dir) + "]\n");
}

TEST(Home, NoHomeAtAllIsAnError)
{
    TempFolder home;
    RunResult r = Probe("app-data-path-no-user", home, {{"HOME", ""}});
    if (r.output == "skip\n") GTEST_SKIP() << "needs root to become an unknown user";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.substr(0, 7), "Error: ");
}

TEST(Print, LogKeepsTheLinesBeforeACrash)
{
    TempFolder home;
    RunResult r = Probe("print-then-crash", home);
    EXPECT_EQ(r.signal, SIGABRT) << r.output;
    EXPECT_EQ(ReadFile(home / ".morvantis/Morvantis.log"), "last words\r\n");
}

TEST(EndBySignal, SafePointRunsTheEndStepsOnceAndDiesByTheSignal)
{
    // The handler only records the signal; the next safe point runs the end steps (a safe point
    // inside one of them leaves the end to go on), writes out what C streams hold, and ends the
    // process by the signal itself.
    TempFolder home;
    RunResult r = Probe("end-at-safe-point", home);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.output, "before the signal\nafter the signal\nend step\nend step goes on\n");
    EXPECT_EQ(ReadFile(home / "unclosed.bin"), std::string(400000, 'x'));
}

TEST(EndBySignal, ASleepEndsWhenTheSignalGoesToAnotherThread)
{
    // The main thread sleeps for a minute; the signal lands on another thread. The sleep still
    // ends and the end steps run: the end's clock (which kills without them) never fires.
    TempFolder home;
    RunResult r = Probe("end-in-delay-on-another-thread", home);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.output, "sleeping\nwoken\nend step\nend step goes on\n");
}

TEST(EndBySignal, AnEndStepThatThrowsEndsOnlyItself)
{
    // Its exception would otherwise unwind into the frames below the safe point, a script's among
    // them, and end the process by std::terminate with the other steps never run.
    TempFolder home;
    RunResult r = Probe("end-step-fails", home);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.output, "failing end step\nend step\nend step goes on\n");
}

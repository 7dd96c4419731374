// The remote script-debugger link, end to end: the real player against a debugger written on ENet.
#include "network/TestPeer.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

using namespace MorvantisTest;

namespace
{
    // Lua's short source for a chunk named by a path (no "@" or "=" in front).
    std::string ShortSource(const std::string& source)
    {
        const size_t room = 60 - sizeof(" [string \"...\"] ");
        size_t length = source.find_first_of("\r\n");
        if (length == std::string::npos) length = source.size();
        bool cut = length > room || length < source.size();
        if (length > room) length = room;
        return "[string \"" + source.substr(0, length) + (cut ? "..." : "") + "\"]";
    }

    struct Level
    {
        std::string source;
        std::string shortsrc;
        int linedefined;
        int lastlinedefined;
        std::string what;
        int currentline;
        std::string name;       // empty: no name line
        std::string namewhat;
        int nups;
        std::vector<std::string> locals;
    };

    // The call-stack text up to the globals, outermost level first.
    std::string LevelsText(const std::vector<Level>& levels)
    {
        std::ostringstream text;
        std::string indent;
        int n = static_cast<int>(levels.size());
        for (int i = 0; i < n; ++i)
        {
            const Level& l = levels[i];
            text << indent << "Level" << (n - 1 - i) << " {\n";
            text << indent << "\tsource: " << l.source << "\n";
            text << indent << "\tshort_src: " << l.shortsrc << "\n";
            text << indent << "\tlinedefined: " << l.linedefined << "\n";
            text << indent << "\tlastlinedefined: " << l.lastlinedefined << "\n";
            text << indent << "\twhat: " << l.what << "\n";
            text << indent << "\tcurrentline: " << l.currentline << "\n";
            if (!l.name.empty()) text << indent << "\tname: " << l.name << "\n";
            text << indent << "\tnamewhat: " << l.namewhat << "\n";
            text << indent << "\tnups: " << l.nups << "\n";
            text << indent << "\tlocals {\n";
            for (const std::string& local : l.locals) text << indent << "\t\t" << local << "\n";
            text << indent << "\t}\n";
            indent += "\t";
        }
        for (int k = n - 1; k >= 1; --k) text << std::string(k, '\t') << "}\n";
        text << "\n\tGlobals {\n";
        return text.str();
    }

    // Checks a call-stack text: the levels exactly, the globals block as a set (Lua's table order).
    void ExpectCallStack(const std::string& text, const std::vector<Level>& levels, const std::set<std::string>& globals)
    {
        std::string head = LevelsText(levels);
        ASSERT_EQ(text.substr(0, head.size()), head);
        ASSERT_GE(text.size(), head.size() + 3);
        EXPECT_EQ(text.substr(text.size() - 3), "\t}}");
        std::set<std::string> listed;
        std::istringstream lines(text.substr(head.size(), text.size() - head.size() - 3));
        for (std::string line; std::getline(lines, line);) listed.insert(line);
        std::set<std::string> expected;
        for (const std::string& g : globals) expected.insert("\t" + g);
        EXPECT_EQ(listed, expected);
    }

    // The debugger: a listening ENet peer served while the player runs on another thread.
    struct DebuggerSession
    {
        TestPeer peer{true};
        GameRun run;
        RunResult result;
        std::atomic<bool> done{false};
        std::thread player;
        size_t cursor = 0;

        ~DebuggerSession()
        {
            if (player.joinable()) player.join();
        }

        void Start(const std::string& script)
        {
            std::string text = script;
            size_t at = text.find("PORT");
            if (at != std::string::npos) text.replace(at, 4, std::to_string(peer.Port()));
            run.Script(text);
            player = std::thread([this] {
                result = run.Run({}, "", 60);
                done = true;
            });
        }

        std::string Source()
        {
            return std::filesystem::canonical(run.game.Path()).string() + "/Scripts/Main.lua";
        }

        void Step()
        {
            peer.Pump();
        }

        bool WaitConnected()
        {
            return WaitFor([&] { return !peer.connected.empty() || done; }, [&] { Step(); }, 20000) && !peer.connected.empty();
        }

        // The payload text of the next message from the player, which must have the given id.
        std::string Expect(int id)
        {
            if (!WaitFor([&] { return peer.received.size() > cursor; }, [&] { Step(); }, 20000))
            {
                ADD_FAILURE() << "no message " << id << " from the player";
                return "";
            }
            const std::string& bytes = peer.received[cursor++].bytes;
            EXPECT_EQ(bytes.substr(0, 4), Wire(id));
            if (bytes.size() <= 4) return "";
            EXPECT_EQ(bytes.back(), '\0');
            return bytes.substr(4, bytes.size() - 5);
        }

        void Send(const std::string& bytes)
        {
            ASSERT_TRUE(peer.Send(peer.connected[0], bytes));
        }

        void Finish()
        {
            WaitFor([&] { return done.load(); }, [&] { Step(); }, 60000);
            player.join();
        }
    };

    std::string Int(int32_t v)
    {
        return Wire(v).substr(0, 4);
    }

    // A breakpoint-change payload: the count, then kind, file and its 0 byte, line for each.
    std::string Breakpoints(const std::vector<std::tuple<int, std::string, int>>& changes, int count = -1)
    {
        std::string payload = Int(count < 0 ? static_cast<int>(changes.size()) : count);
        for (auto& c : changes) payload += Int(std::get<0>(c)) + std::get<1>(c) + std::string(1, '\0') + Int(std::get<2>(c));
        return payload;
    }

    const char* const debuggee =
        "counter = 3\n"                                     // 1
        "settings = {speed=2}\n"                            // 2
        "function f(x)\n"                                   // 3
        "  local y = x * 2\n"                               // 4
        "  return y\n"                                      // 5
        "end\n"                                             // 6
        "local ok = Interpreter:Connect(\"127.0.0.1\", PORT, 5000)\n"   // 7
        "while os.clock() < 2 do end\n"                     // 8: time for the breakpoints to arrive
        "local r = f(4)\n"                                  // 9
        "Debug:Error(\"boom \" .. r)\n";                    // 10
}

TEST(Debugger, BreaksStepsAndReportsAFatalErrorToTheDebugger)
{
    DebuggerSession session;
    session.Start(debuggee);
    ASSERT_TRUE(session.WaitConnected()) << session.result.output;
    std::string source = session.Source();
    std::string lower = source;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Malformed messages first: each is ignored whole, so its valid first change (a break at the
    // call on line 9) must never take effect.
    session.Send("\x01\x02");                                                    // too short for an id
    session.Send(Wire(-111));                                                    // no payload
    session.Send(Wire(-111, Breakpoints({{1, lower, 8}}, 2)));                   // count past the end
    session.Send(Wire(-111, Breakpoints({{1, lower, 8}}, 2) + Int(1) + "no-end"));  // second name unended
    session.Send(Wire(-111, Int(1) + Int(1) + lower));                           // name without its 0 byte
    session.Send(Wire(-111, Int(-3)));                                           // negative count
    // Line 3 zero-based is line 4 of the script: the first line inside f.
    session.Send(Wire(-111, Breakpoints({{1, lower, 3}, {1, "other.lua", 3}, {0, "other.lua", 3}})));

    // Asked for the call stack during the wait loop of line 8, the player answers and pauses until
    // a message ends that pause.
    session.Send(Wire(-112));
    std::string asked = session.Expect(-101);
    EXPECT_NE(asked.find("\tcurrentline: 8\n"), std::string::npos) << asked;
    EXPECT_EQ(asked.substr(asked.size() - 3), "\t}}");
    session.Send(Wire(-104));

    std::string shortsrc = ShortSource(source);
    Level mainchunk{source, shortsrc, 0, 0, "main", 9, "", "", 0, {"ok=true"}};
    Level inside{source, shortsrc, 3, 6, "Lua", 4, "f", "global", 0, {"x=4"}};
    // The player makes the App table before the main script runs.
    std::set<std::string> globals = {"counter=3", "settings={speed=2}", "DEBUG=false", "App={}"};

    ExpectCallStack(session.Expect(-101), {mainchunk, inside}, globals);

    session.Send(Wire(-105));   // step to the next line
    inside.currentline = 5;
    inside.locals = {"x=4", "y=8"};
    ExpectCallStack(session.Expect(-101), {mainchunk, inside}, globals);

    session.Send(Wire(-104));   // continue: the script goes on to its fatal error
    mainchunk.currentline = 10;
    mainchunk.locals = {"ok=true", "r=8"};
    Level engine{"=[C]", "[C]", -1, -1, "C", -1, "Error", "method", 0, {}};
    ExpectCallStack(session.Expect(-101), {mainchunk, engine}, globals);
    EXPECT_EQ(session.Expect(-108), "boom 8");

    session.Send(Wire(-104));   // lets the player end
    session.Finish();
    EXPECT_EQ(session.result.status, 1) << session.result.output;
    EXPECT_FALSE(session.result.timedout);
    EXPECT_NE(session.result.output.find("Error: boom 8"), std::string::npos) << session.result.output;
    size_t warnings = 0;
    for (size_t at = 0; (at = session.result.output.find("Warning: Malformed", at)) != std::string::npos; ++at) ++warnings;
    EXPECT_EQ(warnings, 5u) << session.result.output;
    EXPECT_EQ(session.cursor, session.peer.received.size());   // nothing more was sent
}

TEST(Debugger, ADroppedLinkNoLongerHoldsAFatalError)
{
    DebuggerSession session;
    session.Start(
        "local ok = Interpreter:Connect(\"127.0.0.1\", PORT, 5000)\n"
        "print(\"connected \" .. tostring(ok))\n"
        "while os.clock() < 1 do end\n"
        "print(\"still connected \" .. tostring(Interpreter:IsConnected()))\n"
        "Debug:Error(\"late\")\n");
    ASSERT_TRUE(session.WaitConnected()) << session.result.output;
    enet_peer_disconnect(session.peer.connected[0], 0);
    session.Finish();
    EXPECT_FALSE(session.result.timedout);
    EXPECT_EQ(session.result.status, 1) << session.result.output;
    EXPECT_NE(session.result.output.find("connected true"), std::string::npos) << session.result.output;
    EXPECT_NE(session.result.output.find("still connected false"), std::string::npos) << session.result.output;
    EXPECT_NE(session.result.output.find("Error: late"), std::string::npos) << session.result.output;
}

TEST(Debugger, ConnectFailsForNoDebuggerOrAnUnknownHost)
{
    TestPeer unused(true);
    int port = unused.Port();
    enet_host_destroy(unused.host);     // nobody listens there now
    unused.host = nullptr;
    GameRun run;
    run.Script(
        "print(\"unknown \" .. tostring(Interpreter:Connect(\"no-such-host.invalid\", 7777, 0)))\n"
        "print(\"silent \" .. tostring(Interpreter:Connect(\"127.0.0.1\", " + std::to_string(port) + ", 300)))\n"
        "print(\"connected \" .. tostring(Interpreter:IsConnected()))\n"
        "print(\"disconnect \" .. tostring(Interpreter:Disconnect()))\n");
    RunResult r = run.Run({}, "", 30);
    EXPECT_EQ(r.status, 0) << r.output;
    // A time-out of 0 waits without end: the unknown host must fail before any wait.
    EXPECT_NE(r.output.find("unknown false"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("silent false"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("connected false"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("disconnect true"), std::string::npos) << r.output;
}

// A debugger asking for the call stack again and again opens at most 100 nested pauses: the C
// stack stays bounded, and 100 continues let a paused script go on. (A sandboxed game links to no
// debugger at all.)
TEST(Debugger, RepeatedCallStackRequestsNestBoundedPauses)
{
    DebuggerSession session;
    session.run.Script(
        "local ok = Interpreter:Connect(\"127.0.0.1\", " + std::to_string(session.peer.Port()) + ", 5000)\n"
        "local t = Time:Millisecs() while Time:Millisecs() - t < 1500 do end\n"
        "print(\"went on \" .. tostring(ok))\n");
    session.player = std::thread([&session] {
        session.result = session.run.Run({}, "", 60);
        session.done = true;
    });
    ASSERT_TRUE(session.WaitConnected()) << session.result.output;
    const int asks = 3000;
    for (int i = 0; i < asks; ++i) session.Send(Wire(-112));
    for (int i = 0; i < asks && !::testing::Test::HasFailure(); ++i) session.Expect(-101);
    for (int i = 0; i < 100; ++i) session.Send(Wire(-104));
    session.Finish();
    EXPECT_FALSE(session.result.timedout);
    EXPECT_EQ(session.result.status, 0) << session.result.output;
    EXPECT_NE(session.result.output.find("went on true"), std::string::npos) << session.result.output;
}

// A sandboxed script links to no debugger, not even a listener of its choosing on this machine: that
// listener gets nothing.
TEST(Debugger, ASandboxedScriptConnectsToNoDebugger)
{
    int listener = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    GameRun run;
    run.Script("print(\"loopback \" .. tostring(Interpreter:Connect(\"127.0.0.1\", " + port + ", 300)))\n"
               "print(\"default \" .. tostring(Interpreter:Connect()))\n");
    RunResult r = run.Run({"-sandbox"}, "", 30);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"loopback false", "default false"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    size_t warnings = 0;
    const std::string warning = "Warning: The script debugger cannot be connected in sandbox mode.";
    for (size_t at = 0; (at = r.output.find(warning, at)) != std::string::npos; ++at) ++warnings;
    EXPECT_EQ(warnings, 2u) << r.output;
    char byte;
    EXPECT_LT(recv(listener, &byte, 1, MSG_DONTWAIT), 0);
    close(listener);
}

// A hostile sandboxed game against the Lua host and the core, end to end through the player: resets
// from finalizers, precompiled chunks, property keys, the log, long texts and inflating packages.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

using namespace MorvantisTest;

namespace
{
    size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
        return n;
    }

    // A precompiled chunk that prints its text, made by an unsandboxed run.
    std::string Precompiled(const std::string& text)
    {
        GameRun maker;
        maker.Script("local f = io.open('chunk.luo', 'wb') f:write(string.dump(function() print('" + text +
                     "') end)) f:close()\n");
        RunResult r = maker.Run();
        EXPECT_EQ(r.status, 0) << r.output;
        return ReadFile(maker.game / "chunk.luo");
    }
}

// Finalizers that reset the state, run by collection steps inside the engine's own calls (loading
// the main script), are refused like a reset from a running script.
TEST(HostileHost, ResetFromAFinalizerIsRefused)
{
    GameRun run;
    run.Script("collectgarbage('setpause', 1) collectgarbage('setstepmul', 1000)\n"
               "for i = 1, 2000 do local p = newproxy(true) getmetatable(p).__gc = function() Interpreter:Reset() end end\n",
               "Scripts/Error.lua");
    std::string main = "local t = {}\n";
    for (int i = 0; i < 3000; ++i) main += "t[" + std::to_string(i % 150) + "] = 'text " + std::to_string(i) + "'\n";
    run.Script(main + "print('main ran')\n");
    RunResult r = run.Run({"-sandbox"});
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find("main ran"), std::string::npos);
    EXPECT_GT(Count(r.output, "Warning: Interpreter::Reset refused while a script is running."), 0u);
    EXPECT_EQ(Count(r.output, "Initializing Lua..."), 1u);
}

// In the sandbox no precompiled chunk runs: not the main script, not a newer ".luo" beside it, not
// one run by import or Interpreter:ExecuteFile.
TEST(HostileHost, SandboxRunsNoPrecompiledChunk)
{
    const std::string chunk = Precompiled("precompiled ran");
    const std::string refusal = "precompiled chunks are not allowed in sandbox mode";
    struct Case
    {
        std::string main;       // empty: the chunk is the main script
        bool luo;               // a newer Main.luo lies beside Main.lua
        std::string sandboxed;  // a line the sandboxed run prints
        int status;
    };
    const Case cases[] = {
        {"", false, refusal, 1},
        {"print('text ran')", true, "text ran", 0},
        {"import('Scripts/Other.luo')", false, refusal, 1},
        {"Interpreter:ExecuteFile('Scripts/Other.luo')", false, refusal, 1},
    };
    for (const Case& c : cases)
    {
        GameRun run;
        WriteFile(run.game / "Scripts/Other.luo", chunk);
        if (c.main.empty()) WriteFile(run.game / "Scripts/Main.lua", chunk);
        else run.Script(c.main + "\n");
        if (c.luo)
        {
            WriteFile(run.game / "Scripts/Main.luo", chunk);
            struct timespec times[2] = {{time(nullptr) + 100, 0}, {time(nullptr) + 100, 0}};
            utimensat(AT_FDCWD, (run.game / "Scripts/Main.luo").c_str(), times, 0);
        }
        RunResult r = run.Run({"-sandbox"});
        EXPECT_EQ(r.status, c.status) << c.main << "\n" << r.output;
        EXPECT_NE(r.output.find(c.sandboxed), std::string::npos) << c.main << "\n" << r.output;
        EXPECT_EQ(r.output.find("precompiled ran"), std::string::npos) << c.main << "\n" << r.output;
        // Outside the sandbox the same game runs the chunk.
        RunResult open = run.Run();
        EXPECT_NE(open.output.find("precompiled ran"), std::string::npos) << c.main << "\n" << open.output;
    }
}

// SetProperty refuses "sandbox" and "game" under every spelling that the settings reader trims to
// them: the next start reads neither.
TEST(HostileHost, SandboxAndGameKeysRefusedUnderEverySpelling)
{
    GameRun run;
    run.Script("for _, k in ipairs({'sandbox', ' sandbox', 'sandbox\\t', '\\t game ', 'game\\r', 'Sandbox'}) do "
               "System:SetProperty(k, '0') end\n");
    RunResult r = run.Run({"-sandbox"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Count(r.output, "Warning: Property "), 5u) << r.output;
    std::string settings = ReadFile(run.home / ".morvantis/morvantis.cfg");
    EXPECT_EQ(settings, "Sandbox=0\r\n");
}

// A sandboxed game's log stops at 64 MiB with one warning; standard output still gets everything.
TEST(HostileHost, SandboxedLogStopsAt64MiB)
{
    GameRun run;
    run.Script("local line = string.rep('x', 1024 * 1024) for i = 1, 70 do System:Print(line) end System:Print('last')\n");
    RunResult r = run.Run({"-sandbox"});
    EXPECT_EQ(r.status, 0);
    const std::string warning = "Warning: The log has reached its limit of 64 MiB; nothing more is written to it.";
    EXPECT_EQ(Count(r.output, warning), 1u);
    EXPECT_NE(r.output.find("\nlast\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((run.home / ".morvantis/morvantis.log").c_str(), &st), 0);
    EXPECT_LE(uint64_t(st.st_size), (uint64_t(64) << 20) + warning.size() + 2);
    EXPECT_GT(uint64_t(st.st_size), uint64_t(62) << 20);
    // Outside the sandbox the log keeps everything.
    RunResult open = run.Run();
    ASSERT_EQ(stat((run.home / ".morvantis/morvantis.log").c_str(), &st), 0);
    EXPECT_GT(uint64_t(st.st_size), uint64_t(70) << 20);
    EXPECT_EQ(Count(open.output, warning), 0u);
}

// Texts split into many pieces cost linear time: an error of two million short lines and a
// settings line of 16 MiB with many "=" each end within seconds.
TEST(HostileHost, LongTextsSplitQuickly)
{
    GameRun run;
    std::string line(16 << 20, '=');
    for (size_t i = 0; i < line.size(); i += 2) line[i] = 'k';
    WriteFile(run.home / ".morvantis/morvantis.cfg", "a=1\r\n" + line + "\r\nb=2\r\n");
    run.Script("print(System:GetProperty('b')) error(string.rep('x\\n', 2000000))\n");
    // Well under a second each on an idle machine; the quadratic split took minutes.
    RunResult r = run.Run({"-sandbox"}, "", 30);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\n2\tb\n"), std::string::npos) << r.output.substr(0, 500);
    EXPECT_NE(r.output.find("Lua Error: "), std::string::npos);
    EXPECT_NE(r.output.find("x|x|x|x|"), std::string::npos);
}

namespace
{
    // A zip holding one deflated member of size bytes of spaces, written without the zip tool.
    std::string ZipBomb(const std::string& name, size_t size)
    {
        z_stream z = {};
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        std::string packed;
        std::string block(1 << 20, ' ');
        std::string out(1 << 16, '\0');
        uLong crc = crc32(0, nullptr, 0);
        for (size_t done = 0; done < size;)
        {
            size_t n = std::min(block.size(), size - done);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(n));
            done += n;
            z.next_in = reinterpret_cast<Bytef*>(&block[0]);
            z.avail_in = uInt(n);
            int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
            do
            {
                z.next_out = reinterpret_cast<Bytef*>(&out[0]);
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                packed.append(out.data(), out.size() - z.avail_out);
            } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
        }
        deflateEnd(&z);
        auto u16 = [](uint32_t v) { return std::string{char(v & 255), char((v >> 8) & 255)}; };
        auto u32 = [&](uint32_t v) { return u16(v & 0xffff) + u16(v >> 16); };
        std::string local = u32(0x04034b50) + u16(20) + u16(0) + u16(8) + u16(0) + u16(0x21) + u32(uint32_t(crc)) +
                            u32(uint32_t(packed.size())) + u32(uint32_t(size)) + u16(uint16_t(name.size())) + u16(0) + name;
        std::string central = u32(0x02014b50) + u16(20) + u16(20) + u16(0) + u16(8) + u16(0) + u16(0x21) +
                              u32(uint32_t(crc)) + u32(uint32_t(packed.size())) + u32(uint32_t(size)) +
                              u16(uint16_t(name.size())) + u16(0) + u16(0) + u16(0) + u16(0) + u32(0) + u32(0) + name;
        std::string body = local + packed;
        std::string end = u32(0x06054b50) + u16(0) + u16(0) + u16(1) + u16(1) + u32(uint32_t(central.size())) +
                          u32(uint32_t(body.size())) + u16(0);
        return body + central + end;
    }
}

// A package entry that inflates far beyond its package never ends the player with an uncaught
// exception: under a memory limit the load fails with an "Error: " line, quickly.
TEST(HostileHost, InflatingPackageEntryFailsItsLoad)
{
    GameRun run;
    WriteFile(run.game / "bomb.zip", ZipBomb("Scripts/Main.lua", size_t(384) << 20));
    // A limit on the address space the process can have, so that the entry cannot be held twice.
    RunResult r = RunProgram({"/bin/sh", "-c", "ulimit -v 500000; exec \"$0\" -sandbox", PlayerPath()},
                             run.game.Path(), {{"HOME", run.home.Path()}}, 60);
    EXPECT_FALSE(r.timedout);
    EXPECT_LT(r.status, 128) << r.output;   // no abort by signal
    // The entry is read, not refused as forged: it is the memory that fails the load.
    bool memory = r.output.find("Error: Not enough memory for the 402653184 bytes of package file") != std::string::npos ||
                  r.output.find("is too large to read.") != std::string::npos;
    EXPECT_TRUE(memory) << r.output;
    EXPECT_EQ(r.output.find("terminate called"), std::string::npos) << r.output;
}

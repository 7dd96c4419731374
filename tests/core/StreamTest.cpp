// File streams and bank streams: typed reads at the end of the data, strings, lines and writes.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Stream.h"

#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A bank stream over the given bytes; the stream owns its bank.
    BankStream* Over(const std::string& bytes)
    {
        Bank* bank = Bank::Create(int(bytes.size()));
        // An empty string gives a bank of size zero, and the copy is skipped for it.
        if (!bytes.empty()) memcpy(bank->buf, bytes.data(), bytes.size());
        // Passing true hands the bank to the stream, so callers release just the stream.
        return BankStream::Create(bank, true);
    }

    // The same bytes as a file stream and as a bank stream, so every case runs on both.
    struct Both
    {
        // The destructor body releases both streams before this member is destroyed, so the folder
        // object outlives the open file.
        TempFolder folder;
        Stream* file;
        Stream* memory;

        explicit Both(const std::string& bytes)
        {
            MorvantisTest::WriteFile(folder / "data.bin", bytes);
            file = FileSystem::ReadFile(folder / "data.bin");
            memory = Over(bytes);
        }
        ~Both()
        {
            file->Release();
            memory->Release();
        }
    };
}

// A typed read that lacks enough bytes returns zero and leaves the position alone, so a smaller
// read can still fetch what remains.
TEST(Stream, TypedReadsStopShortOfTheEnd)
{
    // The length is given explicitly, and the bytes are read low byte first: 01 02 03 04 becomes
    // 0x04030201.
    Both data(std::string("\x01\x02\x03\x04\xFE\xFF", 6));
    for (Stream* s : {data.file, data.memory})
    {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetSize(), 6);
        EXPECT_EQ(s->ReadInt(), 0x04030201);
        // Two bytes are left and an int needs four, so the result is 0 and the position stays at
        // 4.
        EXPECT_EQ(s->ReadInt(), 0);
        EXPECT_EQ(s->GetPos(), 4);
        EXPECT_FALSE(s->EOF());
        EXPECT_EQ(s->ReadLong(), 0);
        EXPECT_EQ(s->ReadDouble(), 0.0);
        // The last bytes FE FF form 0xFFFE, which is -2 as a signed short and 65534 as an unsigned
        // one.
        EXPECT_EQ(s->ReadShort(), -2);
        EXPECT_TRUE(s->EOF());
        s->Seek(4);
        EXPECT_EQ(s->ReadUShort(), 65534);
        s->Seek(2);
        // From position 2 the bytes are 03 04 FE FF, hence 0xFFFE0403.
        EXPECT_EQ(s->ReadUInt(), 0xFFFE0403u);
        EXPECT_EQ(s->ReadFloat(), 0.0f);
        EXPECT_EQ(s->ReadULong(), 0u);
        EXPECT_EQ(s->GetPos(), 6);
    }
}

TEST(Stream, ReadPastTheEndOfAFile)
{
    Both data("abcdef");
    Stream* s = data.file;
    s->Seek(4);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // Unlike the typed reads of several bytes, a raw read moves by the full size asked for. It
    // copies "ef", leaves the other two buffer bytes untouched and goes from 4 to 8 in a file of
    // six bytes.
    s->Read(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "efxx");
    EXPECT_EQ(s->GetPos(), 8);
    EXPECT_TRUE(s->EOF());
    // A negative seek on a file stream is ignored and the position stays where it was.
    s->Seek(-1);
    EXPECT_EQ(s->GetPos(), 8);
    s->Seek(6);
    // A one-byte read at the end returns 0 yet still advances, here from 6 to 7.
    EXPECT_EQ(s->ReadUChar(), 0);
    EXPECT_EQ(s->GetPos(), 7);
}

TEST(Stream, StringsAndLines)
{
    struct Case
    {
        std::string bytes;
        int length;
        std::vector<std::string> strings;
    };
    // Length 0 reads up to a NUL, which is consumed, or to the end of the data; a positive length
    // reads that many bytes. The final "" in each list is a read at the end.
    const Case strings[] = {
        {std::string("ab\0cd", 5), 0, {"ab", "cd", ""}},
        {"abcdef", 2, {"ab", "cd", "ef", ""}},
        {"abcdef", 0, {"abcdef", ""}},
    };
    for (const Case& c : strings)
    {
        Both data(c.bytes);
        for (Stream* s : {data.file, data.memory})
        {
            for (const std::string& expected : c.strings) EXPECT_EQ(s->ReadString(c.length), expected);
        }
    }
    // CR LF, a lone CR and a lone LF each end one line, so the two LFs after "c" give an empty
    // line between "c" and "d".
    Both lines(std::string("a\r\nb\rc\n\nd", 9));
    for (Stream* s : {lines.file, lines.memory})
    {
        for (const char* expected : {"a", "b", "c", "", "d", ""}) EXPECT_EQ(s->ReadLine(), expected);
        EXPECT_TRUE(s->EOF());
    }
}

TEST(Stream, WritesGrowFilesAndBanks)
{
    TempFolder folder;
    Stream* out = FileSystem::WriteFile(folder / "out.bin");
    ASSERT_NE(out, nullptr);
    out->WriteString("ab");
    out->WriteLine("ab");
    out->WriteUShort(0x0102);
    out->WriteInt(-1);
    out->WriteFloat(0.5f);
    out->WriteDouble(1.0);
    out->WriteUChar(9);
    // WriteString adds a NUL (2 + 1) and WriteLine adds CR LF (2 + 2); the other terms are the
    // sizes of the numbers written.
    EXPECT_EQ(out->GetSize(), 3 + 4 + 2 + 4 + 4 + 8 + 1);
    // The double starts after 3 + 4 + 2 + 4 + 4 = 17 bytes. Reading it back shows that a stream
    // opened for writing can be read too.
    out->Seek(17);
    EXPECT_EQ(out->ReadDouble(), 1.0);
    out->Release();
    std::string written = MorvantisTest::ReadFile(folder / "out.bin");
    // 0x0102 is stored low byte first, as 02 01.
    EXPECT_EQ(written.substr(0, 9), std::string("ab\0ab\r\n\x02\x01", 9));

    Bank* bank = Bank::Create(8);
    BankStream* memory = BankStream::Create(bank);
    // Seeking exactly to the bank's size is allowed, and the four bytes written there grow the
    // bank from 8 to 12.
    memory->Seek(8);
    memory->WriteInt(5);
    EXPECT_EQ(bank->GetSize(), 12);
    EXPECT_EQ(bank->PeekInt(8), 5);
    memory->Seek(12);
    EXPECT_TRUE(memory->EOF());
    memory->Release();
    // A stream that does not own its bank leaves it alive.
    EXPECT_EQ(bank->GetSize(), 12);
    bank->Release();
}

TEST(Stream, FatalMisuse)
{
    TempFolder folder;
    MorvantisTest::WriteFile(folder / "six.bin", "abcdef");
    struct Case
    {
        const char* name;
        const char* message;
    };
    // In the last case the first read past the end succeeds and leaves position 7; the second one
    // is the fatal error.
    const Case cases[] = {
        {"bankstream-seek-past", "Error: Bankstream overrun error."},
        {"bankstream-seek-negative", "Error: Bankstream overrun error."},
        {"bankstream-read-past", "Error: Bankstream overrun error."},
        {"bankstream-read-negative", "Error: Illegal stream read size."},
        {"stream-read-negative", "Error: Illegal stream read size."},
        {"stream-write-negative", "Error: Illegal stream write size."},
        {"stream-read-twice-past-end", "after first: pos 7\nError: Stream read error."},
    };
    for (const Case& c : cases)
    {
        // A fatal error ends the process with status 1, so each misuse runs in a child process.
        RunResult r = RunProgram({ProbePath("FilesProbe"), c.name}, folder.Path());
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
    }
}

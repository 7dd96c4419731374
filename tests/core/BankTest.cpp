// Bank memory blocks: checked access, appending, copies, the compressed form and serialisation.
#include "core/Bank.h"
#include "core/BankStream.h"

#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Runs one named case in a process of its own, because the misuse cases end the program and
    // would take the test run with them.
    RunResult Probe(const std::string& name, const std::string& cwd = "/tmp")
    {
        return RunProgram({ProbePath("FilesProbe"), name}, cwd);
    }
}

TEST(Bank, EmptyBankHasNoBlock)
{
    Bank* bank = Bank::Create(0);
    EXPECT_EQ(bank->GetSize(), 0);
    EXPECT_EQ(bank->buf, nullptr);
    // Offset 0 equals the size here; PeekString accepts that and gives an empty string, where the
    // typed accessors stop with an error.
    EXPECT_EQ(bank->PeekString(0), "");
    EXPECT_EQ(bank->GetClassName(), "Bank");
    bank->Release();
}

TEST(Bank, TypedAccessAtTheEdges)
{
    Bank* bank = Bank::Create(8);
    bank->Clear();
    // Offset 4 is the last one where a four-byte int fits in 8 bytes: it fills bytes 4 to 7.
    bank->PokeInt(4, -123456);
    EXPECT_EQ(bank->PeekInt(4), -123456);
    // 200 does not fit a signed char, so reading it back unchanged shows that bytes are returned
    // unsigned.
    bank->PokeByte(7, 200);
    EXPECT_EQ(bank->PeekByte(7), 200);
    // Three characters and the terminator fill bytes 4 to 7 exactly, so the 200 at byte 7 becomes
    // 0.
    bank->PokeString(4, "abc");
    EXPECT_EQ(bank->PeekString(4), "abc");
    EXPECT_EQ(bank->PeekByte(7), 0);
    // Shorts are unsigned as well: the result is 65535 and not -1.
    bank->PokeShort(0, 0xFFFF);
    EXPECT_EQ(bank->PeekShort(0), 65535);
    bank->PokeFloat(0, 1.5f);
    EXPECT_EQ(bank->PeekFloat(0), 1.5f);
    // No terminator: everything to the end.
    memcpy(bank->buf, "abcdefgh", 8);
    EXPECT_EQ(bank->PeekString(5), "fgh");
    EXPECT_EQ(bank->PeekString(8), "");
    bank->Release();
}

TEST(Bank, ResizeAppendAndCopy)
{
    Bank* bank = Bank::Create(8);
    memcpy(bank->buf, "12345678", 8);
    // Shrinking moves the end of the bank, so the Add calls below append from offset 4.
    EXPECT_TRUE(bank->Resize(4));
    EXPECT_EQ(std::string(bank->buf, 4), "1234");
    bank->AddInt(7);
    bank->AddFloat(2.0f);
    bank->AddString("");
    // 4 bytes kept, 4 for the int, 4 for the float and 1 for the terminator of the string make 13.
    EXPECT_EQ(bank->GetSize(), 13);
    EXPECT_EQ(bank->PeekInt(4), 7);
    EXPECT_EQ(bank->PeekFloat(8), 2.0f);
    EXPECT_EQ(bank->PeekByte(12), 0);
    Bank* copy = bank->Copy();
    // The size must be settled before memcmp, which would read past a shorter copy.
    ASSERT_EQ(copy->GetSize(), 13);
    EXPECT_EQ(memcmp(copy->buf, bank->buf, 13), 0);
    // Length 0 at the very end copies nothing and is allowed.
    bank->CopyTo(13, copy, 0, 0);
    // Resizing to 0 gives up the block and leaves the same null buf as a bank created with size 0.
    bank->Resize(0);
    EXPECT_EQ(bank->buf, nullptr);
    copy->Release();
    bank->Release();
}

// A bank that grows item by item keeps spare room, but its size stays exact and what it held
// survives every growth and shrink.
TEST(Bank, GrowingItemByItemKeepsContentAndExactSize)
{
    Bank* bank = Bank::Create(0);
    for (int n = 0; n < 1000; ++n)
    {
        bank->AddInt(n * 3);
        ASSERT_EQ(bank->GetSize(), (n + 1) * 4);
    }
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(bank->PeekInt(n * 4), n * 3) << n;
    EXPECT_TRUE(bank->Resize(8));
    EXPECT_EQ(bank->GetSize(), 8);
    // Goes past the 4000 bytes the bank once held. Only the 8 bytes kept by the shrink, items 0
    // and 1, have known values afterwards.
    EXPECT_TRUE(bank->Resize(6000));
    EXPECT_EQ(bank->GetSize(), 6000);
    EXPECT_EQ(bank->PeekInt(0), 0);
    EXPECT_EQ(bank->PeekInt(4), 3);
    // 5996 + 4 = 6000, so this int ends exactly at the new size.
    bank->PokeInt(5996, 42);
    EXPECT_EQ(bank->PeekInt(5996), 42);
    bank->Release();
}

TEST(Bank, CompressRoundTrip)
{
    Bank* bank = Bank::Create(10000);
    // A pattern that repeats every 7 bytes packs well, which the limit of 1000 bytes below relies
    // on.
    for (int i = 0; i < bank->size; ++i) bank->buf[i] = char(i % 7);
    Bank* packed = bank->Compress();
    EXPECT_LT(packed->GetSize(), 1000);
    // The packed form starts with the original size as an int; Uncompress takes the size of its
    // result from there.
    EXPECT_EQ(packed->PeekInt(0), 10000);
    Bank* unpacked = packed->Uncompress();
    ASSERT_EQ(unpacked->GetSize(), 10000);
    EXPECT_EQ(memcmp(unpacked->buf, bank->buf, 10000), 0);
    Bank* empty = Bank::Create(0);
    Bank* emptypacked = empty->Compress();
    Bank* emptyunpacked = emptypacked->Uncompress();
    EXPECT_EQ(emptyunpacked->GetSize(), 0);
    // Compress and Uncompress each return a new bank that the caller must release, an empty one
    // included.
    for (Bank* b : {bank, packed, unpacked, empty, emptypacked, emptyunpacked}) b->Release();
}

TEST(Bank, UncompressOfBadDataWarnsAndLeavesZeros)
{
    Bank* bank = Bank::Create(100);
    for (int i = 0; i < bank->size; ++i) bank->buf[i] = char(i % 7);
    Bank* packed = bank->Compress();
    // A header that claims more than the data holds: the missing tail stays zero.
    packed->PokeInt(0, 150);
    testing::internal::CaptureStdout();
    Bank* longer = packed->Uncompress();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Warning: "), std::string::npos);
    // The result has the claimed size: bytes 0 to 99 come from the data and 100 to 149 are the
    // zero tail.
    ASSERT_EQ(longer->GetSize(), 150);
    EXPECT_EQ(memcmp(longer->buf, bank->buf, 100), 0);
    for (int i = 100; i < 150; ++i) EXPECT_EQ(longer->buf[i], 0);
    // Garbage instead of a zlib stream: all zero.
    Bank* garbage = Bank::Create(12);
    // Fill first, then write the header: PokeInt replaces the first 4 bytes and leaves 8 bytes of
    // garbage as the data.
    memset(garbage->buf, 0x5A, 12);
    garbage->PokeInt(0, 64);
    testing::internal::CaptureStdout();
    Bank* zeros = garbage->Uncompress();
    output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Warning: "), std::string::npos);
    ASSERT_EQ(zeros->GetSize(), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeros->buf[i], 0);
    // A size no data of that length can inflate to is refused before allocating.
    garbage->PokeInt(0, 2000000000);
    testing::internal::CaptureStdout();
    Bank* refused = garbage->Uncompress();
    output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Warning: "), std::string::npos);
    // Unlike the claim of 64, which still gave a bank of that size, a refused claim gives an empty
    // bank.
    EXPECT_EQ(refused->GetSize(), 0);
    for (Bank* b : {bank, packed, longer, garbage, zeros, refused}) b->Release();
}

TEST(Bank, SerializeLayout)
{
    Bank* bank = Bank::Create(3);
    memcpy(bank->buf, "xyz", 3);
    Bank* target = Bank::Create(0);
    // The stream writes into target and grows it from 0 bytes; both objects are released
    // separately at the end.
    BankStream* stream = BankStream::Create(target);
    bank->Serialize(stream);
    ASSERT_EQ(target->GetSize(), 7);
    // The layout is the size as a little-endian int, then the raw bytes: 4 + 3 = 7. The explicit
    // length is needed because the text contains zero bytes.
    EXPECT_EQ(std::string(target->buf, 7), std::string("\x03\x00\x00\x00xyz", 7));
    Bank* loaded = Bank::Create(0);
    // Writing left the position at the end, so the stream must be rewound before it can be read.
    stream->Seek(0);
    loaded->Deserialize(stream);
    ASSERT_EQ(loaded->GetSize(), 3);
    EXPECT_EQ(std::string(loaded->buf, 3), "xyz");
    // A size beyond the stream's data is refused instead of allocated.
    target->PokeInt(0, 1000000);
    stream->Seek(0);
    testing::internal::CaptureStdout();
    loaded->Deserialize(stream);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: "), std::string::npos);
    // The 3 bytes loaded earlier are gone too: a refused load empties the bank. The error is
    // printed and the program goes on, unlike in the fatal cases below.
    EXPECT_EQ(loaded->GetSize(), 0);
    stream->Release();
    for (Bank* b : {bank, target, loaded}) b->Release();
}

TEST(Bank, FatalMisuse)
{
    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"bank-negative-size", "Error: Illegal bank size."},
        {"bank-peek-empty", "Error: Illegal bank offset."},
        {"bank-pokeint-end", "Error: Illegal bank offset."},
        {"bank-pokebyte-end", "Error: Illegal bank offset."},
        {"bank-pokestring-end", "Error: Illegal bank offset."},
        {"bank-peekstring-negative", "Error: Illegal bank offset."},
        {"bank-overflow-pos", "Error: Illegal bank offset."},
        {"bank-poke-negative-length", "Error: Illegal bank offset."},
        {"bank-copyto-past-end", "Error: Illegal bank offset."},
        {"bank-copyto-overflow", "Error: Illegal bank offset."},
        {"bank-uncompress-short", "Error: Illegal bank offset."},
        {"bank-uncompress-negative", "Error: Illegal bank size."},
        {"bank-resize-negative", "Error: Bank resize error."},
    };
    for (const Case& c : cases)
    {
        RunResult r = Probe(c.name);
        // A case passes only if the process ends with status 1, prints its message and does not
        // print "survived". The checks do not abort the loop, so one failing case leaves the
        // others to run.
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
        EXPECT_EQ(r.output.find("survived"), std::string::npos) << c.name;
    }
}

TEST(Bank, LoadReadsTheWholeFile)
{
    TempFolder folder;
    // The explicit length keeps the embedded zero and the 0xFF byte, so a load that stopped at a
    // terminator would be caught.
    WriteFile(folder / "data.bin", std::string("a\0b\xff", 4));
    Bank* bank = Bank::Load(folder / "data.bin");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(std::string(bank->buf, bank->size), std::string("a\0b\xff", 4));
    bank->Release();
    // A missing file gives null while an empty one gives a bank of size 0, so callers can tell the
    // two apart.
    EXPECT_EQ(Bank::Load(folder / "missing.bin"), nullptr);
    WriteFile(folder / "empty.bin", "");
    Bank* empty = Bank::Load(folder / "empty.bin");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0);
    empty->Release();
}

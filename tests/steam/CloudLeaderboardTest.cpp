// Leaderboards and cloud files over the local platform store.
#include "PlatformFixture.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/Stream.h"
#include "steam/Leaderboard.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace Morvantis;
using namespace MorvantisTest;

using Leaderboards = PlatformFixture;
using CloudFiles = PlatformFixture;

namespace
{
    // A board file: sort method and display type, then one "user score" line per entry.
    std::string BoardFile(int count, int sort = 2)
    {
        // The first line holds the sort method, 2 for highest first and 1 for lowest first, and a
        // display type of 1.
        std::string text = std::to_string(sort) + " 1\n";
        // Scores rise with the line number, so entry 3 is "1003 30". A board sorted highest first
        // therefore has to reverse the file's order.
        for (int i = 1; i <= count; ++i) text += std::to_string(1000 + i) + " " + std::to_string(i * 10) + "\n";
        return text;
    }

    // Counts the chunk writes in the call log. The prefix is 26 characters long with its space,
    // and what follows is the chunk's size. Sizes are appended, so a caller who reuses the list
    // clears it first.
    int Chunks(const std::vector<std::string>& calls, std::vector<std::string>* sizes = nullptr)
    {
        int count = 0;
        for (const std::string& call : calls)
        {
            if (call.compare(0, 26, "FileWriteStreamWriteChunk ") != 0) continue;
            ++count;
            if (sizes != nullptr) sizes->push_back(call.substr(26));
        }
        return count;
    }
}

TEST_F(Leaderboards, HoldsTheTopTenAndAnswersZeroPastTheEntries)
{
    ASSERT_TRUE(Local());
    WriteFile(Store() + "/Leaderboards/Three.board", BoardFile(3));
    WriteFile(Store() + "/Leaderboards/Many.board", BoardFile(500));

    Leaderboard* three = Steamworks::GetLeaderboard("Three");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->CountEntries(), 3);
    // Highest first, so the last line of the file, "1003 30", becomes entry 0.
    EXPECT_EQ(three->GetEntryScore(0), 30);
    EXPECT_EQ(three->GetEntryUserID(0), "1003");
    EXPECT_EQ(three->GetEntryScore(2), 10);
    // An index past the end or below zero is answered with score 0 and user "0" instead of a
    // failure.
    EXPECT_EQ(three->GetEntryScore(3), 0);
    EXPECT_EQ(three->GetEntryUserID(3), "0");
    EXPECT_EQ(three->GetEntryScore(-1), 0);
    three->Release();

    Leaderboard* many = Steamworks::GetLeaderboard("Many");
    ASSERT_NE(many, nullptr);
    // The count is that of the whole board, although only ten entries are held.
    EXPECT_EQ(many->CountEntries(), 500);
    EXPECT_EQ(many->GetEntryScore(0), 5000);
    EXPECT_EQ(many->GetEntryScore(9), 4910);
    EXPECT_EQ(many->GetEntryUserID(9), "1491");
    EXPECT_EQ(many->GetEntryScore(10), 0);
    many->Release();

    // Ascending boards hold the lowest first.
    WriteFile(Store() + "/Leaderboards/Times.board", BoardFile(3, 1));
    Leaderboard* times = Steamworks::GetLeaderboard("Times", Leaderboard::Time, Leaderboard::Ascending);
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times->GetEntryScore(0), 10);
    times->Release();
}

TEST_F(Leaderboards, KeepBestUnlessForced)
{
    // The configured user is the one whose score is uploaded, and it appears as 42 in the board
    // file.
    ASSERT_TRUE(Local("user=42\n"));
    Leaderboard* board = Steamworks::GetLeaderboard();
    ASSERT_NE(board, nullptr);
    // The script defaults ask for "Hiscore", numeric, highest first.
    EXPECT_TRUE(Called("FindOrCreateLeaderboard Hiscore 2 1"));
    // The entries are fetched while the board is being looked up, places 1 to 10.
    EXPECT_TRUE(Called("DownloadLeaderboardEntries 1 10"));
    std::string path = Store() + "/Leaderboards/Hiscore.board";
    EXPECT_TRUE(board->SetScore(100));
    EXPECT_EQ(ReadFile(path), "2 1\n42 100\n");
    // A score that does not beat the stored one still counts as success, and the file keeps the
    // 100. Only the forced upload below may lower it.
    EXPECT_TRUE(board->SetScore(50));
    EXPECT_EQ(ReadFile(path), "2 1\n42 100\n");
    EXPECT_TRUE(board->SetScore(50, true));
    EXPECT_EQ(ReadFile(path), "2 1\n42 50\n");
    // The held entries are not refreshed by an upload.
    EXPECT_EQ(board->GetEntryScore(0), 0);
    EXPECT_EQ(board->CountEntries(), 1);
    board->Release();
}

TEST_F(Leaderboards, SharedAppBoardsCarryTheGameFolder)
{
    ASSERT_TRUE(Local("appid=1000\n"));
    // The app id set up above equals the shared one, and only then does the board's name get the
    // game's folder added.
    Steamworks::sharedleaderboardapp = 1000;
    System::commandline["game"] = "/games/mygame/game.zip";
    Leaderboard* board = Steamworks::GetLeaderboard("Hiscore");
    ASSERT_NE(board, nullptr);
    board->Release();
    // The folder that contains game.zip gives the suffix, so games that share one app id do not
    // share a board.
    EXPECT_TRUE(Called("FindOrCreateLeaderboard Hiscore:mygame 2 1"));
    EXPECT_TRUE(FileExists(Store() + "/Leaderboards/Hiscore:mygame.board"));

    // The log still holds the call from before, which could satisfy a later check for the plain
    // name.
    Calls().clear();
    System::commandline.erase("game");
    board = Steamworks::GetLeaderboard("Hiscore");
    ASSERT_NE(board, nullptr);
    board->Release();
    // Without a game on the command line there is no folder to add, even under the shared app.
    EXPECT_TRUE(Called("FindOrCreateLeaderboard Hiscore 2 1"));

    // Under any other app the name stays as given.
    Calls().clear();
    Steamworks::sharedleaderboardapp = 5;
    System::commandline["game"] = "/games/mygame/game.zip";
    board = Steamworks::GetLeaderboard("Hiscore");
    ASSERT_NE(board, nullptr);
    board->Release();
    EXPECT_TRUE(Called("FindOrCreateLeaderboard Hiscore 2 1"));
}

TEST_F(Leaderboards, FailuresGiveNullAndBrokenFilesStayAsTheyWere)
{
    struct Case
    {
        // Either the platform is told to fail or the board file has broken content. The flag says
        // whether an error message is expected: failed calls give null silently, broken files are
        // reported.
        std::string config, file;
        bool error;
    };
    // The broken files have, in order, a score that is no number, an unknown sort method, a user
    // id of 0, a score too large for 32 bits, and no content at all.
    const Case cases[] = {
        {"nohandle.FindOrCreateLeaderboard=1\n", "", false},
        {"fail.FindOrCreateLeaderboard=1\n", "", false},
        {"nohandle.DownloadLeaderboardEntries=1\n", "", false},
        {"", "2 1\n1001 ten\n", true},
        {"", "9 1\n", true},
        {"", "2 1\n0 5\n", true},
        {"", "2 1\n1001 99999999999\n", true},
        {"", "", true},
    };
    for (const Case& c : cases)
    {
        Reset();
        std::string path = Store() + "/Leaderboards/Broken.board";
        // Empty text alone could mean no file or an empty file. The flag tells them apart: the
        // last case does write an empty one.
        if (!c.file.empty() || c.error) WriteFile(path, c.file);
        ASSERT_TRUE(Local(c.config));
        EXPECT_EQ(Steamworks::GetLeaderboard("Broken"), nullptr) << c.config << c.file;
        EXPECT_EQ(PrintedLike("Error: Broken leaderboard file"), c.error) << c.file;
        if (c.error)
        {
            // A file that cannot be read must not be replaced by a new board, or the scores in it
            // would be lost.
            EXPECT_EQ(ReadFile(path), c.file);
        }
        // Removed so that the next case starts without a board file from this one.
        unlink(path.c_str());
    }
    // A board whose names could leave the folder is kept inside it, escaped.
    Reset();
    ASSERT_TRUE(Local());
    Leaderboard* board = Steamworks::GetLeaderboard("../../escape");
    ASSERT_NE(board, nullptr);
    board->Release();
    // Dots and slashes are written as %2E and %2F, so the name is one plain file name and has no
    // path in it. The next check looks where the unescaped name would have led.
    EXPECT_TRUE(FileExists(Store() + "/Leaderboards/%2E%2E%2F%2E%2E%2Fescape.board"));
    EXPECT_FALSE(FileExists(home.Path() + "/.steamtest/escape.board"));
}

TEST_F(Leaderboards, AWaitThatNeverEndsTimesOut)
{
    ASSERT_TRUE(Local("busy.FindOrCreateLeaderboard=1000000\n"));
    // Lowered so the test ends soon. The lookup stays busy far longer than this and has to give up
    // with null instead of waiting on.
    Steamworks::waittimeout = 50;
    EXPECT_EQ(Steamworks::GetLeaderboard("Slow"), nullptr);
}

TEST_F(CloudFiles, ChunksFollowTheModeAndTheContentArrivesWhole)
{
    ASSERT_TRUE(Local());
    // Exactly one full chunk for a write with progress, so the byte added further down is what
    // starts a second one.
    std::string bytes(10240, 'x');
    std::vector<float> fractions;
    // Called with the fraction done so far. Returning true lets the write go on.
    auto progress = [&](float f) {
        fractions.push_back(f);
        return true;
    };
    EXPECT_TRUE(Steamworks::WriteCloudFile("one.sav", bytes.data(), int(bytes.size()), progress));
    std::vector<std::string> sizes;
    EXPECT_EQ(Chunks(Calls(), &sizes), 1);
    EXPECT_EQ(sizes, std::vector<std::string>{"10240"});
    // Progress is asked before a chunk is written and not after the last one, so a single chunk
    // reports only 0.
    EXPECT_EQ(fractions, std::vector<float>{0.0f});
    EXPECT_EQ(ReadFile(Store() + "/Cloud/one.sav"), bytes);

    // 10241 bytes with progress: a full chunk and one byte.
    Calls().clear();
    sizes.clear();
    bytes += "y";
    EXPECT_TRUE(Steamworks::WriteCloudFile("one.sav", bytes.data(), int(bytes.size()), progress));
    EXPECT_EQ(Chunks(Calls(), &sizes), 2);
    EXPECT_EQ(sizes, (std::vector<std::string>{"10240", "1"}));

    // A 2 MiB stream: two chunks of 1 MiB, and the stream's position comes back.
    Calls().clear();
    sizes.clear();
    std::string big(2097152, '\0');
    // The pattern changes from byte to byte and moves on by one every 4096 bytes, so neighbouring
    // blocks differ.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
    WriteFile(game / "big.bin", big);
    Stream* stream = FileSystem::ReadFile(game / "big.bin");
    ASSERT_NE(stream, nullptr);
    // A position away from the start shows two things: the whole stream is written and not just
    // the rest from here, and the caller's position is put back.
    stream->Seek(5);
    // Without a progress function the chunks are 1048576 bytes instead of 10240.
    EXPECT_TRUE(Steamworks::WriteCloudFile(stream, "Saves/big.bin"));
    EXPECT_EQ(stream->GetPos(), 5);
    stream->Release();
    EXPECT_EQ(Chunks(Calls(), &sizes), 2);
    EXPECT_EQ(sizes, (std::vector<std::string>{"1048576", "1048576"}));
    EXPECT_EQ(ReadFile(Store() + "/Cloud/Saves/big.bin"), big);
    EXPECT_EQ(Steamworks::GetCloudFileSize("Saves/big.bin"), 2097152);

    BankStream* read = Steamworks::ReadCloudFile("Saves/big.bin");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetSize(), 2097152);
    // The content has zero bytes in it, so the length is passed along and the text is not taken as
    // ending at the first one.
    EXPECT_EQ(std::string(read->bank->buf, size_t(read->bank->GetSize())), big);
    read->Release();
    EXPECT_TRUE(Steamworks::DeleteCloudFile("Saves/big.bin"));
    EXPECT_FALSE(Steamworks::CloudFileExists("Saves/big.bin"));
    EXPECT_EQ(Steamworks::ReadCloudFile("Saves/big.bin"), nullptr);
    EXPECT_TRUE(Steamworks::ListCloudFiles().empty());
}

TEST_F(CloudFiles, ZeroBytes)
{
    ASSERT_TRUE(Local());
    // A null pointer is accepted here because there are no bytes to read from it.
    EXPECT_TRUE(Steamworks::WriteCloudFile("empty.sav", nullptr, 0));
    EXPECT_TRUE(Called("FileWriteStreamOpen empty.sav"));
    EXPECT_TRUE(Called("FileWriteStreamClose"));
    // Opening and closing the stream is enough to create the file, and no empty chunk is sent.
    EXPECT_EQ(Chunks(Calls()), 0);
    EXPECT_TRUE(FileExists(Store() + "/Cloud/empty.sav"));
    Calls().clear();
    WriteFile(game / "empty.bin", "");
    Stream* stream = FileSystem::ReadFile(game / "empty.bin");
    EXPECT_TRUE(Steamworks::WriteCloudFile(stream, "empty.bin"));
    stream->Release();
    EXPECT_EQ(Chunks(Calls()), 0);
    BankStream* read = Steamworks::ReadCloudFile("empty.bin");
    // An existing file without content gives an empty stream. Null is the answer for a file that
    // does not exist.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetSize(), 0);
    read->Release();
}

TEST_F(CloudFiles, QuotaEqualPassesOneByteLessWarns)
{
    std::string bytes(1000, 'q');
    ASSERT_TRUE(Local("quota=1000\n"));
    EXPECT_TRUE(Steamworks::WriteCloudFile("fits.sav", bytes.data(), 1000));
    Reset();
    // The file of the first half is still in the store and is removed, so the check below can only
    // find one left by the refused write.
    unlink((Store() + "/Cloud/fits.sav").c_str());
    ASSERT_TRUE(Local("quota=999\n"));
    EXPECT_FALSE(Steamworks::WriteCloudFile("fits.sav", bytes.data(), 1000));
    // The text has to match the printed message letter for letter. Its two numbers are the bytes
    // still free and the whole quota.
    EXPECT_EQ(Printed(), std::vector<std::string>{"Warning: File quata exceeded (999 / 999 bytes available)"});
    EXPECT_FALSE(FileExists(Store() + "/Cloud/fits.sav"));
    // The quota is checked before anything is sent, so a refused write leaves no chunk behind.
    EXPECT_EQ(Chunks(Calls()), 0);

    // The stream writer checks the same way, and says why it fails to learn the quota.
    Printed().clear();
    WriteFile(game / "k.bin", bytes);
    Stream* stream = FileSystem::ReadFile(game / "k.bin");
    EXPECT_FALSE(Steamworks::WriteCloudFile(stream, "k.bin"));
    EXPECT_EQ(Printed(), std::vector<std::string>{"Warning: File quata exceeded (999 / 999 bytes available)"});
    stream->Release();
    Reset();
    ASSERT_TRUE(Local("fail.GetQuota=1\n"));
    stream = FileSystem::ReadFile(game / "k.bin");
    EXPECT_FALSE(Steamworks::WriteCloudFile(stream, "k.bin"));
    EXPECT_EQ(Printed(), std::vector<std::string>{"Error: Failed to retrieve account quota."});
    Printed().clear();
    EXPECT_FALSE(Steamworks::WriteCloudFile("m.bin", bytes.data(), 10));
    // Writing from memory fails without a message when the quota cannot be read. Only the stream
    // form above reports it.
    EXPECT_TRUE(Printed().empty());
    stream->Release();
}

TEST_F(CloudFiles, CancelledAndFailedWritesLeaveNoFile)
{
    ASSERT_TRUE(Local());
    // Three chunks' worth at 10240 bytes each, so a cancel that was not obeyed would ask again.
    std::string bytes(30000, 'c');
    int asked = 0;
    auto cancel = [&](float) {
        ++asked;
        return false;
    };
    EXPECT_FALSE(Steamworks::WriteCloudFile("cancel.sav", bytes.data(), int(bytes.size()), cancel));
    // The first refusal ends the write, so the function is not called a second time.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(FileExists(Store() + "/Cloud/cancel.sav"));
    WriteFile(game / "c.bin", std::string(3000000, 'c'));
    Stream* stream = FileSystem::ReadFile(game / "c.bin");
    EXPECT_FALSE(Steamworks::WriteCloudFile(stream, "cancel.bin", cancel));
    stream->Release();
    EXPECT_FALSE(FileExists(Store() + "/Cloud/cancel.bin"));
    // Cancelling is the caller's choice and not an error, so nothing is printed.
    EXPECT_TRUE(Printed().empty());

    Reset();
    ASSERT_TRUE(Local("fail.FileWriteStreamWriteChunk=1\n"));
    stream = FileSystem::ReadFile(game / "c.bin");
    EXPECT_FALSE(Steamworks::WriteCloudFile(stream, "failed.bin"));
    stream->Release();
    EXPECT_EQ(Printed(), std::vector<std::string>{"Error: File write chunk failed."});
    EXPECT_FALSE(FileExists(Store() + "/Cloud/failed.bin"));
    Reset();
    // Here the chunks themselves succeed and only the final close fails. The file must not appear
    // in that case either.
    ASSERT_TRUE(Local("fail.FileWriteStreamClose=1\n"));
    stream = FileSystem::ReadFile(game / "c.bin");
    EXPECT_FALSE(Steamworks::WriteCloudFile(stream, "unclosed.bin"));
    stream->Release();
    EXPECT_EQ(Printed(), std::vector<std::string>{"Error: Failed to close remote stream."});
    EXPECT_FALSE(FileExists(Store() + "/Cloud/unclosed.bin"));
    // No stream is left half written in the store either.
    std::vector<std::string> left;
    FileSystem::ListDir(Store() + "/Streams", left);
    EXPECT_TRUE(left.empty());
}

TEST_F(CloudFiles, NamesThatLeaveTheStoreAreRefused)
{
    ASSERT_TRUE(Local());
    // Names that climb out at the start or in the middle, an absolute path, a backslash, an empty
    // name, and one that ends as a folder.
    const char* names[] = {"../escape.sav", "/tmp/abs.sav", "a/../../b.sav", "back\\slash", "", "dir/"};
    for (const char* name : names)
    {
        EXPECT_FALSE(Steamworks::WriteCloudFile(name, "abc", 3)) << name;
        EXPECT_FALSE(Steamworks::CloudFileExists(name)) << name;
    }
    // Looks where the climbing names would have put their files, since a false result alone does
    // not prove that nothing was written.
    EXPECT_FALSE(FileExists(home.Path() + "/.steamtest/Platform/escape.sav"));
    EXPECT_FALSE(FileExists(home.Path() + "/.steamtest/b.sav"));

    // A link inside the cloud folder leads nowhere: nothing outside is read, written or deleted.
    TempFolder outside;
    WriteFile(outside / "secret.txt", "secret");
    // Nothing has been written so far, so the cloud folder has to be made before a link can be put
    // into it.
    FileSystem::CreateDir(Store() + "/Cloud", true);
    // Stops the test if the link cannot be made. Without it the checks for missing files below
    // would pass and prove nothing.
    ASSERT_EQ(symlink(outside.Path().c_str(), (Store() + "/Cloud/link").c_str()), 0);
    EXPECT_FALSE(Steamworks::CloudFileExists("link/secret.txt"));
    EXPECT_EQ(Steamworks::ReadCloudFile("link/secret.txt"), nullptr);
    EXPECT_FALSE(Steamworks::DeleteCloudFile("link/secret.txt"));
    EXPECT_FALSE(Steamworks::WriteCloudFile("link/new.txt", "abc", 3));
    EXPECT_EQ(ReadFile(outside / "secret.txt"), "secret");
    EXPECT_FALSE(FileExists(outside / "new.txt"));
}

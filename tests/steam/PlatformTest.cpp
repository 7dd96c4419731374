// The platform facade, start-up and shut-down, the offline default and the small services.
#include "PlatformFixture.h"

#include "core/Bank.h"
#include "math/Vec2.h"
#include "steam/PlatformListener.h"
#include "steam/SteamworksCallbackHandler.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Morvantis;
using namespace MorvantisTest;

using PlatformOffline = PlatformFixture;
using PlatformLocal = PlatformFixture;

// Offline is what a start without a platform option leads to. The test first shows that the
// failure sticks, then goes through the services: each returns its empty value, and the cloud and
// subscription calls also print an error.
TEST_F(PlatformOffline, StartFailsOnceAndEveryServiceTakesItsDownBranch)
{
    EXPECT_FALSE(Steamworks::Initialize());
    EXPECT_TRUE(Steamworks::initfailed);
    // A failed start is not retried, even once a working backend is chosen.
    System::commandline["platform"] = "local";
    // The remembered failure wins over the new option; only clearing initfailed, as Reset() does,
    // would let this start succeed.
    EXPECT_FALSE(Steamworks::Initialize());
    EXPECT_EQ(Platform::Backend(), nullptr);
    EXPECT_FALSE(Steamworks::GetInitialized());

    EXPECT_EQ(Steamworks::GetUserID(), "0");
    EXPECT_EQ(Steamworks::GetUserSteamID(), 0u);
    EXPECT_EQ(Steamworks::GetUserName("5"), "");
    EXPECT_EQ(Steamworks::GetLeaderboard(), nullptr);
    std::vector<unsigned char> pixels;
    EXPECT_FALSE(Steamworks::GetUserAvatarPixels(0, pixels));
    EXPECT_FALSE(Steamworks::ButtonDown(1, 1));
    EXPECT_FALSE(Steamworks::ButtonHit(1, 1));
    Vec2 pad = Steamworks::GetPadPosition(1, 0);
    EXPECT_EQ(pad.x, 0.0f);
    EXPECT_EQ(pad.y, 0.0f);
    // The limit is the same with and without a platform, so scripts may loop up to it at any time.
    EXPECT_EQ(Steamworks::GetMaxSteamControllers(), 16);
    EXPECT_FALSE(Steamworks::IsControllerEnabled(1));
    EXPECT_FALSE(Steamworks::AddScreenshotToLibrary("shot.tga", 4, 4));
    EXPECT_FALSE(Steamworks::SetAchievement("won"));
    EXPECT_FALSE(Steamworks::IncrementStat("kills"));
    EXPECT_EQ(Steamworks::GetWorkshopPath(), "");
    EXPECT_EQ(FileSystem::GetFileType("anything.mdl", 1000000001), 0);

    // Lines printed by the start and the calls above are dropped, so the list compared below comes
    // from the five calls that follow.
    Printed().clear();
    char data[4] = {};
    EXPECT_FALSE(Steamworks::CloudFileExists("a.sav"));
    EXPECT_FALSE(Steamworks::WriteCloudFile("a.sav", data, 4));
    EXPECT_EQ(Steamworks::ReadCloudFile("a.sav"), nullptr);
    EXPECT_FALSE(Steamworks::DeleteCloudFile("a.sav"));
    EXPECT_FALSE(Steamworks::SubscribeItem(1000000001));
    // One line for each of the five calls, no more: every call reports the missing platform
    // itself, and the second Initialize() attempt inside it stays quiet.
    std::vector<std::string> expected(5, "Error: Failed to initialize Steamworks.");
    EXPECT_EQ(Printed(), expected);
    // Even the attempts to write and delete cloud files must not create the store's folder.
    EXPECT_FALSE(FileExists(Store()));
}

// SetUp has already shut down once through Reset(), so this is a repeated shutdown. It must not
// count as a failed start, or the next Initialize() would be refused.
TEST_F(PlatformOffline, ShutdownWithoutStartChangesNothing)
{
    Steamworks::Shutdown();
    EXPECT_FALSE(Steamworks::initialized);
    EXPECT_FALSE(Steamworks::initfailed);
    EXPECT_EQ(Steamworks::callbackhandler, nullptr);
    EXPECT_EQ(Platform::Backend(), nullptr);
}

TEST_F(PlatformLocal, StartsShutsDownAndStartsAfresh)
{
    ASSERT_TRUE(Local("user=76561198000000077\nname=Tester\n"));
    EXPECT_TRUE(Steamworks::GetInitialized());
    EXPECT_NE(Steamworks::callbackhandler, nullptr);
    EXPECT_EQ(Steamworks::GetUserID(), "76561198000000077");
    EXPECT_EQ(Steamworks::GetUserName("76561198000000077"), "Tester");
    // This path contains ".morvantis" although the AppName is "steamtest", so it does not lie in
    // the folder that Store() names.
    EXPECT_EQ(Steamworks::GetWorkshopPath(), home.Path() + "/.morvantis/Workshop/1000");
    Steamworks::Shutdown();
    EXPECT_FALSE(Steamworks::initialized);
    EXPECT_EQ(Steamworks::callbackhandler, nullptr);
    EXPECT_EQ(Steamworks::GetUserID(), "0");
    // Works because Shutdown(), unlike Reset(), keeps the command line with its platform option,
    // and because a shutdown is not remembered as a failure.
    EXPECT_TRUE(Steamworks::Initialize());
}

// Links in the path above the store are followed, while links inside it are refused, as the test
// of store writes further down shows.
TEST_F(PlatformLocal, AHomeReachedThroughALinkServesTheStore)
{
    TempFolder real;
    std::string linked = home / "linked";
    ASSERT_EQ(symlink(real.Path().c_str(), linked.c_str()), 0);
    // Replaces the HOME set by SetUp; TearDown restores the one from before the test. Local() is
    // not used, since it would write its config under the folder that is not linked.
    setenv("HOME", linked.c_str(), 1);
    System::commandline["platform"] = "local";
    ASSERT_TRUE(Steamworks::Initialize());
    EXPECT_TRUE(Steamworks::WriteCloudFile("a.sav", "abc", 3));
    EXPECT_EQ(ReadFile(real / ".steamtest/Platform/Cloud/a.sav"), "abc");
}

TEST_F(PlatformLocal, CloudAvailableReportsTheFirstMissingPieceInOrder)
{
    struct Case
    {
        std::string platform, config, message;
    };
    // The order of the checks shows in the third case: account and application are both switched
    // off, and only the account is reported. The full order is start, connection, account,
    // application.
    const Case cases[] = {
        {"", "", "Error: Failed to initialize Steamworks."},
        {"local", "loggedon=0\n", "Warning: Could not connect to Steam servers."},
        {"local", "cloudaccount=0\ncloudapp=0\n", "Warning: Steam cloud disabled for account."},
        {"local", "cloudapp=0\n", "Warning: Steam cloud disabled for application."},
    };
    for (const Case& c : cases)
    {
        // Needed for each case: the first one leaves a remembered start failure, which would give
        // all later cases the first message.
        Reset();
        // Only the file is written, and Local() is not called, because CloudAvailable() has to
        // bring the platform up by itself.
        WriteFile(Store() + "/config.txt", c.config);
        if (!c.platform.empty()) System::commandline["platform"] = c.platform;
        EXPECT_FALSE(Steamworks::CloudAvailable()) << c.message;
        // Compares the whole list, so a second warning after the first missing piece would fail as
        // well.
        EXPECT_EQ(Printed(), std::vector<std::string>{c.message});
    }
    Reset();
    ASSERT_TRUE(Local());
    EXPECT_TRUE(Steamworks::CloudAvailable());
    EXPECT_TRUE(Printed().empty());
}

TEST_F(PlatformLocal, BrokenConfigFailsTheStartWithAnErrorLine)
{
    // A line without an equals sign, a number with a letter behind it, an empty key, and a number
    // too large for 64 bits.
    const char* configs[] = {"just words\n", "user=12x\n", "=3\n", "appid=99999999999999999999999\n"};
    for (const char* config : configs)
    {
        Reset();
        EXPECT_FALSE(Local(config)) << config;
        EXPECT_TRUE(PrintedLike("Error: Broken platform store file")) << config;
        // The broken file has to stay byte for byte as it was, so that its owner can still correct
        // it.
        EXPECT_EQ(ReadFile(Store() + "/config.txt"), config);
    }
}

TEST_F(PlatformLocal, RecordsArriveOnlyInsideTheCallbackPump)
{
    // The 2 keeps the answer back for two pumps: the first two deliver nothing and the third
    // delivers the record.
    ASSERT_TRUE(Local("busy.FindOrCreateLeaderboard=2\n"));
    PlatformCall call = Platform::UserStats()->FindOrCreateLeaderboard("Board", 2, 1);
    ASSERT_NE(call, 0u);
    int delivered = 0;
    LeaderboardFindResult seen;
    PlatformCallResult<LeaderboardFindResult> listener;
    listener.Set(call, [&](const LeaderboardFindResult& r, bool) {
        ++delivered;
        seen = r;
    });
    EXPECT_EQ(delivered, 0);
    Platform::RunCallbacks();
    Platform::RunCallbacks();
    EXPECT_EQ(delivered, 0);
    Platform::RunCallbacks();
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(seen.found);
    // A call result is used up by its one record; the listener unregisters itself, and the extra
    // pump below confirms that nothing comes twice.
    EXPECT_FALSE(listener.registered);
    Platform::RunCallbacks();
    EXPECT_EQ(delivered, 1);

    // A listener that goes away before its record is never called.
    call = Platform::UserStats()->FindOrCreateLeaderboard("Board", 2, 1);
    {
        // The listener is destroyed at the end of this block, before any pump. Its destructor has
        // to withdraw the registration, or the handler of a dead object would be called later.
        PlatformCallResult<LeaderboardFindResult> gone;
        gone.Set(call, [&](const LeaderboardFindResult&, bool) { ++delivered; });
    }
    // Four pumps are more than the three that the delivery takes, so the record has certainly come
    // and gone by the time of the check.
    for (int i = 0; i < 4; ++i) Platform::RunCallbacks();
    EXPECT_EQ(delivered, 1);
}

// Deleting a listener while a callback is being handed out must neither call the deleted one nor
// upset the loop over the listeners.
TEST_F(PlatformLocal, AHandlerMayDestroyAnotherListener)
{
    ASSERT_TRUE(Local());
    int calls = 0;
    // On the heap, so that the other handler can end its life in the middle of the delivery. Since
    // "first" registers earlier, it is also called earlier; a count of 2 would mean that the
    // deleted listener was still reached.
    auto* second = new PlatformCallback<ScreenshotRequestedCallback>;
    PlatformCallback<ScreenshotRequestedCallback> first;
    first.Register([&](const ScreenshotRequestedCallback&) {
        ++calls;
        delete second;
        second = nullptr;
    });
    second->Register([&](const ScreenshotRequestedCallback&) { ++calls; });
    Platform::PostCallback(ScreenshotRequestedCallback());
    Platform::RunCallbacks();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second, nullptr);
}

TEST_F(PlatformLocal, DownloadResultForAnotherItemLeavesTheAwaitedOne)
{
    ASSERT_TRUE(Local());
    // Set by hand as if a download were being awaited; no download is started. 0 stands for no
    // item.
    Steamworks::callbackhandler->downloaditem = 1000000002;
    DownloadItemCallback other;
    other.id = 1000000003;
    Platform::PostCallback(other);
    Platform::RunCallbacks();
    EXPECT_EQ(Steamworks::callbackhandler->downloaditem, 1000000002u);
    DownloadItemCallback mine;
    mine.id = 1000000002;
    // A failed download ends the wait too. If only success cleared the field, whoever waits for
    // this item would not learn that it is over.
    mine.result = PlatformResult::Fail;
    Platform::PostCallback(mine);
    Platform::RunCallbacks();
    EXPECT_EQ(Steamworks::callbackhandler->downloaditem, 0u);
}

TEST_F(PlatformLocal, HapticPulsesReachThePlatformOnlyInRange)
{
    ASSERT_TRUE(Local());
    // Two of the seven lie within controller 1 to 15 and duration 100 to 2000. The others miss by
    // one step where possible, such as 0, 16, 99 and 2001, to pin down both ends of each range.
    const int pulses[][2] = {{1, 100}, {15, 2000}, {0, 100}, {16, 100}, {1, 99}, {1, 2001}, {-1, 500}};
    for (const auto& p : pulses) Steamworks::TriggerHapticPulse(p[0], 1, p[1]);
    EXPECT_EQ(ReadFile(Store() + "/haptics.txt"), "1 1 100\n15 1 2000\n");
    EXPECT_TRUE(Steamworks::controllersinitialized);
    EXPECT_EQ(Steamworks::controllers[0], 1u);
    Vec2 pad = Steamworks::GetPadPosition(1, 0);
    EXPECT_EQ(pad.x, 0.0f);
    EXPECT_EQ(pad.y, 0.0f);
    // The controller state belongs to one start of the platform and must not survive into the
    // next.
    Steamworks::Shutdown();
    EXPECT_FALSE(Steamworks::controllersinitialized);
}

TEST_F(PlatformLocal, AvatarIsPendingOnceThenSixtyFourSquare)
{
    ASSERT_TRUE(Local("user=77\n"));
    // 64 by 64 pixels with 4 bytes each, 16384 bytes in all, which is the size a picture file must
    // have.
    std::string picture(64 * 64 * 4, '\x7f');
    WriteFile(Store() + "/Avatars/77.rgba", picture);
    std::vector<unsigned char> pixels;
    // The first request only sets the loading off and returns false. The second succeeds without a
    // pump by the test in between.
    EXPECT_FALSE(Steamworks::GetUserAvatarPixels(0, pixels));
    ASSERT_TRUE(Steamworks::GetUserAvatarPixels(0, pixels));
    EXPECT_EQ(pixels.size(), 16384u);
    // The test asked for user 0 and got the picture filed under 77, so 0 means the current user.
    EXPECT_EQ(pixels[100], 0x7f);
    // The request passes the id unchanged, 0 included.
    EXPECT_TRUE(Called("RequestUserInformation 0 0"));
    // Another user's picture is made up, but also only after its pending round.
    EXPECT_FALSE(Steamworks::GetUserAvatarPixels(88, pixels));
    EXPECT_TRUE(Steamworks::GetUserAvatarPixels(88, pixels));
    // A broken picture file is refused with an error line.
    WriteFile(Store() + "/Avatars/99.rgba", "short");
    // Five bytes are not a full picture. The first call fails because the picture is pending, like
    // any first request, and the second because the file is refused.
    EXPECT_FALSE(Steamworks::GetUserAvatarPixels(99, pixels));
    EXPECT_FALSE(Steamworks::GetUserAvatarPixels(99, pixels));
    EXPECT_TRUE(PrintedLike("Error: Broken platform store file"));
}

TEST_F(PlatformLocal, ScreenshotsStatsAndPackets)
{
    ASSERT_TRUE(Local());
    EXPECT_TRUE(Steamworks::AddScreenshotToLibrary("/shots/screenshot1.tga", 64, 48));
    EXPECT_EQ(ReadFile(Store() + "/screenshots.txt"), "/shots/screenshot1.tga 64 48\n");
    EXPECT_FALSE(Steamworks::GetAchievement("won"));
    EXPECT_TRUE(Steamworks::SetAchievement("won"));
    EXPECT_TRUE(Steamworks::GetAchievement("won"));
    EXPECT_TRUE(Steamworks::IncrementStat("kills"));
    EXPECT_TRUE(Steamworks::IncrementStat("kills"));
    // Searches for the entry instead of comparing the file, which the achievement set above
    // shares. Two increments of a statistic that did not exist give 2, so it starts from 0.
    EXPECT_NE(ReadFile(Store() + "/stats.txt").find("stat.kills=2"), std::string::npos);

    Bank* bank = Bank::Create(0);
    // With no packet waiting the call returns false, which lets a caller read in a loop until the
    // queue is empty.
    EXPECT_FALSE(Steamworks::ReadPacket(bank));
    Backend()->packets.push_back({5, "hello"});
    EXPECT_TRUE(Steamworks::ReadPacket(bank));
    // The bank was created with size 0 and has been resized to the packet's 5 bytes. Its size is
    // passed along because the text does not have to end in a zero byte.
    EXPECT_EQ(std::string(bank->buf, size_t(bank->GetSize())), "hello");
    bank->Release();
    EXPECT_FALSE(Steamworks::SendPacket());
    EXPECT_TRUE(Steamworks::AcceptPacketSession(5));
}

TEST_F(PlatformLocal, StoreWritesReplaceOnlyRegularFilesTheUserMayWrite)
{
    // The store follows no link below itself: a link, a FIFO or a read-only file in the place of
    // stats.txt makes the write fail and stays as it was, with nothing left beside it.
    struct Case
    {
        std::string name;
        std::function<void(const std::string& path)> make;
        // Whether root gets through where others do not: permission bits do not hold root back,
        // but links and FIFOs are refused for everyone.
        bool rootwrites;
    };
    TempFolder outside;
    WriteFile(outside / "kept.txt", "outside");
    const Case cases[] = {
        {"link out of the store", [&](const std::string& path) { symlink((outside / "kept.txt").c_str(), path.c_str()); }, false},
        {"dangling link", [&](const std::string& path) { symlink((outside / "none.txt").c_str(), path.c_str()); }, false},
        {"FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, false},
        {"read-only file", [](const std::string& path) { WriteFile(path, "old"); chmod(path.c_str(), 0444); }, true},
    };
    for (const Case& c : cases)
    {
        std::string path = Store() + "/stats.txt";
        // Reset() leaves files in place, so the previous case's stats.txt has to be removed here
        // before the next one is made.
        std::filesystem::remove_all(Store());
        std::filesystem::create_directories(Store());
        c.make(path);
        ASSERT_TRUE(Local()) << c.name;
        struct stat before, after;
        // lstat() looks at the link itself; stat() would follow it and fail on the dangling one.
        ASSERT_EQ(lstat(path.c_str(), &before), 0) << c.name;
        bool writes = c.rootwrites && geteuid() == 0;
        EXPECT_EQ(Steamworks::SetAchievement("won"), writes) << c.name;
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name;
        // The mode includes the file type, so this also shows that a link is still a link and a
        // FIFO still a FIFO. The read-only bits must survive even when root's write goes through.
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        if (!writes)
        {
            // Checked only when the write was refused, since replacing a file may give it a new
            // inode.
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        }
        std::vector<std::string> names;
        FileSystem::ListDir(Store(), names);
        std::sort(names.begin(), names.end());
        // A temporary file left over from an unfinished write would appear as a third name. The
        // list is sorted first because a folder listing has no fixed order.
        EXPECT_EQ(names, (std::vector<std::string>{"config.txt", "stats.txt"})) << c.name;
        Reset();
    }
    // Checked after all cases: nothing was written through the first link, and the dangling one
    // did not cause its target to be created.
    EXPECT_EQ(ReadFile(outside / "kept.txt"), "outside");
    EXPECT_FALSE(FileExists(outside / "none.txt"));
}

// Workshop publishing, details, subscriptions, downloads, DLC and add-ons over the local store.
#include "PlatformFixture.h"

#include "core/Package.h"
#include "core/Stream.h"
#include "steam/SteamworksCallbackHandler.h"

#include <unistd.h>
#include <utime.h>

using namespace Morvantis;
using namespace MorvantisTest;

using Workshop = PlatformFixture;
using AddOns = PlatformFixture;

namespace
{
    // Takes over the caller's reference: the stream is released once its bytes are copied. A null
    // stream gives the text "<null>", so a failed lookup shows up as a plain mismatch in the test
    // instead of a crash.
    std::string ReadAll(Stream* stream)
    {
        if (stream == nullptr) return "<null>";
        std::string bytes(size_t(stream->GetSize()), '\0');
        // An empty stream skips the read, since there is no first byte to point at.
        if (!bytes.empty()) stream->Read(&bytes[0], int(bytes.size()));
        stream->Release();
        return bytes;
    }

    WorkshopItemInfo Info(uint64_t id, uint64_t owner, const std::string& title, std::vector<std::string> tags)
    {
        WorkshopItemInfo info;
        info.id = id;
        info.owner = owner;
        info.title = title;
        info.tags = tags;
        return info;
    }
}

TEST_F(Workshop, PackageNamesAndSafeTitles)
{
    // The prefix depends on the tags: with "Game" among them it is Game, with just "Maps" or no
    // tags it is Asset. Id, owner and the cleaned title follow. The colon and the star are
    // dropped, not replaced, so "A:B*C" becomes ABC.
    EXPECT_EQ(Steamworks::GetPackageName(Info(12, 34, "A:B*C", {"Game", "Maps"})), "Game_12_34_ABC.zip");
    EXPECT_EQ(Steamworks::GetPackageName(Info(12, 34, "A:B*C", {"Maps"})), "Asset_12_34_ABC.zip");
    EXPECT_EQ(Steamworks::GetPackageName(Info(5, 6, "a\\b/c?d\"e<f>g|h", {})), "Asset_5_6_abcdefgh.zip");
    // Leading dots are stripped, so "...hidden" keeps "hidden", while "." and ".." run empty and
    // fall back to "Untitled"; a dot inside a title stays. The "b" is added as a string of its own
    // because a hex escape takes in every hex digit after it, and "\x7fb" would be read as one
    // escape.
    const std::pair<std::string, std::string> titles[] = {
        {".", "Untitled"}, {"..", "Untitled"}, {"", "Untitled"}, {"...hidden", "hidden"},
        {std::string("a\x01\x1f\x7f") + "b", "ab"}, {"Level One", "Level One"}, {"a.b", "a.b"},
    };
    for (const auto& t : titles) EXPECT_EQ(Steamworks::SafeTitle(t.first), t.second) << t.first;
    EXPECT_EQ(Steamworks::GetPackageName(Info(5, 6, "..", {})), "Asset_5_6_Untitled.zip");
}

TEST_F(Workshop, CreatedItemsSendClampedVisibilityAndTheFirstTag)
{
    ASSERT_TRUE(Local("user=34\n"));
    WriteFile(game / "Content/level.map", "MAP");
    WriteFile(game / "preview.png", "PNG");
    // Four arguments are changed on the way: the empty title becomes the folder's name, Content,
    // visibility 7 is out of range and goes out as 1, just "a" of the three tags is sent, and the
    // final 0 turns into 1000 in the CreateItem call.
    uint64_t id = Steamworks::CreateWorkshopItem(game / "Content", "", "About", game / "preview.png", {"a", "b", "c"}, false,
                                                 nullptr, false, 7, 0);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(Called("SetItemVisibility 1"));
    EXPECT_TRUE(Called("SetItemTags a"));
    EXPECT_TRUE(Called("SetItemTitle Content"));
    EXPECT_TRUE(Called("CreateItem 1000 0"));
    EXPECT_EQ(ReadFile(Store() + "/Workshop/" + std::to_string(id) + "/content/level.map"), "MAP");

    // The recorded calls are dropped so that the checks below can't be met by the first creation.
    Calls().clear();
    // Visibility 2 is in range and passes unchanged. An empty tag list still makes a SetItemTags
    // call, with nothing after the space, and the first flag turns the second number of CreateItem
    // from 0 into 1.
    EXPECT_NE(Steamworks::CreateWorkshopItem(game / "Content", "T", "", "", {}, true, nullptr, false, 2, 0), 0u);
    EXPECT_TRUE(Called("SetItemVisibility 2"));
    EXPECT_TRUE(Called("SetItemTags "));
    EXPECT_TRUE(Called("CreateItem 1000 1"));
    Calls().clear();
    // A last argument other than 0 is used as it is, so 77 takes the place of 1000. With both
    // flags set the second one decides, giving 5 and not 1.
    EXPECT_NE(Steamworks::CreateWorkshopItem(game / "Content", "T", "", "", {}, true, nullptr, true, 0, 77), 0u);
    EXPECT_TRUE(Called("CreateItem 77 5"));

    WorkshopItemInfo info;
    // Reads the first item back from the store. Its owner 34 is the "user" set in the
    // configuration, and its filename is that of the one file in the content folder.
    ASSERT_TRUE(Steamworks::GetItemInfo(id, info));
    EXPECT_EQ(info.title, "Content");
    EXPECT_EQ(info.description, "About");
    EXPECT_EQ(info.owner, 34u);
    EXPECT_EQ(info.tags, std::vector<std::string>{"a"});
    EXPECT_EQ(info.filename, "level.map");

    // The user's own items, a public listing and the owner's enumeration.
    std::vector<WorkshopItemInfo> mine;
    EXPECT_TRUE(Steamworks::QueryUserItems(mine, 1000, 1));
    EXPECT_EQ(mine.size(), 3u);
    EXPECT_TRUE(Called("CreateQueryUserUGCRequest 34 0 1000 1"));
    std::vector<WorkshopItemInfo> listed;
    EXPECT_TRUE(Steamworks::EnumerateWorkshopFiles(listed, 0, 0, 10, {}, {}));
    // The three items were created with visibility 1 (from 7), 2 and 0, and a single one is listed
    // publicly. The user's own query above and the enumeration below count all three.
    EXPECT_EQ(listed.size(), 1u);
    EnumerateFilesResult published = Steamworks::EnumerateUserPublishedFiles(0);
    EXPECT_EQ(published.result, PlatformResult::OK);
    EXPECT_EQ(published.total, 3);

    // Editing and deleting go only to the owner.
    uint64_t handle = Steamworks::BeginPublishedFileUpdate(info);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(Steamworks::SetPublishedFileTitle(handle, "Renamed"));
    EXPECT_TRUE(Steamworks::CommitPublishedFileUpdate(handle, "note"));
    EXPECT_EQ(Steamworks::GetItemTitle(id), "Renamed");
    // The copy keeps the id of a real item and changes the owner alone, so the refusals below must
    // come from the owner field of the record passed in.
    WorkshopItemInfo other = info;
    other.owner = 99;
    // The edit above has already made an update request, so the list must be emptied before
    // checking that the refused calls never reach the platform.
    Calls().clear();
    EXPECT_EQ(Steamworks::BeginPublishedFileUpdate(other), 0u);
    EXPECT_FALSE(Steamworks::DeletePublishedFile(other));
    EXPECT_FALSE(CalledLike("CreatePublishedFileUpdateRequest"));
    EXPECT_FALSE(CalledLike("DeletePublishedFile"));
    // Deletion comes last because the checks above need the item to exist.
    EXPECT_TRUE(Steamworks::DeletePublishedFile(info));
    EXPECT_FALSE(FileExists(Store() + "/Workshop/" + std::to_string(id) + "/item.txt"));
}

TEST_F(Workshop, PublishedFilesAndScreenshots)
{
    ASSERT_TRUE(Local("user=34\n"));
    WriteFile(game / "level.zip", "ZIP");
    WriteFile(game / "shot.png", "PNG");
    // The empty title becomes the file's name without its extension, "level". All three tags are
    // sent here, unlike in CreateWorkshopItem, and both files are first copied to the cloud's
    // Workshop folder, whose paths the platform call then names.
    uint64_t id = Steamworks::PublishWorkshopFile(game / "level.zip", game / "shot.png", "", "D", {"a", "b", "c"}, false);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(Called("PublishWorkshopFile Workshop/level.zip Workshop/shot.png level a,b,c 0"));
    EXPECT_EQ(ReadFile(Store() + "/Cloud/Workshop/level.zip"), "ZIP");
    // A preview that cannot be read gives 0.
    EXPECT_EQ(Steamworks::PublishWorkshopFile(game / "level.zip", game / "missing.png", "T", "D", {}, false), 0u);

    // With screenshots 1 and 2 already in the cloud, the new one has to take number 3 and leave
    // the others alone.
    WriteFile(Store() + "/Cloud/Screenshots/screenshot1.png", "1");
    WriteFile(Store() + "/Cloud/Screenshots/screenshot2.png", "2");
    Calls().clear();
    int progressed = 0;
    // The tags arrive as one string, "a,b,c", and just "a" is passed on. The shared picture serves
    // as both the file and its preview. The callback returns true to let the work go on.
    id = Steamworks::PublishScreenshot(game / "shot.png", "T", "D", "a,b,c", [&](float) {
        ++progressed;
        return true;
    });
    EXPECT_NE(id, 0u);
    EXPECT_GT(progressed, 0);
    EXPECT_TRUE(Called("FileShare Screenshots/screenshot3.png"));
    EXPECT_TRUE(Called("PublishWorkshopFile Screenshots/screenshot3.png Screenshots/screenshot3.png T a 5"));
    EXPECT_EQ(ReadFile(Store() + "/Cloud/Screenshots/screenshot3.png"), "PNG");
    EXPECT_NE(Steamworks::PublishVideo("abc", "Clip", "", 0, {}), 0u);
}

TEST_F(Workshop, ItemTimesOfDLCIdsAskNothing)
{
    ASSERT_TRUE(Local());
    StoreItem(200000001, "title=Edge\nupdated=1234\n");
    // The limit is 200000000: that id and lower ones give 0 without a request, and 200000001 is
    // the first to be looked up. The check for no request has to stand before that lookup.
    EXPECT_EQ(Steamworks::GetItemTime(200000000), 0u);
    EXPECT_EQ(Steamworks::GetItemTime(5), 0u);
    EXPECT_FALSE(CalledLike("RequestUGCDetails"));
    EXPECT_EQ(Steamworks::GetItemTime(200000001), 1234u);
    EXPECT_TRUE(Called("RequestUGCDetails 200000001"));
    // This id is above the limit but not in the store, so it is asked for and also gives 0, this
    // time with an error line.
    EXPECT_EQ(Steamworks::GetItemTime(200000002), 0u);
    EXPECT_TRUE(PrintedLine("Error: GetFileInfo failed. (9)"));
}

TEST_F(Workshop, InjectedFailuresHandlesAndTimeOuts)
{
    struct Case
    {
        std::string config;
        std::string message;
    };
    // "fail" sets the result code itself, "nohandle" ends in code 2, and "busy" for a million
    // pumps runs into the time-out, code 16. SubscribeItem first subscribes and then fetches the
    // item's details, so the last two cases fail in that second step and print its message.
    const Case cases[] = {
        {"fail.SubscribeItem=15\n", "Error: RemoteStorageSubscribePublishedFileResult = 15"},
        {"nohandle.SubscribeItem=1\n", "Error: RemoteStorageSubscribePublishedFileResult = 2"},
        {"busy.SubscribeItem=1000000\n", "Error: RemoteStorageSubscribePublishedFileResult = 16"},
        {"busy.RequestUGCDetails=1000000\n", "Error: GetFileInfo failed. (16)"},
        {"nohandle.RequestUGCDetails=1\n", "Error: GetFileInfo failed. (2)"},
    };
    for (const Case& c : cases)
    {
        Reset();
        StoreItem(1000000009, "title=Nine\nowner=1\n");
        ASSERT_TRUE(Local(c.config));
        // A short limit keeps the cases that stay busy from holding up the test.
        Steamworks::waittimeout = 60;
        EXPECT_FALSE(Steamworks::SubscribeItem(1000000009)) << c.config;
        EXPECT_TRUE(PrintedLine(c.message)) << c.config;
    }
    // Pumps that stay busy for a while only delay the answer.
    Reset();
    // Three and two busy pumps are well under the limit. The item was stored in the loop above:
    // store files outlive Reset, while the configuration is given anew.
    ASSERT_TRUE(Local("busy.SubscribeItem=3\nbusy.RequestUGCDetails=2\n"));
    EXPECT_TRUE(Steamworks::SubscribeItem(1000000009));
    EXPECT_EQ(Steamworks::items[1000000009].title, "Nine");

    Reset();
    ASSERT_TRUE(Local("fail.CreateItem=2\n"));
    EXPECT_EQ(Steamworks::CreateWorkshopItem(game.Path(), "T", "", "", {}, false, nullptr, false, 0, 0), 0u);
    EXPECT_TRUE(PrintedLine("Error: m_CreateItemResult = 2"));
    // The item steps stop at the first refusal; a cancelled wait gives 0 without a message.
    Reset();
    ASSERT_TRUE(Local("fail.SetItemTags=1\n"));
    // Tags are set before the content and the submit, so after this refusal neither of those two
    // calls may appear.
    EXPECT_EQ(Steamworks::CreateWorkshopItem(game.Path(), "T", "", "", {"a"}, false, nullptr, false, 0, 0), 0u);
    EXPECT_TRUE(CalledLike("SetItemTags"));
    EXPECT_FALSE(CalledLike("SetItemContent"));
    EXPECT_FALSE(CalledLike("SubmitItemUpdate"));
    Reset();
    // The busy pumps keep the wait going long enough for the progress callback to be asked; its
    // false is what cancels.
    ASSERT_TRUE(Local("busy.CreateItem=5\n"));
    EXPECT_EQ(Steamworks::CreateWorkshopItem(game.Path(), "T", "", "", {}, false, [](float) { return false; }, false, 0, 0), 0u);
    EXPECT_TRUE(Printed().empty());
    Reset();
    ASSERT_TRUE(Local("loggedon=0\n"));
    EnumerateFilesResult none = Steamworks::EnumerateUserPublishedFiles(0);
    EXPECT_EQ(none.result, 0);
    EXPECT_TRUE(none.ids.empty());
    Reset();
    // Here the item is created and the last step fails. The answer is still 0, so the caller
    // doesn't get the id of an item that was not submitted.
    ASSERT_TRUE(Local("fail.SubmitItemUpdate=8\n"));
    EXPECT_EQ(Steamworks::CreateWorkshopItem(game.Path(), "T", "", "", {}, false, nullptr, false, 0, 0), 0u);
    EXPECT_TRUE(PrintedLine("Error: m_SubmitItemUpdateResult = 8"));
}

TEST_F(Workshop, DLCNamesOfFourPiecesAreKept)
{
    // Names are split at underscores into prefix, id, a number and title. DLC_301_Extra has three
    // pieces and is skipped. Maps_302_5_More_Levels has five: the fourth, "More", becomes the
    // title and the rest is dropped. Neither the prefix DLC nor the extension zip is required.
    WriteFile(game / "DLC/DLC_300_1_Bonus Pack.zip", "");
    WriteFile(game / "DLC/DLC_301_Extra.zip", "");
    WriteFile(game / "DLC/Maps_302_5_More_Levels.pak", "");
    ASSERT_TRUE(Local());
    EXPECT_TRUE(Steamworks::UpdateSubscriptions());
    EXPECT_EQ(Steamworks::CountWorkshopItems(), 2);
    EXPECT_EQ(Steamworks::GetItemTitle(300), "Bonus Pack");
    EXPECT_EQ(Steamworks::GetItemPath(300), game.Path() + "/DLC/DLC_300_1_Bonus Pack.zip");
    EXPECT_EQ(Steamworks::GetItemTitle(302), "More");
    // Uses count, because indexing the table with a missing id would add an entry for it.
    EXPECT_EQ(Steamworks::items.count(301), 0u);
    EXPECT_EQ(Steamworks::GetWorkshopItemID(0), 300u);
    EXPECT_EQ(Steamworks::GetWorkshopItemID(1), 302u);
    // Valid indexes run from 0 to one below the count, here 0 and 1; on either side the answer is
    // 0.
    EXPECT_EQ(Steamworks::GetWorkshopItemID(-1), 0u);
    EXPECT_EQ(Steamworks::GetWorkshopItemID(2), 0u);
    EXPECT_EQ(Steamworks::GetItemPath(301), "");

    // Logged off: the DLC records stand, the Workshop part fails with the bare text.
    Reset();
    ASSERT_TRUE(Local("loggedon=0\n"));
    EXPECT_FALSE(Steamworks::UpdateSubscriptions());
    EXPECT_EQ(Printed(), std::vector<std::string>{"Could not connect to Steam servers."});
    EXPECT_EQ(Steamworks::CountWorkshopItems(), 2);
    // Account and app are checked separately, each with its own message. Comparing the whole
    // printed list also proves that nothing else was written.
    const std::pair<std::string, std::string> off[] = {{"cloudaccount=0\n", "Error: Steam cloud disabled for account."},
                                                       {"cloudapp=0\n", "Error: Steam cloud disabled for app."}};
    for (const auto& c : off)
    {
        Reset();
        ASSERT_TRUE(Local(c.first));
        EXPECT_FALSE(Steamworks::UpdateSubscriptions());
        EXPECT_EQ(Printed(), std::vector<std::string>{c.second});
    }
}

TEST_F(Workshop, AnInstalledItemsAssetLoadsThroughTheWorkshopFolder)
{
    // One entry lies at the root of the zip and one in a folder, for the two kinds of lookup
    // below.
    std::string package = Zip({{"box.mdl", "BOX"}, {"Models/crate.mdl", "CRATE"}});
    StoreItem(1000000005, "title=Crates\nowner=34\ntags=Maps\nupdated=99\n", {{"Crates.zip", package}});
    ASSERT_TRUE(Local("user=34\nbusy.DownloadItem=2\n"));
    // Before the item is subscribed and downloaded its files can't be found, so the later hit must
    // come from the download.
    EXPECT_EQ(FileSystem::GetFileType("Models/box.mdl", 1000000005), 0);
    EXPECT_TRUE(Steamworks::SubscribeItem(1000000005));
    std::vector<float> fractions;
    // Downloading copies the installed zip into the Workshop folder under its package name: Asset
    // because the tags hold just "Maps", then id, owner and title. Two paths result: the item's
    // path stays in the Installed folder, and the packages table holds the copy.
    EXPECT_TRUE(Steamworks::DownloadItemPackage(1000000005, [&](uint64_t item, float f) {
        EXPECT_EQ(item, 1000000005u);
        fractions.push_back(f);
        return true;
    }));
    EXPECT_TRUE(PrintedLine("Downloading Workshop item \"1000000005\"."));
    EXPECT_FALSE(fractions.empty());
    std::string workshop = Steamworks::GetWorkshopPath();
    EXPECT_EQ(ReadFile(workshop + "/Asset_1000000005_34_Crates.zip"), package);
    EXPECT_EQ(Steamworks::GetItemPath(1000000005), Store() + "/Installed/1000000005/Crates.zip");
    EXPECT_EQ(Steamworks::packages[1000000005], workshop + "/Asset_1000000005_34_Crates.zip");

    // The zip holds this file as box.mdl with no folder, yet it is found under Models/. The id
    // must match too: 1000000006 gives 0.
    EXPECT_EQ(FileSystem::GetFileType("Models/box.mdl", 1000000005), FileSystem::File);
    EXPECT_EQ(FileSystem::GetFileType("Models/box.mdl", 1000000006), 0);
    // The capitals differ from the zip entry on purpose, as lookups ignore case. The item starts
    // at 0, so the id checked below can only come from the call.
    std::string path = "Models/Box.MDL";
    uint64_t item = 0;
    EXPECT_TRUE(Package::LocateInWorkshop(path, &item));
    EXPECT_EQ(item, 1000000005u);
    EXPECT_EQ(ReadAll(Steamworks::ReadItemFile(1000000005, "Models/Crate.mdl")), "CRATE");
    EXPECT_EQ(Steamworks::ReadItemFile(1000000005, "none.mdl"), nullptr);

    // A second download of an installed, current item asks for nothing.
    Calls().clear();
    std::string again;
    EXPECT_TRUE(Steamworks::DownloadItem(1000000005, false, again));
    EXPECT_FALSE(CalledLike("DownloadItem"));
    EXPECT_EQ(again, Store() + "/Installed/1000000005/Crates.zip");

    // The subscription lists rebuild the table and name the package.
    EXPECT_TRUE(Steamworks::UpdateSubscriptions());
    EXPECT_EQ(Steamworks::items[1000000005].title, "Crates");
    EXPECT_EQ(Steamworks::packages[1000000005], workshop + "/Asset_1000000005_34_Crates.zip");

    // Extraction into the working folder.
    Steamworks::items[1000000005].path = workshop + "/Asset_1000000005_34_Crates.zip";
    std::vector<std::string> extracted;
    EXPECT_TRUE(Steamworks::ExtractItemPackage(1000000005, [&](const std::string& e) { extracted.push_back(e); }));
    EXPECT_EQ(extracted, (std::vector<std::string>{"box.mdl", "Models/crate.mdl"}));
    EXPECT_EQ(ReadFile(game / "Models/crate.mdl"), "CRATE");

    // Unsubscribing removes the package from the Workshop folder.
    EXPECT_TRUE(Steamworks::UnsubscribeItem(1000000005));
    EXPECT_FALSE(FileExists(workshop + "/Asset_1000000005_34_Crates.zip"));
    EXPECT_EQ(Steamworks::packages[1000000005], "");
    Calls().clear();
    // With nothing subscribed any more, the count is the one call made, and the answer is still
    // true.
    EXPECT_TRUE(Steamworks::UnsubscribeAll());
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetNumSubscribedItems"});
}

TEST_F(Workshop, DownloadsThatFailOrFindNothing)
{
    StoreItem(1000000007, "title=Empty\nowner=1\n");
    StoreItem(1000000008, "title=Legacy\nowner=1\nlegacy=1\n", {{"old.dat", "OLD"}});
    ASSERT_TRUE(Local());
    std::string path = "unchanged";
    // An item with nothing in it is still downloaded: the answer stays true, the path unchanged.
    EXPECT_TRUE(Steamworks::DownloadItem(1000000007, false, path));
    EXPECT_TRUE(PrintedLike("Error: No files found in directory"));
    EXPECT_EQ(path, "unchanged");
    // For this legacy item the path returned is the item's folder, not a file inside it.
    EXPECT_TRUE(Steamworks::DownloadItem(1000000008, false, path));
    EXPECT_EQ(path, Store() + "/Installed/1000000008");
    // The store has no such item. With true as the second argument the answer is true all the
    // same, so a caller can't learn from it whether the item exists; with false the refusal is
    // reported.
    EXPECT_TRUE(Steamworks::DownloadItem(1000000099, true, path));
    EXPECT_FALSE(Steamworks::DownloadItem(1000000099, false, path));
    EXPECT_TRUE(PrintedLine("Error: SteamUGC::DownloadItem() failed."));
    EXPECT_FALSE(Steamworks::DownloadItemPackage(1000000099));
    EXPECT_TRUE(PrintedLine("Error: File ID not found in subscribed files."));

    // A download whose result never comes ends after the time-out.
    Reset();
    ASSERT_TRUE(Local("busy.DownloadItem=1000000\n"));
    Steamworks::waittimeout = 60;
    unlink((Store() + "/Workshop/1000000007/item.txt").c_str());
    StoreItem(1000000007, "title=Empty\nowner=1\n");
    EXPECT_FALSE(Steamworks::DownloadItem(1000000007, false, path));
    EXPECT_TRUE(PrintedLine("Error: SteamUGC::DownloadItem() failed. (16)"));
    // The time-out must also clear the item the handler is waiting for, or the dropped download
    // would still count as pending.
    EXPECT_EQ(Steamworks::callbackhandler->downloaditem, 0u);
    // A failed download result leaves the item not installed.
    Reset();
    ASSERT_TRUE(Local("fail.DownloadItemResult=2\n"));
    StoreItem(1000000010, "title=Ten\nowner=1\n", {{"a.zip", "A"}});
    // The call itself is accepted and its later result fails. The message comes from the item's
    // state and doesn't name the result code 2.
    EXPECT_FALSE(Steamworks::DownloadItem(1000000010, false, path));
    EXPECT_TRUE(PrintedLine("Error: Item state says it's not downloaded."));
}

TEST_F(Workshop, BrokenStoreFilesGiveErrorLines)
{
    // An owner that is not a number makes the whole item file broken, and the lookup then fails
    // with 9, the same code as for an item that doesn't exist.
    StoreItem(1000000011, "title=x\nowner=abc\n");
    WriteFile(Store() + "/subscriptions.txt", "1000000011\nnot a number\n");
    ASSERT_TRUE(Local());
    WorkshopItemInfo info;
    EXPECT_FALSE(Steamworks::GetFileInfo(1000000011, info));
    EXPECT_TRUE(PrintedLike("Error: Broken Workshop item file"));
    EXPECT_TRUE(PrintedLine("Error: GetFileInfo failed. (9)"));
    std::vector<WorkshopItemInfo> subscribed;
    // The answer is true even though the list can't be read; the caller sees an empty list and an
    // error line.
    EXPECT_TRUE(Steamworks::GetSubscribedItems(subscribed));
    EXPECT_TRUE(subscribed.empty());
    EXPECT_TRUE(PrintedLike("Error: Broken platform store file"));
    // The broken file must be left as it was: writing back the empty list would lose the user's
    // subscriptions.
    EXPECT_EQ(ReadFile(Store() + "/subscriptions.txt"), "1000000011\nnot a number\n");
}

TEST_F(AddOns, InstallListDeletesExactlyItsFiles)
{
    std::string folder = game / "AddOns/Pack";
    WriteFile(folder + "/Models/a.mdl", "a");
    WriteFile(folder + "/b.tex", "b");
    WriteFile(folder + "/c.tex", "c");
    WriteFile(folder + "/after.txt", "after");
    // The list starts after the "installedfiles {" line and ends at the brace, so after.txt below
    // it is not part of it. Quotes, indents, CRLF ends and an empty line are all accepted. c.tex
    // lies in the folder but isn't listed, so it must stay; workshop.dat goes although it doesn't
    // list itself.
    WriteFile(folder + "/workshop.dat",
              "\"UserGeneratedContent\"\r\ninstalledfiles {\r\n   \"Models/a.mdl\"\r\nb.tex\r\n\r\n}\r\nafter.txt\r\n");
    EXPECT_TRUE(Steamworks::UninstallAddOn("AddOns/Pack"));
    EXPECT_TRUE(PrintedLine("Uninstalling Workshop package \"Pack\"..."));
    EXPECT_FALSE(FileExists(folder + "/Models/a.mdl"));
    EXPECT_FALSE(FileExists(folder + "/b.tex"));
    EXPECT_TRUE(FileExists(folder + "/c.tex"));
    EXPECT_TRUE(FileExists(folder + "/after.txt"));
    EXPECT_FALSE(FileExists(folder + "/workshop.dat"));
    // One line in total: the empty line in the list is skipped silently and not refused.
    EXPECT_EQ(Printed().size(), 1u);

    // Without a list: the line, nothing deleted, false.
    Printed().clear();
    // The first uninstall deleted workshop.dat, so the same folder now stands for an add-on
    // without a list.
    EXPECT_FALSE(Steamworks::UninstallAddOn("AddOns/Pack"));
    EXPECT_EQ(Printed(), std::vector<std::string>{"Uninstalling Workshop package \"Pack\"..."});
    EXPECT_TRUE(FileExists(folder + "/c.tex"));

    // A folder left empty goes too.
    WriteFile(game / "AddOns/Small/x.txt", "x");
    WriteFile(game / "AddOns/Small/workshop.dat", "installedfiles {\nx.txt\n}\n");
    EXPECT_TRUE(Steamworks::UninstallAddOn("AddOns/Small"));
    EXPECT_FALSE(FileExists(game / "AddOns/Small"));
}

TEST_F(AddOns, HostileInstallListsTouchNothingOutside)
{
    TempFolder outside;
    WriteFile(outside / "x", "outside");
    WriteFile(outside / "victim2", "outside");
    WriteFile(game / "victim", "game");
    std::string folder = game / "AddOns/Evil";
    WriteFile(folder + "/ok.txt", "ok");
    // Makes link/x look like a path inside the add-on while the file it reaches is outside, so
    // checking the text of the path is not enough.
    ASSERT_EQ(symlink(outside.Path().c_str(), (folder + "/link").c_str()), 0);
    // Six of the seven entries must be refused: a climb out, an absolute path, a link, a climb
    // with backslashes, a name of spaces, and a climb hidden behind "sub/", which ends at the same
    // victim as the first. Only ok.txt may go, and it comes last to show that a refusal doesn't
    // stop the rest.
    WriteFile(folder + "/workshop.dat", "installedfiles {\n../../victim\n" + outside.Path() + "/victim2\nlink/x\n..\\..\\victim\n" +
                                            "   \nsub/../../../victim\nok.txt\n}\n");
    EXPECT_TRUE(Steamworks::UninstallAddOn("AddOns/Evil"));
    EXPECT_EQ(ReadFile(outside / "x"), "outside");
    EXPECT_EQ(ReadFile(outside / "victim2"), "outside");
    EXPECT_EQ(ReadFile(game / "victim"), "game");
    EXPECT_FALSE(FileExists(folder + "/ok.txt"));
    int refused = 0;
    // The text compared is 26 characters long, up to and including the opening quote. Each match
    // adds 1 to the count.
    for (const std::string& line : Printed()) refused += line.compare(0, 26, "Error: Refused to delete \"") == 0;
    EXPECT_EQ(refused, 6);
}

TEST_F(AddOns, UpdateRefreshesPresentAddOnsAndRemovesGoneOnes)
{
    ASSERT_TRUE(Local());
    std::string workshop = Steamworks::GetWorkshopPath();
    // The title piece of the name, Pack, chooses the folder AddOns/Pack. Three entries belong
    // there and the fourth climbs out of it.
    WriteFile(workshop + "/Asset_7_1_Pack.zip",
              Zip({{"Models/a.mdl", "new a"}, {"a.mdl.meta", "meta"}, {"README", "readme"}, {"../escape.txt", "bad"}}));
    WriteFile(game / "AddOns/Pack/workshop.dat", "installedfiles {\nModels/a.mdl\n}\n");
    WriteFile(game / "AddOns/Pack/Models/a.mdl", "old a");
    // Gone has an install list but no package in the Workshop folder, which marks it for removal.
    // Mine has no package either, but also no list, so it must be kept.
    WriteFile(game / "AddOns/Gone/workshop.dat", "installedfiles {\ng.txt\n}\n");
    WriteFile(game / "AddOns/Gone/g.txt", "g");
    WriteFile(game / "AddOns/Mine/keep.txt", "no list: not the Workshop's");
    // A title that would name the add-on folder itself, or the working folder.
    WriteFile(workshop + "/Asset_8_1_..zip", Zip({{"dot.txt", "dot"}}));
    // This list is bait: if a title led to the working folder, the uninstall would delete
    // victim.txt.
    WriteFile(game / "workshop.dat", "installedfiles {\nvictim.txt\n}\n");
    WriteFile(game / "victim.txt", "victim");

    // Force is needed here, as the "old a" file was written after the package and so isn't older
    // than it.
    EXPECT_TRUE(Steamworks::UpdateAddOns(true));
    EXPECT_EQ(ReadFile(game / "AddOns/Pack/Models/a.mdl"), "new a");
    EXPECT_EQ(ReadFile(game / "AddOns/Pack/a.mdl.meta"), "meta");
    EXPECT_EQ(ReadFile(game / "AddOns/Pack/README"), "readme");
    EXPECT_FALSE(FileExists(game / "AddOns/escape.txt"));
    EXPECT_TRUE(PrintedLike("Error: Refused to extract package file"));
    EXPECT_FALSE(FileExists(game / "AddOns/Gone"));
    EXPECT_TRUE(PrintedLine("Uninstalling Workshop package \"Gone\"..."));
    EXPECT_TRUE(FileExists(game / "AddOns/Mine/keep.txt"));
    EXPECT_EQ(ReadFile(game / "victim.txt"), "victim");
    EXPECT_TRUE(FileExists(game / "workshop.dat"));
    EXPECT_FALSE(FileExists(game / "AddOns/dot.txt"));

    // Without force, an installed file that is not older than the package stays.
    std::string installed = game / "AddOns/Pack/Models/a.mdl";
    WriteFile(installed, "local edit");
    // Both file times are set by hand, far after and then far before the package's own, so the
    // result doesn't depend on how quickly the test writes its files.
    struct utimbuf newer = {2000000000, 2000000000};
    ASSERT_EQ(utime(installed.c_str(), &newer), 0);
    EXPECT_TRUE(Steamworks::UpdateAddOns(false));
    EXPECT_EQ(ReadFile(installed), "local edit");
    struct utimbuf older = {1000000000, 1000000000};
    ASSERT_EQ(utime(installed.c_str(), &older), 0);
    EXPECT_TRUE(Steamworks::UpdateAddOns(false));
    EXPECT_EQ(ReadFile(installed), "new a");
}

TEST_F(AddOns, ExtractionRefusesEntriesThatLeaveTheFolder)
{
    ASSERT_TRUE(Local());
    // The entry would land in the folder above the game's, which other runs may share; the process
    // id keeps their files from being mistaken for this one.
    std::string escape = "steamtest-escape-" + std::to_string(getpid()) + ".txt";
    WriteFile(game / "pkg/Bad.zip", Zip({{"../" + escape, "bad"}, {"good.txt", "good"}, {"noext", "n"}}));
    // Indexing the table creates the entry, so extraction can be tested without a subscription or
    // a download.
    Steamworks::items[1000000020].path = game / "pkg/Bad.zip";
    std::vector<std::string> extracted;
    // A refused entry doesn't fail the extraction: the rest is still written and the answer is
    // true.
    EXPECT_TRUE(Steamworks::ExtractItemPackage(1000000020, [&](const std::string& e) { extracted.push_back(e); }));
    EXPECT_FALSE(FileExists(FileSystem::ExtractDir(game.Path()) + "/" + escape));
    EXPECT_EQ(ReadFile(game / "good.txt"), "good");
    // An entry without an extension is left out here, whereas UpdateAddOns does write README.
    EXPECT_FALSE(FileExists(game / "noext"));
    EXPECT_TRUE(PrintedLike("Error: Refused to extract package file"));
    // An item without a path, or with a broken package, gives false.
    EXPECT_FALSE(Steamworks::ExtractItemPackage(1000000021));
    WriteFile(game / "pkg/Broken.zip", "not a zip");
    Steamworks::items[1000000022].path = game / "pkg/Broken.zip";
    EXPECT_FALSE(Steamworks::ExtractItemPackage(1000000022));
    EXPECT_TRUE(PrintedLine("Error: Failed to load package \"" + game.Path() + "/pkg/Broken.zip\"."));
}

// In the player, without the platform binding: a Workshop lookup from a script never starts the
// platform, so an item's files stay out of reach until the game itself brings the platform up.
TEST(WorkshopPlayer, LookupsDoNotStartThePlatform)
{
    GameRun run;
    // The package lies where the Workshop folder of app 1000 would be, so a lookup that did start
    // the platform could find x.mdl and print something other than 0.
    WriteFile(run.home / ".morvantis/Workshop/1000/Asset_1000000005_1_X.zip", PlatformFixture::Zip({{"x.mdl", "X"}}));
    // The script asks with the item's id and without it; print puts tabs between the values, hence
    // the text searched for below.
    run.Script("print('type', FileSystem:GetFileType('x.mdl', 1000000005), FileSystem:GetFileType('x.mdl'))\n");
    RunResult r = run.Run({"+platform", "local"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("type\t0\t0"), std::string::npos) << r.output;
    // The local store was chosen but never started: it would have made its folder.
    EXPECT_FALSE(FileExists(run.home / ".morvantis/Platform"));
}

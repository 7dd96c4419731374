// The local platform store's Workshop: items with their files, subscriptions, queries, updates,
// downloads and installs.
#include "steam/LocalPlatform.h"

#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/LocalStoreFiles.h"
#include "steam/Steamworks.h"

#include <unistd.h>

#include <algorithm>

namespace Morvantis
{
    using namespace LocalStoreFiles;

    namespace
    {
        // The floor for new IDs in NewItem: an empty store starts with 1000000001, and one whose
        // highest ID is 1000000007 goes on with 1000000008.
        const uint64_t FirstItemID = 1000000001ull;
    }

    std::string LocalPlatform::ItemFolder(uint64_t item) const { return root + "/Workshop/" + String::FromULong(item); }

    // An ID of 0 or a missing item file is a quiet false that leaves out untouched. A file that is
    // there but can't be read or parsed prints an error, and by then out has been reset.
    bool LocalPlatform::LoadItem(uint64_t item, Item& out) const
    {
        std::string path = ItemFolder(item) + "/item.txt";
        if (item == 0 || TypeOf(path) != FileSystem::File) return false;
        std::string text;
        out = Item();
        if (!ReadText(path, text) || !ReadItem(text, out))
        {
            System::Print("Error: Broken Workshop item file " + String::Quote(path) + ".");
            return false;
        }
        // The ID comes from the folder asked for, not from the file's text, so it is set after
        // parsing.
        out.id = item;
        return true;
    }

    // Writes the full set of values, so callers load an item, change it and save it whole. The
    // folder must exist before the text can be written, hence the order of the two calls.
    bool LocalPlatform::SaveItem(const Item& item)
    {
        std::string folder = ItemFolder(item.id);
        return MakeDirs(folder, root) && WriteText(folder + "/item.txt", WriteItem(item));
    }

    // The folder names are the store's only index. Names that aren't whole numbers, or that lie in
    // the DLC range, are passed over. An ID listed here may still fail in LoadItem, since item.txt
    // isn't looked at.
    std::vector<uint64_t> LocalPlatform::ItemIds() const
    {
        std::vector<uint64_t> ids;
        for (const std::string& name : Entries(root + "/Workshop"))
        {
            uint64_t id = 0;
            if (ParseUInt(name, id) && id > Steamworks::MaxDLCID) ids.push_back(id);
        }
        // Entries sorts names as text, which puts 10000000000 before 1000000001. NewItem takes the
        // last ID as the highest, so the order must be numeric.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Read from the file on each call, with no copy kept in memory. Blank lines are skipped, but
    // one line that isn't a number makes the whole list empty, not just shorter.
    std::vector<uint64_t> LocalPlatform::Subscriptions() const
    {
        std::vector<uint64_t> ids;
        std::string path = root + "/subscriptions.txt";
        std::string text;
        // No file simply means nothing has been subscribed yet, so no error is printed.
        if (TypeOf(path) == 0) return ids;
        if (!ReadText(path, text))
        {
            System::Print("Error: Broken platform store file " + String::Quote(path) + ".");
            return ids;
        }
        for (const std::string& line : Lines(text))
        {
            uint64_t id = 0;
            if (line.empty()) continue;
            if (!ParseUInt(line, id))
            {
                System::Print("Error: Broken platform store file " + String::Quote(path) + ".");
                return {};
            }
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        return ids;
    }

    // Replaces the whole file, one ID to a line. An empty list writes an empty file, which
    // Subscriptions reads back as no subscriptions.
    void LocalPlatform::SaveSubscriptions(const std::vector<uint64_t>& ids)
    {
        std::string text;
        for (uint64_t id : ids) text += String::FromULong(id) + "\n";
        WriteText(root + "/subscriptions.txt", text);
    }

    // Builds the record from the item's values as loaded, except the size, which is measured by
    // walking the content folder on each call.
    ItemDetailsRecord LocalPlatform::Details(const Item& item) const
    {
        ItemDetailsRecord d;
        d.id = item.id;
        d.result = PlatformResult::OK;
        d.filetype = int(item.Number("type"));
        d.creatorapp = d.consumerapp = uint32_t(item.Number("app"));
        d.title = item.Get("title");
        d.description = item.Get("description");
        d.owner = item.Number("owner");
        d.created = uint32_t(item.Number("created"));
        d.updated = uint32_t(item.Number("updated"));
        d.visibility = int(item.Number("visibility"));
        d.tags = item.Get("tags");
        // The item's own ID serves as both handles, so no table of file handles is needed here.
        d.file = item.id;
        d.preview = item.id;
        d.filename = item.Get("filename");
        // The record holds an int, so larger trees are capped: 3221225472 bytes are given as
        // 2147483647.
        d.filesize = int(std::min<int64_t>(TreeSize(ItemFolder(item.id) + "/content"), INT32_MAX));
        d.url = item.Get("url");
        return d;
    }

    // The lookup happens at once, but the answer waits in the queue until Platform::RunCallbacks
    // delivers it. A missing item still gets a call handle and learns of FileNotFound from the
    // record.
    PlatformCall LocalPlatform::RequestUGCDetails(uint64_t item, uint32_t)
    {
        Record("RequestUGCDetails " + String::FromULong(item));
        ItemDetailsResult result;
        Item loaded;
        if (LoadItem(item, loaded)) result.details = Details(loaded);
        else result.details.result = PlatformResult::FileNotFound;
        // Set after the details are filled, so that the answer for a missing item also names the
        // ID asked for.
        result.details.id = item;
        if (NoHandle("RequestUGCDetails")) return 0;
        // An injected failure comes last and overrides both OK and FileNotFound.
        if (Failed("RequestUGCDetails")) result.details.result = InjectedCode("RequestUGCDetails");
        PlatformCall call = Platform::NewCall();
        Platform::PostResult(call, result, BusyPumps("RequestUGCDetails"));
        return call;
    }

    // Builds the item in memory only. The ID is taken once SaveItem has made its folder, so a
    // second call before that would return the same ID.
    LocalPlatform::Item LocalPlatform::NewItem(uint32_t app, int type)
    {
        std::vector<uint64_t> ids = ItemIds();
        Item item;
        // The list is sorted, so its last entry is the highest ID in the store.
        item.id = ids.empty() ? FirstItemID : std::max(ids.back() + 1, FirstItemID);
        item.values["owner"] = String::FromULong(GetSteamID());
        item.values["app"] = String::FromUInt(app);
        item.values["type"] = String::FromInt(type < 0 ? 0 : type);
        item.values["created"] = item.values["updated"] = String::FromUInt(Now());
        return item;
    }

    // Without a handle nothing is created. Otherwise the result's ID is filled in only once the
    // item is on disk, and that decides between OK and Fail.
    PlatformCall LocalPlatform::CreateItem(uint32_t app, int type)
    {
        Record("CreateItem " + String::FromUInt(app) + " " + String::FromInt(type));
        CreateItemResult result;
        if (NoHandle("CreateItem")) return 0;
        if (!Failed("CreateItem"))
        {
            Item item = NewItem(app, type);
            if (SaveItem(item)) result.id = item.id;
        }
        return Answer("CreateItem", result, result.id != 0 ? PlatformResult::OK : PlatformResult::Fail);
    }

    // Opens an update that the SetItem calls fill and SubmitItemUpdate applies and closes. It
    // needs an existing item; 0 means no update was opened.
    uint64_t LocalPlatform::StartItemUpdate(uint32_t, uint64_t item)
    {
        Record("StartItemUpdate " + String::FromULong(item));
        Item loaded;
        if (Failed("StartItemUpdate") || !LoadItem(item, loaded)) return 0;
        // Queries draw on the same counter, so an update handle never equals a query handle.
        uint64_t handle = ++lasthandle;
        updates[handle].item = item;
        return handle;
    }

    // The text is only held in the update; item.txt stays as it is until SubmitItemUpdate. The
    // handle is looked up with count first, because indexing the map with an unknown handle would
    // create an update for it.
    bool LocalPlatform::SetItemTitle(uint64_t update, const std::string& text)
    {
        Record("SetItemTitle " + text);
        if (!updates.count(update) || Failed("SetItemTitle")) return false;
        updates[update].values["title"] = text;
        return true;
    }

    // A second call before submission replaces the text of the first.
    bool LocalPlatform::SetItemDescription(uint64_t update, const std::string& text)
    {
        Record("SetItemDescription " + text);
        if (!updates.count(update) || Failed("SetItemDescription")) return false;
        updates[update].values["description"] = text;
        return true;
    }

    // Only 0, 1 and 2 are accepted. A refused value leaves an earlier one in the update standing.
    bool LocalPlatform::SetItemVisibility(uint64_t update, int visibility)
    {
        Record("SetItemVisibility " + String::FromInt(visibility));
        if (!updates.count(update) || visibility < 0 || visibility > 2 || Failed("SetItemVisibility")) return false;
        updates[update].values["visibility"] = String::FromInt(visibility);
        return true;
    }

    // Tags are kept as one text joined with commas, which Install splits again. An empty list is
    // held as empty text and so replaces the item's old tags on submission.
    bool LocalPlatform::SetItemTags(uint64_t update, const std::vector<std::string>& tags)
    {
        Record("SetItemTags " + JoinTags(tags));
        if (!updates.count(update) || Failed("SetItemTags")) return false;
        updates[update].values["tags"] = JoinTags(tags);
        return true;
    }

    // Only the path is kept. The files are copied at submission, so changes made in the folder
    // until then are included.
    bool LocalPlatform::SetItemContent(uint64_t update, const std::string& folder)
    {
        Record("SetItemContent " + folder);
        if (!updates.count(update) || Failed("SetItemContent") || !IsFolder(folder)) return false;
        updates[update].content = folder;
        return true;
    }

    // The path isn't checked here; ApplyUpdate passes over anything that isn't a regular file by
    // then.
    bool LocalPlatform::SetItemPreview(uint64_t update, const std::string& file)
    {
        Record("SetItemPreview " + file);
        if (!updates.count(update) || Failed("SetItemPreview")) return false;
        updates[update].preview = file;
        return true;
    }

    // Lays the held values over the stored item, so fields the update didn't set keep their old
    // values. An empty content or preview path means that part is left alone.
    void LocalPlatform::ApplyUpdate(const Update& update)
    {
        Item item;
        if (!LoadItem(update.item, item)) return;
        for (const auto& pair : update.values) item.values[pair.first] = pair.second;
        item.values["updated"] = String::FromUInt(Now());
        if (!update.content.empty())
        {
            std::string content = ItemFolder(item.id) + "/content";
            // CopyTree adds to what is there, so the old content goes first; otherwise files
            // dropped from the new version would stay.
            RemoveTree(content);
            // The folder the game names may itself be a link; what lies below it is copied without links.
            char* resolved = realpath(update.content.c_str(), nullptr);
            // CopyTree looks at its source without following links, so a linked folder has to be
            // resolved first or nothing would be copied.
            if (resolved != nullptr) CopyTree(resolved, content, root);
            free(resolved);
            std::vector<std::string> names = Entries(content);
            // The first name in sorted order stands for the content: with b.txt and a.zip it is
            // a.zip. Empty content keeps the former name.
            if (!names.empty()) item.values["filename"] = names[0];
            // The installed copy lies in a folder of its own and is now out of date. Install sets
            // the mark back to 0.
            if (item.Number("installed") != 0) item.values["needsupdate"] = "1";
        }
        if (!update.preview.empty() && TypeOf(update.preview) == FileSystem::File)
        {
            CopyOne(update.preview, ItemFolder(item.id) + "/preview");
        }
        // Saved last, so that the file name and the update mark set above are written too.
        SaveItem(item);
    }

    // Applies the update before returning; only the answer waits for a later pump. An injected
    // failure uses up the handle without changing the item, while a missing call handle leaves the
    // update open.
    PlatformCall LocalPlatform::SubmitItemUpdate(uint64_t update, const std::string& note)
    {
        Record("SubmitItemUpdate " + note);
        SubmitItemUpdateResult result;
        auto found = updates.find(update);
        if (found == updates.end()) return 0;
        // Read before the erase below, which ends the life of the update found points to.
        result.id = found->second.item;
        if (NoHandle("SubmitItemUpdate")) return 0;
        if (!Failed("SubmitItemUpdate")) ApplyUpdate(found->second);
        updates.erase(found);
        return Answer("SubmitItemUpdate", result, PlatformResult::OK);
    }

    // An update is applied in one go, so there is no halfway figure: an open update gives 0 of 0,
    // and a submitted or unknown handle 1 of 1.
    bool LocalPlatform::GetItemUpdateProgress(uint64_t update, uint64_t& processed, uint64_t& total)
    {
        processed = total = updates.count(update) ? 0 : 1;
        return true;
    }

    // The search runs here, and its page is stored under the new handle. Later changes to items
    // don't show in it. The page stays in memory until ReleaseQueryUGCRequest.
    uint64_t LocalPlatform::CreateQueryUserUGCRequest(uint32_t account, uint32_t creatorapp, uint32_t consumerapp, uint32_t page)
    {
        Record("CreateQueryUserUGCRequest " + String::FromUInt(account) + " " + String::FromUInt(creatorapp) + " " +
               String::FromUInt(consumerapp) + " " + String::FromUInt(page));
        std::vector<ItemDetailsRecord> found;
        for (uint64_t id : ItemIds())
        {
            Item item;
            // The low 32 bits of a Steam ID are the account number: owner 76561197960265729 is
            // account 1.
            if (LoadItem(id, item) && uint32_t(item.Number("owner") & 0xffffffffu) == account) found.push_back(Details(item));
        }
        // Items with equal titles keep the order of their IDs, so the pages of repeated queries
        // fit together.
        std::stable_sort(found.begin(), found.end(), [](const ItemDetailsRecord& a, const ItemDetailsRecord& b) { return a.title < b.title; });
        // Pages of 50, the first numbered 1.
        std::vector<ItemDetailsRecord> shown;
        // Page 0 counts as page 1. With 120 items found, page 3 starts at index 100 and holds 20;
        // page 4 is empty but still gets a handle.
        for (size_t i = size_t(page > 0 ? page - 1 : 0) * 50; i < found.size() && shown.size() < 50; ++i) shown.push_back(found[i]);
        uint64_t query = ++lasthandle;
        queries[query] = shown;
        return query;
    }

    // The results have been ready since the query was created, so this only posts their count. The
    // query stays open for GetQueryUGCResult.
    PlatformCall LocalPlatform::SendQueryUGCRequest(uint64_t query)
    {
        Record("SendQueryUGCRequest");
        QueryCompletedResult result;
        auto found = queries.find(query);
        if (found == queries.end()) return 0;
        result.query = query;
        result.returned = result.total = int(found->second.size());
        return Answer("SendQueryUGCRequest", result, PlatformResult::OK);
    }

    // The index counts within the stored page, from 0. On false, details keeps its old value.
    bool LocalPlatform::GetQueryUGCResult(uint64_t query, int index, ItemDetailsRecord& details)
    {
        auto found = queries.find(query);
        if (found == queries.end() || index < 0 || index >= int(found->second.size())) return false;
        details = found->second[size_t(index)];
        return true;
    }

    // Ends the handle, so results must be read before this. A second release returns false.
    bool LocalPlatform::ReleaseQueryUGCRequest(uint64_t query) { return queries.erase(query) != 0; }

    // The item must exist to be added. This only changes the list; downloading is asked for
    // through DownloadItem.
    PlatformCall LocalPlatform::SubscribeItem(uint64_t item)
    {
        Record("SubscribeItem " + String::FromULong(item));
        SubscribeItemResult result;
        result.id = item;
        Item loaded;
        bool exists = LoadItem(item, loaded);
        if (exists && !Failed("SubscribeItem") && !NoHandle("SubscribeItem"))
        {
            std::vector<uint64_t> ids = Subscriptions();
            if (std::find(ids.begin(), ids.end(), item) == ids.end()) ids.push_back(item);
            SaveSubscriptions(ids);
        }
        return Answer("SubscribeItem", result, exists ? PlatformResult::OK : PlatformResult::FileNotFound);
    }

    // The item isn't looked up, so a subscription can be dropped even when its folder is gone.
    // Dropping one that isn't in the list is also OK. Installed files stay.
    PlatformCall LocalPlatform::UnsubscribeItem(uint64_t item)
    {
        Record("UnsubscribeItem " + String::FromULong(item));
        UnsubscribeItemResult result;
        result.id = item;
        if (!Failed("UnsubscribeItem") && !NoHandle("UnsubscribeItem"))
        {
            std::vector<uint64_t> ids = Subscriptions();
            ids.erase(std::remove(ids.begin(), ids.end(), item), ids.end());
            SaveSubscriptions(ids);
        }
        return Answer("UnsubscribeItem", result, PlatformResult::OK);
    }

    int LocalPlatform::GetNumSubscribedItems()
    {
        Record("GetNumSubscribedItems");
        return int(Subscriptions().size());
    }

    // Fills ids in the order of the subscription file and returns how many were written. With a
    // max of 0 or less, nothing is written.
    int LocalPlatform::GetSubscribedItems(uint64_t* ids, int max)
    {
        Record("GetSubscribedItems");
        std::vector<uint64_t> subscribed = Subscriptions();
        int n = 0;
        for (; n < max && n < int(subscribed.size()); ++n) ids[n] = subscribed[size_t(n)];
        return n;
    }

    // Several bits can be set at once, such as Installed with NeedsUpdate. An item that can't be
    // loaded gives 0, even if its ID is still in the subscription file.
    uint32_t LocalPlatform::GetItemState(uint64_t item)
    {
        Item loaded;
        if (!LoadItem(item, loaded)) return 0;
        uint32_t state = 0;
        std::vector<uint64_t> subscribed = Subscriptions();
        if (std::find(subscribed.begin(), subscribed.end(), item) != subscribed.end()) state |= ItemState::Subscribed;
        if (loaded.Number("legacy")) state |= ItemState::LegacyItem;
        if (loaded.Number("installed")) state |= ItemState::Installed;
        if (loaded.Number("needsupdate")) state |= ItemState::NeedsUpdate;
        // A running download is known only from this list in memory, not from item.txt.
        for (const Download& download : pendingdownloads)
        {
            if (download.item == item) state |= ItemState::Downloading;
        }
        return state;
    }

    // True means the download was queued with the number of pumps it has to wait, not that any
    // files are in place.
    bool LocalPlatform::DownloadItem(uint64_t item, bool)
    {
        Record("DownloadItem " + String::FromULong(item));
        Item loaded;
        if (Failed("DownloadItem") || !LoadItem(item, loaded)) return false;
        pendingdownloads.push_back({item, BusyPumps("DownloadItem")});
        return true;
    }

    // Copies the stored content to the item's installed folder, then hands its package to the
    // engine's Workshop folder. An item without a package still counts as installed.
    void LocalPlatform::Install(uint64_t item)
    {
        Item loaded;
        if (!LoadItem(item, loaded)) return;
        std::string installed = root + "/Installed/" + String::FromULong(item);
        RemoveTree(installed);
        CopyTree(ItemFolder(item) + "/content", installed, root);
        // CopyTree makes no folder when the item has no content, yet GetItemInstallInfo names this
        // folder for every installed item.
        MakeDirs(installed, root);
        loaded.values["installed"] = "1";
        loaded.values["needsupdate"] = "0";
        // Saved before the package step, which may return early.
        SaveItem(loaded);
        // The item's package goes where the engine looks for Workshop packages.
        std::string workshop = Steamworks::GetWorkshopPath();
        std::string package;
        // Names come sorted, so the first zip by name is taken, with its extension in upper or
        // lower case. Folders inside aren't searched.
        for (const std::string& name : Entries(installed))
        {
            if (TypeOf(installed + "/" + name) == FileSystem::File && String::Lower(FileSystem::ExtractExt(name)) == "zip")
            {
                package = installed + "/" + name;
                break;
            }
        }
        // The folder is given as its own base, so links anywhere along its path are followed.
        if (workshop.empty() || package.empty() || !MakeDirs(workshop, workshop)) return;
        WorkshopItemInfo info;
        info.id = item;
        info.owner = loaded.Number("owner");
        info.title = loaded.Get("title");
        if (!loaded.Get("tags").empty()) info.tags = String::Split(loaded.Get("tags"), ",");
        std::string target = workshop + "/" + Steamworks::GetPackageName(info);
        // An older package of the same item goes first.
        for (const std::string& name : Entries(workshop))
        {
            std::vector<std::string> pieces = String::Split(name, "_");
            // The ID is the second piece between underscores: a_1000000001_b.zip belongs to item
            // 1000000001. Matching by ID also finds a package whose other pieces differ from the
            // new name.
            if (pieces.size() >= 2 && pieces[1] == String::FromULong(item) && TypeOf(workshop + "/" + name) == FileSystem::File)
            {
                unlink((workshop + "/" + name).c_str());
            }
        }
        // Copied after the clean-up, because the new package's own name could match the test above
        // and be removed with the old ones.
        CopyOne(package, target);
    }

    // Downloads have no partial progress: done is 0 while the item is in the queue and equals
    // total otherwise.
    bool LocalPlatform::GetItemDownloadInfo(uint64_t item, uint64_t& done, uint64_t& total)
    {
        Item loaded;
        if (!LoadItem(item, loaded)) return false;
        total = uint64_t(TreeSize(ItemFolder(item) + "/content"));
        done = (GetItemState(item) & ItemState::Downloading) ? 0 : total;
        return true;
    }

    // Answers only for installed items. The size is that of the installed copy, while the time is
    // the item's last update and not the moment of installing.
    bool LocalPlatform::GetItemInstallInfo(uint64_t item, uint64_t& size, std::string& folder, uint32_t& time)
    {
        Item loaded;
        if (Failed("GetItemInstallInfo") || !LoadItem(item, loaded) || !loaded.Number("installed")) return false;
        folder = root + "/Installed/" + String::FromULong(item);
        // A path of 1024 characters or more is refused; folder has been set by then, but size and
        // time haven't.
        if (folder.size() >= 1024) return false;
        size = uint64_t(TreeSize(folder));
        time = uint32_t(loaded.Number("updated"));
        return true;
    }
}

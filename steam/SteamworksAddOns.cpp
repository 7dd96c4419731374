// Workshop subscriptions, downloads, DLC packages and add-on folders with their install lists.
#include "steam/Steamworks.h"

#include "steam/PlatformSettings.h"
#include "core/FileSystem.h"
#include "core/Package.h"
#include "core/PackageFile.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "steam/Platform.h"
#include "steam/PlatformWait.h"
#include "steam/SteamworksCallbackHandler.h"

#include <chrono>
#include <climits>
#include <cstdlib>

namespace Morvantis
{
    namespace
    {
        // SubscribeInterval is handed to the waits for a subscribe or unsubscribe result, and
        // DownloadInterval is the pause between two rounds of DownloadItem's loop.
        const int SubscribeInterval = 10;
        const int DownloadInterval = 10;
        const std::string InstallListName = "workshop.dat";


        // The password must not linger in freed memory.
        void Wipe(std::string& text)
        {
            // The writes go through a volatile pointer because the text is cleared right after.
            // Through an ordinary pointer the compiler could drop them as stores nobody reads. An
            // empty string is fine, since element 0 is then its terminator and the loop does not
            // run.
            volatile char* bytes = &text[0];
            for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
            text.clear();
        }

        // The absolute path with links, "." and ".." worked out, or an empty string when the path
        // does not exist or cannot be resolved. Callers use the empty result as a test for
        // existence. With a null buffer realpath allocates the text itself, so it is freed here
        // after the copy.
        std::string Resolved(const std::string& path)
        {
            char* resolved = realpath(path.c_str(), nullptr);
            if (resolved == nullptr) return "";
            std::string text = resolved;
            free(resolved);
            return text;
        }

        // Whether an existing path lies inside an existing folder once links are followed.
        bool ResolvesInside(const std::string& inner, const std::string& outer)
        {
            std::string a = Resolved(inner), b = Resolved(outer);
            if (a.empty() || b.empty()) return false;
            // The character after the shared prefix must be a slash; otherwise "/g/AddOns2" would
            // count as inside "/g/AddOns". The root folder is a case of its own because its path
            // already ends in the slash. Equal paths count as inside, so a caller that needs a
            // true subfolder must test for that as well.
            return a == b || b == "/" || (a.compare(0, b.size(), b) == 0 && a.size() > b.size() && a[b.size()] == '/');
        }

        std::string LowerExt(const std::string& name) { return String::Lower(FileSystem::ExtractExt(FileSystem::StripDir(name))); }

        // Writes one package entry below folder with the entry password set only while it is read.
        bool ExtractEntry(Package* package, const std::string& key, const std::string& folder)
        {
            // The swap puts the password into the package and whatever the package held into
            // secret, which is why both strings are wiped afterwards. The result is kept in a
            // variable so that the wiping happens whether or not the entry was written.
            std::string secret = PlatformSettings::EntryPassword();
            package->password.swap(secret);
            package->passwordverified = true;
            bool written = package->ExtractFile(key, folder);
            Wipe(package->password);
            Wipe(secret);
            return written;
        }

        // The package's entries: those with a wanted extension first, the "meta" ones after them.
        std::vector<std::string> EntryOrder(Package* package, bool withoutext)
        {
            // With "a.meta", "a.tex" and "readme" in the package, the result is "a.tex", "a.meta",
            // and "readme" joins the first group only when withoutext is set. The keys are copied,
            // so the list does not depend on the package's map afterwards.
            std::vector<std::string> first, last;
            for (const auto& pair : package->entries)
            {
                // The root folder sits in the same map as the real entries and is recognised by
                // its pointer.
                if (pair.first.empty() || pair.second == package->root) continue;
                std::string ext = LowerExt(pair.first);
                if (ext == "meta") last.push_back(pair.first);
                else if (!ext.empty() || withoutext) first.push_back(pair.first);
            }
            first.insert(first.end(), last.begin(), last.end());
            return first;
        }

        // The first entry of a folder listing whose name has the item id as its second "_" piece.
        std::string FindItemEntry(const std::vector<std::string>& names, uint64_t item)
        {
            // Whole pieces are compared, so item 12 does not match "Asset_123_456_Town.zip" while
            // item 123 does. An empty result means no match, and callers must test for it before
            // joining it to a folder, or the path would name the folder itself.
            std::string id = String::FromULong(item);
            for (const std::string& name : names)
            {
                std::vector<std::string> pieces = String::Split(name, "_");
                if (pieces.size() >= 2 && pieces[1] == id) return name;
            }
            return "";
        }
    }

    std::string Steamworks::SafeTitle(const std::string& title)
    {
        std::string safe;
        for (char c : title)
        {
            // Plain char may be signed, and then the bytes of non-ASCII UTF-8 letters would be
            // negative and fall under the control character test. The cast keeps them in the
            // title.
            unsigned char byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\') continue;
            // Dots are dropped only while nothing has been kept yet, so "../.town/x" becomes
            // "townx" and "v1.2" stays as it is. A title of nothing but dots ends up as
            // "Untitled".
            if (safe.empty() && c == '.') continue;
            safe += c;
        }
        return safe.empty() ? "Untitled" : safe;
    }

    // Builds names such as "Asset_123_456_My Map.zip" from the title "My: Map?", item 123 and
    // owner 456. The order of the pieces is a contract: FindItemEntry looks for the id in the
    // second one, and UpdateAddOns takes only names starting with "Asset" and reads the title from
    // the fourth.
    std::string Steamworks::GetPackageName(const WorkshopItemInfo& info)
    {
        std::string title;
        for (char c : info.title)
        {
            if (std::string("\\/:*?\"<>|").find(c) == std::string::npos) title += c;
        }
        std::string kind = info.HasTag("Game") ? "Game" : "Asset";
        return kind + "_" + String::FromULong(info.id) + "_" + String::FromULong(info.owner) + "_" + SafeTitle(title) + ".zip";
    }

    // Lines before the header are skipped, and a line "}" ends the list. Both markers are compared
    // before any trimming, so they must match exactly. An entry line loses its surrounding blanks
    // and its quotes. A null stream gives an empty list, and the stream is not released here: that
    // stays with the caller.
    std::vector<std::string> Steamworks::ReadInstallList(Stream* stream)
    {
        std::vector<std::string> entries;
        bool started = false;
        while (stream != nullptr && !stream->EOF())
        {
            std::string line = stream->ReadLine();
            if (line.empty()) continue;
            if (line == "}") break;
            if (!started)
            {
                started = line == "installedfiles {";
                continue;
            }
            entries.push_back(String::Replace(String::Trim(line), "\"", ""));
        }
        return entries;
    }

    // This judges the text alone and does not look at the disk; links are UninstallAddOn's
    // concern. A null character is refused because C path functions stop at it and would act on a
    // shorter name than the one checked. Only a whole ".." part is refused, so "a/../b" fails and
    // "a..b" passes.
    bool Steamworks::SafeInstallEntry(const std::string& entry)
    {
        if (entry.empty() || entry[0] == '/') return false;
        if (entry.find('\\') != std::string::npos || entry.find('\0') != std::string::npos) return false;
        for (const std::string& part : FileSystem::SplitPath(entry))
        {
            if (part == "..") return false;
        }
        return true;
    }

    bool Steamworks::SubscribeItem(uint64_t item)
    {
        if (!CloudAvailable()) return false;
        SubscribeItemResult result;
        int code = PlatformWait::AwaitCode(Platform::UGC()->SubscribeItem(item), result, SubscribeInterval);
        if (code != PlatformResult::OK)
        {
            System::Print("Error: RemoteStorageSubscribePublishedFileResult = " + String::FromInt(code));
            return false;
        }
        // The item is recorded only once its details have arrived, so false can also mean that the
        // subscription went through but the details could not be fetched.
        WorkshopItemInfo info;
        if (!GetItemInfo(item, info)) return false;
        items[item] = info;
        return true;
    }

    // Rebuilds items from the DLC folder and then from the user's subscriptions. The DLC comes
    // first and needs no connection, so it is listed even when a later check returns false. Unlike
    // items, packages is not cleared: old entries stay until they are overwritten.
    bool Steamworks::UpdateSubscriptions()
    {
        if (!Initialize()) return false;
        items.clear();
        std::string dlcfolder = System::AppPath + "/DLC";
        std::vector<std::string> names;
        FileSystem::ListDir(dlcfolder, names);
        for (const std::string& name : names)
        {
            // A file named "x_1234_y_Town.zip" is recorded under id 1234 with the title "Town".
            // Names with fewer than four pieces are ignored.
            std::vector<std::string> pieces = String::Split(name, "_");
            if (pieces.size() < 4) continue;
            uint64_t app = String::UInt64(pieces[1]);
            packages[app] = dlcfolder + "/" + name;
            WorkshopItemInfo& info = items[app];
            info.id = app;
            info.title = FileSystem::StripExt(pieces[3]);
            info.created = info.updated = 0;
            info.path = dlcfolder + "/" + name;
        }
        if (!Platform::User()->BLoggedOn())
        {
            System::Print("Could not connect to Steam servers.");
            return false;
        }
        if (!Platform::RemoteStorage()->IsCloudEnabledForAccount())
        {
            System::Print("Error: Steam cloud disabled for account.");
            return false;
        }
        if (!Platform::RemoteStorage()->IsCloudEnabledForApp())
        {
            System::Print("Error: Steam cloud disabled for app.");
            return false;
        }
        std::vector<WorkshopItemInfo> subscribed;
        if (!GetSubscribedItems(subscribed, false))
        {
            System::Print("Error: Failed to retrieve subscribed files.");
            return false;
        }
        std::string workshop = GetWorkshopPath();
        for (const WorkshopItemInfo& info : subscribed)
        {
            items[info.id] = info;
            // Libraries, plugins and add-ons are listed in items but get no package path here.
            if (!info.HasTag("Library") && !info.HasTag("Plugin") && !info.HasTag("Addon"))
            {
                packages[info.id] = workshop + "/" + GetPackageName(info);
            }
        }
        return true;
    }

    bool Steamworks::UnsubscribeItem(uint64_t item)
    {
        if (!CloudAvailable()) return false;
        UnsubscribeItemResult result;
        int code = PlatformWait::AwaitCode(Platform::UGC()->UnsubscribeItem(item), result, SubscribeInterval);
        if (code != PlatformResult::OK)
        {
            System::Print("Error: RemoteStorageUnsubscribePublishedFileResult = " + String::FromInt(code));
            return false;
        }
        // The local package is removed only after the platform has accepted the request. The
        // packages entry is emptied, not erased, so a reader must take an empty path as no
        // package. The record in items stays until UpdateSubscriptions rebuilds the map.
        std::string workshop = GetWorkshopPath();
        std::vector<std::string> names;
        FileSystem::ListDir(workshop, names);
        std::string name = FindItemEntry(names, item);
        if (!name.empty()) FileSystem::DeleteFile(workshop + "/" + name);
        packages[item] = "";
        return true;
    }

    bool Steamworks::UnsubscribeAll()
    {
        if (!Initialize()) return false;
        int n = Platform::UGC()->GetNumSubscribedItems();
        if (n < 1) return true;
        std::vector<uint64_t> ids(size_t(n), 0);
        // The second call returns how many ids it really filled in, and the loop must use that
        // number, not the earlier count. One failed item does not stop the others; it only turns
        // the result to false.
        n = Platform::UGC()->GetSubscribedItems(ids.data(), n);
        bool all = true;
        for (int i = 0; i < n; ++i)
        {
            if (!UnsubscribeItem(ids[i])) all = false;
        }
        return all;
    }

    // Fetches the item if it is missing or outdated, waits for it, and puts its location into
    // path. The wait is tied to the callback handler: it ends when OnDownloadItemResult sets
    // downloaditem back to 0. With skip set nothing is requested and path keeps the caller's
    // value.
    bool Steamworks::DownloadItem(uint64_t item, bool skip, std::string& path, DownloadProgress progress)
    {
        if (!CloudAvailable()) return false;
        if (skip) return true;
        PlatformUGC* ugc = Platform::UGC();
        uint32_t state = ugc->GetItemState(item);
        if (!(state & ItemState::Installed) || (state & ItemState::NeedsUpdate))
        {
            // The id is set before the request so that the handler already knows which result to
            // match. A refused request has to reset it, as no result will follow.
            callbackhandler->downloaditem = item;
            if (!ugc->DownloadItem(item, true))
            {
                callbackhandler->downloaditem = 0;
                System::Print("Error: SteamUGC::DownloadItem() failed.");
                return false;
            }
            System::Print("Downloading Workshop item \"" + String::FromULong(item) + "\".");
            float fraction = 0.0f;
            // The limit runs from the start of the whole download and is not renewed by progress.
            // The steady clock keeps changes to the system time from shortening or stretching it.
            auto start = std::chrono::steady_clock::now();
            while (callbackhandler != nullptr && callbackhandler->downloaditem == item)
            {
                Platform::RunCallbacks();
                if (progress)
                {
                    uint64_t done = 0, total = 0;
                    // While no size is known the last fraction is kept, which also avoids dividing
                    // by zero.
                    if (ugc->GetItemDownloadInfo(item, done, total) && total > 0) fraction = float(double(done) / double(total));
                    if (!progress(item, fraction)) return false;
                }
                // Running the callbacks above may just have ended the download. Leaving here keeps
                // a finished download from being reported as timed out and saves a last delay.
                if (callbackhandler->downloaditem != item) break;
                // A download that never reports back ends as a failure instead of hanging.
                if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(waittimeout))
                {
                    callbackhandler->downloaditem = 0;
                    System::Print("Error: SteamUGC::DownloadItem() failed. (" + String::FromInt(PlatformResult::Timeout) + ")");
                    return false;
                }
                Time::Delay(DownloadInterval);
            }
        }
        // The handler ends the wait whatever the result code was, so the state is asked for anew
        // to learn whether the item is really there.
        if (!(ugc->GetItemState(item) & ItemState::Installed))
        {
            System::Print("Error: Item state says it's not downloaded.");
            return false;
        }
        uint64_t size = 0;
        uint32_t time = 0;
        std::string folder;
        if (!ugc->GetItemInstallInfo(item, size, folder, time))
        {
            System::Print("Error: GetItemInstallInfo() failed.");
            return false;
        }
        // For a legacy item the platform reports the path of the file itself in place of a folder,
        // so there is nothing to list.
        if (state & ItemState::LegacyItem)
        {
            path = folder;
            return true;
        }
        // Only the first listed name is used. If the folder cannot be read or is empty, path keeps
        // what the caller put in, which for DownloadItemPackage is the expected package path.
        std::vector<std::string> names;
        if (!FileSystem::ListDir(folder, names)) System::Print("Error: Failed to read directory \"" + folder + "\".");
        else if (names.empty()) System::Print("Error: No files found in directory \"" + folder + "\".");
        else path = folder + "/" + names[0];
        return true;
    }

    bool Steamworks::DownloadItemPackage(uint64_t item, DownloadProgress progress)
    {
        if (!Initialize() || !CloudAvailable()) return false;
        WorkshopItemInfo info;
        if (!GetFileInfo(item, info))
        {
            System::Print("Error: File ID not found in subscribed files.");
            return false;
        }
        // This is the expected place of the package. DownloadItem may replace path with the real
        // location, which then goes into the item's record, while packages keeps the expected
        // name.
        std::string path = GetWorkshopPath() + "/" + GetPackageName(info);
        packages[item] = path;
        bool downloaded = DownloadItem(item, false, path, progress);
        if (!downloaded) System::Print("Error: Failed to download Workshop item.");
        info.path = path;
        items[item] = info;
        return downloaded;
    }

    bool Steamworks::ExtractItemPackage(uint64_t item, std::function<void(const std::string&)> callback)
    {
        // The path must have been recorded beforehand, by UpdateSubscriptions for DLC or by
        // DownloadItemPackage. An id without one ends here with false.
        WorkshopItemInfo& info = items[item];
        if (info.path.empty()) return false;
        Package* package = Package::Load(info.path, "", true);
        if (package == nullptr)
        {
            System::Print("Error: Failed to load package \"" + info.path + "\".");
            return false;
        }
        // The files go to the current directory, so the caller must have changed to the target
        // folder first. Entries without an extension are left out.
        std::string folder = FileSystem::GetDir();
        for (const std::string& key : EntryOrder(package, false))
        {
            ExtractEntry(package, key, folder);
            if (callback) callback(package->entries[key]->name);
        }
        delete package;
        return true;
    }

    Stream* Steamworks::ReadItemFile(uint64_t item, const std::string& entry)
    {
        std::string workshop = GetWorkshopPath();
        if (workshop.empty()) return nullptr;
        // Packages carry the id as the second piece of their name; a bare id is taken as well.
        std::string name = String::FromULong(item);
        if (FileSystem::GetFileType(workshop + "/" + name) != FileSystem::File)
        {
            std::vector<std::string> names;
            FileSystem::ListDir(workshop, names);
            name = FindItemEntry(names, item);
            if (name.empty()) return nullptr;
        }
        Package* package = Package::LoadWorkshop(workshop + "/" + name);
        if (package == nullptr) return nullptr;
        Stream* stream = nullptr;
        // Entries are keyed in lower case, so the caller's spelling does not matter. A missing
        // entry and the root folder both give null.
        auto found = package->entries.find(String::Lower(entry));
        if (found != package->entries.end() && found->second != package->root) stream = found->second->Read();
        return stream;
    }

    // Works in two passes: it refreshes installed add-ons from the "Asset" packages in the
    // Workshop folder, then uninstalls those whose package is gone. The "AddOns" paths are
    // relative, so the current directory must be the one that holds that folder.
    bool Steamworks::UpdateAddOns(bool force)
    {
        std::string workshop = GetWorkshopPath();
        std::vector<std::string> names;
        bool listed = !workshop.empty() && FileSystem::ListDir(workshop, names);
        std::vector<std::string> present;
        for (const std::string& name : names)
        {
            std::vector<std::string> pieces = String::Split(name, "_");
            if (pieces.size() < 4 || pieces[0] != "Asset") continue;
            std::string title = SafeTitle(FileSystem::StripExt(pieces[3]));
            std::string folder = "AddOns/" + title;
            // The title is noted before the checks below, so an add-on whose package cannot be
            // loaded still counts as present and is not uninstalled in the second pass.
            present.push_back(title);
            // Only a folder that already has an install list is refreshed; a package alone does
            // not install anything here.
            if (FileSystem::GetFileType(folder + "/" + InstallListName) != FileSystem::File) continue;
            std::string packagepath = workshop + "/" + name;
            Package* package = Package::Load(packagepath, "", false);
            if (package == nullptr) continue;
            uint32_t packagetime = uint32_t(FileSystem::GetFileTime(packagepath));
            for (const std::string& key : EntryOrder(package, true))
            {
                // Entries are written under their own spelling; the key is lower case.
                std::string installed = folder + "/" + package->entries[key]->name;
                // With a package time of 200, a file from 150 is written again, while one from 200
                // or 250 is left alone. A missing file is always written, and force writes all of
                // them.
                if (!force && FileSystem::GetFileType(installed) == FileSystem::File &&
                    uint32_t(FileSystem::GetFileTime(installed)) >= packagetime)
                {
                    continue;
                }
                ExtractEntry(package, key, folder);
            }
            delete package;
        }
        // If the Workshop folder could not be read, present is empty, and going on would uninstall
        // every add-on that has an install list.
        if (!listed) return true;
        std::vector<std::string> addons;
        FileSystem::ListDir("AddOns", addons);
        for (const std::string& entry : addons)
        {
            bool kept = false;
            // Case is ignored, so a folder whose name differs from the title only in case is kept.
            for (const std::string& title : present) kept = kept || String::Lower(title) == String::Lower(entry);
            if (kept) continue;
            // ResolvesInside also accepts the folder itself, so the second test below is what
            // rules out an entry that leads back to AddOns.
            std::string folder = "AddOns/" + entry;
            // A linked folder may lead anywhere: only folders that stay below AddOns are removed.
            if (!ResolvesInside(folder, "AddOns") || Resolved(folder) == Resolved("AddOns")) continue;
            // Folders without an install list did not come from a package as far as can be told,
            // so they stay.
            if (FileSystem::GetFileType(folder + "/" + InstallListName) == FileSystem::File) UninstallAddOn(folder);
        }
        return true;
    }

    // Deletes the files named in the install list, then the list, then the folder if nothing is
    // left in it. Files the list does not name survive and keep the folder in place. The list goes
    // last because it marks the folder as an installed add-on: while it exists, UpdateAddOns can
    // find the folder again.
    bool Steamworks::UninstallAddOn(const std::string& folder)
    {
        System::Print("Uninstalling Workshop package \"" + FileSystem::StripDir(folder) + "\"...");
        std::string list = folder + "/" + InstallListName;
        if (FileSystem::GetFileType(list) != FileSystem::File) return false;
        Stream* stream = FileSystem::ReadFile(list);
        std::vector<std::string> entries = ReadInstallList(stream);
        if (stream != nullptr) stream->Release();
        for (const std::string& entry : entries)
        {
            std::string path = folder + "/" + entry;
            // The list is downloaded: a name that leaves the folder, or a folder linked out of it, is refused.
            std::string parent = FileSystem::ExtractDir(path);
            // A parent that does not exist has nothing to delete. It is told apart here because
            // ResolvesInside returns false for it too, and an entry already gone would be reported
            // as refused.
            bool parentexists = !Resolved(parent).empty();
            if (!SafeInstallEntry(entry) || (parentexists && !ResolvesInside(parent, folder)))
            {
                System::Print("Error: Refused to delete " + String::Quote(entry) + " outside the add-on folder " + String::Quote(folder) + ".");
                continue;
            }
            if (parentexists) FileSystem::DeleteFile(path);
        }
        if (FileSystem::DeleteFile(list))
        {
            std::vector<std::string> left;
            if (FileSystem::ListDir(folder, left) && left.empty()) FileSystem::DeleteDir(folder, false);
            return true;
        }
        return false;
    }

    int Steamworks::CountWorkshopItems() { return int(items.size()); }

    // The index follows the map's ascending key order, so with items 5 and 9 index 1 is 9. Adding
    // or removing items shifts it, so an index must not be kept across UpdateSubscriptions. Out of
    // range gives 0.
    uint64_t Steamworks::GetWorkshopItemID(int index)
    {
        if (index < 0 || index >= int(items.size())) return 0;
        auto it = items.begin();
        std::advance(it, index);
        return it->second.id;
    }

    std::string Steamworks::GetItemPath(uint64_t item)
    {
        // A lookup with find leaves the map unchanged for an unknown id. The empty result stands
        // both for an unknown item and for one without a recorded path.
        auto found = items.find(item);
        return found == items.end() ? "" : found->second.path;
    }

    std::string Steamworks::GetItemTitle(uint64_t item)
    {
        // Ids up to MaxDLCID are DLC, whose titles come from the file names read by
        // UpdateSubscriptions. Item 1234 is answered from the map, while 300000000 goes to
        // GetFileInfo.
        if (item <= MaxDLCID) return items[item].title;
        WorkshopItemInfo info;
        if (!GetFileInfo(item, info)) return "";
        return info.title;
    }
}

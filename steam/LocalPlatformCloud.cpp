// The local platform store's cloud files: the user's files under a quota, their streams, shares
// and published files.
#include "steam/LocalPlatform.h"

#include "core/FileSystem.h"
#include "core/String.h"
#include "steam/LocalStoreFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace Morvantis
{
    using namespace LocalStoreFiles;

    // Keeps the user's files below root/Cloud and lets them be read, streamed in, shared and
    // published as Workshop items. Names pass through CloudPath, which gives an empty string for a
    // refused one. A stream collects its bytes in a part file outside the cloud folder and moves
    // it into place on close. Publishing creates and saves an item, while later edits gather in
    // the updates map until a commit applies them. Methods with lasting effects check the injected
    // failures before acting, because Answer changes only the reported result.
    bool LocalPlatform::IsCloudEnabledForAccount() { return Setting("cloudaccount", 1) != 0; }

    bool LocalPlatform::IsCloudEnabledForApp() { return Setting("cloudapp", 1) != 0; }

    // Builds the path one part at a time and tests each step. For "saves/a.txt" it checks Cloud,
    // then Cloud/saves, then Cloud/saves/a.txt. An empty result means the name was refused.
    std::string LocalPlatform::CloudPath(const std::string& name) const
    {
        if (!SafeName(name)) return "";
        // A link inside the cloud folder could carry a write or a delete out of the store.
        std::string path = root + "/Cloud";
        // The loop tests only what lies below the cloud folder, so the folder itself needs its own
        // test.
        if (IsLink(path)) return "";
        for (const std::string& part : FileSystem::SplitPath(name))
        {
            path += "/" + part;
            // Testing inside the loop catches a linked folder in the middle of the path; a test of
            // the full path alone would see just the last part.
            if (IsLink(path)) return "";
        }
        return path;
    }

    bool LocalPlatform::FileExists(const std::string& name)
    {
        std::string path = CloudPath(name);
        // A folder of that name does not count as a file, so the result is false for it.
        return !path.empty() && TypeOf(path) == FileSystem::File;
    }

    bool LocalPlatform::FileDelete(const std::string& name)
    {
        Record("FileDelete " + name);
        std::string path = CloudPath(name);
        // An injected failure returns before unlink, so the file is still there afterwards.
        if (path.empty() || Failed("FileDelete") || TypeOf(path) != FileSystem::File) return false;
        return unlink(path.c_str()) == 0;
    }

    int LocalPlatform::GetFileSize(const std::string& name)
    {
        std::string path = CloudPath(name);
        // A refused name takes the same route as a size that cannot be read: both are negative
        // here and become 0 below. A result of 0 therefore does not tell a missing file from an
        // empty one; FileExists does.
        int64_t size = path.empty() ? -1 : SizeOf(path);
        // Sizes beyond the int range are capped, so a 3 GiB file reports 2147483647 instead of a
        // wrapped value.
        return size < 0 ? 0 : int(std::min<int64_t>(size, INT32_MAX));
    }

    int LocalPlatform::FileRead(const std::string& name, void* data, int size)
    {
        std::string path = CloudPath(name);
        // A negative size must stop here, since the cast to size_t below would turn it into a huge
        // count.
        if (path.empty() || size <= 0 || TypeOf(path) != FileSystem::File) return 0;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return 0;
        size_t read = std::fread(data, 1, size_t(size), file);
        std::fclose(file);
        // May be less than asked when the file is shorter. It cannot exceed size, so it fits an
        // int.
        return int(read);
    }

    bool LocalPlatform::GetQuota(uint64_t& total, uint64_t& available)
    {
        if (Failed("GetQuota")) return false;
        // Without a "quota" setting the total is 1073741824 bytes.
        total = Setting("quota", 1ull << 30);
        // Measured from the folder on each call, so there is no running count to keep in step.
        // Unfinished streams lie in root/Streams and are not included.
        uint64_t used = uint64_t(TreeSize(root + "/Cloud"));
        // The subtraction is unsigned: with a total of 1000, 300 used leaves 700, but 1200 used
        // would wrap to a huge number, so it gives 0.
        available = used >= total ? 0 : total - used;
        return true;
    }

    uint64_t LocalPlatform::FileWriteStreamOpen(const std::string& name)
    {
        Record("FileWriteStreamOpen " + name);
        if (CloudPath(name).empty() || Failed("FileWriteStreamOpen") || !MakeDirs(root + "/Streams", root)) return 0;
        // The number also names the part file, so two open streams for the same cloud name do not
        // mix their bytes.
        uint64_t handle = ++lasthandle;
        std::string part = root + "/Streams/" + String::FromULong(handle) + ".part";
        // Creates the part file, or empties one left under the same number, since the chunks are
        // appended. Closing without any chunk thus gives an empty cloud file.
        FILE* file = std::fopen(part.c_str(), "wb");
        if (file == nullptr) return 0;
        std::fclose(file);
        // Registered only once the part file exists, so a failed open leaves no entry behind.
        streams[handle] = name;
        return handle;
    }

    bool LocalPlatform::FileWriteStreamWriteChunk(uint64_t stream, const void* data, int size)
    {
        Record("FileWriteStreamWriteChunk " + String::FromInt(size));
        if (!streams.count(stream) || size < 0 || Failed("FileWriteStreamWriteChunk")) return false;
        std::string part = root + "/Streams/" + String::FromULong(stream) + ".part";
        // Opened for appending and closed again for each chunk, so no file stays open between
        // calls and the bytes follow the order of the calls.
        FILE* file = std::fopen(part.c_str(), "ab");
        if (file == nullptr) return false;
        // An empty chunk succeeds without touching data, which may then be null.
        bool written = size == 0 || std::fwrite(data, 1, size_t(size), file) == size_t(size);
        // fclose stands first so that it runs even after a short write. Its result counts because
        // buffered bytes may fail to reach the disk only then.
        return std::fclose(file) == 0 && written;
    }

    bool LocalPlatform::FileWriteStreamClose(uint64_t stream)
    {
        Record("FileWriteStreamClose");
        auto found = streams.find(stream);
        if (found == streams.end()) return false;
        std::string part = root + "/Streams/" + String::FromULong(stream) + ".part";
        // The name is read before the erase below, which ends the iterator's validity.
        std::string target = CloudPath(found->second);
        // The handle is used up whatever happens next, so a second close returns false and a
        // failed one cannot be retried.
        streams.erase(found);
        // The order matters: an injected failure stops before anything is created, and the
        // target's folder must exist before the rename. The rename replaces an earlier file of
        // that name in one step, so readers do not see a half-written one.
        if (Failed("FileWriteStreamClose") || !MakeDirs(FileSystem::ExtractDir(target), root) || std::rename(part.c_str(), target.c_str()) != 0)
        {
            unlink(part.c_str());
            return false;
        }
        return true;
    }

    PlatformCall LocalPlatform::FileShare(const std::string& name)
    {
        Record("FileShare " + name);
        FileShareResult result;
        result.name = name;
        bool exists = FileExists(name);
        // Drawn only for an existing file, and new on each call even for the same name.
        if (exists) result.file = ++lasthandle;
        return Answer("FileShare", result, exists ? PlatformResult::OK : PlatformResult::FileNotFound);
    }

    PlatformCall LocalPlatform::PublishWorkshopFile(const std::string& file, const std::string& preview, uint32_t app,
                                                    const std::string& title, const std::string& description, int visibility,
                                                    const std::vector<std::string>& tags, int type)
    {
        Record("PublishWorkshopFile " + file + " " + preview + " " + title + " " + JoinTags(tags) + " " + String::FromInt(type));
        PublishFileResult result;
        bool exists = FileExists(file);
        // Checked before the item is made, because Answer could report a failure but would not
        // take back a saved item.
        if (exists && !Failed("PublishWorkshopFile") && !NoHandle("PublishWorkshopFile"))
        {
            Item item = NewItem(app, type);
            item.values["title"] = title;
            item.values["description"] = description;
            // A negative visibility is stored as 0, the value EnumeratePublishedWorkshopFiles
            // lists.
            item.values["visibility"] = String::FromInt(visibility < 0 ? 0 : visibility);
            item.values["tags"] = JoinTags(tags);
            // Only the last part of the name is kept: "maps/a.bin" becomes "a.bin", the name the
            // copy gets in the item's content folder.
            item.values["filename"] = FileSystem::StripDir(file);
            if (SaveItem(item) && MakeDirs(ItemFolder(item.id) + "/content", root))
            {
                CopyOne(CloudPath(file), ItemFolder(item.id) + "/content/" + FileSystem::StripDir(file));
                result.id = item.id;
            }
        }
        // When the work was skipped for an injected failure the id is 0 too, but Answer then puts
        // the injected code in place of FileNotFound.
        return Answer("PublishWorkshopFile", result, exists && result.id != 0 ? PlatformResult::OK : PlatformResult::FileNotFound);
    }

    PlatformCall LocalPlatform::PublishVideo(const std::string& videoid, uint32_t app, const std::string& title,
                                             const std::string& description, int visibility, const std::vector<std::string>& tags)
    {
        Record("PublishVideo " + videoid + " " + title);
        PublishFileResult result;
        // No cloud file is involved, so only the injected switches and the save decide the result;
        // the video is kept as the item's "url" value.
        if (!Failed("PublishVideo") && !NoHandle("PublishVideo"))
        {
            // Type 4: a video.
            Item item = NewItem(app, 4);
            item.values["title"] = title;
            item.values["description"] = description;
            item.values["visibility"] = String::FromInt(visibility < 0 ? 0 : visibility);
            item.values["tags"] = JoinTags(tags);
            item.values["url"] = videoid;
            if (SaveItem(item)) result.id = item.id;
        }
        return Answer("PublishVideo", result, result.id != 0 ? PlatformResult::OK : PlatformResult::Fail);
    }

    uint64_t LocalPlatform::CreatePublishedFileUpdateRequest(uint64_t item)
    {
        Record("CreatePublishedFileUpdateRequest " + String::FromULong(item));
        Item loaded;
        // A missing item and one owned by another user both give 0, so no update can be opened on
        // either.
        if (!LoadItem(item, loaded) || loaded.Number("owner") != GetSteamID()) return 0;
        uint64_t handle = ++lasthandle;
        updates[handle].item = item;
        return handle;
    }

    bool LocalPlatform::UpdatePublishedFileTitle(uint64_t update, const std::string& text) { return SetItemTitle(update, text); }

    bool LocalPlatform::UpdatePublishedFileDescription(uint64_t update, const std::string& text)
    {
        return SetItemDescription(update, text);
    }

    bool LocalPlatform::UpdatePublishedFilePreviewFile(uint64_t update, const std::string& file) { return SetItemPreview(update, file); }

    bool LocalPlatform::UpdatePublishedFileVisibility(uint64_t update, int visibility) { return SetItemVisibility(update, visibility); }

    bool LocalPlatform::UpdatePublishedFileTags(uint64_t update, const std::vector<std::string>& tags) { return SetItemTags(update, tags); }

    bool LocalPlatform::UpdatePublishedFileSetChangeDescription(uint64_t update, const std::string& text)
    {
        // The note is kept in the call record only and does not become part of the update. The
        // result tells whether the handle is open.
        Record("UpdatePublishedFileSetChangeDescription " + text);
        return updates.count(update) != 0;
    }

    PlatformCall LocalPlatform::CommitPublishedFileUpdate(uint64_t update)
    {
        Record("CommitPublishedFileUpdate");
        UpdatePublishedFileResult result;
        auto found = updates.find(update);
        // An unknown or already committed handle gives 0 and posts nothing.
        if (found == updates.end()) return 0;
        result.id = found->second.item;
        // Under an injected failure the item stays as it was, yet the update is still erased
        // below, so the caller must create a new one to try again.
        if (!Failed("CommitPublishedFileUpdate") && !NoHandle("CommitPublishedFileUpdate")) ApplyUpdate(found->second);
        updates.erase(found);
        return Answer("CommitPublishedFileUpdate", result, PlatformResult::OK);
    }

    PlatformCall LocalPlatform::DeletePublishedFile(uint64_t item)
    {
        Record("DeletePublishedFile " + String::FromULong(item));
        DeletePublishedFileResult result;
        result.id = item;
        Item loaded;
        // Read before the removal, so that a delete that took place still answers OK.
        bool exists = LoadItem(item, loaded);
        if (exists && !Failed("DeletePublishedFile") && !NoHandle("DeletePublishedFile")) RemoveTree(ItemFolder(item));
        return Answer("DeletePublishedFile", result, exists ? PlatformResult::OK : PlatformResult::FileNotFound);
    }

    PlatformCall LocalPlatform::EnumerateUserPublishedFiles(uint32_t start)
    {
        Record("EnumerateUserPublishedFiles " + String::FromUInt(start));
        EnumerateFilesResult result;
        std::vector<uint64_t> owned;
        for (uint64_t id : ItemIds())
        {
            Item item;
            if (LoadItem(id, item) && item.Number("owner") == GetSteamID()) owned.push_back(id);
        }
        // Counts the whole list, not the page, so the caller can tell whether more remain.
        result.total = int(owned.size());
        // A start at or past the end gives an empty page, with the total still set.
        for (size_t i = start; i < owned.size() && result.ids.size() < size_t(EnumerateFilesResult::MaxIds); ++i) result.ids.push_back(owned[i]);
        result.returned = int(result.ids.size());
        return Answer("EnumerateUserPublishedFiles", result, PlatformResult::OK);
    }

    // The day range and the user tags are unnamed because they take no part in the choice.
    PlatformCall LocalPlatform::EnumeratePublishedWorkshopFiles(int type, uint32_t start, uint32_t count, uint32_t,
                                                                const std::vector<std::string>& tags, const std::vector<std::string>&)
    {
        Record("EnumeratePublishedWorkshopFiles " + String::FromInt(type) + " " + JoinTags(tags));
        EnumerateWorkshopFilesResult result;
        std::vector<uint64_t> listed;
        for (uint64_t id : ItemIds())
        {
            Item item;
            if (!LoadItem(id, item) || item.Number("visibility") != 0) continue;
            std::vector<std::string> has = String::Split(item.Get("tags"), ",");
            bool all = true;
            // An item must carry every tag asked for, matched in full: one with "a,b" passes for a
            // and b but not for a and c. An empty request lets all pass.
            for (const std::string& tag : tags) all = all && std::find(has.begin(), has.end(), tag) != has.end();
            if (all) listed.push_back(id);
        }
        result.total = int(listed.size());
        // A page holds at most 50 ids even if count is larger. With 120 listed, start 100 and
        // count 80, it returns the last 20 and a total of 120.
        for (size_t i = start; i < listed.size() && result.ids.size() < std::min<size_t>(count, 50); ++i) result.ids.push_back(listed[i]);
        result.returned = int(result.ids.size());
        return Answer("EnumeratePublishedWorkshopFiles", result, PlatformResult::OK);
    }
}

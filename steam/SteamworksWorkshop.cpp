// Workshop publishing, item details and queries.
#include "steam/Steamworks.h"

#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/Platform.h"
#include "steam/PlatformWait.h"

namespace Morvantis
{
    namespace
    {
        const int PublishInterval = 10;
        const int EnumerateInterval = 5;
        const uint32_t DetailsMaxAge = 1410065407;

        // The publishing waits call progress with 1 on every pass.
        std::function<bool()> FullProgress(const Steamworks::Progress& progress)
        {
            // An empty function stays empty. Wrapped in a lambda it would look callable, and
            // calling it would throw.
            if (!progress) return nullptr;
            // The callback is captured by copy, so the returned function does not depend on the
            // lifetime of the reference.
            return [progress]() { return progress(1.0f); };
        }

        // Turns the byte counts of a running item update into a fraction for the callback. The
        // platform is asked afresh on each call, through the handle captured here.
        std::function<bool()> UpdateProgress(const Steamworks::Progress& progress, uint64_t handle)
        {
            if (!progress) return nullptr;
            return [progress, handle]() {
                uint64_t processed = 0, total = 0;
                Platform::UGC()->GetItemUpdateProgress(handle, processed, total);
                // A total of 0 reports 0 instead of dividing by it. Otherwise 3 of 4 bytes give
                // 0.75, divided as doubles because the counts are 64-bit.
                return progress(total == 0 ? 0.0f : float(double(processed) / double(total)));
            };
        }

        // Only the first tag goes with these calls.
        std::vector<std::string> FirstTag(const std::vector<std::string>& tags)
        {
            if (tags.empty()) return {};
            return {tags[0]};
        }

        // Splits a comma-separated list and adds to the tags already in info without clearing
        // them: "a,b" adds two entries. A record that is filled twice therefore keeps the tags of
        // both fills.
        void AppendTags(WorkshopItemInfo& info, const std::string& tags)
        {
            if (tags.empty()) return;
            for (const std::string& tag : String::Split(tags, ",")) info.tags.push_back(tag);
        }

        // The result code of a wait that may be cancelled (then 0, and the caller stays silent).
        template <typename Record> int AwaitCancellable(PlatformCall call, Record& out, int interval, std::function<bool()> pass)
        {
            // Await reports how the wait ended, and the platform's own code arrives in out.result.
            // When the wait ends without an answer, the lines below write a code into the record,
            // so callers have a single number to test.
            PlatformWait::Outcome outcome = PlatformWait::Await(call, out, interval, pass);
            if (outcome == PlatformWait::Cancelled) return 0;
            if (outcome == PlatformWait::NoHandle) out.result = PlatformResult::Fail;
            if (outcome == PlatformWait::TimedOut) out.result = PlatformResult::Timeout;
            return out.result;
        }

        // Publishes a record; the result's item id, 0 on failure.
        uint64_t AwaitPublished(PlatformCall call, const Steamworks::Progress& progress)
        {
            PublishFileResult result;
            int code = AwaitCancellable(call, result, PublishInterval, FullProgress(progress));
            // 0 means the user cancelled, which is no error and prints nothing. Other codes that
            // are not OK are logged before 0 is returned.
            if (code == 0) return 0;
            if (code != PlatformResult::OK)
            {
                System::Print("Error: RemoteStoragePublishFileResult = " + String::FromInt(code));
                return 0;
            }
            return result.id;
        }

        // Sends the changes gathered on an update handle and waits for the outcome. Returns 0 on
        // failure or cancellation and a nonzero value on success.
        uint64_t SubmitUpdate(uint64_t handle, const std::string& note, const Steamworks::Progress& progress)
        {
            SubmitItemUpdateResult result;
            PlatformCall call = Platform::UGC()->SubmitItemUpdate(handle, note);
            int code = AwaitCancellable(call, result, PublishInterval, UpdateProgress(progress, handle));
            if (code == 0) return 0;
            if (code != PlatformResult::OK)
            {
                System::Print("Error: m_SubmitItemUpdateResult = " + String::FromInt(code));
                return 0;
            }
            // A successful result may carry no item id. 1 then stands in, so that 0 keeps meaning
            // failure. Callers should test this value against 0 and not use it as an id.
            return result.id != 0 ? result.id : 1;
        }
    }

    // Publishing takes two stages: both files are first copied to cloud storage under "Workshop/",
    // then the publish call refers to them by those cloud names. Progress therefore starts over
    // for the preview, and reports 1 throughout the final wait.
    uint64_t Steamworks::PublishWorkshopFile(const std::string& file, const std::string& preview, const std::string& title,
                                             const std::string& description, const std::vector<std::string>& tags,
                                             bool microtransaction, Progress progress)
    {
        if (!CloudAvailable()) return 0;
        std::string name = title.empty() ? FileSystem::StripAll(file) : title;
        std::string cloudfile = "Workshop/" + FileSystem::StripDir(file);
        std::string cloudpreview = "Workshop/" + FileSystem::StripDir(preview);
        Stream* content = FileSystem::ReadFile(file);
        Stream* image = FileSystem::ReadFile(preview);
        // The order of the tests matters: nothing is uploaded unless both local files opened, and
        // the preview is sent only after the content succeeded.
        bool uploaded = content != nullptr && image != nullptr && WriteCloudFile(content, cloudfile, progress) &&
                        WriteCloudFile(image, cloudpreview, progress);
        // Both streams are released before the outcome is tested, so the early return below has
        // nothing left to free.
        if (content != nullptr) content->Release();
        if (image != nullptr) image->Release();
        if (!uploaded) return 0;
        PlatformCall call = Platform::RemoteStorage()->PublishWorkshopFile(cloudfile, cloudpreview, Platform::Utils()->GetAppID(),
                                                                          name, description, 0, tags, microtransaction ? 1 : 0);
        return AwaitPublished(call, progress);
    }

    // Uploads the image to the cloud, shares it, then publishes it. Each stage needs the one
    // before it, and a failure or cancellation at any of them returns 0.
    uint64_t Steamworks::PublishScreenshot(const std::string& image, const std::string& title, const std::string& description,
                                           const std::string& tags, Progress progress)
    {
        if (!CloudAvailable()) return 0;
        Stream* stream = FileSystem::ReadFile(image);
        if (stream == nullptr) return 0;
        std::string cloudname;
        // Takes the first free number: with screenshot1 and screenshot2 present, the new file is
        // screenshot3. The loop also ends if the cloud becomes unavailable, because
        // CloudFileExists then returns false; WriteCloudFile checks readiness again.
        for (int n = 1;; ++n)
        {
            cloudname = "Screenshots/screenshot" + String::FromInt(n) + "." + FileSystem::ExtractExt(image);
            if (!CloudFileExists(cloudname)) break;
        }
        bool written = WriteCloudFile(stream, cloudname, progress);
        stream->Release();
        if (!written) return 0;
        // The chunk loop stops short of 1, so completion is reported here. The return value is not
        // used, so the callback cannot cancel at this point.
        if (progress) progress(1.0f);
        // An empty string becomes an empty list without going through Split.
        std::vector<std::string> taglist = tags.empty() ? std::vector<std::string>() : String::Split(tags, ",");
        FileShareResult shared;
        PlatformCall call = Platform::RemoteStorage()->FileShare(cloudname);
        int code = AwaitCancellable(call, shared, PublishInterval, FullProgress(progress));
        if (code == 0) return 0;
        if (code != PlatformResult::OK)
        {
            System::Print("Error: RemoteStorageFileShareResult = " + String::FromInt(code));
            return 0;
        }
        // The same cloud file serves as both content and preview. Type 5 is also what
        // CreateWorkshopItem uses for a screenshot, and only the first tag is passed on.
        call = Platform::RemoteStorage()->PublishWorkshopFile(cloudname, cloudname, Platform::Utils()->GetAppID(), title,
                                                              description, 0, FirstTag(taglist), 5);
        return AwaitPublished(call, progress);
    }

    // No cloud upload happens here: the video is named by its id, and only that and the
    // descriptive fields are sent. Unlike PublishScreenshot, this passes the whole tag list.
    uint64_t Steamworks::PublishVideo(const std::string& videoid, const std::string& title, const std::string& description,
                                      int visibility, const std::vector<std::string>& tags, Progress progress)
    {
        if (!CloudAvailable()) return 0;
        PlatformCall call =
            Platform::RemoteStorage()->PublishVideo(videoid, Platform::Utils()->GetAppID(), title, description, visibility, tags);
        return AwaitPublished(call, progress);
    }

    // Creates an item first to obtain its id, then fills it through an update handle and submits
    // that. Content comes straight from a local folder, without the cloud copies that
    // PublishWorkshopFile makes.
    uint64_t Steamworks::CreateWorkshopItem(const std::string& folder, const std::string& title, const std::string& description,
                                            const std::string& preview, const std::vector<std::string>& tags,
                                            bool microtransaction, Progress progress, bool screenshot, int visibility,
                                            uint32_t app)
    {
        if (!CloudAvailable()) return 0;
        std::string name = title.empty() ? FileSystem::StripAll(folder) : title;
        // Values outside 0 to 2 fall back to 1, so 7 and -1 both become 1.
        if (visibility < 0 || visibility > 2) visibility = 1;
        // The screenshot flag wins when both flags are set.
        int type = screenshot ? 5 : (microtransaction ? 1 : 0);
        // App 0 stands for the running application.
        if (app == 0) app = Platform::Utils()->GetAppID();
        PlatformUGC* ugc = Platform::UGC();
        CreateItemResult created;
        // created.id has meaning only after this wait returns OK, so the update must not start
        // earlier.
        int code = AwaitCancellable(ugc->CreateItem(app, type), created, PublishInterval, FullProgress(progress));
        if (code == 0) return 0;
        if (code != PlatformResult::OK)
        {
            System::Print("Error: m_CreateItemResult = " + String::FromInt(code));
            return 0;
        }
        uint64_t handle = ugc->StartItemUpdate(app, created.id);
        if (handle == 0) return 0;
        // The setters only record changes on the handle; nothing is sent until the submit. The
        // first one refused ends the chain and returns 0 without submitting.
        if (!ugc->SetItemTitle(handle, name) || !ugc->SetItemDescription(handle, description) ||
            !ugc->SetItemVisibility(handle, visibility) || !ugc->SetItemTags(handle, FirstTag(tags)) ||
            !ugc->SetItemContent(handle, folder) || !ugc->SetItemPreview(handle, preview))
        {
            return 0;
        }
        if (SubmitUpdate(handle, "", progress) == 0) return 0;
        // The id comes from the creation result, because SubmitUpdate may answer with a plain 1.
        return created.id;
    }

    // Changes an existing item. An empty folder or preview means that part is left as it is, so a
    // call can replace just one of them.
    bool Steamworks::UpdateWorkshopItem(uint32_t app, uint64_t item, const std::string& folder, const std::string& preview,
                                        const std::string& note, Progress progress)
    {
        if (!CloudAvailable()) return false;
        PlatformUGC* ugc = Platform::UGC();
        uint64_t handle = ugc->StartItemUpdate(app, item);
        if (handle == 0) return false;
        if (!folder.empty() && !ugc->SetItemContent(handle, folder)) return false;
        if (!preview.empty() && !ugc->SetItemPreview(handle, preview)) return false;
        return SubmitUpdate(handle, note, progress) != 0;
    }

    // Starts an edit of a published file. The handle goes to the SetPublishedFile methods and
    // takes effect with CommitPublishedFileUpdate. 0 means no edit was started.
    uint64_t Steamworks::BeginPublishedFileUpdate(const WorkshopItemInfo& details)
    {
        if (!CloudAvailable()) return 0;
        // Only the owner may edit: an item that belongs to another account is refused before the
        // platform is asked.
        if (details.owner != Platform::User()->GetSteamID()) return 0;
        return Platform::RemoteStorage()->CreatePublishedFileUpdateRequest(details.id);
    }

    bool Steamworks::SetPublishedFileTitle(uint64_t handle, const std::string& text)
    {
        // Handle 0 is what BeginPublishedFileUpdate returns on failure. Refusing it here and in
        // the methods below lets callers pass its result on untested.
        if (!CloudAvailable() || handle == 0) return false;
        return Platform::RemoteStorage()->UpdatePublishedFileTitle(handle, text);
    }

    bool Steamworks::SetPublishedFileDescription(uint64_t handle, const std::string& text)
    {
        if (!CloudAvailable() || handle == 0) return false;
        return Platform::RemoteStorage()->UpdatePublishedFileDescription(handle, text);
    }

    bool Steamworks::SetPublishedFilePreview(uint64_t handle, const std::string& file)
    {
        if (!CloudAvailable() || handle == 0) return false;
        return Platform::RemoteStorage()->UpdatePublishedFilePreviewFile(handle, file);
    }

    bool Steamworks::SetPublishedFileVisibility(uint64_t handle, int visibility)
    {
        // The value is passed on as given, without the fallback to 1 that CreateWorkshopItem
        // applies.
        if (!CloudAvailable() || handle == 0) return false;
        return Platform::RemoteStorage()->UpdatePublishedFileVisibility(handle, visibility);
    }

    bool Steamworks::SetPublishedFileTags(uint64_t handle, const std::vector<std::string>& tags)
    {
        // The full list goes through here, not just the first tag.
        if (!CloudAvailable() || handle == 0) return false;
        return Platform::RemoteStorage()->UpdatePublishedFileTags(handle, tags);
    }

    bool Steamworks::CommitPublishedFileUpdate(uint64_t handle, const std::string& note)
    {
        if (!CloudAvailable() || handle == 0) return false;
        // The note belongs to the same update, so it has to be set before the commit. An empty
        // note is not sent.
        if (!note.empty()) Platform::RemoteStorage()->UpdatePublishedFileSetChangeDescription(handle, note);
        UpdatePublishedFileResult result;
        // Blocks until the platform answers. No progress callback is passed, so the caller has no
        // way to cancel this wait.
        return PlatformWait::AwaitCode(Platform::RemoteStorage()->CommitPublishedFileUpdate(handle), result, PublishInterval) ==
               PlatformResult::OK;
    }

    bool Steamworks::DeletePublishedFile(const WorkshopItemInfo& details)
    {
        if (!CloudAvailable()) return false;
        // Checked before the request is made, as in BeginPublishedFileUpdate.
        if (details.owner != Platform::User()->GetSteamID()) return false;
        DeletePublishedFileResult result;
        return PlatformWait::AwaitCode(Platform::RemoteStorage()->DeletePublishedFile(details.id), result, PublishInterval) ==
               PlatformResult::OK;
    }

    EnumerateFilesResult Steamworks::EnumerateUserPublishedFiles(uint32_t start)
    {
        EnumerateFilesResult result;
        if (!CloudAvailable()) return result;
        // The code returned by the wait is not used; callers read the outcome from the record.
        // While the cloud is unavailable they get a default record.
        PlatformWait::AwaitCode(Platform::RemoteStorage()->EnumerateUserPublishedFiles(start), result, EnumerateInterval);
        return result;
    }

    bool Steamworks::GetFileInfo(uint64_t item, WorkshopItemInfo& out)
    {
        // No readiness check of its own, but nothing to ask while the platform is down.
        if (!initialized)
        {
            System::Print("Error: GetFileInfo failed. (" + String::FromInt(PlatformResult::NoConnection) + ")");
            return false;
        }
        ItemDetailsResult result;
        // AwaitCancellable does not fit this record: its code sits in result.details, not in
        // result itself. The mapping of missing handles and timeouts is therefore repeated below.
        PlatformWait::Outcome outcome = PlatformWait::Await(Platform::UGC()->RequestUGCDetails(item, DetailsMaxAge), result, PublishInterval);
        int code = result.details.result;
        if (outcome == PlatformWait::NoHandle) code = PlatformResult::Fail;
        if (outcome == PlatformWait::TimedOut) code = PlatformResult::Timeout;
        if (code != PlatformResult::OK)
        {
            System::Print("Error: GetFileInfo failed. (" + String::FromInt(code) + ")");
            return false;
        }
        // out is written only after success, so a failed call leaves it as it was. consumerapp and
        // path are not filled here and keep their previous values.
        const ItemDetailsRecord& d = result.details;
        out.filename = d.filename;
        out.title = d.title;
        out.description = d.description;
        out.url = d.url;
        out.id = d.id;
        out.owner = d.owner;
        out.file = d.file;
        out.preview = d.preview;
        out.created = d.created;
        out.updated = d.updated;
        out.type = d.filetype;
        // Tags are added, not replaced, so pass a fresh record to avoid carrying over old ones.
        AppendTags(out, d.tags);
        return true;
    }

    bool Steamworks::GetItemInfo(uint64_t item, WorkshopItemInfo& out)
    {
        // Adds the readiness check that GetFileInfo leaves out.
        if (!CloudAvailable()) return false;
        return GetFileInfo(item, out);
    }

    uint32_t Steamworks::GetItemTime(uint64_t item)
    {
        // Ids up to this limit belong to DLC, not to Workshop items, so no details are requested
        // for them.
        if (item <= MaxDLCID) return 0;
        WorkshopItemInfo info;
        // 0 also covers a failed lookup, so callers cannot tell that from an item without an
        // update time.
        if (!GetFileInfo(item, info)) return 0;
        return info.updated;
    }

    // Adds one page of the user's items to out, which is not cleared first. The query handle must
    // stay open while its rows are read and must be released on every path that obtained one.
    bool Steamworks::QueryUserItems(std::vector<WorkshopItemInfo>& out, uint32_t consumerapp, uint32_t page)
    {
        if (!CloudAvailable()) return false;
        PlatformUGC* ugc = Platform::UGC();
        // The query wants the account number, which is the low 32 bits of the 64-bit Steam id.
        uint32_t account = uint32_t(userid & 0xffffffffu);
        uint64_t query = ugc->CreateQueryUserUGCRequest(account, creatorapp, consumerapp, page);
        QueryCompletedResult result;
        // A query that could not be created passes call 0 to the wait, so it ends in the same
        // error branch as a failed request.
        int code = PlatformWait::AwaitCode(query == 0 ? 0 : ugc->SendQueryUGCRequest(query), result, PublishInterval);
        if (code != PlatformResult::OK)
        {
            System::Print("Error: SendQueryUGCRequest failed. (" + String::FromInt(code) + ")");
            if (query != 0) ugc->ReleaseQueryUGCRequest(query);
            return false;
        }
        for (int i = 0; i < result.returned; ++i)
        {
            ItemDetailsRecord d;
            // A row that cannot be read is skipped, so out may grow by fewer entries than were
            // returned.
            if (!ugc->GetQueryUGCResult(query, i, d)) continue;
            WorkshopItemInfo info;
            // created, updated and type are not copied, so they stay 0 and GetLastTime gives 0 for
            // these records. consumerapp is set here, though GetFileInfo leaves it alone.
            info.owner = d.owner;
            info.id = d.id;
            info.consumerapp = d.consumerapp;
            info.file = d.file;
            info.preview = d.preview;
            info.title = d.title;
            info.description = d.description;
            info.filename = d.filename;
            AppendTags(info, d.tags);
            info.url = d.url;
            out.push_back(info);
        }
        // Released only now, because the loop above reads its rows through this handle.
        ugc->ReleaseQueryUGCRequest(query);
        return true;
    }

    // The enumeration yields only ids, so each one costs a further blocking details request. The
    // time taken grows with the number of ids returned.
    bool Steamworks::EnumerateWorkshopFiles(std::vector<WorkshopItemInfo>& out, int type, uint32_t start, uint32_t count,
                                            const std::vector<std::string>& tags, const std::vector<std::string>& usertags)
    {
        if (!CloudAvailable()) return false;
        EnumerateWorkshopFilesResult result;
        PlatformCall call = Platform::RemoteStorage()->EnumeratePublishedWorkshopFiles(type, start, count, 0, tags, usertags);
        int code = PlatformWait::AwaitCode(call, result, EnumerateInterval);
        if (code != PlatformResult::OK)
        {
            System::Print("Error: RemoteStorageEnumerateWorkshopFilesResult = " + String::FromInt(code));
            return false;
        }
        for (uint64_t id : result.ids)
        {
            WorkshopItemInfo info;
            info.id = id;
            // An item whose details fail is logged by GetFileInfo and left out; the call as a
            // whole still succeeds.
            if (GetFileInfo(id, info)) out.push_back(info);
        }
        return true;
    }

    bool Steamworks::GetSubscribedItems(std::vector<WorkshopItemInfo>& out, bool flag)
    {
        // A true flag ends the call with false before anything is asked, and out stays untouched.
        if (flag) return false;
        if (!CloudAvailable()) return false;
        int n = Platform::UGC()->GetNumSubscribedItems();
        // Having no subscriptions is a success that adds nothing.
        if (n <= 0) return true;
        std::vector<uint64_t> ids(size_t(n), 0);
        // The first count sizes the buffer; the count returned here is the number of ids filled
        // in, and it bounds the loop.
        n = Platform::UGC()->GetSubscribedItems(ids.data(), n);
        for (int i = 0; i < n; ++i)
        {
            WorkshopItemInfo info;
            if (GetFileInfo(ids[i], info)) out.push_back(info);
        }
        return true;
    }
}

// The platform's interfaces as our facade names them: what the Steamworks layer may ask of a
// backend. Asynchronous calls answer a call handle (0 when not made); their results arrive only
// inside Platform::RunCallbacks.
#pragma once

#include "steam/PlatformRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    // Declares the abstract interfaces through which the engine reaches a platform backend; they
    // hold no code or state of their own. A backend fills the pointers of PlatformBackend with its
    // implementations, and Platform's getters hand them out. Quick questions are answered by
    // return value or out parameter. Longer work returns a PlatformCall, which the caller gives to
    // a PlatformCallResult or to PlatformWait, and the matching record arrives during a later
    // pump. Ids and handles in that record feed the next call, as when a found leaderboard is
    // downloaded and its entries are read.
    class PlatformClient
    {
    public:
        virtual ~PlatformClient() {}
        // The hook gets (severity, text): 0 is fatal, 1 a warning.
        virtual void SetWarningMessageHook(void (*hook)(int, const char*)) = 0;
    };

    class PlatformUser
    {
    public:
        virtual ~PlatformUser() {}
        // Steamworks::Initialize reads this once and keeps the answer, so it must already be valid
        // when the backend has started.
        virtual uint64_t GetSteamID() = 0;
        virtual bool BLoggedOn() = 0;
    };

    class PlatformUtils
    {
    public:
        virtual ~PlatformUtils() {}
        virtual uint32_t GetAppID() = 0;
        // Copies an image's RGBA pixels; false when the image is unknown or the buffer too small.
        virtual bool GetImageRGBA(int image, unsigned char* buffer, int size) = 0;
    };

    class PlatformFriends
    {
    public:
        virtual ~PlatformFriends() {}
        // True while the user's data is still being fetched.
        virtual bool RequestUserInformation(uint64_t user, bool nameonly) = 0;
        virtual std::string GetFriendPersonaName(uint64_t user) = 0;
        // An image number for GetImageRGBA; 0 when there is none.
        virtual int GetMediumFriendAvatar(uint64_t user) = 0;
    };

    // Reading a leaderboard takes three steps: FindOrCreateLeaderboard yields a board in
    // LeaderboardFindResult, DownloadLeaderboardEntries yields an entries handle and a count in
    // LeaderboardScoresDownloadedResult, and GetDownloadedLeaderboardEntry then reads the entries
    // one at a time without another call handle.
    class PlatformUserStats
    {
    public:
        virtual ~PlatformUserStats() {}
        virtual bool SetAchievement(const std::string& name) = 0;
        virtual bool GetAchievement(const std::string& name, bool& achieved) = 0;
        virtual bool GetStat(const std::string& name, int& value) = 0;
        virtual bool SetStat(const std::string& name, int value) = 0;
        virtual PlatformCall FindOrCreateLeaderboard(const std::string& name, int sort, int display) = 0;
        // Global ranks first to last, both included.
        virtual PlatformCall DownloadLeaderboardEntries(uint64_t board, int first, int last) = 0;
        // Takes the entries handle from the download record, not the board. Ranks 11 to 20 ask for
        // ten entries, but a short board can give fewer, so loop to the record's count.
        virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntryRecord& entry) = 0;
        virtual int GetLeaderboardEntryCount(uint64_t board) = 0;
        // method 1 keeps the best, 2 forces the score.
        virtual PlatformCall UploadLeaderboardScore(uint64_t board, int method, int score) = 0;
    };

    // An update and a query both work through a handle. For an update, StartItemUpdate gives the
    // handle, the SetItem calls fill it and SubmitItemUpdate sends it as one asynchronous call.
    // For a query, the order is create, send, wait for QueryCompletedResult, read the results by
    // index, then release.
    class PlatformUGC
    {
    public:
        virtual ~PlatformUGC() {}
        virtual PlatformCall RequestUGCDetails(uint64_t item, uint32_t maxage) = 0;
        virtual PlatformCall CreateItem(uint32_t app, int type) = 0;
        virtual uint64_t StartItemUpdate(uint32_t app, uint64_t item) = 0;
        virtual bool SetItemTitle(uint64_t update, const std::string& text) = 0;
        virtual bool SetItemDescription(uint64_t update, const std::string& text) = 0;
        virtual bool SetItemVisibility(uint64_t update, int visibility) = 0;
        virtual bool SetItemTags(uint64_t update, const std::vector<std::string>& tags) = 0;
        virtual bool SetItemContent(uint64_t update, const std::string& folder) = 0;
        virtual bool SetItemPreview(uint64_t update, const std::string& file) = 0;
        virtual PlatformCall SubmitItemUpdate(uint64_t update, const std::string& note) = 0;
        virtual bool GetItemUpdateProgress(uint64_t update, uint64_t& processed, uint64_t& total) = 0;
        virtual uint64_t CreateQueryUserUGCRequest(uint32_t account, uint32_t creatorapp, uint32_t consumerapp, uint32_t page) = 0;
        virtual PlatformCall SendQueryUGCRequest(uint64_t query) = 0;
        // The number of results to index is the returned count in QueryCompletedResult; total can
        // be larger because a query covers one page.
        virtual bool GetQueryUGCResult(uint64_t query, int index, ItemDetailsRecord& details) = 0;
        virtual bool ReleaseQueryUGCRequest(uint64_t query) = 0;
        virtual PlatformCall SubscribeItem(uint64_t item) = 0;
        virtual PlatformCall UnsubscribeItem(uint64_t item) = 0;
        virtual int GetNumSubscribedItems() = 0;
        virtual int GetSubscribedItems(uint64_t* ids, int max) = 0;
        // A combination of ItemState bits, to be tested with a mask: an installed subscription
        // with an update waiting is 1 + 4 + 8 = 13, so comparing for equality with Installed would
        // miss it.
        virtual uint32_t GetItemState(uint64_t item) = 0;
        // Answers a bool rather than a call handle, so PlatformWait cannot await it; the outcome
        // of a download is reported by DownloadItemCallback, which carries the item's id.
        virtual bool DownloadItem(uint64_t item, bool highpriority) = 0;
        virtual bool GetItemDownloadInfo(uint64_t item, uint64_t& done, uint64_t& total) = 0;
        // The folder into which the item is installed, with its size and time.
        virtual bool GetItemInstallInfo(uint64_t item, uint64_t& size, std::string& folder, uint32_t& time) = 0;
    };

    class PlatformScreenshots
    {
    public:
        virtual ~PlatformScreenshots() {}
        // A screenshot handle, 0 when refused.
        virtual uint32_t AddScreenshotToLibrary(const std::string& path, int width, int height) = 0;
    };

    class PlatformRemoteStorage
    {
    public:
        virtual ~PlatformRemoteStorage() {}
        virtual bool IsCloudEnabledForAccount() = 0;
        virtual bool IsCloudEnabledForApp() = 0;
        virtual bool FileExists(const std::string& name) = 0;
        virtual bool FileDelete(const std::string& name) = 0;
        virtual int GetFileSize(const std::string& name) = 0;
        virtual int FileRead(const std::string& name, void* data, int size) = 0;
        virtual bool GetQuota(uint64_t& total, uint64_t& available) = 0;
        // Writes replace the file only when the stream is closed; 0 when the stream cannot open.
        virtual uint64_t FileWriteStreamOpen(const std::string& name) = 0;
        virtual bool FileWriteStreamWriteChunk(uint64_t stream, const void* data, int size) = 0;
        // Only this puts the written chunks in place of the old file, so its answer matters as
        // much as those of the writes.
        virtual bool FileWriteStreamClose(uint64_t stream) = 0;
        virtual PlatformCall FileShare(const std::string& name) = 0;
        virtual PlatformCall PublishWorkshopFile(const std::string& file, const std::string& preview, uint32_t app,
                                                 const std::string& title, const std::string& description, int visibility,
                                                 const std::vector<std::string>& tags, int type) = 0;
        virtual PlatformCall PublishVideo(const std::string& videoid, uint32_t app, const std::string& title,
                                          const std::string& description, int visibility, const std::vector<std::string>& tags) = 0;
        // Works like StartItemUpdate: the UpdatePublishedFile calls fill the request and
        // CommitPublishedFileUpdate sends it, ending in an UpdatePublishedFileResult.
        virtual uint64_t CreatePublishedFileUpdateRequest(uint64_t item) = 0;
        virtual bool UpdatePublishedFileTitle(uint64_t update, const std::string& text) = 0;
        virtual bool UpdatePublishedFileDescription(uint64_t update, const std::string& text) = 0;
        virtual bool UpdatePublishedFilePreviewFile(uint64_t update, const std::string& file) = 0;
        virtual bool UpdatePublishedFileVisibility(uint64_t update, int visibility) = 0;
        virtual bool UpdatePublishedFileTags(uint64_t update, const std::vector<std::string>& tags) = 0;
        virtual bool UpdatePublishedFileSetChangeDescription(uint64_t update, const std::string& text) = 0;
        virtual PlatformCall CommitPublishedFileUpdate(uint64_t update) = 0;
        virtual PlatformCall DeletePublishedFile(uint64_t item) = 0;
        // One answer holds at most 50 ids, so a longer list is fetched by moving start on by the
        // returned count: a total of 120 takes three calls, giving 50, 50 and 20.
        virtual PlatformCall EnumerateUserPublishedFiles(uint32_t start) = 0;
        virtual PlatformCall EnumeratePublishedWorkshopFiles(int type, uint32_t start, uint32_t count, uint32_t days,
                                                             const std::vector<std::string>& tags,
                                                             const std::vector<std::string>& usertags) = 0;
    };

    class PlatformController
    {
    public:
        virtual ~PlatformController() {}
        virtual bool Init() = 0;
        virtual bool Shutdown() = 0;
        // Fills up to 16 handles; answers how many are connected.
        virtual int GetConnectedControllers(uint64_t* handles) = 0;
        virtual void TriggerHapticPulse(uint64_t controller, int pad, unsigned short duration) = 0;
    };

    // Browsers that render web pages into pixel buffers; browser handles are never 0.
    class PlatformHTMLSurface
    {
    public:
        virtual ~PlatformHTMLSurface() {}
        virtual bool Init() = 0;
        virtual bool Shutdown() = 0;
        // Answers an HTMLBrowserReadyResult.
        virtual PlatformCall CreateBrowser(const std::string& useragent, const std::string& css) = 0;
        virtual void RemoveBrowser(uint32_t browser) = 0;
        virtual void LoadURL(uint32_t browser, const std::string& url, const std::string& postdata) = 0;
        // Sets the page size that paints follow: 800 by 600 means 800 x 600 x 4 = 1,920,000 bytes
        // of pixels in HTMLNeedsPaintCallback.
        virtual void SetSize(uint32_t browser, int width, int height) = 0;
        // Answers an HTMLStartRequestCallback of the same browser; in Steam's HTML surface, a
        // request left unanswered keeps the page from loading.
        virtual void AllowStartRequest(uint32_t browser, bool allowed) = 0;
        virtual void MouseMove(uint32_t browser, int x, int y) = 0;
        virtual void MouseWheel(uint32_t browser, int delta) = 0;
        // Buttons: 0 left, 1 right, 2 middle.
        virtual void MouseDown(uint32_t browser, int button) = 0;
        virtual void MouseUp(uint32_t browser, int button) = 0;
    };

    class PlatformNetworking
    {
    public:
        virtual ~PlatformNetworking() {}
        // size tells the reader how large a buffer to bring, so this comes before ReadP2PPacket on
        // the same channel.
        virtual bool IsP2PPacketAvailable(uint32_t& size, int channel) = 0;
        virtual bool ReadP2PPacket(void* data, uint32_t capacity, uint32_t& size, uint64_t& sender, int channel) = 0;
        virtual bool AcceptP2PSessionWithUser(uint64_t user) = 0;
    };
}

// The local platform store: a backend of our facade that keeps the user, cloud files,
// leaderboards, Workshop items and subscriptions in files under the per-user folder's
// "Platform/", so that every platform service runs end to end without the real platform.
#pragma once

#include "steam/LocalHTMLSurface.h"
#include "steam/Platform.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Morvantis
{
    // Answers the facade's interfaces from one object, using files under root and a few in-memory
    // maps. Calls that end at once return their value; calls of type PlatformCall fill a result
    // record and post it under a new handle, through Answer or straight through
    // Platform::PostResult. Handles for boards, score downloads, streams and updates are looked up
    // in the maps of this object, so they must come from an earlier call on it. Failure, delay and
    // missing-handle switches are consulted by call name, and Record notes what was asked.
    class LocalPlatform : public PlatformBackend,
                          public PlatformClient,
                          public PlatformUser,
                          public PlatformUtils,
                          public PlatformFriends,
                          public PlatformUserStats,
                          public PlatformUGC,
                          public PlatformScreenshots,
                          public PlatformRemoteStorage,
                          public PlatformController,
                          public PlatformNetworking
    {
    public:
        // One leaderboard file: its sort method and display type, and the best score per user.
        struct Board
        {
            // 1 ranks the lowest score first; 2 ranks the highest first. FindOrCreateLeaderboard
            // turns any other request into 2, so a new board file holds one of these two.
            int sort = 2;
            // Kept within 1 to 3 when a board is created; a request outside that range becomes 1.
            // It takes no part in ranking.
            int display = 1;
            // Keyed by user id, so a user has at most one score. Ranks are not kept here;
            // DownloadLeaderboardEntries works them out from the sort method each time.
            std::map<uint64_t, int> scores;
        };

        // One Workshop item file (item.txt) as key = value lines.
        struct Item
        {
            // 0 means no item. The publishing calls leave their result's id at 0 until the item is
            // saved and read it as the sign of failure.
            uint64_t id = 0;
            // Numbers are held as text too: visibility is written with String::FromInt and read
            // back through Number, and tags are one comma-separated string.
            std::map<std::string, std::string> values;
            std::string Get(const std::string& key) const;
            uint64_t Number(const std::string& key) const;
        };

        // Base of the store's paths: Cloud, Streams, Leaderboards and stats.txt are appended to it
        // with a leading "/". MakeDirs also receives it alongside the folder to create.
        std::string root;
        // Every call the store was asked, with its main arguments, in order.
        std::vector<std::string> calls;
        // Packets waiting on channel 0, with their senders.
        std::vector<std::pair<uint64_t, std::string>> packets;
        // The HTML surface and its browsers.
        LocalHTMLSurface html;

        LocalPlatform();
        ~LocalPlatform() override;

        // The store's folder: the per-user folder's "Platform".
        static std::string StorePath();
        // The store's file readers; false with an "Error: " line for a broken file.
        static bool ReadConfig(const std::string& text, std::map<std::string, std::string>& values);
        // LoadBoard relies on a false return to refuse the file, so an upload does not write over
        // a board it could not understand.
        static bool ReadBoard(const std::string& text, Board& board);
        static bool ReadItem(const std::string& text, Item& item);
        // Gives the whole file's text, because a board is rewritten in full when it is created and
        // when a score changes. What it writes must be readable by ReadBoard.
        static std::string WriteBoard(const Board& board);
        static std::string WriteItem(const Item& item);
        // A leaderboard's file name: its name with every byte outside [A-Za-z0-9_:-] escaped.
        static std::string BoardFileName(const std::string& name);

        bool Start() override;
        void Pump() override;

        // Client, user, utils, friends.
        void SetWarningMessageHook(void (*hook)(int, const char*)) override;
        // Ownership checks and score uploads both use this id, so a different answer makes earlier
        // items count as another user's and starts a second row on a board.
        uint64_t GetSteamID() override;
        bool BLoggedOn() override;
        uint32_t GetAppID() override;
        bool GetImageRGBA(int image, unsigned char* buffer, int size) override;
        bool RequestUserInformation(uint64_t user, bool nameonly) override;
        std::string GetFriendPersonaName(uint64_t user) override;
        int GetMediumFriendAvatar(uint64_t user) override;

        // Stats and leaderboards.
        bool SetAchievement(const std::string& name) override;
        bool GetAchievement(const std::string& name, bool& achieved) override;
        bool GetStat(const std::string& name, int& value) override;
        bool SetStat(const std::string& name, int value) override;
        // The board handle arrives in the posted result, not in the return value, which names only
        // the call. The other leaderboard calls need that board handle.
        PlatformCall FindOrCreateLeaderboard(const std::string& name, int sort, int display) override;
        PlatformCall DownloadLeaderboardEntries(uint64_t board, int first, int last) override;
        // Takes the entries handle from a download's result, not the board handle. The index
        // counts from 0 within the downloaded range.
        bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntryRecord& entry) override;
        int GetLeaderboardEntryCount(uint64_t board) override;
        PlatformCall UploadLeaderboardScore(uint64_t board, int method, int score) override;

        // Workshop items.
        PlatformCall RequestUGCDetails(uint64_t item, uint32_t maxage) override;
        PlatformCall CreateItem(uint32_t app, int type) override;
        uint64_t StartItemUpdate(uint32_t app, uint64_t item) override;
        // UpdatePublishedFileTitle forwards here with its own handle, so this must accept handles
        // made by CreatePublishedFileUpdateRequest. The same holds for the description,
        // visibility, tags and preview setters below.
        bool SetItemTitle(uint64_t update, const std::string& text) override;
        bool SetItemDescription(uint64_t update, const std::string& text) override;
        bool SetItemVisibility(uint64_t update, int visibility) override;
        bool SetItemTags(uint64_t update, const std::vector<std::string>& tags) override;
        bool SetItemContent(uint64_t update, const std::string& folder) override;
        bool SetItemPreview(uint64_t update, const std::string& file) override;
        PlatformCall SubmitItemUpdate(uint64_t update, const std::string& note) override;
        bool GetItemUpdateProgress(uint64_t update, uint64_t& processed, uint64_t& total) override;
        uint64_t CreateQueryUserUGCRequest(uint32_t account, uint32_t creatorapp, uint32_t consumerapp, uint32_t page) override;
        PlatformCall SendQueryUGCRequest(uint64_t query) override;
        bool GetQueryUGCResult(uint64_t query, int index, ItemDetailsRecord& details) override;
        bool ReleaseQueryUGCRequest(uint64_t query) override;
        PlatformCall SubscribeItem(uint64_t item) override;
        PlatformCall UnsubscribeItem(uint64_t item) override;
        int GetNumSubscribedItems() override;
        int GetSubscribedItems(uint64_t* ids, int max) override;
        uint32_t GetItemState(uint64_t item) override;
        bool DownloadItem(uint64_t item, bool highpriority) override;
        bool GetItemDownloadInfo(uint64_t item, uint64_t& done, uint64_t& total) override;
        bool GetItemInstallInfo(uint64_t item, uint64_t& size, std::string& folder, uint32_t& time) override;

        // Screenshots.
        uint32_t AddScreenshotToLibrary(const std::string& path, int width, int height) override;

        // Cloud files and the older publishing calls.
        bool IsCloudEnabledForAccount() override;
        bool IsCloudEnabledForApp() override;
        bool FileExists(const std::string& name) override;
        bool FileDelete(const std::string& name) override;
        int GetFileSize(const std::string& name) override;
        int FileRead(const std::string& name, void* data, int size) override;
        bool GetQuota(uint64_t& total, uint64_t& available) override;
        // The order is open, any number of chunks, then close. The file appears under its cloud
        // name only when the close succeeds, so until then readers get the earlier file, if there
        // was one.
        uint64_t FileWriteStreamOpen(const std::string& name) override;
        bool FileWriteStreamWriteChunk(uint64_t stream, const void* data, int size) override;
        bool FileWriteStreamClose(uint64_t stream) override;
        PlatformCall FileShare(const std::string& name) override;
        PlatformCall PublishWorkshopFile(const std::string& file, const std::string& preview, uint32_t app, const std::string& title,
                                         const std::string& description, int visibility, const std::vector<std::string>& tags,
                                         int type) override;
        PlatformCall PublishVideo(const std::string& videoid, uint32_t app, const std::string& title, const std::string& description,
                                  int visibility, const std::vector<std::string>& tags) override;
        // Starts an edit whose handle the UpdatePublishedFile calls take.
        // CommitPublishedFileUpdate ends it and uses up the handle, so another edit needs a new
        // request.
        uint64_t CreatePublishedFileUpdateRequest(uint64_t item) override;
        bool UpdatePublishedFileTitle(uint64_t update, const std::string& text) override;
        bool UpdatePublishedFileDescription(uint64_t update, const std::string& text) override;
        bool UpdatePublishedFilePreviewFile(uint64_t update, const std::string& file) override;
        bool UpdatePublishedFileVisibility(uint64_t update, int visibility) override;
        bool UpdatePublishedFileTags(uint64_t update, const std::vector<std::string>& tags) override;
        bool UpdatePublishedFileSetChangeDescription(uint64_t update, const std::string& text) override;
        PlatformCall CommitPublishedFileUpdate(uint64_t update) override;
        PlatformCall DeletePublishedFile(uint64_t item) override;
        // The start is an index from 0 into the user's own items, not an item id. To get the next
        // page, add the number returned by the previous one.
        PlatformCall EnumerateUserPublishedFiles(uint32_t start) override;
        PlatformCall EnumeratePublishedWorkshopFiles(int type, uint32_t start, uint32_t count, uint32_t days,
                                                     const std::vector<std::string>& tags,
                                                     const std::vector<std::string>& usertags) override;

        // Controllers and packets.
        bool Init() override;
        bool Shutdown() override;
        int GetConnectedControllers(uint64_t* handles) override;
        void TriggerHapticPulse(uint64_t controller, int pad, unsigned short duration) override;
        bool IsP2PPacketAvailable(uint32_t& size, int channel) override;
        bool ReadP2PPacket(void* data, uint32_t capacity, uint32_t& size, uint64_t& sender, int channel) override;
        bool AcceptP2PSessionWithUser(uint64_t user) override;

    private:
        // The browser surface can reach the private members below, so changing them may affect
        // code outside this class.
        friend class LocalHTMLSurface;

        // Edits collected under one handle. They reach the item through ApplyUpdate when
        // committed, and the entry is then dropped.
        struct Update
        {
            // Set when the update is created, and copied into the commit's result before the entry
            // goes away.
            uint64_t item = 0;
            std::map<std::string, std::string> values;
            std::string content;
            std::string preview;
        };
        struct Download
        {
            uint64_t item = 0;
            int pumps = 0;
        };

        std::map<std::string, std::string> config;
        // Achievements and stats share this map and stats.txt. The prefixes "achievement." and
        // "stat." keep them apart, so a stat and an achievement of the same name do not collide.
        std::map<std::string, std::string> stats;
        // Board handle to board name. The name is the lasting key, since it decides the file; the
        // handle is given out when a name is first asked for.
        std::map<uint64_t, std::string> boards;
        // Ranked rows by entries handle. They are copies, so a later upload does not change a list
        // the caller is still reading.
        std::map<uint64_t, std::vector<LeaderboardEntryRecord>> downloads;
        // Open edits by update handle. A handle absent from here is refused by the commit with 0.
        std::map<uint64_t, Update> updates;
        std::map<uint64_t, std::vector<ItemDetailsRecord>> queries;
        // Stream handle to the cloud name it will become. The bytes are on disk in
        // Streams/<handle>.part, not in memory.
        std::map<uint64_t, std::string> streams;
        std::vector<Download> pendingdownloads;
        std::set<uint64_t> requested;
        std::map<int, uint64_t> avatars;
        // Boards, score downloads, streams, published-file updates and file shares draw from this
        // one counter, so their numbers do not overlap. It is raised before use: from 0 the first
        // handle is 1, which leaves 0 free to mean none.
        uint64_t lasthandle = 0;
        void (*warninghook)(int, const char*) = nullptr;

        uint64_t Setting(const std::string& key, uint64_t defaultvalue) const;
        // A config value as written; "" when missing.
        std::string Config(const std::string& key) const;
        // Per-call failure injection from the config: "fail.<call>", "busy.<call>", "nohandle.<call>".
        int InjectedCode(const std::string& call) const;
        // Goes to Platform::PostResult together with the result, so the delay is set when the
        // result is posted.
        int BusyPumps(const std::string& call) const;
        // Methods that change stored items ask this before the change, so a call that returns no
        // handle leaves the items as they were.
        bool NoHandle(const std::string& call) const;
        // Any code but 0 counts as a failure. Methods without a result code to fill use this
        // simple test and drop the code itself.
        bool Failed(const std::string& call) const { return InjectedCode(call) != 0; }
        void Record(const std::string& text);
        // The body stands below in this header because each source file that calls it needs the
        // template's definition for its own record type. That type must have a result field.
        template <typename R> PlatformCall Answer(const std::string& call, R record, int code);

        std::string CloudPath(const std::string& name) const;
        std::string BoardPath(uint64_t board) const;
        bool LoadBoard(uint64_t board, Board& out);
        std::string ItemFolder(uint64_t item) const;
        bool LoadItem(uint64_t item, Item& out) const;
        bool SaveItem(const Item& item);
        // A new item of this user, numbered after the highest kept; not saved yet.
        Item NewItem(uint32_t app, int type);
        std::vector<uint64_t> ItemIds() const;
        std::vector<uint64_t> Subscriptions() const;
        void SaveSubscriptions(const std::vector<uint64_t>& ids);
        ItemDetailsRecord Details(const Item& item) const;
        // The commit calls this only when neither a failure nor a missing handle is injected.
        void ApplyUpdate(const Update& update);
        void Install(uint64_t item);
        void AppendLine(const std::string& file, const std::string& line);
    };

    // The result of a call, posted under a new handle: the injected code of the call, if any, over
    // the one given; no handle while the call is set to give none.
    template <typename R> PlatformCall LocalPlatform::Answer(const std::string& call, R record, int code)
    {
        // Comes first so that nothing is posted for a call whose caller has no handle to match it
        // with.
        if (NoHandle(call)) return 0;
        // The injected code wins over success and failure alike: with 15 injected, both OK and
        // FileNotFound reach the caller as 15. It changes only the record, so callers must skip
        // their own file changes themselves.
        int injected = InjectedCode(call);
        if (injected != 0) record.result = injected;
        else record.result = code;
        // The handle is returned whatever the result, so a failure is read from the record and not
        // from a 0 here.
        PlatformCall handle = Platform::NewCall();
        Platform::PostResult(handle, record, BusyPumps(call));
        return handle;
    }
}

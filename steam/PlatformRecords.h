// Our platform facade's plain records: call handles, result codes and the result records that
// call results and callbacks deliver inside Platform::RunCallbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    // A handle naming one asynchronous call; 0 means the call was not made.
    typedef uint64_t PlatformCall;

    namespace PlatformResult
    {
        const int OK = 1;
        const int Fail = 2;
        const int NoConnection = 3;
        const int InvalidParam = 8;
        const int FileNotFound = 9;
        const int Busy = 10;
        const int AccessDenied = 15;
        const int Timeout = 16;
        const int LimitExceeded = 25;
    }

    // Workshop item state flags.
    namespace ItemState
    {
        const uint32_t Subscribed = 1;
        const uint32_t LegacyItem = 2;
        const uint32_t Installed = 4;
        const uint32_t NeedsUpdate = 8;
        const uint32_t Downloading = 16;
    }

    // One entry of a downloaded leaderboard.
    struct LeaderboardEntryRecord
    {
        uint64_t user = 0;
        int globalrank = 0;
        int score = 0;
    };

    // The details of one Workshop item, as the platform reports them.
    struct ItemDetailsRecord
    {
        uint64_t id = 0;
        int result = 0;
        int filetype = 0;
        uint32_t creatorapp = 0;
        uint32_t consumerapp = 0;
        std::string title;
        std::string description;
        uint64_t owner = 0;
        uint32_t created = 0;
        uint32_t updated = 0;
        int visibility = 0;
        std::string tags;       // comma-separated
        uint64_t file = 0;
        uint64_t preview = 0;
        std::string filename;
        int filesize = 0;
        std::string url;
    };

    // Call results, each with the id its listeners are registered under.
    struct LeaderboardFindResult
    {
        static const int Id = 1104;
        uint64_t board = 0;
        bool found = false;
    };

    struct LeaderboardScoresDownloadedResult
    {
        static const int Id = 1105;
        uint64_t board = 0;
        uint64_t entries = 0;
        int count = 0;
    };

    struct LeaderboardScoreUploadedResult
    {
        static const int Id = 1106;
        bool success = false;
        uint64_t board = 0;
        int score = 0;
        bool changed = false;
        int globalranknew = 0;
        int globalrankprevious = 0;
    };

    struct FileShareResult
    {
        static const int Id = 1307;
        int result = 0;
        uint64_t file = 0;
        std::string name;
    };

    // An item made or changed: whether the user still has to accept the Workshop's agreement.
    template <int RecordId> struct PublishedItemResult
    {
        static const int Id = RecordId;
        int result = 0;
        uint64_t id = 0;
        bool needsagreement = false;
    };

    typedef PublishedItemResult<1309> PublishFileResult;

    // A call on one item, answering its id.
    template <int RecordId> struct ItemResult
    {
        static const int Id = RecordId;
        int result = 0;
        uint64_t id = 0;
    };

    typedef ItemResult<1313> SubscribeItemResult;
    typedef ItemResult<1315> UnsubscribeItemResult;
    typedef ItemResult<1316> UpdatePublishedFileResult;
    typedef ItemResult<1311> DeletePublishedFileResult;

    // Both enumerations answer up to 50 ids per call.
    template <int RecordId> struct ItemListResult
    {
        static const int Id = RecordId;
        static const int MaxIds = 50;
        int result = 0;
        int returned = 0;
        int total = 0;
        std::vector<uint64_t> ids;
    };

    typedef ItemListResult<1312> EnumerateFilesResult;
    typedef ItemListResult<1319> EnumerateWorkshopFilesResult;

    struct ItemDetailsResult
    {
        static const int Id = 3402;
        ItemDetailsRecord details;
    };

    typedef PublishedItemResult<3403> CreateItemResult;
    typedef PublishedItemResult<3404> SubmitItemUpdateResult;

    struct QueryCompletedResult
    {
        static const int Id = 3401;
        uint64_t query = 0;
        int result = 0;
        int returned = 0;
        int total = 0;
    };

    // Callbacks (not tied to a call handle).
    struct DownloadItemCallback
    {
        static const int Id = 3406;
        uint32_t app = 0;
        uint64_t id = 0;
        int result = 0;
    };

    struct ScreenshotRequestedCallback
    {
        static const int Id = 2302;
    };

    // The HTML surface's records: a browser's call result, and the callbacks of its browsers.
    struct HTMLBrowserReadyResult
    {
        static const int Id = 4501;
        uint32_t browser = 0;
    };

    // A painted page: width x height pixels of 4 bytes each, blue, green, red, alpha.
    struct HTMLNeedsPaintCallback
    {
        static const int Id = 4502;
        uint32_t browser = 0;
        int width = 0;
        int height = 0;
        std::vector<unsigned char> pixels;
    };

    struct HTMLStartRequestCallback
    {
        static const int Id = 4503;
        uint32_t browser = 0;
        std::string url;
        bool redirect = false;
    };

    struct HTMLCloseBrowserCallback
    {
        static const int Id = 4504;
        uint32_t browser = 0;
    };

    struct HTMLFinishedRequestCallback
    {
        static const int Id = 4506;
        uint32_t browser = 0;
        std::string url;
    };

    struct HTMLSetCursorCallback
    {
        static const int Id = 4522;
        uint32_t browser = 0;
        int cursor = 0;
    };
}

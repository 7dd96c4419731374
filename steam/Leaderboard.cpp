// Leaderboards: finding or creating a board, its global top ten, and uploading scores.
#include "steam/Leaderboard.h"

#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/Platform.h"
#include "steam/PlatformWait.h"
#include "steam/Steamworks.h"

namespace Morvantis
{
    namespace
    {
        const int PollInterval = 1;
    }

    // Two awaited calls build the result: the first finds or creates the board, the second
    // downloads ranks 1 to MaxEntries by the handle the first one gave. A failure at any step
    // returns null before anything is allocated; on success the caller gets a newly allocated
    // object.
    Leaderboard* Steamworks::GetLeaderboard(const std::string& name, int type, int sort)
    {
        if (!Initialize()) return nullptr;
        std::string board = name;
        // One app shares its boards among several games: each game's boards carry its folder's name.
        uint32_t shared = sharedleaderboardapp;
        if (shared != 0 && Platform::Utils()->GetAppID() == shared)
        {
            std::string game = System::GetProperty("game", "");
            if (!game.empty())
            {
                // With the game in a folder named pong, the board "best" is asked for as
                // "best:pong". Without a game or a folder name the plain name is used.
                std::string folder = FileSystem::StripDir(FileSystem::ExtractDir(game));
                if (!folder.empty()) board += ":" + folder;
            }
        }
        PlatformUserStats* stats = Platform::UserStats();
        LeaderboardFindResult found;
        if (PlatformWait::Await(stats->FindOrCreateLeaderboard(board, sort, type), found, PollInterval) != PlatformWait::Done) return nullptr;
        // A call can complete and still bring no board, so the handle is tested apart from the
        // wait.
        if (found.board == 0) return nullptr;
        LeaderboardScoresDownloadedResult downloaded;
        if (PlatformWait::Await(stats->DownloadLeaderboardEntries(found.board, 1, Leaderboard::MaxEntries), downloaded, PollInterval) !=
            PlatformWait::Done)
        {
            return nullptr;
        }
        if (downloaded.board == 0) return nullptr;
        Leaderboard* leaderboard = new Leaderboard;
        // The arrays hold MaxEntries, so a reported count of 25 still copies only 10.
        int count = downloaded.count < Leaderboard::MaxEntries ? downloaded.count : Leaderboard::MaxEntries;
        for (int i = 0; i < count; ++i)
        {
            LeaderboardEntryRecord entry;
            // A skipped entry leaves its slot at 0, and the entries after it keep their rank as
            // index.
            if (!stats->GetDownloadedLeaderboardEntry(downloaded.entries, i, entry)) continue;
            leaderboard->scores[i] = entry.score;
            leaderboard->users[i] = entry.user;
        }
        leaderboard->handle = downloaded.board;
        return leaderboard;
    }

    Leaderboard::~Leaderboard() {}

    std::string Leaderboard::GetClassName() { return "Leaderboard"; }

    // Uploads only; the scores and users held here stay as they were downloaded.
    bool Leaderboard::SetScore(int score, bool force)
    {
        // The board came from a platform that has since been shut down.
        if (!Steamworks::initialized) return false;
        LeaderboardScoreUploadedResult uploaded;
        PlatformCall call = Platform::UserStats()->UploadLeaderboardScore(handle, force ? 2 : 1, score);
        if (PlatformWait::Await(call, uploaded, PollInterval) != PlatformWait::Done) return false;
        return uploaded.success;
    }

    int Leaderboard::CountEntries()
    {
        if (!Steamworks::initialized) return 0;
        return Platform::UserStats()->GetLeaderboardEntryCount(handle);
    }

    // Needs both upper bounds: with 3 entries on the board index 5 is refused, and with 500 index
    // 10 is refused because the arrays end there. After a shutdown CountEntries gives 0, so no
    // index is valid and the getters answer 0 and "0".
    bool Leaderboard::ValidIndex(int index) { return index >= 0 && index < CountEntries() && index < MaxEntries; }

    int Leaderboard::GetEntryScore(int index) { return ValidIndex(index) ? scores[index] : 0; }

    std::string Leaderboard::GetEntryUserID(int index) { return ValidIndex(index) ? String::FromULong(users[index]) : "0"; }

    std::string Leaderboard::GetEntryUserID_(int index) { return GetEntryUserID(index); }
}

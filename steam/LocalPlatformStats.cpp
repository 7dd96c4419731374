// The local platform store's stats, achievements and leaderboards, one file per board.
#include "steam/LocalPlatform.h"

#include "core/String.h"
#include "core/System.h"
#include "steam/LocalStoreFiles.h"

#include <algorithm>

namespace Morvantis
{
    using namespace LocalStoreFiles;

    // Keeps achievements and stats in one map that is written out whole to stats.txt on a change,
    // and leaderboards in a file each. A board must first be found or created to get a handle,
    // which the other calls turn back into a name and a path. Downloading ranks the scores, stores
    // the chosen rows under a second handle and leaves them to be fetched one by one. Leaderboard
    // calls post their results directly and report the outcome in the record's own fields.
    bool LocalPlatform::SetAchievement(const std::string& name)
    {
        Record("SetAchievement " + name);
        stats["achievement." + name] = "1";
        std::string text;
        // The file is replaced in full from the map, in key order, so it must hold everything
        // known and not just the new entry.
        for (const auto& pair : stats) text += pair.first + "=" + pair.second + "\n";
        return WriteText(root + "/stats.txt", text);
    }

    bool LocalPlatform::GetAchievement(const std::string& name, bool& achieved)
    {
        // Only the key's presence counts; the stored "1" is not looked at.
        achieved = stats.count("achievement." + name) != 0;
        return true;
    }

    bool LocalPlatform::GetStat(const std::string& name, int& value)
    {
        auto found = stats.find("stat." + name);
        value = 0;
        // An unset stat succeeds with 0. A false result means that text is stored but is not a
        // valid number.
        return found == stats.end() || ParseInt(found->second, value);
    }

    bool LocalPlatform::SetStat(const std::string& name, int value)
    {
        stats["stat." + name] = String::FromInt(value);
        std::string text;
        for (const auto& pair : stats) text += pair.first + "=" + pair.second + "\n";
        return WriteText(root + "/stats.txt", text);
    }

    std::string LocalPlatform::BoardPath(uint64_t board) const
    {
        auto found = boards.find(board);
        // An empty path marks a handle this object did not give out.
        if (found == boards.end()) return "";
        return root + "/Leaderboards/" + BoardFileName(found->second);
    }

    bool LocalPlatform::LoadBoard(uint64_t board, Board& out)
    {
        std::string path = BoardPath(board);
        if (path.empty()) return false;
        std::string text;
        // Reading comes first, so ReadBoard sees only text that was read. Either failure prints
        // the error, while an unknown handle above fails silently.
        if (!ReadText(path, text) || !ReadBoard(text, out))
        {
            System::Print("Error: Broken leaderboard file " + String::Quote(path) + ".");
            return false;
        }
        return true;
    }

    PlatformCall LocalPlatform::FindOrCreateLeaderboard(const std::string& name, int sort, int display)
    {
        Record("FindOrCreateLeaderboard " + name + " " + String::FromInt(sort) + " " + String::FromInt(display));
        LeaderboardFindResult result;
        if (NoHandle("FindOrCreateLeaderboard")) return 0;
        uint64_t handle = 0;
        for (const auto& pair : boards)
        {
            // Asking for the same name again gives the same handle, so handles held by callers
            // stay valid.
            if (pair.second == name) handle = pair.first;
        }
        if (handle == 0)
        {
            handle = ++lasthandle;
            // Must come before BoardPath, which finds the name through this map. The entry stays
            // even if the board proves unusable.
            boards[handle] = name;
        }
        std::string path = BoardPath(handle);
        Board board;
        // The name must have 1 to 128 bytes, and the folder must exist before the file can be
        // written.
        bool usable = !name.empty() && name.size() <= 128 && MakeDirs(root + "/Leaderboards", root);
        // Nothing is at the path yet, so the board is created with the requested settings. An
        // existing board keeps its own sort and display, whatever was asked.
        if (usable && TypeOf(path) == 0)
        {
            // Out-of-range requests are brought to valid values: sort 5 becomes 2, and display 7
            // becomes 1 below.
            board.sort = sort == 1 ? 1 : 2;
            board.display = display >= 1 && display <= 3 ? display : 1;
            usable = WriteText(path, WriteBoard(board));
        }
        else if (usable)
        {
            // Loaded only to prove that the file can be read; the contents are not used here.
            usable = LoadBoard(handle, board);
        }
        if (usable && !Failed("FindOrCreateLeaderboard"))
        {
            result.board = handle;
            result.found = true;
        }
        PlatformCall call = Platform::NewCall();
        Platform::PostResult(call, result, BusyPumps("FindOrCreateLeaderboard"));
        return call;
    }

    PlatformCall LocalPlatform::DownloadLeaderboardEntries(uint64_t board, int first, int last)
    {
        Record("DownloadLeaderboardEntries " + String::FromInt(first) + " " + String::FromInt(last));
        if (NoHandle("DownloadLeaderboardEntries")) return 0;
        LeaderboardScoresDownloadedResult result;
        Board loaded;
        if (!Failed("DownloadLeaderboardEntries") && LoadBoard(board, loaded))
        {
            std::vector<LeaderboardEntryRecord> entries;
            // The rank starts at 0 and is filled in after sorting, for the chosen rows only.
            for (const auto& pair : loaded.scores) entries.push_back({pair.first, 0, pair.second});
            bool ascending = loaded.sort == 1;
            // The scores come out of the map by rising user id and the sort is stable, so equal
            // scores keep that order and ranks do not vary between downloads.
            std::stable_sort(entries.begin(), entries.end(), [&](const LeaderboardEntryRecord& a, const LeaderboardEntryRecord& b) {
                return ascending ? a.score < b.score : a.score > b.score;
            });
            std::vector<LeaderboardEntryRecord> chosen;
            // Ranks count from 1. With five scores, 4 to 10 gives ranks 4 and 5, and -3 to 2 gives
            // ranks 1 and 2; a range past the end gives none.
            for (int rank = std::max(first, 1); rank <= last && rank <= int(entries.size()); ++rank)
            {
                entries[size_t(rank - 1)].globalrank = rank;
                chosen.push_back(entries[size_t(rank - 1)]);
            }
            result.board = board;
            result.entries = ++lasthandle;
            result.count = int(chosen.size());
            // Stored even when empty, so the handle is valid with a count of 0.
            downloads[result.entries] = chosen;
        }
        PlatformCall call = Platform::NewCall();
        Platform::PostResult(call, result, BusyPumps("DownloadLeaderboardEntries"));
        return call;
    }

    bool LocalPlatform::GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntryRecord& entry)
    {
        auto found = downloads.find(entries);
        if (found == downloads.end() || index < 0 || index >= int(found->second.size())) return false;
        // Index 0 is the first row of the range, not the board's best: after a download of ranks 4
        // to 10 it has rank 4.
        entry = found->second[size_t(index)];
        return true;
    }

    int LocalPlatform::GetLeaderboardEntryCount(uint64_t board)
    {
        Board loaded;
        // An unknown or unreadable board also counts as 0.
        return LoadBoard(board, loaded) ? int(loaded.scores.size()) : 0;
    }

    PlatformCall LocalPlatform::UploadLeaderboardScore(uint64_t board, int method, int score)
    {
        Record("UploadLeaderboardScore " + String::FromInt(method) + " " + String::FromInt(score));
        if (NoHandle("UploadLeaderboardScore")) return 0;
        LeaderboardScoreUploadedResult result;
        result.board = board;
        result.score = score;
        Board loaded;
        if (!Failed("UploadLeaderboardScore") && LoadBoard(board, loaded))
        {
            uint64_t self = GetSteamID();
            auto found = loaded.scores.find(self);
            // A first score is better than none. After that the comparison is strict: on a board
            // with sort 1 and a kept 50, 40 is better but another 50 is not.
            bool better = found == loaded.scores.end() ||
                          (loaded.sort == 1 ? score < found->second : score > found->second);
            // Method 2 stores the score even if it is worse; other methods keep the best.
            if (method == 2 || better)
            {
                loaded.scores[self] = score;
                result.changed = true;
            }
            // Keeping the old score is a success and needs no write. A changed score succeeds only
            // if the board file was written.
            result.success = !result.changed || WriteText(BoardPath(board), WriteBoard(loaded));
        }
        PlatformCall call = Platform::NewCall();
        Platform::PostResult(call, result, BusyPumps("UploadLeaderboardScore"));
        return call;
    }
}

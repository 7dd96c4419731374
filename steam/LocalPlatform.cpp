// The local platform store. Its files are read as outside data: every reader checks what it
// takes, and a broken file gives an "Error: " line and a failed call, never a write elsewhere.
#include "steam/LocalPlatform.h"

#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/Steamworks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <ctime>

namespace Morvantis
{
    namespace
    {
        const uint64_t FirstItemID = 1000000001ull;
        const int AvatarSize = 64 * 64 * 4;
        // No store file is read past this size.
        const long MaxStoreFile = 16 << 20;


        // Whole decimal text of at most 20 digits that fits 64 bits.
        bool ParseUInt(const std::string& text, uint64_t& out)
        {
            if (text.empty() || text.size() > 20) return false;
            uint64_t value = 0;
            for (char c : text)
            {
                if (c < '0' || c > '9') return false;
                uint64_t digit = uint64_t(c - '0');
                if (value > (UINT64_MAX - digit) / 10) return false;
                value = value * 10 + digit;
            }
            out = value;
            return true;
        }

        bool ParseInt(const std::string& text, int& out)
        {
            bool negative = !text.empty() && text[0] == '-';
            uint64_t value = 0;
            if (!ParseUInt(negative ? text.substr(1) : text, value)) return false;
            if (value > (negative ? uint64_t(2147483648ull) : uint64_t(2147483647ull))) return false;
            out = negative ? int(-int64_t(value)) : int(value);
            return true;
        }

        std::vector<std::string> Lines(const std::string& text)
        {
            std::vector<std::string> lines;
            size_t start = 0;
            while (start < text.size())
            {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                std::string line = text.substr(start, end - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                start = end + 1;
            }
            return lines;
        }

        bool IsLink(const std::string& path)
        {
            struct stat status;
            return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        }

        int TypeOf(const std::string& path)
        {
            struct stat status;
            if (lstat(path.c_str(), &status) != 0) return 0;
            if (S_ISREG(status.st_mode)) return FileSystem::File;
            if (S_ISDIR(status.st_mode)) return FileSystem::Dir;
            return 0;
        }

        int64_t SizeOf(const std::string& path)
        {
            struct stat status;
            return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? int64_t(status.st_size) : -1;
        }

        bool IsFolder(const std::string& path)
        {
            struct stat status;
            return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }

        // Makes the missing folders of a path. Links on the way to base (the store, or the
        // Workshop folder) are the user's own set-up and followed; below it they are refused.
        bool MakeDirs(const std::string& path, const std::string& base)
        {
            std::string partial;
            for (const std::string& part : FileSystem::SplitPath(path))
            {
                partial += part;
                bool trusted = base.compare(0, partial.size(), partial) == 0 &&
                               (base.size() == partial.size() || base[partial.size()] == '/');
                if (!partial.empty() && !(trusted ? IsFolder(partial) : TypeOf(partial) == FileSystem::Dir))
                {
                    if ((!trusted && IsLink(partial)) || (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)) return false;
                }
                partial += "/";
            }
            return IsFolder(path);
        }

        std::vector<std::string> Entries(const std::string& folder)
        {
            std::vector<std::string> names;
            DIR* dir = opendir(folder.c_str());
            if (dir == nullptr) return names;
            while (dirent* entry = readdir(dir))
            {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
            std::sort(names.begin(), names.end());
            return names;
        }

        // Removes a folder's content without following links, then the folder.
        void RemoveTree(const std::string& path)
        {
            if (TypeOf(path) == FileSystem::Dir)
            {
                for (const std::string& name : Entries(path)) RemoveTree(path + "/" + name);
                rmdir(path.c_str());
            }
            else
            {
                unlink(path.c_str());
            }
        }

        bool ReadText(const std::string& path, std::string& text)
        {
            int64_t size = SizeOf(path);
            if (size < 0 || size > MaxStoreFile) return false;
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr) return false;
            text.assign(size_t(size), '\0');
            size_t read = size > 0 ? std::fread(&text[0], 1, size_t(size), file) : 0;
            std::fclose(file);
            return read == size_t(size);
        }

        // Written beside the target and renamed over it, so a failed write never leaves half a file.
        bool WriteText(const std::string& path, const std::string& text)
        {
            std::string temporary = path + ".new";
            FILE* file = std::fopen(temporary.c_str(), "wb");
            if (file == nullptr) return false;
            bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
            written = std::fclose(file) == 0 && written;
            if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
            {
                unlink(temporary.c_str());
                return false;
            }
            return true;
        }

        bool CopyOne(const std::string& from, const std::string& to)
        {
            FILE* in = std::fopen(from.c_str(), "rb");
            if (in == nullptr) return false;
            FILE* out = std::fopen(to.c_str(), "wb");
            if (out == nullptr)
            {
                std::fclose(in);
                return false;
            }
            std::vector<char> buffer(1 << 20);
            bool copied = true;
            size_t n;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            {
                if (std::fwrite(buffer.data(), 1, n, out) != n)
                {
                    copied = false;
                    break;
                }
            }
            std::fclose(in);
            return std::fclose(out) == 0 && copied;
        }

        // Copies files and folders; links are left out, so nothing is read from outside the tree.
        bool CopyTree(const std::string& from, const std::string& to, const std::string& base)
        {
            int type = TypeOf(from);
            if (type == FileSystem::File) return CopyOne(from, to);
            if (type != FileSystem::Dir || !MakeDirs(to, base)) return false;
            bool copied = true;
            for (const std::string& name : Entries(from)) copied = CopyTree(from + "/" + name, to + "/" + name, base) && copied;
            return copied;
        }

        int64_t TreeSize(const std::string& path)
        {
            int type = TypeOf(path);
            if (type == FileSystem::File) return SizeOf(path);
            int64_t total = 0;
            if (type == FileSystem::Dir)
            {
                for (const std::string& name : Entries(path)) total += TreeSize(path + "/" + name);
            }
            return total;
        }

        // A relative name inside a store folder: no empty, absolute, "..", backslash or NUL names.
        bool SafeName(const std::string& name)
        {
            if (name.empty() || name[0] == '/' || name.back() == '/') return false;
            if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
            for (const std::string& part : FileSystem::SplitPath(name))
            {
                if (part.empty() || part == "." || part == "..") return false;
            }
            return true;
        }

        std::string JoinTags(const std::vector<std::string>& tags)
        {
            std::string text;
            for (size_t i = 0; i < tags.size(); ++i) text += (i ? "," : "") + tags[i];
            return text;
        }

        uint32_t Now() { return uint32_t(std::time(nullptr)); }
    }

    std::string LocalPlatform::Item::Get(const std::string& key) const
    {
        auto found = values.find(key);
        return found == values.end() ? "" : found->second;
    }

    uint64_t LocalPlatform::Item::Number(const std::string& key) const
    {
        uint64_t value = 0;
        ParseUInt(Get(key), value);
        return value;
    }

    LocalPlatform::LocalPlatform() : html(this)
    {
        client = this;
        user = this;
        utils = this;
        friends = this;
        userstats = this;
        ugc = this;
        screenshots = this;
        remotestorage = this;
        controller = this;
        networking = this;
        htmlsurface = &html;
    }

    LocalPlatform::~LocalPlatform()
    {
        // Streams never closed leave nothing behind.
        for (auto& pair : streams) unlink(pair.second.c_str());
    }

    std::string LocalPlatform::StorePath()
    {
        return FileSystem::GetAppDataPath() + "/." + String::Lower(System::AppName) + "/Platform";
    }

    bool LocalPlatform::ReadConfig(const std::string& text, std::map<std::string, std::string>& values)
    {
        for (const std::string& line : Lines(text))
        {
            std::string trimmed = String::Trim(line);
            if (trimmed.empty() || trimmed[0] == '#') continue;
            size_t equals = line.find('=');
            if (equals == std::string::npos) return false;
            std::string key = String::Trim(line.substr(0, equals));
            if (key.empty()) return false;
            values[key] = String::Trim(line.substr(equals + 1));
        }
        return true;
    }

    bool LocalPlatform::ReadBoard(const std::string& text, Board& board)
    {
        std::vector<std::string> lines = Lines(text);
        if (lines.empty()) return false;
        std::vector<std::string> head = String::Split(lines[0], " ");
        if (head.size() != 2 || !ParseInt(head[0], board.sort) || !ParseInt(head[1], board.display)) return false;
        if (board.sort < 1 || board.sort > 2 || board.display < 1 || board.display > 3) return false;
        for (size_t i = 1; i < lines.size(); ++i)
        {
            if (lines[i].empty()) continue;
            std::vector<std::string> pieces = String::Split(lines[i], " ");
            uint64_t user = 0;
            int score = 0;
            if (pieces.size() != 2 || !ParseUInt(pieces[0], user) || user == 0 || !ParseInt(pieces[1], score)) return false;
            board.scores[user] = score;
        }
        return true;
    }

    std::string LocalPlatform::WriteBoard(const Board& board)
    {
        std::string text = String::FromInt(board.sort) + " " + String::FromInt(board.display) + "\n";
        for (const auto& pair : board.scores) text += String::FromULong(pair.first) + " " + String::FromInt(pair.second) + "\n";
        return text;
    }

    bool LocalPlatform::ReadItem(const std::string& text, Item& item)
    {
        static const char* numbers[] = {"owner", "created", "updated", "type", "visibility", "app", "installed", "needsupdate", "legacy"};
        if (!ReadConfig(text, item.values)) return false;
        for (const char* key : numbers)
        {
            uint64_t value = 0;
            auto found = item.values.find(key);
            if (found != item.values.end() && !ParseUInt(found->second, value)) return false;
        }
        return true;
    }

    std::string LocalPlatform::WriteItem(const Item& item)
    {
        std::string text;
        for (const auto& pair : item.values)
        {
            // One value per line: line breaks in a title or description become blanks.
            std::string value = String::Replace(String::Replace(pair.second, "\r", " "), "\n", " ");
            text += pair.first + "=" + value + "\n";
        }
        return text;
    }

    std::string LocalPlatform::BoardFileName(const std::string& name)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string file;
        for (char c : name)
        {
            unsigned char byte = static_cast<unsigned char>(c);
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-';
            if (plain) file += c;
            else file += std::string("%") + hex[byte >> 4] + hex[byte & 15];
        }
        return file + ".board";
    }

    bool LocalPlatform::Start()
    {
        root = StorePath();
        if (!MakeDirs(root, root))
        {
            System::Print("Error: Failed to open the platform store " + String::Quote(root) + ".");
            return false;
        }
        std::string text;
        std::string path = root + "/config.txt";
        if (TypeOf(path) != 0)
        {
            if (!ReadText(path, text) || !ReadConfig(text, config))
            {
                System::Print("Error: Broken platform store file " + String::Quote(path) + ".");
                return false;
            }
        }
        uint64_t value = 0;
        for (const char* key : {"user", "appid", "quota", "controllers", "loggedon", "cloudaccount", "cloudapp"})
        {
            auto found = config.find(key);
            if (found != config.end() && !ParseUInt(found->second, value))
            {
                System::Print("Error: Broken platform store file " + String::Quote(path) + ".");
                return false;
            }
        }
        if (Failed("Init")) return false;
        if (TypeOf(root + "/stats.txt") == FileSystem::File && (!ReadText(root + "/stats.txt", text) || !ReadConfig(text, stats)))
        {
            System::Print("Error: Broken platform store file " + String::Quote(root + "/stats.txt") + ".");
            stats.clear();
        }
        return true;
    }

    uint64_t LocalPlatform::Setting(const std::string& key, uint64_t defaultvalue) const
    {
        auto found = config.find(key);
        uint64_t value = 0;
        return found != config.end() && ParseUInt(found->second, value) ? value : defaultvalue;
    }

    std::string LocalPlatform::Config(const std::string& key) const
    {
        auto found = config.find(key);
        return found == config.end() ? "" : found->second;
    }

    int LocalPlatform::InjectedCode(const std::string& call) const
    {
        auto found = config.find("fail." + call);
        int code = 0;
        return found != config.end() && ParseInt(found->second, code) ? code : 0;
    }

    int LocalPlatform::BusyPumps(const std::string& call) const { return int(std::min<uint64_t>(Setting("busy." + call, 0), 1000000)); }

    bool LocalPlatform::NoHandle(const std::string& call) const { return Setting("nohandle." + call, 0) != 0; }

    template <typename R> PlatformCall LocalPlatform::Answer(const std::string& call, R record, int code)
    {
        if (NoHandle(call)) return 0;
        int injected = InjectedCode(call);
        if (injected != 0) record.result = injected;
        else record.result = code;
        PlatformCall handle = Platform::NewCall();
        Platform::PostResult(handle, record, BusyPumps(call));
        return handle;
    }

    void LocalPlatform::Pump()
    {
        std::vector<Download> waiting;
        std::vector<uint64_t> finished;
        for (Download& download : pendingdownloads)
        {
            if (download.pumps-- > 0) waiting.push_back(download);
            else finished.push_back(download.item);
        }
        pendingdownloads.swap(waiting);
        for (uint64_t item : finished)
        {
            DownloadItemCallback result;
            result.app = GetAppID();
            result.id = item;
            result.result = InjectedCode("DownloadItemResult");
            if (result.result == 0)
            {
                Install(item);
                result.result = PlatformResult::OK;
            }
            Platform::PostCallback(result);
        }
    }

    void LocalPlatform::Record(const std::string& text)
    {
        // A long session keeps only the recent calls.
        if (calls.size() >= 4096) calls.erase(calls.begin(), calls.begin() + 2048);
        calls.push_back(text);
    }

    void LocalPlatform::AppendLine(const std::string& file, const std::string& line)
    {
        FILE* out = std::fopen((root + "/" + file).c_str(), "ab");
        if (out == nullptr) return;
        std::fputs((line + "\n").c_str(), out);
        std::fclose(out);
    }

    // Client, user, utils, friends.

    void LocalPlatform::SetWarningMessageHook(void (*hook)(int, const char*)) { warninghook = hook; }

    uint64_t LocalPlatform::GetSteamID() { return Setting("user", 76561198000000001ull); }

    bool LocalPlatform::BLoggedOn() { return Setting("loggedon", 1) != 0; }

    uint32_t LocalPlatform::GetAppID() { return uint32_t(Setting("appid", 1000)); }

    bool LocalPlatform::GetImageRGBA(int image, unsigned char* buffer, int size)
    {
        auto found = avatars.find(image);
        if (found == avatars.end() || buffer == nullptr || size < AvatarSize) return false;
        std::string text;
        std::string path = root + "/Avatars/" + String::FromULong(found->second) + ".rgba";
        if (TypeOf(path) == FileSystem::File)
        {
            if (!ReadText(path, text) || int(text.size()) != AvatarSize)
            {
                System::Print("Error: Broken platform store file " + String::Quote(path) + ".");
                return false;
            }
            std::copy(text.begin(), text.end(), buffer);
            return true;
        }
        // Without a picture of its own, a pattern made from the user id.
        uint64_t seed = found->second;
        for (int i = 0; i < AvatarSize; i += 4)
        {
            int x = (i / 4) % 64, y = (i / 4) / 64;
            buffer[i] = (unsigned char)(seed >> 8);
            buffer[i + 1] = (unsigned char)(x * 4);
            buffer[i + 2] = (unsigned char)(y * 4);
            buffer[i + 3] = 255;
        }
        return true;
    }

    bool LocalPlatform::RequestUserInformation(uint64_t user, bool nameonly)
    {
        Record("RequestUserInformation " + String::FromULong(user) + (nameonly ? " 1" : " 0"));
        if (nameonly) return false;
        // Pictures are pending on the first request for each user, there on the next.
        return requested.insert(user).second;
    }

    std::string LocalPlatform::GetFriendPersonaName(uint64_t user)
    {
        if (user == GetSteamID()) return config.count("name") ? config["name"] : "Player";
        auto found = config.find("name." + String::FromULong(user));
        return found == config.end() ? "" : found->second;
    }

    int LocalPlatform::GetMediumFriendAvatar(uint64_t user)
    {
        if (user == 0) return 0;
        for (const auto& pair : avatars)
        {
            if (pair.second == user) return pair.first;
        }
        int image = int(avatars.size()) + 1;
        avatars[image] = user;
        return image;
    }

    // Stats and leaderboards.

    bool LocalPlatform::SetAchievement(const std::string& name)
    {
        Record("SetAchievement " + name);
        stats["achievement." + name] = "1";
        std::string text;
        for (const auto& pair : stats) text += pair.first + "=" + pair.second + "\n";
        return WriteText(root + "/stats.txt", text);
    }

    bool LocalPlatform::GetAchievement(const std::string& name, bool& achieved)
    {
        achieved = stats.count("achievement." + name) != 0;
        return true;
    }

    bool LocalPlatform::GetStat(const std::string& name, int& value)
    {
        auto found = stats.find("stat." + name);
        value = 0;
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
        if (found == boards.end()) return "";
        return root + "/Leaderboards/" + BoardFileName(found->second);
    }

    bool LocalPlatform::LoadBoard(uint64_t board, Board& out)
    {
        std::string path = BoardPath(board);
        if (path.empty()) return false;
        std::string text;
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
            if (pair.second == name) handle = pair.first;
        }
        if (handle == 0)
        {
            handle = ++lasthandle;
            boards[handle] = name;
        }
        std::string path = BoardPath(handle);
        Board board;
        bool usable = !name.empty() && name.size() <= 128 && MakeDirs(root + "/Leaderboards", root);
        if (usable && TypeOf(path) == 0)
        {
            board.sort = sort == 1 ? 1 : 2;
            board.display = display >= 1 && display <= 3 ? display : 1;
            usable = WriteText(path, WriteBoard(board));
        }
        else if (usable)
        {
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
            for (const auto& pair : loaded.scores) entries.push_back({pair.first, 0, pair.second});
            bool ascending = loaded.sort == 1;
            std::stable_sort(entries.begin(), entries.end(), [&](const LeaderboardEntryRecord& a, const LeaderboardEntryRecord& b) {
                return ascending ? a.score < b.score : a.score > b.score;
            });
            std::vector<LeaderboardEntryRecord> chosen;
            for (int rank = std::max(first, 1); rank <= last && rank <= int(entries.size()); ++rank)
            {
                entries[size_t(rank - 1)].globalrank = rank;
                chosen.push_back(entries[size_t(rank - 1)]);
            }
            result.board = board;
            result.entries = ++lasthandle;
            result.count = int(chosen.size());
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
        entry = found->second[size_t(index)];
        return true;
    }

    int LocalPlatform::GetLeaderboardEntryCount(uint64_t board)
    {
        Board loaded;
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
            bool better = found == loaded.scores.end() ||
                          (loaded.sort == 1 ? score < found->second : score > found->second);
            if (method == 2 || better)
            {
                loaded.scores[self] = score;
                result.changed = true;
            }
            result.success = !result.changed || WriteText(BoardPath(board), WriteBoard(loaded));
        }
        PlatformCall call = Platform::NewCall();
        Platform::PostResult(call, result, BusyPumps("UploadLeaderboardScore"));
        return call;
    }

    // Workshop items.

    std::string LocalPlatform::ItemFolder(uint64_t item) const { return root + "/Workshop/" + String::FromULong(item); }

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
        out.id = item;
        return true;
    }

    bool LocalPlatform::SaveItem(const Item& item)
    {
        std::string folder = ItemFolder(item.id);
        return MakeDirs(folder, root) && WriteText(folder + "/item.txt", WriteItem(item));
    }

    std::vector<uint64_t> LocalPlatform::ItemIds() const
    {
        std::vector<uint64_t> ids;
        for (const std::string& name : Entries(root + "/Workshop"))
        {
            uint64_t id = 0;
            if (ParseUInt(name, id) && id > Steamworks::MaxDLCID) ids.push_back(id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<uint64_t> LocalPlatform::Subscriptions() const
    {
        std::vector<uint64_t> ids;
        std::string path = root + "/subscriptions.txt";
        std::string text;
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

    void LocalPlatform::SaveSubscriptions(const std::vector<uint64_t>& ids)
    {
        std::string text;
        for (uint64_t id : ids) text += String::FromULong(id) + "\n";
        WriteText(root + "/subscriptions.txt", text);
    }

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
        d.file = item.id;
        d.preview = item.id;
        d.filename = item.Get("filename");
        d.filesize = int(std::min<int64_t>(TreeSize(ItemFolder(item.id) + "/content"), INT32_MAX));
        d.url = item.Get("url");
        return d;
    }

    PlatformCall LocalPlatform::RequestUGCDetails(uint64_t item, uint32_t)
    {
        Record("RequestUGCDetails " + String::FromULong(item));
        ItemDetailsResult result;
        Item loaded;
        if (LoadItem(item, loaded)) result.details = Details(loaded);
        else result.details.result = PlatformResult::FileNotFound;
        result.details.id = item;
        if (NoHandle("RequestUGCDetails")) return 0;
        if (Failed("RequestUGCDetails")) result.details.result = InjectedCode("RequestUGCDetails");
        PlatformCall call = Platform::NewCall();
        Platform::PostResult(call, result, BusyPumps("RequestUGCDetails"));
        return call;
    }

    LocalPlatform::Item LocalPlatform::NewItem(uint32_t app, int type)
    {
        std::vector<uint64_t> ids = ItemIds();
        Item item;
        item.id = ids.empty() ? FirstItemID : std::max(ids.back() + 1, FirstItemID);
        item.values["owner"] = String::FromULong(GetSteamID());
        item.values["app"] = String::FromUInt(app);
        item.values["type"] = String::FromInt(type < 0 ? 0 : type);
        item.values["created"] = item.values["updated"] = String::FromUInt(Now());
        return item;
    }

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

    uint64_t LocalPlatform::StartItemUpdate(uint32_t, uint64_t item)
    {
        Record("StartItemUpdate " + String::FromULong(item));
        Item loaded;
        if (Failed("StartItemUpdate") || !LoadItem(item, loaded)) return 0;
        uint64_t handle = ++lasthandle;
        updates[handle].item = item;
        return handle;
    }

    bool LocalPlatform::SetItemTitle(uint64_t update, const std::string& text)
    {
        Record("SetItemTitle " + text);
        if (!updates.count(update) || Failed("SetItemTitle")) return false;
        updates[update].values["title"] = text;
        return true;
    }

    bool LocalPlatform::SetItemDescription(uint64_t update, const std::string& text)
    {
        Record("SetItemDescription " + text);
        if (!updates.count(update) || Failed("SetItemDescription")) return false;
        updates[update].values["description"] = text;
        return true;
    }

    bool LocalPlatform::SetItemVisibility(uint64_t update, int visibility)
    {
        Record("SetItemVisibility " + String::FromInt(visibility));
        if (!updates.count(update) || visibility < 0 || visibility > 2 || Failed("SetItemVisibility")) return false;
        updates[update].values["visibility"] = String::FromInt(visibility);
        return true;
    }

    bool LocalPlatform::SetItemTags(uint64_t update, const std::vector<std::string>& tags)
    {
        Record("SetItemTags " + JoinTags(tags));
        if (!updates.count(update) || Failed("SetItemTags")) return false;
        updates[update].values["tags"] = JoinTags(tags);
        return true;
    }

    bool LocalPlatform::SetItemContent(uint64_t update, const std::string& folder)
    {
        Record("SetItemContent " + folder);
        if (!updates.count(update) || Failed("SetItemContent") || !IsFolder(folder)) return false;
        updates[update].content = folder;
        return true;
    }

    bool LocalPlatform::SetItemPreview(uint64_t update, const std::string& file)
    {
        Record("SetItemPreview " + file);
        if (!updates.count(update) || Failed("SetItemPreview")) return false;
        updates[update].preview = file;
        return true;
    }

    void LocalPlatform::ApplyUpdate(const Update& update)
    {
        Item item;
        if (!LoadItem(update.item, item)) return;
        for (const auto& pair : update.values) item.values[pair.first] = pair.second;
        item.values["updated"] = String::FromUInt(Now());
        if (!update.content.empty())
        {
            std::string content = ItemFolder(item.id) + "/content";
            RemoveTree(content);
            // The folder the game names may itself be a link; what lies below it is copied without links.
            char* resolved = realpath(update.content.c_str(), nullptr);
            if (resolved != nullptr) CopyTree(resolved, content, root);
            free(resolved);
            std::vector<std::string> names = Entries(content);
            if (!names.empty()) item.values["filename"] = names[0];
            if (item.Number("installed") != 0) item.values["needsupdate"] = "1";
        }
        if (!update.preview.empty() && TypeOf(update.preview) == FileSystem::File)
        {
            CopyOne(update.preview, ItemFolder(item.id) + "/preview");
        }
        SaveItem(item);
    }

    PlatformCall LocalPlatform::SubmitItemUpdate(uint64_t update, const std::string& note)
    {
        Record("SubmitItemUpdate " + note);
        SubmitItemUpdateResult result;
        auto found = updates.find(update);
        if (found == updates.end()) return 0;
        result.id = found->second.item;
        if (NoHandle("SubmitItemUpdate")) return 0;
        if (!Failed("SubmitItemUpdate")) ApplyUpdate(found->second);
        updates.erase(found);
        return Answer("SubmitItemUpdate", result, PlatformResult::OK);
    }

    bool LocalPlatform::GetItemUpdateProgress(uint64_t update, uint64_t& processed, uint64_t& total)
    {
        processed = total = updates.count(update) ? 0 : 1;
        return true;
    }

    uint64_t LocalPlatform::CreateQueryUserUGCRequest(uint32_t account, uint32_t creatorapp, uint32_t consumerapp, uint32_t page)
    {
        Record("CreateQueryUserUGCRequest " + String::FromUInt(account) + " " + String::FromUInt(creatorapp) + " " +
               String::FromUInt(consumerapp) + " " + String::FromUInt(page));
        std::vector<ItemDetailsRecord> found;
        for (uint64_t id : ItemIds())
        {
            Item item;
            if (LoadItem(id, item) && uint32_t(item.Number("owner") & 0xffffffffu) == account) found.push_back(Details(item));
        }
        std::stable_sort(found.begin(), found.end(), [](const ItemDetailsRecord& a, const ItemDetailsRecord& b) { return a.title < b.title; });
        // Pages of 50, the first numbered 1.
        std::vector<ItemDetailsRecord> shown;
        for (size_t i = size_t(page > 0 ? page - 1 : 0) * 50; i < found.size() && shown.size() < 50; ++i) shown.push_back(found[i]);
        uint64_t query = ++lasthandle;
        queries[query] = shown;
        return query;
    }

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

    bool LocalPlatform::GetQueryUGCResult(uint64_t query, int index, ItemDetailsRecord& details)
    {
        auto found = queries.find(query);
        if (found == queries.end() || index < 0 || index >= int(found->second.size())) return false;
        details = found->second[size_t(index)];
        return true;
    }

    bool LocalPlatform::ReleaseQueryUGCRequest(uint64_t query) { return queries.erase(query) != 0; }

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

    int LocalPlatform::GetSubscribedItems(uint64_t* ids, int max)
    {
        Record("GetSubscribedItems");
        std::vector<uint64_t> subscribed = Subscriptions();
        int n = 0;
        for (; n < max && n < int(subscribed.size()); ++n) ids[n] = subscribed[size_t(n)];
        return n;
    }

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
        for (const Download& download : pendingdownloads)
        {
            if (download.item == item) state |= ItemState::Downloading;
        }
        return state;
    }

    bool LocalPlatform::DownloadItem(uint64_t item, bool)
    {
        Record("DownloadItem " + String::FromULong(item));
        Item loaded;
        if (Failed("DownloadItem") || !LoadItem(item, loaded)) return false;
        pendingdownloads.push_back({item, BusyPumps("DownloadItem")});
        return true;
    }

    void LocalPlatform::Install(uint64_t item)
    {
        Item loaded;
        if (!LoadItem(item, loaded)) return;
        std::string installed = root + "/Installed/" + String::FromULong(item);
        RemoveTree(installed);
        CopyTree(ItemFolder(item) + "/content", installed, root);
        MakeDirs(installed, root);
        loaded.values["installed"] = "1";
        loaded.values["needsupdate"] = "0";
        SaveItem(loaded);
        // The item's package goes where the engine looks for Workshop packages.
        std::string workshop = Steamworks::GetWorkshopPath();
        std::string package;
        for (const std::string& name : Entries(installed))
        {
            if (TypeOf(installed + "/" + name) == FileSystem::File && String::Lower(FileSystem::ExtractExt(name)) == "zip")
            {
                package = installed + "/" + name;
                break;
            }
        }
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
            if (pieces.size() >= 2 && pieces[1] == String::FromULong(item) && TypeOf(workshop + "/" + name) == FileSystem::File)
            {
                unlink((workshop + "/" + name).c_str());
            }
        }
        CopyOne(package, target);
    }

    bool LocalPlatform::GetItemDownloadInfo(uint64_t item, uint64_t& done, uint64_t& total)
    {
        Item loaded;
        if (!LoadItem(item, loaded)) return false;
        total = uint64_t(TreeSize(ItemFolder(item) + "/content"));
        done = (GetItemState(item) & ItemState::Downloading) ? 0 : total;
        return true;
    }

    bool LocalPlatform::GetItemInstallInfo(uint64_t item, uint64_t& size, std::string& folder, uint32_t& time)
    {
        Item loaded;
        if (Failed("GetItemInstallInfo") || !LoadItem(item, loaded) || !loaded.Number("installed")) return false;
        folder = root + "/Installed/" + String::FromULong(item);
        if (folder.size() >= 1024) return false;
        size = uint64_t(TreeSize(folder));
        time = uint32_t(loaded.Number("updated"));
        return true;
    }

    // Screenshots.

    uint32_t LocalPlatform::AddScreenshotToLibrary(const std::string& path, int width, int height)
    {
        Record("AddScreenshotToLibrary " + path);
        if (Failed("AddScreenshotToLibrary")) return 0;
        AppendLine("screenshots.txt", path + " " + String::FromInt(width) + " " + String::FromInt(height));
        return uint32_t(++lasthandle);
    }

    // Cloud files.

    bool LocalPlatform::IsCloudEnabledForAccount() { return Setting("cloudaccount", 1) != 0; }

    bool LocalPlatform::IsCloudEnabledForApp() { return Setting("cloudapp", 1) != 0; }

    std::string LocalPlatform::CloudPath(const std::string& name) const
    {
        if (!SafeName(name)) return "";
        // A link inside the cloud folder could carry a write or a delete out of the store.
        std::string path = root + "/Cloud";
        if (IsLink(path)) return "";
        for (const std::string& part : FileSystem::SplitPath(name))
        {
            path += "/" + part;
            if (IsLink(path)) return "";
        }
        return path;
    }

    bool LocalPlatform::FileExists(const std::string& name)
    {
        std::string path = CloudPath(name);
        return !path.empty() && TypeOf(path) == FileSystem::File;
    }

    bool LocalPlatform::FileDelete(const std::string& name)
    {
        Record("FileDelete " + name);
        std::string path = CloudPath(name);
        if (path.empty() || Failed("FileDelete") || TypeOf(path) != FileSystem::File) return false;
        return unlink(path.c_str()) == 0;
    }

    int LocalPlatform::GetFileSize(const std::string& name)
    {
        std::string path = CloudPath(name);
        int64_t size = path.empty() ? -1 : SizeOf(path);
        return size < 0 ? 0 : int(std::min<int64_t>(size, INT32_MAX));
    }

    int LocalPlatform::FileRead(const std::string& name, void* data, int size)
    {
        std::string path = CloudPath(name);
        if (path.empty() || size <= 0 || TypeOf(path) != FileSystem::File) return 0;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return 0;
        size_t read = std::fread(data, 1, size_t(size), file);
        std::fclose(file);
        return int(read);
    }

    bool LocalPlatform::GetQuota(uint64_t& total, uint64_t& available)
    {
        if (Failed("GetQuota")) return false;
        total = Setting("quota", 1ull << 30);
        uint64_t used = uint64_t(TreeSize(root + "/Cloud"));
        available = used >= total ? 0 : total - used;
        return true;
    }

    uint64_t LocalPlatform::FileWriteStreamOpen(const std::string& name)
    {
        Record("FileWriteStreamOpen " + name);
        if (CloudPath(name).empty() || Failed("FileWriteStreamOpen") || !MakeDirs(root + "/Streams", root)) return 0;
        uint64_t handle = ++lasthandle;
        std::string part = root + "/Streams/" + String::FromULong(handle) + ".part";
        FILE* file = std::fopen(part.c_str(), "wb");
        if (file == nullptr) return 0;
        std::fclose(file);
        streams[handle] = name;
        return handle;
    }

    bool LocalPlatform::FileWriteStreamWriteChunk(uint64_t stream, const void* data, int size)
    {
        Record("FileWriteStreamWriteChunk " + String::FromInt(size));
        if (!streams.count(stream) || size < 0 || Failed("FileWriteStreamWriteChunk")) return false;
        std::string part = root + "/Streams/" + String::FromULong(stream) + ".part";
        FILE* file = std::fopen(part.c_str(), "ab");
        if (file == nullptr) return false;
        bool written = size == 0 || std::fwrite(data, 1, size_t(size), file) == size_t(size);
        return std::fclose(file) == 0 && written;
    }

    bool LocalPlatform::FileWriteStreamClose(uint64_t stream)
    {
        Record("FileWriteStreamClose");
        auto found = streams.find(stream);
        if (found == streams.end()) return false;
        std::string part = root + "/Streams/" + String::FromULong(stream) + ".part";
        std::string target = CloudPath(found->second);
        streams.erase(found);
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
        if (exists && !Failed("PublishWorkshopFile") && !NoHandle("PublishWorkshopFile"))
        {
            Item item = NewItem(app, type);
            item.values["title"] = title;
            item.values["description"] = description;
            item.values["visibility"] = String::FromInt(visibility < 0 ? 0 : visibility);
            item.values["tags"] = JoinTags(tags);
            item.values["filename"] = FileSystem::StripDir(file);
            if (SaveItem(item) && MakeDirs(ItemFolder(item.id) + "/content", root))
            {
                CopyOne(CloudPath(file), ItemFolder(item.id) + "/content/" + FileSystem::StripDir(file));
                result.id = item.id;
            }
        }
        return Answer("PublishWorkshopFile", result, exists && result.id != 0 ? PlatformResult::OK : PlatformResult::FileNotFound);
    }

    PlatformCall LocalPlatform::PublishVideo(const std::string& videoid, uint32_t app, const std::string& title,
                                             const std::string& description, int visibility, const std::vector<std::string>& tags)
    {
        Record("PublishVideo " + videoid + " " + title);
        PublishFileResult result;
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
        Record("UpdatePublishedFileSetChangeDescription " + text);
        return updates.count(update) != 0;
    }

    PlatformCall LocalPlatform::CommitPublishedFileUpdate(uint64_t update)
    {
        Record("CommitPublishedFileUpdate");
        UpdatePublishedFileResult result;
        auto found = updates.find(update);
        if (found == updates.end()) return 0;
        result.id = found->second.item;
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
        result.total = int(owned.size());
        for (size_t i = start; i < owned.size() && result.ids.size() < size_t(EnumerateFilesResult::MaxIds); ++i) result.ids.push_back(owned[i]);
        result.returned = int(result.ids.size());
        return Answer("EnumerateUserPublishedFiles", result, PlatformResult::OK);
    }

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
            for (const std::string& tag : tags) all = all && std::find(has.begin(), has.end(), tag) != has.end();
            if (all) listed.push_back(id);
        }
        result.total = int(listed.size());
        for (size_t i = start; i < listed.size() && result.ids.size() < std::min<size_t>(count, 50); ++i) result.ids.push_back(listed[i]);
        result.returned = int(result.ids.size());
        return Answer("EnumeratePublishedWorkshopFiles", result, PlatformResult::OK);
    }

    // Controllers and packets.

    bool LocalPlatform::Init()
    {
        Record("ControllerInit");
        return !Failed("ControllerInit");
    }

    bool LocalPlatform::Shutdown()
    {
        Record("ControllerShutdown");
        return true;
    }

    int LocalPlatform::GetConnectedControllers(uint64_t* handles)
    {
        int count = int(std::min<uint64_t>(Setting("controllers", 1), Steamworks::MaxControllers));
        for (int i = 0; i < count; ++i) handles[i] = uint64_t(i + 1);
        return count;
    }

    void LocalPlatform::TriggerHapticPulse(uint64_t controller, int pad, unsigned short duration)
    {
        Record("TriggerHapticPulse " + String::FromULong(controller) + " " + String::FromInt(pad) + " " + String::FromInt(duration));
        AppendLine("haptics.txt", String::FromULong(controller) + " " + String::FromInt(pad) + " " + String::FromInt(duration));
    }

    bool LocalPlatform::IsP2PPacketAvailable(uint32_t& size, int channel)
    {
        if (channel != 0 || packets.empty()) return false;
        size = uint32_t(packets.front().second.size());
        return true;
    }

    bool LocalPlatform::ReadP2PPacket(void* data, uint32_t capacity, uint32_t& size, uint64_t& sender, int channel)
    {
        if (channel != 0 || packets.empty()) return false;
        const std::string& packet = packets.front().second;
        size = uint32_t(std::min<size_t>(packet.size(), capacity));
        if (size > 0) std::copy(packet.begin(), packet.begin() + size, static_cast<char*>(data));
        sender = packets.front().first;
        packets.erase(packets.begin());
        return true;
    }

    bool LocalPlatform::AcceptP2PSessionWithUser(uint64_t user)
    {
        Record("AcceptP2PSessionWithUser " + String::FromULong(user));
        return !Failed("AcceptP2PSessionWithUser");
    }
}

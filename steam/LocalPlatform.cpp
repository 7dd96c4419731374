// The local platform store: its files and settings, start-up, the answers its calls post, and the
// small services (client, user, friends, screenshots, controllers, packets). Leaderboards are in
// LocalPlatformStats.cpp, Workshop items in LocalPlatformWorkshop.cpp, cloud files in
// LocalPlatformCloud.cpp. Its files are read as outside data: every reader checks what it takes,
// and a broken file gives an "Error: " line and a failed call, never a write elsewhere.
#include "steam/LocalPlatform.h"

#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/LocalStoreFiles.h"
#include "steam/Steamworks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace Morvantis
{
    using namespace LocalStoreFiles;

    namespace
    {
        // 64 by 64 pixels at 4 bytes each, 16384 bytes.
        const int AvatarSize = 64 * 64 * 4;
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

    // One object serves nearly all the platform's interfaces, so those pointers lead back to it.
    // The HTML surface is a separate member because it has an Init and a Shutdown of its own,
    // apart from the controllers' pair here.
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

    // Reads "key = value" lines, skipping blanks and lines starting with #. A repeated key takes
    // the later value. On false the pairs read before the bad line stay in the map, so a caller
    // that goes on must clear it.
    bool LocalPlatform::ReadConfig(const std::string& text, std::map<std::string, std::string>& values)
    {
        for (const std::string& line : Lines(text))
        {
            std::string trimmed = String::Trim(line);
            if (trimmed.empty() || trimmed[0] == '#') continue;
            // The first equals sign splits the line, so "title = a=b" gives the key "title" and
            // the value "a=b".
            size_t equals = line.find('=');
            if (equals == std::string::npos) return false;
            std::string key = String::Trim(line.substr(0, equals));
            if (key.empty()) return false;
            values[key] = String::Trim(line.substr(equals + 1));
        }
        return true;
    }

    // The first line is "sort display", each later one "user score": "2 1" followed by "42 500" is
    // a board where user 42 has 500. Blank lines after the head are skipped, and a repeated user
    // keeps the last score. On false the board may be partly filled.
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

    // Writes the form ReadBoard takes: the head line, then one line for each user in the map's
    // order.
    std::string LocalPlatform::WriteBoard(const Board& board)
    {
        std::string text = String::FromInt(board.sort) + " " + String::FromInt(board.display) + "\n";
        for (const auto& pair : board.scores) text += String::FromULong(pair.first) + " " + String::FromInt(pair.second) + "\n";
        return text;
    }

    // Numeric keys may be absent, but one that is present must parse, or the whole item is
    // refused. This lets Number be used later on these keys without a check of its own.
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

    // Turns any board name into a single file name: "a/b" becomes "a%2Fb.board". Dots and slashes
    // are escaped, so a name cannot lead out of its directory, and the percent sign is escaped
    // too, so different names give different files.
    std::string LocalPlatform::BoardFileName(const std::string& name)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string file;
        for (char c : name)
        {
            // Where char is signed, a byte above 127 would be negative and the shift below would
            // index outside the hex digits.
            unsigned char byte = static_cast<unsigned char>(c);
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-';
            if (plain) file += c;
            else file += std::string("%") + hex[byte >> 4] + hex[byte & 15];
        }
        return file + ".board";
    }

    // The order matters: the paths hang on root, and the injected "Init" failure can only be seen
    // once the configuration is read. A broken configuration stops the start, while a broken stats
    // file only costs the stats.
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
        // Setting quietly falls back to its default when a number does not parse, so these keys
        // are checked here, where a typing error can still be reported.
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
            // ReadConfig may have stored some pairs before it met the broken line; half a file is
            // not kept.
            stats.clear();
        }
        return true;
    }

    // The default covers both a missing key and a value that does not parse.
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

    // Reads the result code set under "fail." plus the call's name; 0 means that no failure is
    // set.
    int LocalPlatform::InjectedCode(const std::string& call) const
    {
        auto found = config.find("fail." + call);
        int code = 0;
        return found != config.end() && ParseInt(found->second, code) ? code : 0;
    }

    // The cap is applied in 64 bits before the cast, so a huge setting cannot turn into a negative
    // int.
    int LocalPlatform::BusyPumps(const std::string& call) const { return int(std::min<uint64_t>(Setting("busy." + call, 0), 1000000)); }

    bool LocalPlatform::NoHandle(const std::string& call) const { return Setting("nohandle." + call, 0) != 0; }

    // Runs in two passes: the first sorts the downloads into waiting and finished, the second
    // installs and reports the finished ones. The pending list is already up to date when the
    // second pass calls out.
    void LocalPlatform::Pump()
    {
        std::vector<Download> waiting;
        std::vector<uint64_t> finished;
        for (Download& download : pendingdownloads)
        {
            // Compares first, then lowers the count, and the copy keeps the lowered value. A
            // download with 2 pumps waits at 2 and at 1 and finishes on the third pump; one with 0
            // finishes on the first.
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
            // Code 0 stands for no injected failure, so the item is installed and reported OK. Any
            // other code is passed on as the result and nothing is installed.
            if (result.result == 0)
            {
                Install(item);
                result.result = PlatformResult::OK;
            }
            Platform::PostCallback(result);
        }
    }

    // When the list is full the oldest 2048 calls go at once, so an index into it does not stay
    // valid across calls.
    void LocalPlatform::Record(const std::string& text)
    {
        // A long session keeps only the recent calls.
        if (calls.size() >= 4096) calls.erase(calls.begin(), calls.begin() + 2048);
        calls.push_back(text);
    }

    // Opening for append creates the file if needed and keeps what it holds. If it cannot be
    // opened the line is dropped and the caller is not told.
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

    // Fills exactly AvatarSize bytes, from the user's picture file if there is one and otherwise
    // with the pattern. The image must be a handle from GetMediumFriendAvatar, and a buffer that
    // is too small is refused before anything is written.
    bool LocalPlatform::GetImageRGBA(int image, unsigned char* buffer, int size)
    {
        auto found = avatars.find(image);
        if (found == avatars.end() || buffer == nullptr || size < AvatarSize) return false;
        std::string text;
        std::string path = root + "/Avatars/" + String::FromULong(found->second) + ".rgba";
        if (TypeOf(path) == FileSystem::File)
        {
            // The copy below writes the whole file to the buffer, which was checked for AvatarSize
            // bytes only, so the length must match exactly.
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
        // Steps by pixel: i = 260 is pixel 65, so x and y are both 1 and green and blue are both
        // 4. Red is the same throughout, taken from the second lowest byte of the id. At 63 the
        // ramps reach 252, which still fits a byte.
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
        // A name needs no waiting here, and asking for one does not count as the first request for
        // the picture.
        if (nameonly) return false;
        // Pictures are pending on the first request for each user, there on the next.
        return requested.insert(user).second;
    }

    std::string LocalPlatform::GetFriendPersonaName(uint64_t user)
    {
        // The key is tested before it is indexed, since [] would add an empty name to the
        // configuration. Other users have a "name.<id>" key, and one without it gets an empty
        // name.
        if (user == GetSteamID()) return config.count("name") ? config["name"] : "Player";
        auto found = config.find("name." + String::FromULong(user));
        return found == config.end() ? "" : found->second;
    }

    // Gives a user the same handle on each call by searching the known ones first. User 0 gets 0,
    // which is no image.
    int LocalPlatform::GetMediumFriendAvatar(uint64_t user)
    {
        if (user == 0) return 0;
        for (const auto& pair : avatars)
        {
            if (pair.second == user) return pair.first;
        }
        // Handles run from 1 in the order users are first asked for. The size gives a free number
        // only as long as entries are not erased from the map.
        int image = int(avatars.size()) + 1;
        avatars[image] = user;
        return image;
    }

    // Screenshots.

    uint32_t LocalPlatform::AddScreenshotToLibrary(const std::string& path, int width, int height)
    {
        Record("AddScreenshotToLibrary " + path);
        if (Failed("AddScreenshotToLibrary")) return 0;
        AppendLine("screenshots.txt", path + " " + String::FromInt(width) + " " + String::FromInt(height));
        return uint32_t(++lasthandle);
    }

    // Controllers and packets.

    bool LocalPlatform::Init()
    {
        // This Init and the Shutdown below belong to the controllers; the store itself is started
        // by Start.
        Record("ControllerInit");
        return !Failed("ControllerInit");
    }

    bool LocalPlatform::Shutdown()
    {
        Record("ControllerShutdown");
        return true;
    }

    // The caller's array needs room for MaxControllers handles, the most that is written whatever
    // the setting says. A setting of 3 gives the handles 1, 2 and 3.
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

    // Reports the size of the oldest packet and leaves it queued, so a caller can make room before
    // ReadP2PPacket takes it. Only channel 0 carries packets.
    bool LocalPlatform::IsP2PPacketAvailable(uint32_t& size, int channel)
    {
        if (channel != 0 || packets.empty()) return false;
        size = uint32_t(packets.front().second.size());
        return true;
    }

    // Takes the oldest packet off the queue. One larger than capacity is cut: 100 bytes read into
    // 64 give size 64, and the other 36 are lost with the packet.
    bool LocalPlatform::ReadP2PPacket(void* data, uint32_t capacity, uint32_t& size, uint64_t& sender, int channel)
    {
        if (channel != 0 || packets.empty()) return false;
        const std::string& packet = packets.front().second;
        size = uint32_t(std::min<size_t>(packet.size(), capacity));
        if (size > 0) std::copy(packet.begin(), packet.begin() + size, static_cast<char*>(data));
        sender = packets.front().first;
        // Must come last, because packet refers into the element that is erased here.
        packets.erase(packets.begin());
        return true;
    }

    bool LocalPlatform::AcceptP2PSessionWithUser(uint64_t user)
    {
        Record("AcceptP2PSessionWithUser " + String::FromULong(user));
        return !Failed("AcceptP2PSessionWithUser");
    }
}

// The local platform store's file helpers (see LocalStoreFiles.h).
#include "steam/LocalStoreFiles.h"

#include "core/FileSystem.h"
#include "core/WholeFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace Morvantis
{
    namespace
    {
        // No store file is read past this size.
        const long MaxStoreFile = 16 << 20;
    }

    namespace LocalStoreFiles
    {
        // Takes digits only, with no sign or spaces; leading zeros are allowed, so 007 gives 7. On
        // false, out keeps its old value.
        bool ParseUInt(const std::string& text, uint64_t& out)
        {
            if (text.empty() || text.size() > 20) return false;
            uint64_t value = 0;
            for (char c : text)
            {
                if (c < '0' || c > '9') return false;
                uint64_t digit = uint64_t(c - '0');
                // Tested before multiplying, since the product would wrap round. After
                // 1844674407370955161, a digit of 5 just fits as the largest 64-bit value, and a 6
                // is refused.
                if (value > (UINT64_MAX - digit) / 10) return false;
                value = value * 10 + digit;
            }
            out = value;
            return true;
        }

        // Leaves the digits to ParseUInt, so a lone minus sign fails as empty text and a second
        // one as a non-digit.
        bool ParseInt(const std::string& text, int& out)
        {
            bool negative = !text.empty() && text[0] == '-';
            uint64_t value = 0;
            if (!ParseUInt(negative ? text.substr(1) : text, value)) return false;
            // The negative range reaches one further: -2147483648 is accepted, 2147483648 isn't.
            if (value > (negative ? uint64_t(2147483648ull) : uint64_t(2147483647ull))) return false;
            // Negated in 64 bits, because 2147483648 doesn't fit an int before its sign is
            // changed.
            out = negative ? int(-int64_t(value)) : int(value);
            return true;
        }

        // A line end at the very end adds no empty line, but empty lines in between are kept:
        // "a\n\nb\n" gives a, an empty line and b.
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

        // Because a link gives 0, RemoveTree removes the link itself and CopyTree leaves it out. A
        // missing path gives 0 as well.
        int TypeOf(const std::string& path)
        {
            struct stat status;
            if (lstat(path.c_str(), &status) != 0) return 0;
            if (S_ISREG(status.st_mode)) return FileSystem::File;
            if (S_ISDIR(status.st_mode)) return FileSystem::Dir;
            return 0;
        }

        // The -1 lets ReadText tell a missing file from an empty one, whose size is 0.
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

        // Walks the path from its front and makes each missing folder in turn. Folders made before
        // a failure stay.
        bool MakeDirs(const std::string& path, const std::string& base)
        {
            std::string partial;
            for (const std::string& part : FileSystem::SplitPath(path))
            {
                partial += part;
                // True while the partial path is base or one of its parents, ending at a whole
                // name. With base /a/store, /a counts, /a/st doesn't because an o follows it, and
                // /a/store/x is already below base.
                bool trusted = base.compare(0, partial.size(), partial) == 0 &&
                               (base.size() == partial.size() || base[partial.size()] == '/');
                // At or above base a link to a folder will do; below it the part must itself be a
                // folder. The partial path can be empty, before the first slash.
                if (!partial.empty() && !(trusted ? IsFolder(partial) : TypeOf(partial) == FileSystem::Dir))
                {
                    // The link test is needed because mkdir reports EEXIST for a link too, which
                    // is otherwise accepted so that a folder made by another process in the
                    // meantime does no harm.
                    if ((!trusted && IsLink(partial)) || (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)) return false;
                }
                partial += "/";
            }
            // Catches a plain file in the last place, for which mkdir also reports EEXIST.
            return IsFolder(path);
        }

        // A folder that can't be opened gives an empty list. The names are gathered before
        // anything is returned, so RemoveTree can delete entries while going through them.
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
            // The system lists names in no fixed order. ApplyUpdate and Install pick the first
            // suitable name, so sorting keeps their choice the same each time.
            std::sort(names.begin(), names.end());
            return names;
        }

        void RemoveTree(const std::string& path)
        {
            if (TypeOf(path) == FileSystem::Dir)
            {
                // The entries go first, as rmdir only removes an empty folder.
                for (const std::string& name : Entries(path)) RemoveTree(path + "/" + name);
                rmdir(path.c_str());
            }
            else
            {
                // Reached for files, links and missing paths; for a missing one unlink just fails
                // without effect.
                unlink(path.c_str());
            }
        }

        // The size is checked before opening, so a refused file leaves text untouched. After a
        // short read the result is false, though text has already been overwritten.
        bool ReadText(const std::string& path, std::string& text)
        {
            int64_t size = SizeOf(path);
            if (size < 0 || size > MaxStoreFile) return false;
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr) return false;
            text.assign(size_t(size), '\0');
            // An empty file reads nothing and still succeeds, since 0 bytes were expected.
            size_t read = size > 0 ? std::fread(&text[0], 1, size_t(size), file) : 0;
            std::fclose(file);
            return read == size_t(size);
        }

        bool WriteText(const std::string& path, const std::string& text) { return WholeFile::Write(path, text, WholeFile::Links::Refuse); }

        // Writes straight into the target, which is emptied on opening, unlike WriteText with its
        // rename. The target's folder must already exist.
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
            // Copying in pieces of 1 MiB keeps memory use the same for a file of any size.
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
            // Closing writes out what is still buffered and can fail, so it counts towards the
            // result. It stands first so that the file is closed even after a failed write.
            return std::fclose(out) == 0 && copied;
        }

        // Adds to an existing target without clearing it, so callers that want an exact copy use
        // RemoveTree first. A link in the tree makes the result false, but the rest is still
        // copied.
        bool CopyTree(const std::string& from, const std::string& to, const std::string& base)
        {
            int type = TypeOf(from);
            if (type == FileSystem::File) return CopyOne(from, to);
            if (type != FileSystem::Dir || !MakeDirs(to, base)) return false;
            bool copied = true;
            // The recursive call stands before copied, so one failure doesn't keep the remaining
            // entries from being copied.
            for (const std::string& name : Entries(from)) copied = CopyTree(from + "/" + name, to + "/" + name, base) && copied;
            return copied;
        }

        // Links and missing paths count as 0. A folder with files of 100 and 50 bytes gives 150,
        // whatever the depth.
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

        // Looks only at the text, not at the disk: a/b.txt passes, while /a, a/ and a/../b don't.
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

        // The comma goes before each tag but the first, so a and b give "a,b" and no tags give
        // empty text. Commas inside a tag aren't escaped.
        std::string JoinTags(const std::vector<std::string>& tags)
        {
            std::string text;
            for (size_t i = 0; i < tags.size(); ++i) text += (i ? "," : "") + tags[i];
            return text;
        }

        uint32_t Now() { return uint32_t(std::time(nullptr)); }
    }
}

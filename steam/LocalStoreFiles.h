// File helpers of the local platform store, apart from FileSystem's: the store is the engine's own
// folder outside the game's folders, packages and sandbox, so these work on plain paths, never
// follow a link below the store (lstat), and write beside a file and rename it over the old one,
// so that a failed write leaves no half file. With them, the text forms of the store's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    namespace LocalStoreFiles
    {
        // Whole decimal text of at most 20 digits that fits 64 bits.
        bool ParseUInt(const std::string& text, uint64_t& out);
        bool ParseInt(const std::string& text, int& out);
        // The lines of a text, without their line ends ("\n" or "\r\n").
        std::vector<std::string> Lines(const std::string& text);
        std::string JoinTags(const std::vector<std::string>& tags);
        // Seconds since 1970.
        uint32_t Now();

        bool IsLink(const std::string& path);
        // FileSystem::File or FileSystem::Dir for what the path itself is (a link is neither); 0 else.
        int TypeOf(const std::string& path);
        // The size of a regular file, not followed through a link; -1 for anything else.
        int64_t SizeOf(const std::string& path);
        // Whether the path is a folder, followed through links.
        bool IsFolder(const std::string& path);
        // Makes the missing folders of a path. Links on the way to base (the store, or the
        // Workshop folder) are the user's own set-up and followed; below it they are refused.
        bool MakeDirs(const std::string& path, const std::string& base);
        // The names in a folder, sorted, without "." and "..".
        std::vector<std::string> Entries(const std::string& folder);
        // Removes a folder's content without following links, then the folder.
        void RemoveTree(const std::string& path);
        // A regular file of at most 16 MiB, whole.
        bool ReadText(const std::string& path, std::string& text);
        // Written beside the target under a name of its own and renamed over it (WholeFile::Write), so
        // a failed write never leaves half a file, nor two writers a mix. A link or anything else but
        // a regular file in its place is refused and stays, as is a file the user may not write.
        bool WriteText(const std::string& path, const std::string& text);
        bool CopyOne(const std::string& from, const std::string& to);
        // Copies files and folders; links are left out, so nothing is read from outside the tree.
        bool CopyTree(const std::string& from, const std::string& to, const std::string& base);
        // The bytes of the regular files below a path.
        int64_t TreeSize(const std::string& path);
        // A relative name inside a store folder: no empty, absolute, "..", backslash or NUL names.
        bool SafeName(const std::string& name);
    }
}

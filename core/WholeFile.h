// Whole-file replacement on disk, for the engine's own files (the settings, the platform store):
// the new bytes go to a file of their own beside the target, which is then renamed over it. A
// reader, or another process saving the same file at the same moment, sees the old file or one
// new file whole, never a part or a mix.
#pragma once

#include <string>

namespace Morvantis
{
    namespace WholeFile
    {
        // Whether a link at the path is written through, as the user's own files are, or refused, as
        // in a folder whose writes must stay inside it.
        enum class Links
        {
            Follow,
            Refuse
        };

        // False when any step fails: the new file is removed and the old one stays as it was. A
        // regular file is replaced only when the user may write it (its owner, group and
        // permissions carry over); one in a folder where no new file can be made (the user may
        // not write there) is truncated and written in place instead. Followed links lead to what gets written: a missing file is made
        // through the link, a device or a FIFO is written into, never replaced. Refused links, and
        // anything but a regular file where they are refused, fail. This is below the sandbox:
        // FileSystem::ReplaceFile is the gated door to it.
        bool Write(const std::string& path, const std::string& bytes, Links links = Links::Follow);

        // Async-signal-safe, for a signal handler about to end the process: true when a
        // replacement is under way, and the signal is then sent again as soon as it is done, so
        // that no new file is left behind half written.
        bool Defer(int signo);
        // Async-signal-safe: how many writes have put their bytes in place so far, counted before
        // a deferred signal is sent again (so that the end it gives knows what was kept).
        int Written();
    }
}

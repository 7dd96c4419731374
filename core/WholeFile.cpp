// Whole-file replacement on disk (see WholeFile.h).
#include "core/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace Morvantis
{
    namespace
    {
        std::atomic<unsigned> made(0);
        // Replacements under way in any thread, and an ending signal that came meanwhile.
        std::atomic<int> replacing(0);
        std::atomic<int> deferred(0);
        // Writes that put their bytes in place, counted before a deferred signal is sent again.
        std::atomic<int> placed(0);

        // The kernel's own bound on the links of one path.
        const int MaxLinks = 40;

        // Follows the path's links one at a time, at most hops of them, so that the file finally
        // named is known: exists is false when nothing is there (a dangling link, or a file not yet
        // made). A loop, or a link past the last hop, fails.
        bool Resolve(std::string& path, struct stat& status, bool& exists, int hops)
        {
            std::vector<char> target(PATH_MAX + 1);
            for (;; --hops)
            {
                if (lstat(path.c_str(), &status) != 0)
                {
                    exists = false;
                    return errno == ENOENT;
                }
                if (!S_ISLNK(status.st_mode))
                {
                    exists = true;
                    return true;
                }
                if (hops == 0)
                {
                    errno = ELOOP;
                    return false;
                }
                ssize_t length = readlink(path.c_str(), target.data(), PATH_MAX);
                if (length <= 0) return false;
                std::string next(target.data(), size_t(length));
                size_t slash = path.rfind('/');
                // A relative link names a file in the link's own folder.
                path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
            }
        }

        // Signals that a failed write raises in the writing thread (a FIFO whose reader went, a
        // file-size limit): held for the write, and taken back after, so that the write fails
        // instead of ending the process.
        class QuietWrite
        {
        public:
            QuietWrite()
            {
                sigemptyset(&quiet);
                sigaddset(&quiet, SIGPIPE);
                sigaddset(&quiet, SIGXFSZ);
                pthread_sigmask(SIG_BLOCK, &quiet, &old);
                sigpending(&before);
            }
            ~QuietWrite()
            {
                sigset_t now;
                sigpending(&now);
                for (int signo : {SIGPIPE, SIGXFSZ})
                {
                    if (!sigismember(&now, signo) || sigismember(&before, signo) || sigismember(&old, signo)) continue;
                    sigset_t one;
                    sigemptyset(&one);
                    sigaddset(&one, signo);
                    struct timespec none = {0, 0};
                    sigtimedwait(&one, nullptr, &none);
                }
                pthread_sigmask(SIG_SETMASK, &old, nullptr);
            }

        private:
            sigset_t quiet, old, before;
        };

        bool WriteAll(int fd, const char* at, size_t size)
        {
            QuietWrite quiet;
            while (size > 0)
            {
                ssize_t n = write(fd, at, size);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                at += n;
                size -= size_t(n);
            }
            return true;
        }

        // "<name>.<pid>-<count>.new". The pid names the writer only in its own pid namespace (a
        // container sharing the home, another machine over NFS): it says nothing of whether the
        // writer is still there.
        bool LeftoverOf(const std::string& entry, const std::string& name)
        {
            if (entry.size() <= name.size() + 1 || entry.compare(0, name.size(), name) != 0 || entry[name.size()] != '.') return false;
            const char* at = entry.c_str() + name.size() + 1;
            long long value = 0;
            int digits = 0;
            for (; *at >= '0' && *at <= '9' && digits < 10; ++at, ++digits) value = value * 10 + (*at - '0');
            if (digits == 0 || *at++ != '-' || value <= 0 || value > INT_MAX) return false;
            digits = 0;
            for (; *at >= '0' && *at <= '9' && digits < 10; ++at) ++digits;
            return digits > 0 && std::strcmp(at, ".new") == 0;
        }

        // A leftover younger than this may be a writer's that has made its file and not yet locked it.
        const time_t LeftoverSeconds = 60;

        bool Older(const struct stat& status)
        {
            return status.st_mtime < std::time(nullptr) - LeftoverSeconds;
        }

        // A writer killed between making its file and renaming it (SIGKILL, a crash, a power cut)
        // left that file: one of ours, named for this path, that no writer holds locked and that
        // has not changed for a minute. A file system without locks keeps every leftover.
        void RemoveLeftovers(const std::string& path)
        {
            size_t slash = path.rfind('/');
            std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
            std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            DIR* dir = opendir(folder.c_str());
            if (dir == nullptr) return;
            while (struct dirent* entry = readdir(dir))
            {
                if (!LeftoverOf(entry->d_name, name)) continue;
                struct stat status;
                if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || !Older(status)) continue;
                int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
                if (fd < 0) continue;
                // The name may have been taken over since the look above: the file locked is the
                // file removed.
                struct stat held, named;
                if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && Older(held) &&
                    fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
                    named.st_ino == held.st_ino)
                    unlinkat(dirfd(dir), entry->d_name, 0);
                close(fd);
            }
            closedir(dir);
        }

        // Locked for as long as its writer has it, whatever pid namespace or machine the writer is
        // in. A remover holds the lock only for a look: wait for it. Where the file system has no
        // locks, the file goes unlocked, and no remover can take its lock either.
        bool Lock(int fd)
        {
            for (;;)
            {
                if (flock(fd, LOCK_EX) == 0) return true;
                if (errno != EINTR) return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL;
            }
        }

        // A name that no other writer uses: this process's id and a count. The file is created
        // exclusively, so a name already taken (a process of the same id in another namespace, a
        // file left by a killed one) only moves on to the next count. It is made with no more
        // permissions than the final file's, and locked.
        int CreateBeside(const std::string& path, mode_t mode, std::string& name)
        {
            for (int tries = 0; tries < 64; ++tries)
            {
                name = path + "." + std::to_string(getpid()) + "-" + std::to_string(made++) + ".new";
                int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
                if (fd < 0 && errno == EEXIST) continue;
                if (fd < 0 || Lock(fd)) return fd;
                int error = errno;
                close(fd);
                unlink(name.c_str());
                errno = error;
                return -1;
            }
            errno = EEXIST;
            return -1;
        }

        // The old file's owner, group and permissions, before a byte is written. Root keeps the
        // owner, a user a group of theirs; a group that can't be kept gets none of the old group's
        // rights, so the new file is never open to more than the old one was.
        bool Adopt(int fd, const struct stat& old)
        {
            struct stat now;
            if (fstat(fd, &now) != 0) return false;
            mode_t mode = old.st_mode & 07777;
            if (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
            {
                if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) mode &= ~mode_t(S_ISGID | 070);
                if (fstat(fd, &now) != 0) return false;
                if (now.st_uid != old.st_uid) mode &= ~mode_t(S_ISUID);
            }
            return fchmod(fd, mode) == 0;
        }

        // Counts a replacement under way for Defer; the last one to end sends a deferred signal.
        class Replacing
        {
        public:
            Replacing() { ++replacing; }
            ~Replacing()
            {
                if (--replacing != 0) return;
                int signo = deferred.exchange(0);
                if (signo != 0) kill(getpid(), signo);
            }
        };

        // The file truncated and written: a writable file in a folder the user cannot write, where
        // nothing can be made beside it. A reader may see it cut; a failed write leaves it so.
        bool Overwrite(const std::string& path, const std::string& bytes)
        {
            int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return false;
            struct stat status;
            // Anything but a regular file put in its place since is left to the next save.
            bool written = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && WriteAll(fd, bytes.data(), bytes.size());
            return close(fd) == 0 && written;
        }

        // A regular file, or none yet: a new file beside it is renamed over it.
        bool Replace(const std::string& path, const struct stat* old, const std::string& bytes)
        {
            // A file the user pinned read-only stays, as it did when it was written in place.
            if (old != nullptr && access(path.c_str(), W_OK) != 0) return false;
            RemoveLeftovers(path);
            Replacing held;
            std::string temporary;
            int fd = CreateBeside(path, old != nullptr ? old->st_mode & 0777 : 0666, temporary);
            if (fd < 0)
            {
                bool barred = errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG;
                bool overwritten = old != nullptr && barred && Overwrite(path, bytes);
                if (overwritten) ++placed;
                return overwritten;
            }
            // The lock outlives the close, which reports a write that failed late (NFS), until the
            // rename is done.
            int lock = dup(fd);
            bool written = lock >= 0 && (old == nullptr || Adopt(fd, *old)) && WriteAll(fd, bytes.data(), bytes.size());
            written = close(fd) == 0 && written;
            bool renamed = written && std::rename(temporary.c_str(), path.c_str()) == 0;
            if (!renamed) unlink(temporary.c_str());
            if (lock >= 0) close(lock);
            if (renamed) ++placed;
            return renamed;
        }

        // A device or a FIFO (a user's /dev/null for settings they don't want kept) takes the bytes
        // as it always did. A FIFO without a reader fails at once rather than waiting for one.
        bool WriteInPlace(const std::string& path, const std::string& bytes)
        {
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return false;
            struct stat status;
            int flags = fcntl(fd, F_GETFL);
            // A regular file put in its place since would be written over, not replaced.
            bool written = fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && flags != -1 &&
                           fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && WriteAll(fd, bytes.data(), bytes.size());
            return close(fd) == 0 && written;
        }
    }

    namespace WholeFile
    {
        bool Write(const std::string& path, const std::string& bytes, Links links)
        {
            std::string target = path;
            struct stat status;
            bool exists = false;
            if (!Resolve(target, status, exists, links == Links::Follow ? MaxLinks : 0)) return false;
            if (!exists || S_ISREG(status.st_mode)) return Replace(target, exists ? &status : nullptr, bytes);
            if (S_ISDIR(status.st_mode) || links == Links::Refuse) return false;
            if (!WriteInPlace(target, bytes)) return false;
            ++placed;
            return true;
        }

        bool Defer(int signo)
        {
            if (replacing == 0) return false;
            deferred = signo;
            // The replacement may have ended between the two looks, before it could see the signal.
            return replacing != 0;
        }

        int Written() { return placed; }
    }
}

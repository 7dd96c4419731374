// Whole-file replacement on disk (see WholeFile.h).
#include "core/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace Morvantis
{
    namespace
    {
        std::atomic<unsigned> made(0);

        // A name that no other writer uses: this process's id and a count. The file is created
        // exclusively, so a name already taken (a process of the same id in another namespace, a
        // file left by a killed one) only moves on to the next count.
        int CreateBeside(const std::string& path, std::string& name)
        {
            for (int tries = 0; tries < 64; ++tries)
            {
                name = path + "." + std::to_string(getpid()) + "-" + std::to_string(made++) + ".new";
                int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd >= 0 || errno != EEXIST) return fd;
            }
            return -1;
        }

        bool WriteAll(int fd, const char* at, size_t size)
        {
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
    }

    namespace WholeFile
    {
        bool Write(const std::string& path, const std::string& bytes)
        {
            std::string temporary;
            int fd = CreateBeside(path, temporary);
            if (fd < 0) return false;
            bool written = WriteAll(fd, bytes.data(), bytes.size());
            // A user who narrowed the file's permissions keeps them: a new file that could not take
            // them is not put in the old one's place.
            struct stat old;
            if (written && stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) written = fchmod(fd, old.st_mode & 07777) == 0;
            written = close(fd) == 0 && written;
            if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
            {
                unlink(temporary.c_str());
                return false;
            }
            return true;
        }
    }
}

// Process-wide services: printing and the log, process hooks and callbacks, deferred deletion,
// shut-down and platform queries.
#include "core/System.h"

#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Object.h"
#include "core/String.h"
#include "math/Vec2.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Morvantis
{
    namespace System
    {
        // Holds the process-wide state and the free functions that work on it. Printed text goes
        // to standard output, then to a log opened by the first Print, then to the hooks under id
        // 1. Hooks are stored as untyped pointers and cast back when called, so the id under which
        // one is added must match the signature its caller uses. Queued objects are deleted only
        // while gcdepth is 0. The strings and maps are created with new and not deleted here, so
        // they remain usable while static objects are destroyed at exit.
        std::string& AppName = *new std::string("Morvantis");
        std::string& AppPath = *new std::string;
        // One id may hold several functions; equal keys keep their insertion order, so hooks run
        // in the order they were added.
        std::multimap<int, void*>& hooks = *new std::multimap<int, void*>;
        int gcdepth = 0;
        bool printenabled = true;

        namespace
        {
            // Written through at every line: the lines before a crash, a kill or a hang explain
            // it, and must be in the file. -1 while closed.
            int logfile = -1;
            // A sandboxed game cannot fill the disk through its log: it stops growing at this size.
            const uint64_t SandboxLogLimit = uint64_t(64) << 20;
            // Counts the bytes of the lines logged by this process, line ends included, to compare
            // with the limit.
            uint64_t logged = 0;
            bool logfull = false;
            void* callbacks[4] = {nullptr, nullptr, nullptr, nullptr};

            int OpenLog()
            {
                // The name main made from the executable is kept whole: "tool.Debug" stays one
                // application, whose settings and log share one folder.
                std::string name = FileSystem::StripDir(AppName);
                // Cuts the six characters of the suffix: "game.debug" has 10, so the first 4 stay
                // and both builds use "game". The match is case-sensitive.
                if (String::Right(name, 6) == ".debug") name = String::Left(name, String::Length(name) - 6);
                // Comes after the cut, because a name that was only ".debug" is empty by now.
                name = SafeAppName(name);
                AppName = name;
                // The folder is lower case while the file keeps its case: "Game" logs to
                // ".game/Game.log" under the data path.
                std::string dir = FileSystem::GetAppDataPath() + "/." + String::Lower(name);
                struct stat st;
                // The result is not tested: without the folder, open fails and returns -1, which
                // means no log.
                if (stat(dir.c_str(), &st) != 0) mkdir(dir.c_str(), 0777);
                std::string path = dir + "/" + name + ".log";
                // Truncated once, then only appended to: two instances of one game share the
                // log, and each adds its lines at the end, where a write at its own offset would
                // tear the other's.
                return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
            }

            // The text and its line end in one write, which an appending file takes whole.
            void WriteLogLine(const char* text, size_t size) noexcept
            {
                static const char end[] = "\r\n";
                const size_t total = size + 2;
                size_t done = 0;
                while (done < total)
                {
                    iovec parts[2];
                    int count = 0;
                    if (done < size) parts[count++] = {const_cast<char*>(text) + done, size - done};
                    // After a partial write this is how much of the line end is already out: with
                    // size 10 and done 11 it is 1, so a single byte remains.
                    size_t ended = done > size ? done - size : 0;
                    parts[count++] = {const_cast<char*>(end) + ended, 2 - ended};
                    ssize_t written = writev(logfile, parts, count);
                    // A signal arrived before anything was written, so the same bytes are tried
                    // again.
                    if (written < 0 && errno == EINTR) continue;
                    // Other failures drop the rest of the line. Reporting them through Print would
                    // lead straight back here.
                    if (written <= 0) return;
                    done += size_t(written);
                }
            }
        }

        void Print(const std::string& text)
        {
            // Switching printing off silences the log and the hooks too.
            if (!printenabled) return;
            std::puts(text.c_str());
            std::fflush(stdout);
            // Opening waits for the first line, so AppName must be set before it. After a failure
            // logfile is still -1 and the next Print tries again.
            if (logfile < 0) logfile = OpenLog();
            if (logfile >= 0 && !logfull)
            {
                if (FileSystem::sandbox && logged + text.size() + 2 > SandboxLogLimit)
                {
                    // Set once, so the warning appears a single time. The line that would cross
                    // the limit still reaches standard output and the hooks.
                    logfull = true;
                    const std::string warning = "Warning: The log has reached its limit of 64 MiB; nothing more is written to it.";
                    std::puts(warning.c_str());
                    WriteLogLine(warning.data(), warning.size());
                }
                else
                {
                    WriteLogLine(text.data(), text.size());
                    logged += text.size() + 2;
                }
            }
            // The pointer belongs to the caller's string, so a hook that keeps the text must copy
            // it. A hook under id 1 must not call Print, which would call it again.
            CallHooks(1, text.c_str());
        }

        // Builds no std::string and cannot throw. It uses the log only if an earlier Print opened
        // it, and leaves the hooks out.
        void PrintPlain(const char* text) noexcept
        {
            if (!printenabled) return;
            std::puts(text);
            std::fflush(stdout);
            size_t size = std::strlen(text);
            if (logfile >= 0 && !logfull && !(FileSystem::sandbox && logged + size + 2 > SandboxLogLimit))
            {
                WriteLogLine(text, size);
                logged += size + 2;
            }
        }

        // Uses the plain write call, which is allowed in a signal handler where stdio is not. No
        // line end is added, so the line must bring its own.
        void LogFromSignal(const char* line, size_t size) noexcept
        {
            // Reads only: the process ends after this line, so the count need not follow it.
            if (!printenabled || logfile < 0 || logfull || (FileSystem::sandbox && logged + size > SandboxLogLimit)) return;
            if (write(logfile, line, size) < 0) {}
        }

        void PrintPieces(std::initializer_list<const char*> pieces) noexcept
        {
            if (!printenabled) return;
            // On the stack, so that joining the pieces needs no heap memory.
            char line[4096];
            size_t size = 0;
            for (const char* piece : pieces)
            {
                // Keeps one byte for the closing zero: at most 4095 characters go in and the rest
                // is cut.
                for (const char* c = piece; *c && size + 1 < sizeof(line); ++c) line[size++] = *c;
            }
            line[size] = 0;
            PrintPlain(line);
            // This method is noexcept, so an exception leaving a hook would otherwise end the
            // process.
            try
            {
                CallHooks(1, line);
            }
            catch (...)
            {
                // A hook that ran out of memory misses the line; the caller goes on.
            }
        }

        void Print(Object& o) { Print(o.ToString()); }

        void Print(Object* o) { Print(o ? o->ToString() : Object::GetAddress(nullptr)); }

        // Six digits hide the widening: 0.1f prints as 0.1 and not as 0.100000001.
        void Print(float f) { Print(String::FromDouble(double(f))); }

        void Print(double d) { Print(String::FromDouble(d)); }

        void Print(int i) { Print(String::FromInt(i)); }

        void Print(int64_t i) { Print(String::FromLong(i)); }

        std::string SafeAppName(const std::string& name)
        {
            // These names would turn the log folder into another one: after the leading dot in
            // OpenLog, "." would give "..", the parent of the data folder.
            return name.empty() || name == "." || name == ".." ? "morvantis" : name;
        }

        void AddHook(int id, void* function)
        {
            // Null is kept out here, so the loops that call hooks need no test. Adding a function
            // twice makes it run twice.
            if (!function) return;
            hooks.insert(std::make_pair(id, function));
        }

        void RemoveHook(int id, void* function)
        {
            auto range = hooks.equal_range(id);
            for (auto it = range.first; it != range.second; ++it)
            {
                if (it->second == function)
                {
                    // Erasing invalidates the iterator, hence the immediate return. Only one entry
                    // goes, so a function added twice must be removed twice.
                    hooks.erase(it);
                    return;
                }
            }
        }

        void CallHooks(int id, const char* text)
        {
            auto range = hooks.equal_range(id);
            // A hook must not remove itself while it runs, because the loop still has to step on
            // from its entry.
            for (auto it = range.first; it != range.second; ++it)
            {
                reinterpret_cast<void (*)(const char*)>(it->second)(text);
            }
        }

        void CallHooks(int id)
        {
            auto range = hooks.equal_range(id);
            for (auto it = range.first; it != range.second; ++it) reinterpret_cast<void (*)()>(it->second)();
        }

        void CallEndSteps(int id) noexcept
        {
            auto range = hooks.equal_range(id);
            for (auto it = range.first; it != range.second; ++it)
            {
                // The try sits inside the loop, so a step that throws does not keep the later ones
                // from running.
                try
                {
                    reinterpret_cast<void (*)()>(it->second)();
                }
                catch (...)
                {
                }
            }
        }

        void SetCallback(int type, void* function)
        {
            // Types 1 to 4 use slots 0 to 3; other types are ignored, and a null function clears
            // its slot.
            if (type < 1 || type > 4) return;
            callbacks[type - 1] = function;
        }

        void* GetCallback(int type)
        {
            if (type < 1 || type > 4) return nullptr;
            return callbacks[type - 1];
        }

        void GCSuspend() { ++gcdepth; }

        void GCResume()
        {
            if (gcdepth == 0) Debug::Error("System garbage collection depth error.");
            --gcdepth;
            // Only the outermost resume collects: going from 2 to 1 does nothing, from 1 to 0
            // empties the queue.
            if (gcdepth == 0) CollectGarbage();
        }

        GCSuspension::GCSuspension() { GCSuspend(); }

        GCSuspension::~GCSuspension()
        {
            // Leaving the scope without Resume, as when an exception passes through, restores the
            // depth but deletes nothing; queued objects wait for a later collection.
            if (!resumed) --gcdepth;
        }

        void GCSuspension::Resume()
        {
            // Set before the collection, so that if it throws the destructor does not lower the
            // depth a second time. Call Resume once per suspension, as each call lowers the depth.
            resumed = true;
            GCResume();
        }

        void CollectGarbage()
        {
            // While collection is suspended the walk that suspended it may still use these
            // objects: they stay queued until the depth returns to 0.
            if (gcdepth > 0) return;
            Object::DestroyQueued();
        }

        void Shutdown() { CallHooks(ShutdownHook); }

        bool IgnoreOpenGLErrors = false;

        int GetEngineVersion() { return 400; }

        std::string GetPlatformName() { return "Unknown"; }

        int64_t GetMemoryUsage() { return 0; }

        int CountGraphicsModes() { return 1; }

        void Notify(const std::string&, bool) {}

        // A negative size cast to size_t would ask for an enormous block, so it gives null. Blocks
        // come from malloc and go back through Free.
        void* Allocate(int size) { return size < 0 ? nullptr : std::malloc(size_t(size)); }

        void Free(void* block) { std::free(block); }

        void FillMemory(void* block, int value, int count)
        {
            if (count > 0) std::memset(block, value, size_t(count));
        }

        void CopyMemory(void* destination, const void* source, int count)
        {
            // A count of zero or less copies nothing. The two blocks must not overlap, as memcpy
            // requires.
            if (count > 0) std::memcpy(destination, source, size_t(count));
        }

        namespace
        {
            struct TouchPoint
            {
                unsigned char down = 0;
                unsigned char hit = 0;
                Vec2 position;
            };
            TouchPoint* touches = new TouchPoint[TouchPoints];

            // Guards each access to the touches array, so a bad index gives false or 0 instead of
            // reading outside it.
            bool IsTouchPoint(int point) { return point >= 0 && point < TouchPoints; }
        }

        bool GetTouchDown(int point) { return IsTouchPoint(point) && touches[point].down != 0; }

        bool GetTouchHit(int point)
        {
            if (!IsTouchPoint(point)) return false;
            bool hit = touches[point].hit != 0;
            // Reading a hit uses it up: a second call gives false until the flag is set again.
            touches[point].hit = 0;
            return hit;
        }

        float GetTouchX(int point) { return IsTouchPoint(point) ? touches[point].position.x : 0.0f; }

        float GetTouchY(int point) { return IsTouchPoint(point) ? touches[point].position.y : 0.0f; }

        int CountTouches() { return 0; }

        std::map<std::string, void*>& pointers = *new std::map<std::string, void*>;

        // A name already present gets the new pointer; the old one is dropped without being freed.
        void SetPointer(const std::string& name, void* pointer) { pointers[name] = pointer; }

        // Throws a const char*, which a handler for std::exception does not catch.
        void ThrowError() { throw "an error!"; }
    }

    void Print(const std::string& text) { System::Print(text); }
    void Print(int i) { System::Print(i); }
    void Print(float f) { System::Print(f); }
    void Print(double d) { System::Print(d); }
    void Print(Object* o) { System::Print(o); }
    void SetPrintEnabled(bool enabled) { System::printenabled = enabled; }
}

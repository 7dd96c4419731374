// Runs one scenario of the core runtime named by argv[1]; fatal paths end this process.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/Debug.h"
#include "core/EventQueue.h"
#include "core/FileSystem.h"
#include "core/Object.h"
#include "core/System.h"
#include "core/Time.h"
#include "render/GraphicsDriver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace Morvantis;

namespace
{
    // Each hook prints its own letter, so the output tells which of two registered hooks ran and
    // in what order.
    void ErrorHookA(const char* text) { std::printf("hook A saw [%s]\n", text); }
    void ErrorHookB(const char* text) { std::printf("hook B saw [%s]\n", text); }
    void ErrorCallback(const char* text) { std::printf("callback saw [%s]\n", text); }
    void PrintHookA(const char* text) { std::printf("print hook A [%s]\n", text); }
    void PrintHookB(const char* text) { std::printf("print hook B [%s]\n", text); }
    // Raises a second error from inside the hook that reports the first one, whose text it
    // ignores.
    void FatalAgain(const char*) { Debug::Error("raised again"); }

    // An end step that reaches a safe point itself, as one that called into Lua would.
    void EndStep()
    {
        std::printf("end step\n");
        // The line printed after this call appears only if a safe point reached from within an end
        // step returns to that step.
        System::SafePoint();
        std::printf("end step goes on\n");
    }

    // An end step that runs out of memory: the steps after it and the exit still run.
    void FailingEndStep()
    {
        std::printf("failing end step\n");
        // Thrown by hand, so the failure comes at this exact point without using up any memory.
        throw std::bad_alloc();
    }

    // An object whose destruction during exit raises a fatal error of its own.
    struct FailsAtExit
    {
        // The scenarios hold this object as a function-local static, so the destructor runs while
        // exit destroys statics, after main's own work is over.
        ~FailsAtExit() { Debug::Error("raised during exit"); }
    };

    // Each function's result becomes the exit status through main. Entries that finish with
    // Debug::Error have no return statement and rely on that call not coming back; an entry that
    // can go on past its last call needs a return.
    const std::map<std::string, std::function<int()>> scenarios = {
        {"error", []() -> int { Debug::Error("boom"); }},
        {"error-lua-text", []() -> int { Debug::Error("Lua Error: not in a script call"); }},
        {"error-hooks",
         []() -> int {
             System::AddHook(Debug::ErrorHook, reinterpret_cast<void*>(&ErrorHookA));
             System::AddHook(Debug::ErrorHook, reinterpret_cast<void*>(&ErrorHookB));
             System::SetCallback(2, reinterpret_cast<void*>(&ErrorCallback));
             // Empties the stdio buffer ahead of the fatal call, since a process that ends without
             // a normal exit would drop what it still holds.
             std::fflush(stdout);
             Debug::Error("boom");
         }},
        {"error-callback-type-5",
         []() -> int {
             // The callback of the scenario above under type 5 instead of 2, with no hook beside
             // it, so a line from it can only come through this registration.
             System::SetCallback(5, reinterpret_cast<void*>(&ErrorCallback));
             Debug::Error("boom");
         }},
        {"error-in-hook",
         []() -> int {
             System::AddHook(Debug::ErrorHook, reinterpret_cast<void*>(&FatalAgain));
             Debug::Error("first");
         }},
        {"error-during-exit",
         []() -> int {
             // Constructed when control gets here, which registers its destructor for exit in this
             // scenario alone.
             static FailsAtExit failsatexit;
             Debug::Error("first");
         }},
        {"error-after-main-returns",
         []() -> int {
             static FailsAtExit failsatexit;
             System::Print("main ends");
             return 0;
         }},
        {"assert-true",
         []() -> int {
             Debug::Assert(true);
             System::Print("still running");
             return 0;
         }},
        {"assert-false", []() -> int { Debug::Assert(false); return 0; }},
        {"assert-text", []() -> int { Debug::Assert(false, "custom text"); return 0; }},
        {"addref-at-zero",
         []() -> int {
             Object* o = new Object;
             System::GCSuspend();
             o->Release();
             o->AddRef();
             return 0;
         }},
        {"gcresume-at-zero", []() -> int { System::GCResume(); return 0; }},
        {"print",
         []() -> int {
             // The log keeps the application name whole (no extension cut, as the settings file),
             // apart from a folder part and a trailing ".debug".
             System::AppName = "/some/folder/Probe.debug";
             System::Print("first line");
             System::Print("two\nlines");
             // The explicit length, 6 + 1 + 5 = 12, keeps the zero byte and the text after it;
             // built from the bare literal, the string would stop at "before".
             System::Print(std::string("before\0after", 12));
             System::Print(0.1f);
             // Seven digits before the point: a six-digit format such as %g would give
             // 1.23457e+06.
             System::Print(1234567.0);
             System::Print(static_cast<Object*>(nullptr));
             // Below the 32-bit minimum of -2147483648, so a narrowing on the way to the text
             // would show.
             System::Print(int64_t(-9000000000LL));
             Print(42);
             return 0;
         }},
        {"print-hooks",
         []() -> int {
             System::AddHook(1, reinterpret_cast<void*>(&PrintHookA));
             System::AddHook(1, reinterpret_cast<void*>(&PrintHookB));
             System::AddHook(1, nullptr);
             System::Print("hello");
             // The same hooks stay registered while printing is off, so the output also tells
             // whether the switch silences them.
             SetPrintEnabled(false);
             System::Print("silent");
             SetPrintEnabled(true);
             System::Print("again");
             return 0;
         }},
        {"print-sandbox",
         []() -> int {
             FileSystem::sandbox = true;
             System::Print("in the sandbox");
             return 0;
         }},
        {"print-then-crash",
         []() -> int {
             System::Print("last words");
             // abort runs no exit handlers or static destructors, so the line above survives only
             // if it was already written out.
             std::abort();
         }},
        {"end-at-safe-point",
         []() -> int {
             System::AddHook(System::EndHook, reinterpret_cast<void*>(&EndStep));
             System::CatchEndSignals();
             // A file left open with bytes in its buffer, as a game leaves one.
             FILE* file = std::fopen("unclosed.bin", "wb");
             // With a 4096-byte stdio buffer, 97 whole blocks can go straight to the file while
             // the last 2688 bytes wait, so the file's length tells whether the exit flushed it.
             std::string bytes(400000, 'x');
             std::fwrite(bytes.data(), 1, bytes.size(), file);
             // No signal has come yet, so this call has to return for the next line to appear.
             System::SafePoint();
             std::printf("before the signal\n");
             // raise returns only after a handler on this thread has run, so the next line is
             // printed with the signal already taken.
             raise(SIGTERM);
             std::printf("after the signal\n");
             System::SafePoint();
             std::printf("past the safe point\n");
             return 0;
         }},
        {"end-in-delay-on-another-thread",
         []() -> int {
             System::AddHook(System::EndHook, reinterpret_cast<void*>(&EndStep));
             System::CatchEndSignals();
             // The main thread holds SIGTERM back, as it may for a moment around a sleep; another
             // thread lets it through, so the signal goes there while the main thread sleeps.
             sigset_t ends;
             sigemptyset(&ends);
             sigaddset(&ends, SIGTERM);
             // Blocked before the thread starts, because a new thread inherits its creator's mask;
             // the other one then unblocks the signal for itself alone.
             pthread_sigmask(SIG_BLOCK, &ends, nullptr);
             // The thread id is taken here, on the main thread; inside the lambda it would name
             // the wrong thread. While a thread is blocked in a system call, this file begins with
             // the call's number.
             std::string sleeper = "/proc/self/task/" + std::to_string(gettid()) + "/syscall";
             std::thread other([ends, sleeper] {
                 pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
                 // Sent once the main thread sleeps in the delay's ppoll.
                 std::string sleeping = std::to_string(SYS_ppoll) + " ";
                 // At most 20000 waits of a millisecond, some 20 seconds; after that the signal is
                 // sent even if the sleep was not seen.
                 for (int wait = 0; wait < 20000; ++wait)
                 {
                     char text[32] = {};
                     FILE* file = std::fopen(sleeper.c_str(), "r");
                     if (file)
                     {
                         // A failed read counts as no match, like a file that does not open, and
                         // the loop tries again.
                         if (!std::fgets(text, sizeof(text), file)) text[0] = 0;
                         std::fclose(file);
                     }
                     if (std::string(text).compare(0, sleeping.size(), sleeping) == 0) break;
                     usleep(1000);
                 }
                 // Sent to the process, not to a thread as raise would, so the kernel picks a
                 // thread that does not block it.
                 kill(getpid(), SIGTERM);
                 for (;;) pause();
             });
             // The thread loops forever, so it cannot be joined, and destroying a joinable
             // std::thread would call std::terminate.
             other.detach();
             std::printf("sleeping\n");
             std::fflush(stdout);
             Time::Delay(60000);
             std::printf("woken\n");
             System::SafePoint();
             std::printf("past the safe point\n");
             return 0;
         }},
        {"end-step-fails",
         []() -> int {
             // Registered ahead of EndStep, so another step is still in the list when this one
             // throws.
             System::AddHook(System::EndHook, reinterpret_cast<void*>(&FailingEndStep));
             System::AddHook(System::EndHook, reinterpret_cast<void*>(&EndStep));
             System::CatchEndSignals();
             raise(SIGTERM);
             System::SafePoint();
             std::printf("past the safe point\n");
             return 0;
         }},
        {"event-wait-empty",
         []() -> int {
             EventQueue::Emit(Event(1));
             EventQueue::Flush();
             EventQueue::Wait();
             return 0;
         }},
        {"graphics-driver",
         []() -> int {
             GraphicsDriver::GetCurrent();
             return 0;
         }},
        {"load-class-4",
         []() -> int {
             BankStream* stream = BankStream::Create(Bank::Create(0), true);
             stream->WriteInt(4);
             // Writing left the position behind the integer; without the rewind, loading would
             // start at the end of the data.
             stream->Seek(0);
             System::Print(Object::Load(stream) ? "loaded" : "refused");
             stream->Release();
             return 0;
         }},
        {"app-data-path",
         []() -> int {
             std::printf("[%s]\n", FileSystem::GetAppDataPath().c_str());
             return 0;
         }},
        {"app-data-path-no-user",
         []() -> int {
             // Only root can become a user that the password database does not know.
             if (geteuid() != 0 || setuid(4000321) != 0)
             {
                 // Returns 0 as a pass does, so only this word tells a skipped run from a real
                 // one.
                 std::printf("skip\n");
                 return 0;
             }
             std::printf("[%s]\n", FileSystem::GetAppDataPath().c_str());
             return 0;
         }},
    };
}

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is read only when it exists, and the lookup keeps at()
    // below from throwing.
    if (argc < 2 || !scenarios.count(argv[1]))
    {
        std::printf("unknown scenario\n");
        return 2;
    }
    return scenarios.at(argv[1])();
}

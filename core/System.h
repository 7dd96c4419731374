// Process-wide services: printing and the log, process hooks and callbacks, deferred deletion,
// shut-down and platform queries.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <initializer_list>
#include <vector>

namespace Morvantis
{
    class Object;
    class iVec2;

    namespace System
    {
        // Process-wide state lives in storage that is never destroyed, so an exit from anywhere
        // (a fatal error inside a destructor included) never finds it half torn down.
        extern std::string& AppName;                    // "Morvantis" until main sets it
        extern std::string& AppPath;
        extern std::multimap<int, void*>& hooks;        // process hooks by id, in the order added
        extern int gcdepth;                             // open GCSuspend calls
        extern bool printenabled;

        // Writes the text to standard output and as a CR LF line to the log, then to hook 1.
        void Print(const std::string& text);
        void Print(Object& o);
        void Print(Object* o);
        void Print(float f);
        void Print(double d);
        void Print(int i);
        void Print(int64_t i);
        // Print without an allocation, for a report that must come out when the heap is full: to
        // standard output, and to the log once it is open. The print hooks are not called.
        void PrintPlain(const char* text) noexcept;
        // Async-signal-safe, for an end at once: a line made beforehand, its CR LF included, in one
        // write to the log, when the log is open and takes more lines.
        void LogFromSignal(const char* line, size_t size) noexcept;
        // Print for a destructor: the pieces joined in a fixed buffer (a line past 4 KiB is cut)
        // without an allocation, to standard output, the log once it is open, and the print hooks.
        void PrintPieces(std::initializer_list<const char*> pieces) noexcept;
        // The application name that the per-user folder and files are made from: "morvantis" for
        // a name that would put them at HOME itself or outside it ("", "." and "..").
        std::string SafeAppName(const std::string& name);

        // A null function is refused: the callers of an id call every function it holds.
        void AddHook(int id, void* function);
        void RemoveHook(int id, void* function);
        // Calls every function under an id whose functions take a text (void f(const char*)),
        // in the order added.
        void CallHooks(int id, const char* text);
        // Calls every function under an id whose functions take nothing (void f()), in the order added.
        void CallHooks(int id);
        // The same for the end's steps: one that throws (its text out of memory) ends only itself,
        // and the others and the exit still run.
        void CallEndSteps(int id) noexcept;
        // Host callback slots 1 to 4; other types are ignored. GetCallback answers null for them.
        void SetCallback(int type, void* function);
        void* GetCallback(int type);

        void GCSuspend();
        void GCResume();
        void CollectGarbage();
        // GCSuspend for a scope. Resume ends it and collects; a scope left by an exception only
        // lowers the depth again, and what it queued waits for the next collection: deletion runs
        // destructors and script functions, no work for a call that is unwinding.
        class GCSuspension
        {
        public:
            GCSuspension();
            ~GCSuspension();
            GCSuspension(const GCSuspension&) = delete;
            GCSuspension& operator=(const GCSuspension&) = delete;
            void Resume();

        private:
            bool resumed = false;
        };

        // Properties: the command line wins over the per-user settings file.
        extern std::map<std::string, std::string> commandline;
        extern std::map<std::string, std::string> settings;
        std::string GetProperty(const std::string& key, const std::string& defaultvalue = "");
        void SetProperty(const std::string& key, const std::string& value);
        bool LoadSettings(const std::string& path);
        bool SaveSettings(const std::string& path);
        void ParseCommandLine(int argc, const char* const* argv);

        // Process hook id whose functions (void f()) are the subsystems' shut-down steps: the
        // graphics layer releases its driver's background context (the driver stays current), the
        // sound layer releases the current sound driver, the platform layer shuts down.
        const int ShutdownHook = 101;
        // At the end of main: runs the shut-down steps, in the order they were added.
        void Shutdown();

        // Ending by a signal (SIGTERM, SIGINT, SIGHUP). The handler only records the signal; the
        // player ends as a normal end does at its next safe point: between two App:Loop calls, or a
        // call from Lua into the engine (SafePoint), and then dies by that signal. A second signal,
        // or EndSeconds without a safe point, ends the process by the signal's default action (as
        // process 1 of a pid namespace, which that action spares, by an exit with 128 + its number).
        // Such an end at once says so, and whether the settings were saved, on standard error and in
        // the log: "Ended by SIGINT at once: the settings were not saved".
        extern volatile std::sig_atomic_t endsignal;   // 0 until a signal asks for the end
        // An eventfd that turns readable when endsignal is set, so that a sleep on any thread wakes
        // (Time::Delay); -1 until CatchEndSignals.
        extern int endwake;
        const int EndSeconds = 3;
        // Process hook id whose functions (void f()) keep the game's data when a safe point ends the
        // process: main saves the settings, the platform layer shuts down.
        const int EndHook = 102;
        // Catches SIGTERM, SIGINT and SIGHUP, but not one that was ignored on entry (nohup, a
        // background job).
        void CatchEndSignals();
        // Around the end's save of the settings (main's), for the line of an end at once.
        void BeginSettingsSave();
        void EndSettingsSave(bool saved);
        // Begins the end (main's, a safe point's, a fatal error's): later safe points leave it alone.
        // When a signal came, the end gets EndSeconds of its own. Answers the status that the
        // signal gives it: 128 + the signal's number, or 0.
        int BeginEnd();
        // The end asked for by the signal, from a safe point: the EndHook functions, then Exit. Returns
        // at once only when an end has already begun (a safe point reached from inside it).
        void EndBySignal();
        // A safe point: one test while no signal came, the work out of line.
        inline void SafePoint()
        {
            if (__builtin_expect(endsignal != 0, 0)) EndBySignal();
        }
        // Writes out every C stream (the game's unclosed streams and Lua files, standard output, the
        // log) and ends the process with the status; a status of 128 + endsignal ends it by that
        // signal, its default action restored, as the shells expect of a program a signal ended.
        [[noreturn]] void Exit(int status);

        // Scripts may set it; the engine does not read it.
        extern bool IgnoreOpenGLErrors;
        int GetEngineVersion();
        std::string GetPlatformName();
        int64_t GetMemoryUsage();
        int CountGraphicsModes();
        // Mode 0 is the desktop size; any other index, or no display, gives (0, 0). The window
        // system's layer answers it (render/opengl/Window.cpp).
        iVec2 GetGraphicsMode(int index);
        // Called by the shader loading; has no effect.
        void Notify(const std::string& text, bool error);

        // Memory helpers over the C library, with int32 counts; a negative count does nothing (or
        // gives null), where the C library would take it for an enormous one.
        void* Allocate(int size);
        void Free(void* block);
        void FillMemory(void* block, int value, int count);
        void CopyMemory(void* destination, const void* source, int count);

        // The touch-input state of 20 points, which nothing in the player writes: a point outside
        // 0 to 19 reads as not touched at (0, 0). GetTouchHit clears the flag that it reads.
        const int TouchPoints = 20;
        bool GetTouchDown(int point);
        bool GetTouchHit(int point);
        float GetTouchX(int point);
        float GetTouchY(int point);
        int CountTouches();

        // A pointer stored under a name, added or replaced; nothing in the player reads the map.
        extern std::map<std::string, void*>& pointers;
        void SetPointer(const std::string& name, void* pointer);

        // Throws the C string "an error!". Nothing in the player calls it: a C++ exception never
        // leaves a driver, and one that reaches a script's call is turned into a Lua error by the
        // script boundary (app/ScriptBoundary.h).
        [[noreturn]] void ThrowError();
    }

    // Free forms of System::Print.
    void Print(const std::string& text);
    void Print(int i);
    void Print(float f);
    void Print(double d);
    void Print(Object* o);
    void SetPrintEnabled(bool enabled);
}

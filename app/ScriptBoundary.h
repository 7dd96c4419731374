// Where Lua calls the engine. Every C function that a script can reach (the bound wrappers,
// generated or hand-written, the class events, collectors, the interpreter's loaders) and the
// debugger's hook is handed to Lua behind ScriptBoundary::Enter, which turns a C++ exception into
// a Lua error: Lua's own memory error for std::bad_alloc, the value itself for a Lua error that a
// protected call caught on the way (Error), the exception's text otherwise. Let through,
// the exception would unwind Lua's C frames (its protected calls are longjmps, not handlers) into
// std::terminate. ScriptFunction and ScriptHook are made only from the boundary, and only this
// file's functions hand them to Lua: binding/CheckBoundary.cmake fails the build on any other call
// that gives Lua a C function.
#pragma once

#include "core/Object.h"
#include "core/System.h"

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <new>
#include <type_traits>

struct lua_State;
struct lua_Debug;
typedef int (*lua_CFunction)(lua_State* L);
typedef void (*lua_Hook)(lua_State* L, lua_Debug* ar);

namespace Morvantis
{
    namespace ScriptBoundary
    {
        // Room for an error's text, copied out of it while it is handled.
        const size_t MessageSize = 256;

        // An error on its way to the script that made the engine call: Lua's memory error, or a
        // value, which the registry keeps (in one of a few slots made with the state, so keeping it
        // allocates nothing) until the boundary raises that same value again: a table stays that
        // table, nil stays nil, a text stays whole. The text beside it stands in where the value
        // could not be kept. Plain data: copied freely, it frees nothing.
        struct Failure
        {
            bool memory;
            int slot;           // 0: no value kept
            unsigned serial;    // the slot's serial when the value went in
            char text[MessageSize];
        };

        // Inside a catch block: the exception being handled, as a failure.
        void DescribeException(Failure& failure) noexcept;
        // Pushes the failure's kept value and frees its slot; false where it is no longer kept.
        // Allocates nothing.
        bool PushKept(lua_State* L, const Failure& failure) noexcept;
        // Raises the failure as the Lua error it stands for; it never returns.
        [[noreturn]] void Raise(lua_State* L, const Failure& failure);
        // For the state's allocator: true once for the block that Raise asks for, so that Lua raises
        // its own memory error (the status LUA_ERRMEM).
        bool RefusesBlock(size_t size) noexcept;
        // The allocator that asks RefusesBlock (Interpreter's); states with another one get the text.
        extern void* (*memoryallocator)(void* data, void* block, size_t oldsize, size_t size);
        // Makes what protected work needs in a new state (its runner, its handler, the error slots).
        // Throws std::bad_alloc: the state's start only. Closing forgets the state that goes.
        void Prepare(lua_State* L);
        void Closing(lua_State* L) noexcept;
        // Ends the GCSuspend calls above depth.
        void ResumeCollection(int depth);

        // Suspensions that scripts made (System:GCSuspend) and have not ended: the depth that calls
        // from the script keep.
        extern int scriptsuspensions;

        // An engine call into Lua (Interpreter::Throwing::Invoke, a protected call below): the script
        // code it runs begins a span of calls from the script, which begin at the depth of suspension
        // seen here. A Lua error raised past C++ frames would skip their GCSuspension destructors; the
        // outermost entry of the span (Enter) and the span's end bring the depth back. Made on the
        // stack only, by code that always returns.
        class ScriptCall
        {
        public:
            ScriptCall() noexcept;
            ~ScriptCall();
            ScriptCall(const ScriptCall&) = delete;
            ScriptCall& operator=(const ScriptCall&) = delete;

            // The depth that a call from the script begins at.
            int Expected() const noexcept;

            ScriptCall* outer;
            int depth;
            int scripts;
            // The frame of the outermost entry into the engine in this span, while it runs. The wrappers'
            // own argument errors (tolua_error, luaL_error and Lua's checks, raised where the wrapper
            // finds them) still longjmp out of the entry and leave it set: the next entry at or above
            // its address finds it gone. So this stays a frame, not a count.
            const void* outermost = nullptr;
        };
        // The innermost engine call into Lua that runs, null outside any.
        extern ScriptCall* current;

        // The entries into the engine that run, innermost last: Enter's records. Each keeps the
        // error that a release in its call met where it could not throw (Defer) until the call
        // returns to its script, which then gets it; an engine call that a removal function makes
        // during the release has a record of its own, and neither raises nor takes that error. A Lua
        // error's jump out of an entry leaves its record behind: the next entry at or above its
        // frame drops it, and so does the engine's protected call that the jump reached (Unwind).
        struct EntryRecord
        {
            const void* frame;
            bool raising;   // false: a collector, which raises nothing
            bool waiting;   // an error waits for the entry's return
        };
        // Lua's C calls nest some 200 deep; past this an entry keeps no record, and what its
        // releases meet waits for the entry around it.
        const int MostEntries = 512;
        extern EntryRecord entries[MostEntries];
        extern int entrydepth;
        // Drops the records that lie at or below frame (out of the entry's way: it is rare).
        void DropLeftRecords(const void* frame) noexcept;

        // Called by Enter on entry: records the entry.
        inline void Record(const void* frame, bool raising) noexcept
        {
            // Records that a Lua error's jump left: their entries lay at or below this frame.
            if (entrydepth > 0 && entries[entrydepth - 1].frame <= frame) DropLeftRecords(frame);
            if (entrydepth < MostEntries) entries[entrydepth++] = {frame, raising, false};
        }
        // Called by Enter next: where the entry is the outermost one of the current span, brings the
        // span's depth of suspension back to what the span began with.
        void Begin(const void* frame);
        // Ends the entry's hold on deletion, and deletes what waited for it where no other hold
        // remains; true when it deleted anything.
        inline bool EndHold()
        {
            if (--System::gcdepth > 0 || !Object::AnyQueued()) return false;
            System::CollectGarbage();
            return true;
        }
        // The results of an entry whose hold's end deleted objects: a value of the binding's whose
        // object went is nil, as a call hands back for an object that went while it ran.
        void NilGoneResults(lua_State* L, int results) noexcept;
        // For a bound call that runs a whole script (dofile, import, Interpreter:ExecuteFile): the
        // entry's hold is lifted while the script runs, whose own calls hold what they work on, so
        // that a game running its loop inside such a script still frees what it releases. Only in
        // the work of an entry, around script code that holds none of the call's objects. A Lua
        // error's jump past both the lift's end and the entry's leaves the depth as it found it.
        class LiftedHold
        {
        public:
            LiftedHold() { EndHold(); }
            ~LiftedHold() { ++System::gcdepth; }
            LiftedHold(const LiftedHold&) = delete;
            LiftedHold& operator=(const LiftedHold&) = delete;
        };
        // Called by Enter when its work returned: true where an error waits for the entry (Failed
        // raises it), else the entry's record is gone.
        bool EndPastLeftRecords(const void* frame) noexcept;
        // The entry at frame is no longer the outermost one of its span.
        inline void EndSpan(const void* frame) noexcept
        {
            if (current && current->outermost == frame) current->outermost = nullptr;
        }
        inline bool End(const void* frame) noexcept
        {
            EndSpan(frame);
            if (entrydepth == 0) return false;
            EntryRecord& record = entries[entrydepth - 1];
            // Above the entry's own record, records that a jump to a protected call of Lua's own
            // inside the work left (a reader function's error inside load).
            if (record.frame != frame) return EndPastLeftRecords(frame);
            if (record.waiting) return true;
            --entrydepth;
            return false;
        }
        // For the engine's own protected calls: the depth of the records before the call, and once it
        // returned, the records that a Lua error's jump left above it dropped.
        inline int Mark() noexcept { return entrydepth; }
        void Unwind(int mark) noexcept;
        // Where a Lua error's jump lands (the engine's protected calls; Lua's pcall, xpcall,
        // coroutine.resume and coroutine.wrap's functions as scripts call them, app/Interpreter.cpp),
        // what the entries it jumped out of left undone ends: their records, their holds on deletion
        // and the suspensions in their work. The script's own suspensions, made or ended meanwhile,
        // stay.
        struct Landing
        {
            int depth;
            int scripts;
            int records;
        };
        inline Landing MarkLanding() noexcept { return {System::gcdepth, scriptsuspensions, entrydepth}; }
        void Land(const Landing& landing) noexcept;
        // True when the code at frame runs inside an entry into the engine, not in the script: the
        // allocations that a test's fault injector may fail (Interpreter's allocator).
        inline bool InEngine(const void* frame) noexcept
        {
            // The stack grows down: an entry that still runs lies above every frame it calls.
            return current && current->outermost && current->outermost > frame;
        }

        // An error that a release path met where it could not throw (a removal function's look-up, a
        // post effect's Detach, memory for a removal function): the first one waits in the record of
        // the innermost entry, which raises it when its call returns to the script, after the release
        // has finished; later ones are let go. Outside any entry (the end's release of what a game
        // left), and where Lua's collector runs a release, there is no one to hand it to, and it is
        // let go too. A value let go leaves its slot at once.
        void Defer(lua_State* L, const Failure& failure) noexcept;
        // True where Defer would keep a failure now.
        bool Waits() noexcept;
        // Lets go of the failure's kept value, if it is still kept.
        void Drop(lua_State* L, const Failure& failure) noexcept;

        // Runs work, which does what Lua called the engine for, and gives its result. Every call from
        // Lua into the engine passes here: a check that each such call needs belongs here too. The
        // error is raised after the handler has ended: a longjmp out of a catch block would leak the
        // exception and leave the C++ runtime believing it is still handled; and it is not pushed
        // there either, since pushing a text may itself raise Lua's memory error. Lua here is built
        // as C, so its own errors are longjmps that pass this handler by.
        // An exception may also have unwound past GCSuspend calls whose GCResume never came: the
        // depth goes back to what it was here, and what was released meanwhile is deleted (at depth 0).
        // A collector (raising false) raises nothing: what it meets is let go.
        // The end of an entry whose work threw (the exception described already) or met an error
        // that waits for it: Enter's cold path, out of its frame. A collector's returns 0; any other raises.
        int Failed(lua_State* L, const void* frame, int gcdepth, bool raising, bool thrown);
        // Inside a catch block: the exception being handled, as the entry's failure (Failed reads it).
        void Caught() noexcept;

        template <bool raising, typename Work> int Enter(lua_State* L, Work work)
        {
            // An end that SIGTERM, SIGINT or SIGHUP asked for runs here, and nothing returns into the
            // script. Its steps catch what they throw (System::CallEndSteps): nothing unwinds into
            // Lua's frames from here either.
            System::SafePoint();
            const void* frame = __builtin_frame_address(0);
            Record(frame, raising);
            Begin(frame);
            const int gcdepth = System::gcdepth;
            bool thrown = false;
            try
            {
                // Nothing is deleted while the call runs, whatever script code runs inside it (a
                // finalizer at one of its allocations, an entity's function): what it read of its
                // arguments stays whole until it returns, and then goes (at depth 0). A Lua error's
                // jump skips the end of the hold: where the jump lands, the depth goes back (Land).
                ++System::gcdepth;
                int results = work();
                if (EndHold() && results > 0) NilGoneResults(L, results);
                if (!End(frame)) return results;
            }
            catch (...)
            {
                Caught();
                thrown = true;
            }
            return Failed(L, frame, gcdepth, raising, thrown);
        }

        // A Lua error that a protected call caught, as a C++ exception: its value kept (Failure).
        class Error : public std::exception
        {
        public:
            explicit Error(const Failure& failure) noexcept : failure(failure) {}
            const char* what() const noexcept override { return failure.text; }

            Failure failure;
        };

        // The engine's Lua calls that may raise (they run a metamethod, allocate a string, grow a
        // table) run protected wherever C++ frames with state lie between them and the boundary:
        // work(L) runs as a C function, with the nargs values on top of the stack as its arguments
        // (1 to nargs), which the call takes, and leaves its nresults results in their place. The
        // function that runs work is kept ready in the registry, so the protection allocates nothing
        // unprotected. A text that the work's own Lua calls raise (no script code between) is given
        // the place of the script that made the engine call, as Lua gives it to a C function's error;
        // what script code raised (a metamethod, a finalizer that an allocation ran) stays as it was.
        using ProtectedWork = void (*)(lua_State* L, void* work);
        // The Lua status, and a C++ exception of work's own in failure. A look-up is work that may run
        // a script's metamethod (a table access that is not raw).
        int RunProtected(lua_State* L, int nargs, int nresults, ProtectedWork call, void* work, bool lookup,
                         std::exception_ptr& failure) noexcept;
        // The failure of a protected call that did not succeed (the status, its error value on the
        // top, popped; or failure, work's own exception). Its value is kept for raising where keep is
        // true, else only popped.
        void DescribeFailure(lua_State* L, int status, std::exception_ptr& exception, Failure& failure,
                             bool keep = true) noexcept;
        // The end of a protected call that did not succeed, on a release path: its results (where the
        // status says success) or its error value leave the stack, and its failure is deferred.
        void DeferFailure(lua_State* L, int status, int nresults, std::exception_ptr& exception) noexcept;
        // table[key] = nil, raw, for the key on the top (popped) and the table at t (an absolute or a
        // pseudo-index), only where the key is present: in Lua 5.1 a nil set under an absent key
        // inserts it and may grow the table. Allocates nothing, so release paths may call it.
        void ClearPresent(lua_State* L, int t) noexcept;
        // Leaves the value on the top when it is a table, else nil in its place; true when a table.
        bool KeepTable(lua_State* L) noexcept;
        // Calls the function below the nargs arguments, protected, where an error has no one to go to
        // (a collector's own call): the error is let go, and false answered.
        bool CallLettingErrorsGo(lua_State* L, int nargs) noexcept;

        // What may throw says so where it is called: these raise a C++ exception, std::bad_alloc
        // for Lua's memory error and Error for any other. Destructors, noexcept functions and
        // release paths call the forms below them, which throw nothing.
        namespace Throwing
        {
            // Throws for a status that RunProtected answered, its error value on the top (popped).
            [[noreturn]] void ThrowError(lua_State* L, int status);
            // Throws for a protected call that did not succeed: work's own exception, else its status,
            // the results that stand in for the work's (where the status says success) popped.
            [[noreturn]] void ThrowFailure(lua_State* L, int status, int nresults, std::exception_ptr& failure);
            // Pushes the registry's table under name, made on first use. Raises: protected work only.
            void PushRegistryTable(lua_State* L, const char* name);

            template <typename Work> void Run(lua_State* L, int nargs, int nresults, Work work, bool lookup)
            {
                std::exception_ptr failure;
                int status = RunProtected(
                    L, nargs, nresults, [](lua_State* L, void* w) { (*static_cast<Work*>(w))(L); }, &work, lookup,
                    failure);
                if (status != 0 || failure) ThrowFailure(L, status, nresults, failure);
            }

            // Work that runs no script code: raw table accesses, pushes, new values.
            template <typename Work> void Protected(lua_State* L, int nargs, int nresults, Work work)
            {
                Run(L, nargs, nresults, work, false);
            }
            // Work that may run a script's metamethod.
            template <typename Work> void LookUp(lua_State* L, int nargs, int nresults, Work work)
            {
                Run(L, nargs, nresults, work, true);
            }
        }

        // The same on a release path, where nothing may throw: false after an error, with the
        // arguments taken and nothing left, and the error deferred (Defer).
        template <typename Work> bool TryRun(lua_State* L, int nargs, int nresults, Work work, bool lookup) noexcept
        {
            std::exception_ptr exception;
            int status = RunProtected(
                L, nargs, nresults, [](lua_State* L, void* w) { (*static_cast<Work*>(w))(L); }, &work, lookup, exception);
            if (status == 0 && !exception) return true;
            DeferFailure(L, status, nresults, exception);
            return false;
        }
        template <typename Work> bool TryProtected(lua_State* L, int nargs, int nresults, Work work) noexcept
        {
            return TryRun(L, nargs, nresults, work, false);
        }
        template <typename Work> bool TryLookUp(lua_State* L, int nargs, int nresults, Work work) noexcept
        {
            return TryRun(L, nargs, nresults, work, true);
        }

        // The test's Lua-error injector: called at the start of each protected look-up inside an
        // engine call, it may raise a Lua error there instead of the work, as a raising metamethod
        // would. Null in the player.
        extern void (*ProtectedCallHook)(lua_State* L);


        // The forms in which Lua holds the engine's C functions and hooks. The function is called
        // in the boundary's own frame, so its upvalues and the name in its argument errors are
        // those of the closure Lua called.
        template <lua_CFunction function> int Function(lua_State* L)
        {
            return Enter<true>(L, [L] { return function(L); });
        }

        // Lua's __gc: where the collector runs, nothing is raised.
        template <lua_CFunction function> int Collector(lua_State* L)
        {
            return Enter<false>(L, [L] { return function(L); });
        }

        template <lua_Hook hook> void Hook(lua_State* L, lua_Debug* ar)
        {
            Enter<true>(L, [L, ar] {
                hook(L, ar);
                return 0;
            });
        }
    }

    // A C function that scripts can call, always behind the boundary.
    class ScriptFunction
    {
    public:
        // None: a read-only variable's setter, a class without a collector.
        constexpr ScriptFunction() = default;

        // The function behind the boundary. NULL, which tolua++ writes for "none", gives none.
        template <auto function> static constexpr ScriptFunction Of()
        {
            if constexpr (std::is_pointer<decltype(function)>::value)
                return ScriptFunction(ScriptBoundary::Function<function>);
            else
            {
                static_assert(function == 0, "a C function or NULL");
                return ScriptFunction();
            }
        }
        // Lua's __gc event behind the boundary, which raises nothing there.
        template <lua_CFunction function> static constexpr ScriptFunction OfCollector()
        {
            return ScriptFunction(ScriptBoundary::Collector<function>);
        }

        // The C function that Lua holds (for comparing with lua_tocfunction, and calling in place).
        constexpr lua_CFunction Get() const { return function; }
        explicit constexpr operator bool() const { return function != nullptr; }

    private:
        constexpr explicit ScriptFunction(lua_CFunction function) : function(function) {}
        lua_CFunction function = nullptr;
    };

    // The debugger's hook behind the boundary.
    class ScriptHook
    {
    public:
        // None: the hook taken away.
        constexpr ScriptHook() = default;
        template <lua_Hook hook> static constexpr ScriptHook Of() { return ScriptHook(ScriptBoundary::Hook<hook>); }
        constexpr lua_Hook Get() const { return hook; }

    private:
        constexpr explicit ScriptHook(lua_Hook hook) : hook(hook) {}
        lua_Hook hook = nullptr;
    };

    // The only ways in which the engine hands Lua a C function (app/ScriptBoundary.cpp).
    namespace ScriptBoundary
    {
        // lua_pushcclosure: the function with the upvalues on top of the stack.
        void Push(lua_State* L, ScriptFunction function, int upvalues = 0);
        // Sets each function as the field of its name in the table at index (luaL_register's loop).
        struct NamedFunction
        {
            const char* name;
            ScriptFunction function;
        };
        void SetFunctions(lua_State* L, int index, std::initializer_list<NamedFunction> functions);
        // lua_cpcall: the function called in protected mode with a light userdata.
        int CallProtected(lua_State* L, ScriptFunction function, void* data);
        // lua_sethook.
        void SetHook(lua_State* L, ScriptHook hook, int mask, int count);
        // tolua++'s registrations into the module or class table on top of the stack: a function, a
        // variable's getter and setter, an array's, and a class with its collector.
        void RegisterFunction(lua_State* L, const char* name, ScriptFunction function);
        void RegisterVariable(lua_State* L, const char* name, ScriptFunction get, ScriptFunction set);
        void RegisterArray(lua_State* L, const char* name, ScriptFunction get, ScriptFunction set);
        void RegisterClass(lua_State* L, const char* lname, const char* name, const char* base, ScriptFunction collector);
    }
}

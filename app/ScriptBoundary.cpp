// The boundary's error and the one file that hands Lua the engine's C functions (the build refuses
// these calls anywhere else, binding/CheckBoundary.cmake).
#include "app/ScriptBoundary.h"

#include "core/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <lua.hpp>
#include <tolua++.h>

namespace Morvantis
{
    namespace ScriptBoundary
    {
        namespace
        {
            void SetText(Failure& failure, const char* text) noexcept
            {
                std::snprintf(failure.text, sizeof(failure.text), "%s", text);
            }

            // The error slots: a table of ErrorSlots entries in its array part, made with the state
            // and never given another key, so that setting an entry allocates nothing. The serial of
            // each entry tells a failure whether its value is still the one kept there.
            const int ErrorSlots = 16;
            const char SlotsKey = 0;
            unsigned slotserials[ErrorSlots + 1];
            unsigned lastserial = 0;

            // Pushes the error slots, or nil in a state without them.
            bool PushSlots(lua_State* L) noexcept
            {
                lua_pushlightuserdata(L, const_cast<char*>(&SlotsKey));
                lua_rawget(L, LUA_REGISTRYINDEX);
                return lua_istable(L, -1);
            }

            // The block that RaiseMemoryError asks for, far beyond any real one.
            const size_t RefusedBlock = size_t(1) << 40;
            bool refusing = false;
        }

        void* (*memoryallocator)(void* data, void* block, size_t oldsize, size_t size) = nullptr;

        void DescribeException(Failure& failure) noexcept
        {
            // The text is copied while its exception is handled here, so it is never read later.
            failure.memory = false;
            failure.slot = 0;
            SetText(failure, "unknown C++ exception");
            try
            {
                throw;
            }
            catch (const std::bad_alloc&)
            {
                // As Lua says it of its own allocations.
                failure.memory = true;
                SetText(failure, "not enough memory");
            }
            catch (const Error& error)
            {
                failure = error.failure;
            }
            catch (const std::exception& exception)
            {
                const char* text = exception.what();
                if (text && *text) SetText(failure, text);
            }
            catch (const char* text)
            {
                if (text && *text) SetText(failure, text);
            }
            catch (...)
            {
            }
        }

        namespace
        {
            // A slot whose value no failure waits to raise, 0 when every one is taken.
            int FreeSlot() noexcept
            {
                for (int slot = 1; slot <= ErrorSlots; ++slot)
                {
                    if (slotserials[slot] == 0) return slot;
                }
                return 0;
            }

            // The value on the top of the stack (popped) as a failure, kept where a slot is free: a
            // taken slot is never reused while its value waits, so the first error stays whole and
            // a later one, where none is free, comes as its text.
            void KeepError(lua_State* L, Failure& failure, bool keep) noexcept
            {
                failure.memory = false;
                failure.slot = 0;
                // Only a string is read: converting a number would allocate.
                if (lua_type(L, -1) == LUA_TSTRING)
                    SetText(failure, lua_tostring(L, -1));
                else
                    std::snprintf(failure.text, sizeof(failure.text), "(error object is a %s value)", luaL_typename(L, -1));
                int slot = keep ? FreeSlot() : 0;
                if (slot > 0 && PushSlots(L))
                {
                    if (++lastserial == 0) ++lastserial;
                    lua_pushvalue(L, -2);
                    lua_rawseti(L, -2, slot);
                    slotserials[slot] = lastserial;
                    failure.slot = slot;
                    failure.serial = lastserial;
                    lua_pop(L, 2);
                    return;
                }
                lua_pop(L, slot > 0 ? 2 : 1);
            }

            // Lua's own memory error: the engine's allocator (Interpreter's) refuses one block, and Lua
            // raises it with the status LUA_ERRMEM, which every protected call tells from a script's
            // error, and the text "not enough memory" without a position. A state with another
            // allocator gets the text as a plain error.
            [[noreturn]] void RaiseMemoryError(lua_State* L)
            {
                void* allocator = nullptr;
                if (lua_getallocf(L, &allocator) == memoryallocator)
                {
                    refusing = true;
                    lua_newuserdata(L, RefusedBlock);
                    refusing = false;
                    lua_pop(L, 1);
                }
                lua_pushliteral(L, "not enough memory");
                lua_error(L);
                std::abort();
            }
        }

        bool PushKept(lua_State* L, const Failure& failure) noexcept
        {
            if (failure.slot < 1 || failure.slot > ErrorSlots || slotserials[failure.slot] != failure.serial) return false;
            if (!PushSlots(L))
            {
                lua_pop(L, 1);
                return false;
            }
            lua_rawgeti(L, -1, failure.slot);
            lua_pushboolean(L, false);
            lua_rawseti(L, -3, failure.slot);
            lua_remove(L, -2);
            slotserials[failure.slot] = 0;
            return true;
        }

        void Raise(lua_State* L, const Failure& failure)
        {
            if (failure.memory) RaiseMemoryError(L);
            // The kept value, without a position: it is the one that was raised. Else the text, as
            // the raiser wrote it.
            if (!PushKept(L, failure)) lua_pushstring(L, failure.text);
            lua_error(L);
            // lua_error never returns; lua.h does not say so.
            std::abort();
        }

        bool RefusesBlock(size_t size) noexcept
        {
            if (!refusing || size < RefusedBlock) return false;
            refusing = false;
            return true;
        }

        void ResumeCollection(int depth)
        {
            while (System::gcdepth > depth) System::GCResume();
            // A suspension that the exception ended (System::GCSuspension) left what it queued for
            // the next collection: this is it.
            System::CollectGarbage();
        }

        void NilGoneResults(lua_State* L, int results) noexcept
        {
            int top = lua_gettop(L);
            for (int index = top - results + 1; index <= top; ++index)
            {
                if (index < 1 || lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) ||
                    *static_cast<void**>(lua_touserdata(L, index)) != nullptr || !lua_getmetatable(L, index))
                    continue;
                // tolua++ maps each of the binding's metatables to its type name in the registry.
                lua_rawget(L, LUA_REGISTRYINDEX);
                bool bound = lua_isstring(L, -1);
                lua_pop(L, 1);
                if (!bound) continue;
                lua_pushnil(L);
                lua_replace(L, index);
            }
        }

        int scriptsuspensions = 0;
        ScriptCall* current = nullptr;

        EntryRecord entries[MostEntries];
        int entrydepth = 0;
        namespace
        {
            // The error that waits in each record and its state, beside the records: read only once
            // one waits.
            Failure waitingfailures[MostEntries];
            lua_State* waitingstates[MostEntries];

            // Drops the innermost record, and lets go of what waits in it.
            void DropRecord() noexcept
            {
                --entrydepth;
                EntryRecord& record = entries[entrydepth];
                if (record.waiting) Drop(waitingstates[entrydepth], waitingfailures[entrydepth]);
                record.waiting = false;
            }

            // Drops the records of entries that lay below frame, which a Lua error's jump left.
            void DropBelow(const void* frame) noexcept
            {
                while (entrydepth > 0 && entries[entrydepth - 1].frame < frame) DropRecord();
            }
        }

        void Unwind(int mark) noexcept
        {
            while (entrydepth > mark) DropRecord();
        }

        void Land(const Landing& landing) noexcept
        {
            Unwind(landing.records);
            int expected = landing.depth + scriptsuspensions - landing.scripts;
            if (expected < 0) expected = 0;
            if (System::gcdepth > expected) ResumeCollection(expected);
        }

        void DropLeftRecords(const void* frame) noexcept
        {
            while (entrydepth > 0 && entries[entrydepth - 1].frame <= frame) DropRecord();
        }

        bool EndPastLeftRecords(const void* frame) noexcept
        {
            DropBelow(frame);
            if (entrydepth == 0 || entries[entrydepth - 1].frame != frame) return false;
            if (entries[entrydepth - 1].waiting) return true;
            --entrydepth;
            return false;
        }

        namespace
        {
            // Pops the entry's record where it is the innermost one; true, with its failure, where one waited.
            bool Finish(const void* frame, Failure& failure) noexcept
            {
                if (!EndPastLeftRecords(frame)) return false;
                --entrydepth;
                entries[entrydepth].waiting = false;
                failure = waitingfailures[entrydepth];
                return true;
            }
        }

        bool Waits() noexcept
        {
            // An entry that runs lies above this frame: records below it are a jump's leftovers.
            DropBelow(__builtin_frame_address(0));
            if (entrydepth == 0) return false;
            const EntryRecord& record = entries[entrydepth - 1];
            return record.raising && !record.waiting;
        }

        void Drop(lua_State* L, const Failure& failure) noexcept
        {
            if (failure.slot < 1 || failure.slot > ErrorSlots || slotserials[failure.slot] != failure.serial) return;
            slotserials[failure.slot] = 0;
            if (L && PushSlots(L))
            {
                lua_pushboolean(L, false);
                lua_rawseti(L, -2, failure.slot);
            }
            if (L) lua_pop(L, 1);
        }

        void Defer(lua_State* L, const Failure& failure) noexcept
        {
            if (!Waits())
            {
                Drop(L, failure);
                return;
            }
            entries[entrydepth - 1].waiting = true;
            waitingfailures[entrydepth - 1] = failure;
            waitingstates[entrydepth - 1] = L;
        }

        namespace
        {
            // An entry's failure, from its catch block to its Failed, where nothing else runs.
            Failure caught;
        }

        void Caught() noexcept { DescribeException(caught); }

        int Failed(lua_State* L, const void* frame, int gcdepth, bool raising, bool thrown)
        {
            Failure failure;
            bool failed = thrown;
            if (thrown) failure = caught;
            EndSpan(frame);
            // What this deletes may defer an error too: it waits in this entry's record.
            ResumeCollection(gcdepth);
            // The first error of the call: one that a release on the way deferred comes first.
            Failure waiting;
            if (Finish(frame, waiting))
            {
                if (failed) Drop(L, failure);
                failure = waiting;
                failed = true;
            }
            if (!raising || !failed)
            {
                // Where the collector runs, what it met is let go.
                if (failed) Drop(L, failure);
                return 0;
            }
            Raise(L, failure);
        }

        ScriptCall::ScriptCall() noexcept : outer(current), depth(System::gcdepth), scripts(scriptsuspensions)
        {
            current = this;
        }

        ScriptCall::~ScriptCall()
        {
            current = outer;
            // What a Lua error left suspended in this span ends with it; the script's own suspensions,
            // made or ended meanwhile, stay as they are.
            int expected = Expected();
            if (System::gcdepth > expected) ResumeCollection(expected);
        }

        int ScriptCall::Expected() const noexcept
        {
            int expected = depth + scriptsuspensions - scripts;
            return expected < 0 ? 0 : expected;
        }

        void Begin(const void* frame)
        {
            ScriptCall* call = current;
            // Outside any engine call into Lua (a collector that a collection at exit runs), nothing
            // tells which depth is right.
            if (!call) return;
            // Inside an entry of this span that still runs (or one that a Lua error left and that
            // lies above this frame, which the next entry from higher up finds gone).
            const void* left = call->outermost;
            if (left && left > frame) return;
            call->outermost = frame;
            // A new call from the script past an entry that a Lua error left: whatever that left
            // suspended below the span's depth is over, and what waited for it is deleted (at depth
            // 0). The first entry of a span, or one after entries that returned, finds nothing left:
            // a suspension above the span's depth then is the engine's own work in the span (a
            // push that holds its object while a finalizer runs), which holds until it ends.
            if (!left) return;
            int expected = call->Expected();
            if (System::gcdepth > expected) ResumeCollection(expected);
        }

        void (*ProtectedCallHook)(lua_State* L) = nullptr;

        namespace
        {
            struct Pending
            {
                ProtectedWork call;
                void* work;
                int nresults;
                std::exception_ptr* failure;
                bool started;
                bool injectable;
                bool own;   // the error was the work's own (HandleProtectedError)
            };

            // The protected call whose runner is about to start or runs: the runner finds its work
            // here, and the handler whether it began. Each call sets it for its length.
            Pending* running = nullptr;

            // Runs the pending work with the arguments it was given; a C++ exception stays in C++.
            int RunPending(lua_State* L)
            {
                // Run once, by the protected call that set the work up: a script may have taken this
                // function off the call stack (debug.getinfo) to call it itself.
                Pending* pending = running;
                if (!pending || pending->started) return luaL_error(L, "protected work can only be run by the engine");
                pending->started = true;
                if (pending->injectable) ProtectedCallHook(L);
                try
                {
                    pending->call(L, pending->work);
                }
                catch (...)
                {
                    *pending->failure = std::current_exception();
                    return 0;
                }
                return pending->nresults;
            }

            // Puts the place of the innermost script function, from that level of the stack out, before
            // the text on the top, as luaL_where gives it. Raises: protected work only.
            void PlaceText(lua_State* L, int level)
            {
                lua_Debug ar;
                for (; lua_getstack(L, level, &ar); ++level)
                {
                    if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
                    lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
                    lua_insert(L, -2);
                    lua_concat(L, 2);
                    return;
                }
            }

            // An error that the engine's own work raises in its Lua calls (a look-up of what is no
            // table, the C stack's end on the way into a metamethod, or before the work began) has no
            // position: in the engine's wrappers those calls once ran in the frame that the script
            // called, and Lua put the script's place before such a text. It gets that place (once the
            // call has returned: the handler allocates nothing); script code's errors (a metamethod's,
            // a finalizer's that an allocation of the work ran) and a value that is no text stay as
            // they were raised. Only where the error is raised can the two be told apart.
            int HandleProtectedError(lua_State* L)
            {
                Pending* pending = running;
                if (!pending || lua_type(L, 1) != LUA_TSTRING) return 1;
                lua_Debug ar;
                bool own = !pending->started;
                if (!own && lua_getstack(L, 1, &ar) && lua_getinfo(L, "f", &ar))
                {
                    own = lua_tocfunction(L, -1) == RunPending;
                    lua_pop(L, 1);
                }
                pending->own = own;
                return 1;
            }

            // The registry's references of the runner and the handler in the state they were made for;
            // another state's are found again (Prepare). The state that Prepare made them in is taken
            // at its word, without a look at the function found, until it closes (Closing).
            int runnerreference = LUA_NOREF;
            int handlerreference = LUA_NOREF;
            lua_State* prepared = nullptr;

            int MakeRunners(lua_State* L)
            {
                lua_pushcclosure(L, RunPending, 0);
                runnerreference = luaL_ref(L, LUA_REGISTRYINDEX);
                lua_pushcclosure(L, HandleProtectedError, 0);
                handlerreference = luaL_ref(L, LUA_REGISTRYINDEX);
                bool present = PushSlots(L);
                lua_pop(L, 1);
                if (!present)
                {
                    lua_pushlightuserdata(L, const_cast<char*>(&SlotsKey));
                    lua_createtable(L, ErrorSlots, 0);
                    for (int slot = 1; slot <= ErrorSlots; ++slot)
                    {
                        lua_pushboolean(L, false);
                        lua_rawseti(L, -2, slot);
                    }
                    lua_rawset(L, LUA_REGISTRYINDEX);
                    for (unsigned& serial : slotserials) serial = 0;
                }
                return 0;
            }

            // Pushes the function of the reference when it is f; false, with nothing pushed, when not.
            bool PushReferenced(lua_State* L, int reference, lua_CFunction f) noexcept
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
                if (L == prepared || lua_tocfunction(L, -1) == f) return true;
                lua_pop(L, 1);
                return false;
            }

            // Pushes the runner, and below it the handler where asked; false, with nothing pushed,
            // where a state has them not yet, or the call cannot make them (its error pushed then).
            int PushRunners(lua_State* L, bool handler) noexcept
            {
                for (int attempt = 0; attempt < 2; ++attempt)
                {
                    if (!handler || PushReferenced(L, handlerreference, HandleProtectedError))
                    {
                        if (PushReferenced(L, runnerreference, RunPending)) return 0;
                        if (handler) lua_pop(L, 1);
                    }
                    if (attempt > 0) break;
                    // Made once per state (Interpreter::Reset does it first), itself protected.
                    int status = lua_cpcall(L, MakeRunners, nullptr);
                    if (status != 0) return status;
                }
                lua_pushliteral(L, "protected calls are not ready");
                return LUA_ERRRUN;
            }

            // The place of the script that made the engine call, put before the text that the
            // engine's own work raised (HandleProtectedError says why); left as it was where that
            // cannot be made.
            void PlaceEngineError(lua_State* L) noexcept
            {
                std::exception_ptr ignored;
                Pending place = {[](lua_State* L, void*) { PlaceText(L, 1); }, nullptr, 1, &ignored, false, false, false};
                if (PushRunners(L, false) != 0)
                {
                    lua_pop(L, 1);
                    return;
                }
                lua_pushvalue(L, -2);
                Pending* outer = running;
                running = &place;
                int status = lua_pcall(L, 1, 1, 0);
                running = outer;
                if (status == 0 && !ignored) lua_replace(L, -2);
                else lua_pop(L, 1);
            }
        }

        void Prepare(lua_State* L)
        {
            if (lua_cpcall(L, MakeRunners, nullptr) != 0) throw std::bad_alloc();
            prepared = L;
        }

        void Closing(lua_State* L) noexcept
        {
            // A state closes with no script running: what records remain are a Lua error's leftovers,
            // and the values kept go with the state.
            for (int index = 0; index < entrydepth; ++index)
            {
                if (entries[index].waiting && waitingstates[index] == L) entries[index].waiting = false;
            }
            if (prepared != L) return;
            prepared = nullptr;
            for (unsigned& serial : slotserials) serial = 0;
        }

        int RunProtected(lua_State* L, int nargs, int nresults, ProtectedWork call, void* work, bool lookup,
                         std::exception_ptr& failure) noexcept
        {
            int status = PushRunners(L, true);
            if (status != 0)
            {
                // Its error value takes the arguments' place.
                lua_insert(L, -(nargs + 1));
                lua_pop(L, nargs);
                return status;
            }
            Pending pending = {call, work, nresults, &failure, false, false, false};
            Pending* outer = running;
            running = &pending;
            // The runner and the handler below the arguments.
            int base = lua_gettop(L) - nargs - 2;
            if (nargs > 0)
            {
                lua_insert(L, base + 1);
                lua_insert(L, base + 1);
            }
            Landing landing = MarkLanding();
            if (lookup)
            {
                // The test's injector fails look-ups inside engine calls only, as the allocation
                // injector fails their blocks.
                pending.injectable = ProtectedCallHook && InEngine(__builtin_frame_address(0));
                // The look-up may run script code (a metamethod it was meant to run): a span of its own.
                ScriptCall span;
                status = lua_pcall(L, nargs, nresults, base + 1);
            }
            else
            {
                // Work that runs no script code, but for the finalizers that its allocations may run.
                status = lua_pcall(L, nargs, nresults, base + 1);
            }
            running = outer;
            Land(landing);
            lua_remove(L, base + 1);
            if (status == LUA_ERRRUN && pending.own && lua_type(L, -1) == LUA_TSTRING) PlaceEngineError(L);
            return status;
        }

        namespace Throwing
        {
            void ThrowError(lua_State* L, int status)
            {
                if (status == LUA_ERRMEM)
                {
                    lua_pop(L, 1);
                    throw std::bad_alloc();
                }
                Failure failure;
                KeepError(L, failure, true);
                throw Error(failure);
            }

            void ThrowFailure(lua_State* L, int status, int nresults, std::exception_ptr& failure)
            {
                if (failure)
                {
                    // The results that stand in for the work's.
                    if (status == 0) lua_pop(L, nresults);
                    std::rethrow_exception(failure);
                }
                ThrowError(L, status);
            }

            void PushRegistryTable(lua_State* L, const char* name)
            {
                lua_getfield(L, LUA_REGISTRYINDEX, name);
                if (lua_istable(L, -1)) return;
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushvalue(L, -1);
                lua_setfield(L, LUA_REGISTRYINDEX, name);
            }
        }

        void DescribeFailure(lua_State* L, int status, std::exception_ptr& exception, Failure& failure, bool keep) noexcept
        {
            if (exception)
            {
                try
                {
                    std::rethrow_exception(exception);
                }
                catch (...)
                {
                    DescribeException(failure);
                }
                return;
            }
            if (status == LUA_ERRMEM)
            {
                lua_pop(L, 1);
                failure.memory = true;
                failure.slot = 0;
                SetText(failure, "not enough memory");
                return;
            }
            KeepError(L, failure, keep);
        }

        void DeferFailure(lua_State* L, int status, int nresults, std::exception_ptr& exception) noexcept
        {
            // The results that stand in for a failed work's.
            if (status == 0) lua_pop(L, nresults);
            Failure failure;
            // A value that would be let go at once takes no slot.
            DescribeFailure(L, status, exception, failure, Waits());
            Defer(L, failure);
        }

        bool CallLettingErrorsGo(lua_State* L, int nargs) noexcept
        {
            Landing landing = MarkLanding();
            int status = lua_pcall(L, nargs, 0, 0);
            // Where nothing changed, landing has nothing to end.
            if (status != 0 || entrydepth != landing.records || System::gcdepth != landing.depth ||
                scriptsuspensions != landing.scripts)
                Land(landing);
            if (status == 0) return true;
            lua_pop(L, 1);
            return false;
        }

        void ClearPresent(lua_State* L, int t) noexcept
        {
            lua_pushvalue(L, -1);
            lua_rawget(L, t);
            bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!present)
            {
                lua_pop(L, 1);
                return;
            }
            lua_pushnil(L);
            lua_rawset(L, t);
        }

        bool KeepTable(lua_State* L) noexcept
        {
            if (lua_istable(L, -1)) return true;
            lua_pop(L, 1);
            lua_pushnil(L);
            return false;
        }

        void Push(lua_State* L, ScriptFunction function, int upvalues)
        {
            Debug::Assert(bool(function), "A script function is missing.");
            lua_pushcclosure(L, function.Get(), upvalues);
        }

        void SetFunctions(lua_State* L, int index, std::initializer_list<NamedFunction> functions)
        {
            // Each push moves a relative index.
            if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
            for (const NamedFunction& named : functions)
            {
                Push(L, named.function);
                lua_setfield(L, index, named.name);
            }
        }

        int CallProtected(lua_State* L, ScriptFunction function, void* data)
        {
            Debug::Assert(bool(function), "A script function is missing.");
            Landing landing = MarkLanding();
            int status = lua_cpcall(L, function.Get(), data);
            Land(landing);
            return status;
        }

        void SetHook(lua_State* L, ScriptHook hook, int mask, int count)
        {
            lua_sethook(L, hook.Get(), mask, count);
        }

        void RegisterFunction(lua_State* L, const char* name, ScriptFunction function)
        {
            Debug::Assert(bool(function), "A script function is missing.");
            tolua_function(L, name, function.Get());
        }

        void RegisterVariable(lua_State* L, const char* name, ScriptFunction get, ScriptFunction set)
        {
            tolua_variable(L, name, get.Get(), set.Get());
        }

        void RegisterArray(lua_State* L, const char* name, ScriptFunction get, ScriptFunction set)
        {
            tolua_array(L, name, get.Get(), set.Get());
        }

        void RegisterClass(lua_State* L, const char* lname, const char* name, const char* base, ScriptFunction collector)
        {
            tolua_cclass(L, lname, name, base, collector.Get());
        }
    }
}

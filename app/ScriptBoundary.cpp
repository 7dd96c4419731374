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
        void DescribeException(char* message, size_t size) noexcept
        {
            // The text is copied while its exception is handled here, so it is never read later.
            std::snprintf(message, size, "%s", "unknown C++ exception");
            try
            {
                throw;
            }
            catch (const std::bad_alloc&)
            {
                // As Lua says it of its own allocations.
                std::snprintf(message, size, "%s", "not enough memory");
            }
            catch (const std::exception& exception)
            {
                const char* text = exception.what();
                if (text && *text) std::snprintf(message, size, "%s", text);
            }
            catch (const char* text)
            {
                if (text && *text) std::snprintf(message, size, "%s", text);
            }
            catch (...)
            {
            }
        }

        void ResumeCollection(int depth)
        {
            while (System::gcdepth > depth) System::GCResume();
            // A suspension that the exception ended (System::GCSuspension) left what it queued for
            // the next collection: this is it.
            System::CollectGarbage();
        }

        int scriptsuspensions = 0;
        ScriptCall* current = nullptr;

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

        bool Begin(const void* frame)
        {
            ScriptCall* call = current;
            // Outside any engine call into Lua (a collector that a collection at exit runs), nothing
            // tells which depth is right.
            if (!call) return false;
            // Inside an entry of this span that still runs (or one that a Lua error left and that
            // lies above this frame, which the next entry from higher up finds gone).
            if (call->outermost && call->outermost > frame) return false;
            call->outermost = frame;
            // A new call from the script: whatever a Lua error left suspended below the span's depth
            // is over, and what waited for it is deleted (at depth 0).
            int expected = call->Expected();
            if (System::gcdepth > expected) ResumeCollection(expected);
            return true;
        }

        Error::Error(const char* message) noexcept
        {
            std::snprintf(text, sizeof(text), "%s", message && *message ? message : "unknown Lua error");
        }

        namespace
        {
            // The key of the registry's function that runs protected work.
            const char RunnerKey = 0;

            struct Pending
            {
                ProtectedWork call;
                void* work;
                int nresults;
                std::exception_ptr* failure;
            };

            // Runs the pending work with the arguments it was given; a C++ exception stays in C++.
            int RunPending(lua_State* L)
            {
                Pending* pending = static_cast<Pending*>(lua_touserdata(L, 1));
                lua_remove(L, 1);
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

            int MakeRunner(lua_State* L)
            {
                lua_pushlightuserdata(L, const_cast<char*>(&RunnerKey));
                lua_pushcclosure(L, RunPending, 0);
                lua_rawset(L, LUA_REGISTRYINDEX);
                return 0;
            }
        }

        int RunProtected(lua_State* L, int nargs, int nresults, ProtectedWork call, void* work,
                         std::exception_ptr& failure) noexcept
        {
            lua_pushlightuserdata(L, const_cast<char*>(&RunnerKey));
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (!lua_isfunction(L, -1))
            {
                // Made once per state (Interpreter::Reset does it first), itself protected.
                lua_pop(L, 1);
                int status = lua_cpcall(L, MakeRunner, nullptr);
                if (status != 0)
                {
                    // Its error value takes the arguments' place.
                    lua_insert(L, -(nargs + 1));
                    lua_pop(L, nargs);
                    return status;
                }
                lua_pushlightuserdata(L, const_cast<char*>(&RunnerKey));
                lua_rawget(L, LUA_REGISTRYINDEX);
            }
            lua_insert(L, -(nargs + 1));
            Pending pending = {call, work, nresults, &failure};
            lua_pushlightuserdata(L, &pending);
            lua_insert(L, -(nargs + 1));
            // The work may run script code (a metamethod it was meant to run): a span of its own.
            ScriptCall span;
            return lua_pcall(L, nargs + 1, nresults, 0);
        }

        void ThrowError(lua_State* L, int status)
        {
            if (status == LUA_ERRMEM)
            {
                lua_pop(L, 1);
                throw std::bad_alloc();
            }
            char message[MessageSize];
            // Only a string is read: converting a number would allocate.
            if (lua_type(L, -1) == LUA_TSTRING)
                std::snprintf(message, sizeof(message), "%s", lua_tostring(L, -1));
            else
                std::snprintf(message, sizeof(message), "(error object is a %s value)", luaL_typename(L, -1));
            lua_pop(L, 1);
            throw Error(message);
        }

        void DropValues(lua_State* L, int n) noexcept { lua_pop(L, n); }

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

        void PushRegistryTable(lua_State* L, const char* name)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, name);
            if (lua_istable(L, -1)) return;
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, LUA_REGISTRYINDEX, name);
        }

        void RaiseError(lua_State* L, const char* message)
        {
            // Without a position, like Lua's own memory error.
            lua_pushstring(L, message);
            lua_error(L);
            // lua_error never returns; lua.h does not say so.
            std::abort();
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
            return lua_cpcall(L, function.Get(), data);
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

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

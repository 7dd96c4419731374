// A Lua state with the standard libraries and the whole binding, for running script snippets.
#include "ScriptState.h"

#include "app/ScriptBoundary.h"
#include "binding/Binding.h"

#include <cstdio>
#include <optional>
#include <lua.hpp>
#include <tolua++.h>

namespace MorvantisTest
{
    namespace
    {
        // A chunk runs as the engine runs script code, in a span of its own (where a test has not
        // opened one around it): what a Lua error leaves suspended ends with the chunk.
        struct Span
        {
            std::optional<Morvantis::ScriptBoundary::ScriptCall> call;
            Span()
            {
                if (!Morvantis::ScriptBoundary::current) call.emplace();
            }
        };
    }

    ScriptState::ScriptState() : state(luaL_newstate())
    {
        luaL_openlibs(state);
        tolua_open(state);
        tolua_binding_open(state);
    }

    ScriptState::~ScriptState()
    {
        lua_close(state);
    }

    std::string ScriptState::Run(const std::string& source)
    {
        Span span;
        int top = lua_gettop(state);
        std::string error;
        if (luaL_loadbuffer(state, source.data(), source.size(), "test") != 0 || lua_pcall(state, 0, 0, 0) != 0)
        {
            const char* message = lua_tostring(state, -1);
            error = message ? message : "(error object is not a string)";
        }
        lua_settop(state, top);
        return error;
    }

    std::string ScriptState::Eval(const std::string& expression)
    {
        Span span;
        int top = lua_gettop(state);
        std::string chunk = "return " + expression;
        std::string text;
        if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(state, 0, LUA_MULTRET, 0) != 0)
        {
            const char* message = lua_tostring(state, -1);
            text = std::string("error: ") + (message ? message : "?");
        }
        else
        {
            for (int i = top + 1; i <= lua_gettop(state); ++i)
            {
                if (i > top + 1) text += ", ";
                if (lua_type(state, i) == LUA_TNUMBER)
                {
                    char buffer[64];
                    std::snprintf(buffer, sizeof(buffer), "%.17g", lua_tonumber(state, i));
                    text += buffer;
                }
                else if (lua_type(state, i) == LUA_TSTRING)
                    text += lua_tostring(state, i);
                else if (lua_type(state, i) == LUA_TBOOLEAN)
                    text += lua_toboolean(state, i) ? "true" : "false";
                else
                    text += lua_typename(state, lua_type(state, i));
            }
        }
        lua_settop(state, top);
        return text;
    }
}

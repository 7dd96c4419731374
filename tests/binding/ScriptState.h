// A Lua state with the standard libraries and the whole binding, for running script snippets.
#pragma once

#include <string>

struct lua_State;

namespace MorvantisTest
{
    class ScriptState
    {
    public:
        ScriptState();
        ~ScriptState();
        ScriptState(const ScriptState&) = delete;
        ScriptState& operator=(const ScriptState&) = delete;

        // Runs the chunk; returns "" on success, else the error message.
        std::string Run(const std::string& source);
        // Runs "return <expression>" and gives the results as text, joined by ", "
        // (numbers as %.17g, strings as they are, other values by their Lua type name).
        std::string Eval(const std::string& expression);
        lua_State* L() const { return state; }

    private:
        lua_State* state;
    };

    // An error text without the position Lua puts before it: "[string "test"]:1: ".
    inline std::string WithoutPosition(const std::string& error)
    {
        const std::string prefix = "[string \"test\"]:1: ";
        return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
    }
}

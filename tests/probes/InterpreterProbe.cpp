// Drives the Interpreter's stack helpers and value text directly; prints one line per check.
#include "app/Interpreter.h"
#include "core/Asset.h"
#include "core/Debug.h"
#include "core/System.h"
#include "math/Vec3.h"

#include <cstdio>
#include <lua.hpp>
#include <string>

using namespace Morvantis;

namespace
{
    void Show(const std::string& label, const std::string& value)
    {
        System::Print(label + ": " + value);
    }

    // Pushes the result of a Lua expression.
    void PushExpression(const std::string& expression)
    {
        // The "return " prefix turns a bare expression into a chunk whose result is its value, so
        // '10' becomes "return '10'". The expression must compile, as the load result is not
        // looked at.
        std::string chunk = "return " + expression;
        luaL_loadstring(Interpreter::L, chunk.c_str());
        // Asking for exactly one result makes the stack grow by one whatever the expression gives;
        // even "nil" leaves a slot to read at -1.
        lua_call(Interpreter::L, 0, 1);
    }

    // Prints how values of many Lua types read as text under a given depth and quote flag. Some
    // rows are meant to be compared: the string with a line break appears with and without
    // quoting, and nested tables appear with depth 1 and 2.
    void Values()
    {
        struct Case
        {
            const char* expression;
            int depth;
            bool quote;
        };
        const Case cases[] = {
            {"1.5", 0, false}, {"'10'", 0, true}, {"'a\\nb'", 0, true}, {"'a\\nb'", 0, false},
            {"{1, 2}", 1, true}, {"{{}}", 1, true}, {"{{1}}", 2, true}, {"{x = 's'}", 1, true},
            {"{}", 0, true}, {"print", 0, true}, {"function() end", 0, true}, {"nil", 0, true},
            {"true", 0, true}, {"false", 0, true}, {"coroutine.create(function() end)", 0, true},
            {"newproxy()", 1, true},
        };
        for (const Case& c : cases)
        {
            // The height is taken before the push and restored after the print, so each case
            // starts from the same stack and -1 is its own value.
            int n = Interpreter::GetStackSize();
            PushExpression(c.expression);
            Show(c.expression, Interpreter::ValueToString(-1, c.depth, c.quote));
            Interpreter::SetStackSize(n);
        }
        int n = Interpreter::GetStackSize();
        // The address of n serves only as some non-null pointer to push; n outlives its use on the
        // stack.
        Interpreter::PushCObject(&n);
        Show("PushCObject", Interpreter::ValueToString(-1, 1, true));
        Show("ToObject of a light userdata", Interpreter::ToObject() ? "object" : "null");
        Interpreter::Pop();
        // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold. Passing through
        // a float on the way would print 16777216.
        Interpreter::PushInt(16777217);
        Show("PushInt 16777217", std::to_string(static_cast<long long>(lua_tonumber(Interpreter::L, -1))));
        Interpreter::Throwing::PushObject(nullptr);
        Show("PushObject null", Interpreter::ValueToString(-1, 0, false));
        // Drops the number and the null object's value together, since n was read before either
        // was pushed.
        Interpreter::SetStackSize(n);
    }

    // The steps build on each other's heights, so their order matters. Three pushes give size 3,
    // Pop(0) is checked against that, Pop() removes "three", and pushing "x" refills the slot
    // before the stack is cut to its first value.
    void Stack()
    {
        Interpreter::PushBool(true);
        Interpreter::PushFloat(2.5f);
        Interpreter::Throwing::PushString("three");
        Show("size", std::to_string(Interpreter::GetStackSize()));
        Show("ToString", Interpreter::ToString() + " " + Interpreter::ToString(-2));
        Show("ToNumber", std::to_string(Interpreter::ToNumber(-2)));
        // With three values on the stack, -5 points two places below the bottom one.
        Show("ToBool beyond the stack", Interpreter::ToBool(-5) ? "true" : "false");
        Interpreter::Pop(0);
        Show("after Pop(0)", std::to_string(Interpreter::GetStackSize()));
        Interpreter::Pop();
        Show("after Pop()", std::to_string(Interpreter::GetStackSize()));
        Interpreter::Throwing::PushString("x");
        Interpreter::SetStackSize(1);
        Show("after SetStackSize(1)", std::to_string(Interpreter::GetStackSize()));
        // "x = " has no right-hand side, so it cannot compile. The size printed next shows whether
        // the failed attempt left something on the stack.
        Show("EvaluateString", Interpreter::EvaluateString("x = ") ? "true" : "false");
        Show("size after", std::to_string(Interpreter::GetStackSize()));
        Interpreter::SetStackSize(0);
        Interpreter::Throwing::NewTable();
        Interpreter::Throwing::PushString("v");
        // The value is on top with its table beneath it, and the following GetField reads the same
        // key back from that table.
        Interpreter::Throwing::SetField("k");
        Interpreter::Throwing::GetField("k");
        Show("field", Interpreter::ToString());
        Interpreter::SetStackSize(0);
        // Asks for a height above the current one, the opposite direction from the calls before
        // it.
        Interpreter::SetStackSize(4);
    }

    // CollectGarbage has to come first, while nothing has yet needed a Lua state; any earlier
    // stack call in this mode would spoil the "none or made" check.
    void Lazy()
    {
        Interpreter::CollectGarbage();
        Show("state after CollectGarbage", Interpreter::L ? "made" : "none");
        Interpreter::PushBool(true);
        Show("state after PushBool", Interpreter::L ? "made" : "none");
        // Sets a global before Reset, so reading it afterwards tells whether the old globals
        // outlived the reset.
        Interpreter::Throwing::ExecuteString("ran = 1");
        Interpreter::Reset();
        Interpreter::Throwing::GetGlobal("ran");
        Show("global after Reset", Interpreter::ValueToString(-1, 0, false));
        Interpreter::Pop();
        Show("stack after Reset", std::to_string(Interpreter::GetStackSize()));
        // count only looks, while operator[] would add the missing name to the map being
        // inspected.
        Show("builtin", std::string(Interpreter::builtinglobals.count("print") ? "print " : "") +
                            (Interpreter::builtinglobals.count("componenttable") ? "componenttable " : "") +
                            (Interpreter::builtinglobals.count("_VERSION") ? "_VERSION " : "") +
                            (Interpreter::builtinglobals.count("fromerror") ? "fromerror" : ""));
    }
    // Resets the interpreter while a Lua call is still on its way through this function. It leaves
    // its own state parameter unnamed and returns no values, so it touches no stack after the
    // reset.
    int ResetFromScript(lua_State*)
    {
        Interpreter::Reset();
        return 0;
    }

    // There is no return statement, so this relies on Debug::Error not coming back. An argument
    // that is neither string nor number raises a Lua error before that call.
    int FatalFromScript(lua_State* L)
    {
        Debug::Error(luaL_checkstring(L, 1));
    }

    // The script-side object table: entries come and go with the flag and with the object.
    void ObjectTable()
    {
        // Counts with pairs because the keys need not form a sequence, which the length operator
        // would require. It needs objecttable to be a table, so it is not run after the global is
        // set to nil.
        const std::string count = "local n = 0 for k, v in pairs(objecttable) do n = n + 1 end print('entries', n)";
        Interpreter::Throwing::ExecuteString("objecttable = {}");
        Object* kept = new Object;
        Object* released = new Object;
        kept->SetObjectTableEntry(true);
        released->SetObjectTableEntry(true);
        Interpreter::Throwing::ExecuteString(count);
        // One entry is withdrawn through its flag and the other, below, by releasing the object,
        // with a count after each to tell the two apart.
        kept->SetObjectTableEntry(false);
        Interpreter::Throwing::ExecuteString(count);
        released->Release();
        Interpreter::Throwing::ExecuteString(count);
        Interpreter::Throwing::ExecuteString("objecttable = nil");
        // The flag was cleared earlier, so this is a real change, made now that there is no table
        // to hold the entry.
        kept->SetObjectTableEntry(true);
    }

    // Compiling without running, and the function test at the bottom of the stack.
    void Evaluate()
    {
        Show("good", Interpreter::EvaluateFile("good.lua") ? "true" : "false");
        Show("missing", Interpreter::EvaluateFile("missing.lua") ? "true" : "false");
        Show("bad", Interpreter::EvaluateFile("bad.lua") ? "true" : "false");
        Interpreter::Throwing::GetGlobal("ran");
        Show("ran", Interpreter::ValueToString(-1, 0, false));
        Interpreter::Pop();
        Interpreter::Throwing::GetGlobal("print");
        Interpreter::PushInt(1);
        Interpreter::CheckError();
        Show("function at the bottom", "passed");
        // Removes the function, so that the number pushed next is the bottom value for the second
        // check.
        Interpreter::SetStackSize(0);
        Interpreter::PushInt(1);
        Interpreter::CheckError();
    }

    // The function test on an empty stack: the stale slot above the top (a function just popped)
    // must not pass for the bottom value.
    void EmptyCheck()
    {
        Interpreter::SetStackSize(0);
        Interpreter::Throwing::GetGlobal("print");
        Interpreter::Pop();
        Interpreter::CheckError();
        Show("empty stack", "passed");
    }

    int CurrentSource(lua_State* L)
    {
        // Lua numbers are doubles by default, so an id comes through exactly only up to 2^53.
        lua_pushnumber(L, lua_Number(Asset::currentsource));
        return 1;
    }

    // Runs a file with a source id; the script can read the current source.
    void Execute(const std::string& path, const std::string& source)
    {
        // Called for its effect, not its result: the state must exist before Interpreter::L is
        // handed to lua_register.
        Interpreter::GetStackSize();
        lua_register(Interpreter::L, "currentsource", CurrentSource);
        // The source text must start with a number, because std::stoull throws otherwise and
        // nothing here catches it.
        bool ran = Interpreter::Throwing::ExecuteFile(path, std::stoull(source));
        Show("ran", ran ? "true" : "false");
        Show("source after", std::to_string(Asset::currentsource));
    }

    // Script functions that reach the engine while a script call runs.
    void DuringScript(const std::string& code)
    {
        Interpreter::GetStackSize();
        lua_register(Interpreter::L, "reset", ResetFromScript);
        lua_register(Interpreter::L, "fatal", FatalFromScript);
        Interpreter::Throwing::ExecuteString(code);
        Show("stack", std::to_string(Interpreter::GetStackSize()));
    }
}

// Exit code 2 covers an unknown mode and missing arguments: "script" needs the code, "execute" a
// path and a source id. Otherwise the code is 0 once the mode returns, even if its checks printed
// "false", so results must be read from the output.
int main(int argc, char* argv[])
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "values") Values();
    else if (mode == "stack") Stack();
    else if (mode == "lazy") Lazy();
    else if (mode == "objecttable") ObjectTable();
    else if (mode == "evaluate") Evaluate();
    else if (mode == "emptycheck") EmptyCheck();
    else if (mode == "script" && argc > 2) DuringScript(argv[2]);
    else if (mode == "execute" && argc > 3) Execute(argv[2], argv[3]);
    else return 2;
    return 0;
}

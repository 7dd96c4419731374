// Quick forms of the value types' arithmetic between two values of one type (a + b on Vec3).
#pragma once

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace Morvantis
{
    class ValueOperators
    {
    public:
        // Called right after tolua++ set the operator event name of the class table on top of the
        // stack to its generated wrapper. For an operator listed here, puts in the wrapper's place a
        // form that serves two values of exactly that class itself (the overload that the wrapper
        // would reach for them, boxed into the same caches) and hands every other call on to it.
        // Lua's event for that operator on the class (__add for ".add") becomes one that does the
        // same for two such values itself, and calls the class's event for anything else.
        static void Install(lua_State* L, const char* name);
        // True for those events: they take any argument count themselves.
        static bool IsQuickEvent(lua_CFunction function);
    };
}

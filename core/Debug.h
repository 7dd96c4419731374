// The one fatal-error path of the engine, and assertions.
#pragma once

#include <string>

namespace Morvantis
{
    namespace Debug
    {
        // Process hook id whose functions see a fatal message (as const char*) before it is printed.
        const int ErrorHook = 100;

        // Runs the error hooks, prints "Error: " and the text, calls the error callback, exits with 1.
        [[noreturn]] void Error(const std::string& text);
        void Assert(bool condition, const std::string& text = "Assert failed.");
        // A break point for debuggers; does nothing in the player.
        void Stop(const std::string& text = "");

        // Set by the Lua host: while a protected script call runs it prints the message in the script
        // form, tells a connected debugger and waits for it, and returns true; it returns false
        // outside script calls, and the message is then printed with "Error: " in front.
        extern bool (*scripterrorhandler)(const std::string& text);
    }
}

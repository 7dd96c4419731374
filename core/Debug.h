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
        // Ends the process with the text when the condition does not hold. The engine's own asserts
        // take the text as written, so that no string is made while the condition holds.
        inline void Assert(bool condition, const char* text = "Assert failed.")
        {
            if (!condition) Error(text);
        }
        // The scripts' form.
        void Assert(bool condition, const std::string& text);
        // A break point for debuggers; does nothing in the player.
        void Stop(const std::string& text = "");

        // Set by the Lua host: while a protected script call runs it prints the message in the script
        // form, tells a connected debugger and waits for it, and returns true; it returns false
        // outside script calls, and the message is then printed with "Error: " in front.
        extern bool (*scripterrorhandler)(const std::string& text);
    }
}

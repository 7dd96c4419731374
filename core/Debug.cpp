// The one fatal-error path of the engine, and assertions.
#include "core/Debug.h"

#include "core/System.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace Morvantis
{
    namespace Debug
    {
        bool (*scripterrorhandler)(const std::string&) = nullptr;

        namespace
        {
            bool handlingerror = false;
        }

        void Error(const std::string& text)
        {
            // A fatal error raised while one is handled (by a hook, or a destructor during exit)
            // must not recurse: keep what was written and leave at once.
            if (handlingerror)
            {
                std::fflush(stdout);
                _exit(1);
            }
            handlingerror = true;
            // A fatal end: a signal's end must not save the settings from a safe point on the way out.
            System::BeginEnd();

            System::CallHooks(ErrorHook, text.c_str());
            if (!scripterrorhandler || !scripterrorhandler(text)) System::Print("Error: " + text);
            void* callback = System::GetCallback(2);
            if (callback) reinterpret_cast<void (*)(const char*)>(callback)(text.c_str());
            std::exit(1);
        }

        void Assert(bool condition, const std::string& text)
        {
            if (!condition) Error(text);
        }

        void Stop(const std::string&) {}
    }
}

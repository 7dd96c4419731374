// The Steam platform integration: initialised on first use, shut down at the end.
#pragma once

#include <string>

namespace Morvantis
{
    class Steamworks
    {
    public:
        // True once the platform has been initialised successfully.
        static bool initialized;

        static bool GetInitialized();
        // Shuts down what was initialised; nothing while the platform never was.
        static void Shutdown();
        // Once a frame while initialised, before the platform's callbacks run; nothing to do here.
        static void Update();
        // Hands a saved screenshot file to the platform's screenshot library; true when taken.
        static bool AddScreenshotToLibrary(const std::string& path, int width, int height);
    };
}

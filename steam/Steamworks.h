// The Steam platform integration: initialised on first use, shut down at the end.
#pragma once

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
    };
}

// The engine clock: a pausable game clock driven once per frame, and the wall clock.
#pragma once

#include <cstdint>

namespace Morvantis
{
    namespace Time
    {
        int64_t Millisecs();
        // Sleeps; a signal asking for the end cuts the sleep short (System::endsignal).
        void Delay(int milliseconds);
        void Initialize();
        void Update(int framerate = 60);
        void Step(int framerate = 60);
        void Pause();
        void Resume();
        bool IsPaused();
        int64_t GetCurrent();
        float GetSpeed();
        float UPS(int framerate = 60);
        void Reset();
        // Puts the game clock at a time and speed, started; later updates go on from there. No
        // script reaches it: tests and tools set the clock that effects read.
        void Set(int64_t milliseconds, float speed);
    }
}

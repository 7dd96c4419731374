// The engine clock: a pausable game clock driven once per frame, and the wall clock.
#include "core/Time.h"

#include "core/System.h"

#include <cmath>
#include <ctime>
#include <poll.h>
#include <sys/time.h>

namespace Morvantis
{
    namespace Time
    {
        namespace
        {
            bool started = false;
            bool paused = false;
            int64_t startstamp = 0;
            int64_t pausestamp = 0;
            int64_t pausedtotal = 0;
            int64_t laststamp = 0;
            int64_t current = 0;
            float speed = 1.0f;
        }

        int64_t Millisecs()
        {
            timeval tv;
            gettimeofday(&tv, nullptr);
            return int64_t(double(int64_t(tv.tv_sec) * 1000) + double(tv.tv_usec) / 1000.0);
        }

        void Delay(int milliseconds)
        {
            if (milliseconds <= 0) return;
            int seconds = int(std::floor(float(milliseconds) / 1000.0));
            timespec span;
            span.tv_sec = seconds;
            span.tv_nsec = long(milliseconds - seconds * 1000) * 1000000L;
            // The end that a signal asks for cuts the sleep short, also when the signal came just
            // before it or went to another thread: its handler makes System::endwake readable.
            // Before CatchEndSignals the descriptor is -1, which poll passes over.
            pollfd wake = {System::endwake, POLLIN, 0};
            if (System::endsignal == 0) ppoll(&wake, 1, &span, nullptr);
        }

        void Initialize()
        {
            if (started) return;
            started = true;
            int64_t t = Millisecs();
            current = 0;
            startstamp = t;
            laststamp = t;
        }

        void Update(int framerate)
        {
            if (paused) return;
            int64_t now = Millisecs();
            if (!started)
            {
                Initialize();
                return;
            }
            now -= pausedtotal;
            int64_t elapsed = now - laststamp;
            float x = elapsed > 0 ? float(elapsed) : 1.0f;
            float frametime = 1000.0f / float(framerate);
            laststamp = now;
            current = now - startstamp;
            speed = float(0.5f * speed + double(x / frametime) * 0.5);
        }

        void Step(int framerate)
        {
            Initialize();
            if (paused) return;
            int64_t now = Millisecs() - pausedtotal;
            // A frame rate of 0 or below holds no rate: no wait, and the clock does not move (it
            // would sleep forever, or run backwards).
            float frametime = framerate > 0 ? 1000.0f / float(framerate) : 0.0f;
            float elapsed = float(now - laststamp);
            if (frametime > elapsed)
            {
                int wait = int(frametime - elapsed);
                Delay(wait);
                now += wait;
            }
            // Whole milliseconds of the frame time are added in integers, so a long run loses no precision.
            current += int64_t(frametime);
            laststamp = now;
            speed = 1.0f;
        }

        void Pause()
        {
            if (!started) Initialize();
            if (paused) return;
            paused = true;
            pausestamp = Millisecs();
        }

        void Resume()
        {
            if (!paused) return;
            paused = false;
            pausedtotal += Millisecs() - pausestamp;
        }

        bool IsPaused() { return paused; }

        int64_t GetCurrent() { return started ? current : 0; }

        float GetSpeed() { return speed; }

        float UPS(int framerate) { return float(framerate) / speed; }

        void Set(int64_t milliseconds, float newspeed)
        {
            Initialize();
            int64_t now = Millisecs() - pausedtotal;
            startstamp = now - milliseconds;
            laststamp = now;
            current = milliseconds;
            speed = newspeed;
        }

        void Reset()
        {
            started = false;
            laststamp = 0;
            speed = 1.0f;
            current = 0;
            pausedtotal = 0;
            pausestamp = 0;
        }
    }
}

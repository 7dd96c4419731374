// Ending the process: the exit of every end, and the end that SIGTERM, SIGINT or SIGHUP asks for,
// which runs at the next safe point rather than in the signal handler, or at once, saying so.
#include "core/System.h"

#include "core/AddressChecks.h"
#include "core/WholeFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#ifdef MORVANTIS_ADDRESS_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace Morvantis
{
    namespace System
    {
        volatile std::sig_atomic_t endsignal = 0;
        int endwake = -1;

        namespace
        {
            // Main thread only: set when main's end or a safe point's end begins.
            bool endbegun = false;

            // The end's save of the settings: not begun or failed, under way (since the count of
            // whole-file writes was settingsmark), or done.
            enum SettingsState
            {
                SettingsUnsaved,
                SettingsSaving,
                SettingsSaved
            };
            volatile std::sig_atomic_t settingsstate = SettingsUnsaved;
            volatile std::sig_atomic_t settingsmark = 0;

            // The lines of an end at once, made at start, as a handler may only write them: by
            // signal, by whether the settings were saved, for standard error (LF) and the log (CR LF).
            struct AtOnceLine
            {
                char text[72];
                size_t size;
            };
            const int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};
            const char* const EndSignalNames[] = {"SIGTERM", "SIGINT", "SIGHUP"};
            AtOnceLine atoncelines[3][2][2];

            void MakeAtOnceLines()
            {
                for (int index = 0; index < 3; ++index)
                {
                    for (int saved = 0; saved < 2; ++saved)
                    {
                        for (int log = 0; log < 2; ++log)
                        {
                            AtOnceLine& line = atoncelines[index][saved][log];
                            int size = std::snprintf(line.text, sizeof(line.text), "Ended by %s at once: the settings were %s%s",
                                                     EndSignalNames[index], saved ? "saved" : "not saved", log ? "\r\n" : "\n");
                            line.size = size > 0 ? size_t(size) : 0;
                        }
                    }
                }
            }

            // Async-signal-safe: the line of an end at once by the signal.
            void SayAtOnce(int signo)
            {
                int index = 0;
                while (index < 3 && EndSignals[index] != signo) ++index;
                if (index == 3) return;
                int state = settingsstate;
                bool saved = state == SettingsSaved || (state == SettingsSaving && WholeFile::Written() != settingsmark);
                const AtOnceLine& out = atoncelines[index][saved][0];
                if (write(STDERR_FILENO, out.text, out.size) < 0) {}
                const AtOnceLine& log = atoncelines[index][saved][1];
                LogFromSignal(log.text, log.size);
            }

            // The signal's default action, so that the parent sees a death by that signal (a shell
            // loop over games stops at Ctrl-C); an end at once says so first. Async-signal-safe;
            // returns only while a file is being replaced, and the signal then comes again once it
            // is whole.
            void DieBy(int signo, bool atonce)
            {
                if (WholeFile::Defer(signo)) return;
                if (atonce) SayAtOnce(signo);
                signal(signo, SIG_DFL);
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, signo);
                pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
                raise(signo);
                // Process 1 of its pid namespace (a container without an init) never gets a signal
                // at its default action from inside it: the status a shell gives such a death.
                _exit(128 + signo);
            }

            // Async-signal-safe: records the first signal and starts the clock for the safe point;
            // a second one ends the process at once.
            void OnEndSignal(int signo)
            {
                int saved = errno;
                if (endsignal != 0)
                {
                    DieBy(signo, true);
                }
                else
                {
                    endsignal = signo;
                    alarm(EndSeconds);
                    // Wakes a sleep on any thread, whichever thread the signal came to.
                    if (endwake >= 0)
                    {
                        uint64_t one = 1;
                        if (write(endwake, &one, sizeof(one)) < 0) {}
                    }
                }
                errno = saved;
            }

            // No safe point came in time (a script looping in pure Lua, a call that blocks), or the
            // end itself stalled.
            void OnEndTimeout(int)
            {
                int saved = errno;
                int signo = endsignal;
                if (signo != 0) DieBy(signo, true);
                errno = saved;
            }
        }

        void CatchEndSignals()
        {
            struct sigaction action;
            std::memset(&action, 0, sizeof(action));
            sigemptyset(&action.sa_mask);
            // Calls that the signal interrupts go on: a read that failed would end the game otherwise.
            action.sa_flags = SA_RESTART;
            if (endwake < 0) endwake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            MakeAtOnceLines();
            for (int signo : {SIGTERM, SIGINT, SIGHUP})
            {
                struct sigaction current;
                if (sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
                action.sa_handler = OnEndSignal;
                sigaction(signo, &action, nullptr);
            }
            // Nothing else in the player uses SIGALRM (its sleeps are ppoll and nanosleep): the clock is
            // the end's.
            action.sa_handler = OnEndTimeout;
            sigaction(SIGALRM, &action, nullptr);
        }

        void BeginSettingsSave()
        {
            settingsmark = WholeFile::Written();
            settingsstate = SettingsSaving;
        }

        void EndSettingsSave(bool saved) { settingsstate = saved ? SettingsSaved : SettingsUnsaved; }

        int BeginEnd()
        {
            endbegun = true;
            int signo = endsignal;
            if (signo == 0) return 0;
            alarm(EndSeconds);
            return 128 + signo;
        }

        void EndBySignal()
        {
            if (endbegun) return;
            int status = BeginEnd();
            // Frames below this call are left as they are: nothing returns into them, nothing they
            // use is freed; only what keeps data runs. Nothing may unwind into them either: they
            // may be a script's, below the boundary's call (app/ScriptBoundary.h).
            CallEndSteps(EndHook);
            Exit(status);
        }

        void Exit(int status)
        {
            std::fflush(nullptr);
            int signo = endsignal;
            bool bysignal = signo != 0 && status == 128 + signo;
#ifdef MORVANTIS_ADDRESS_CHECKS
            // The address sanitizer's leak check runs at the C library's exit: its builds keep it,
            // without the end's clock, and run it before an end by the signal, which skips that exit.
            alarm(0);
            if (!bysignal) std::exit(status);
            __lsan_do_leak_check();
#else
            // What the game keeps is written by now. The rest of an ordinary exit would only take
            // apart what the process ends with anyway (the GL driver's shader compiler and code
            // generator, its threads, the static tables): 4 ms of CPU for a game that drew one
            // frame, more waiting on a busy machine.
            if (!bysignal) _exit(status);
            alarm(0);
#endif
            DieBy(signo, false);
            _exit(status);
        }
    }
}

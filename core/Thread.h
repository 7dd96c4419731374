// One function run on a POSIX thread of its own; the creator polls it and collects its result.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class Mutex;

    class Thread : public Object
    {
    public:
        static constexpr int Running = 1;
        static constexpr int Finished = 0;

        typedef void* (*EntryFunction)(void* userdata);

        // A running thread, or null when the system refused to start one.
        static Thread* Create(EntryFunction entry, void* userdata);

        // Blocks until the entry function has returned (destroying a running thread waits too).
        virtual ~Thread();
        virtual std::string GetClassName();
        virtual void Wait();
        virtual int GetState();
        // Null while running, then what the entry function returned.
        virtual void* GetResult();

    private:
        Thread();
        static void* Body(void* thread);

        void* threaduserdata;
        void* result;
        int running;            // read and written under the mutex only
        bool started;
        unsigned long handle;   // the pthread_t while started and not joined
        Mutex* mutex;
        EntryFunction entry;
    };
}

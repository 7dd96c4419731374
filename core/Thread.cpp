// One function run on a POSIX thread of its own; the creator polls it and collects its result.
#include "core/Thread.h"

#include "core/Mutex.h"

#include <pthread.h>

static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "pthread_t must fit the handle field");

namespace Morvantis
{
    Thread::Thread()
        : threaduserdata(nullptr), result(nullptr), running(0), started(false), handle(0), mutex(Mutex::Create()),
          entry(nullptr)
    {
    }

    Thread* Thread::Create(EntryFunction entry, void* userdata)
    {
        Thread* thread = new Thread;
        thread->threaduserdata = userdata;
        thread->entry = entry;
        thread->running = 1;
        pthread_t id;
        if (pthread_create(&id, nullptr, &Thread::Body, thread) != 0)
        {
            thread->running = 0;
            delete thread;
            return nullptr;
        }
        thread->handle = static_cast<unsigned long>(id);
        thread->started = true;
        return thread;
    }

    void* Thread::Body(void* object)
    {
        Thread* thread = static_cast<Thread*>(object);
        // The result is stored before the flag is cleared under the mutex, so a caller that sees
        // Finished also sees the result.
        thread->result = thread->entry(thread->threaduserdata);
        thread->mutex->Lock();
        thread->running = 0;
        thread->mutex->Unlock();
        return nullptr;
    }

    Thread::~Thread()
    {
        Wait();
        mutex->Release();
    }

    std::string Thread::GetClassName() { return "Thread"; }

    void Thread::Wait()
    {
        if (started)
        {
            pthread_join(static_cast<pthread_t>(handle), nullptr);
            started = false;
        }
        mutex->Lock();
        running = 0;
        mutex->Unlock();
    }

    int Thread::GetState()
    {
        mutex->Lock();
        int state = running;
        mutex->Unlock();
        return state;
    }

    void* Thread::GetResult()
    {
        if (GetState() == Running) return nullptr;
        return result;
    }
}

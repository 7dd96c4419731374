// A POSIX mutex as a reference-counted object (not recursive).
#include "core/Mutex.h"

#include <pthread.h>

namespace Morvantis
{
    // Keeps a pthread mutex behind an untyped handle that Lock and Unlock cast back. The
    // constructor allocates and initialises it; the destructor destroys it before freeing the
    // memory, so it must be unlocked by then.
    Mutex::Mutex() : handle(new pthread_mutex_t)
    {
        pthread_mutex_init(static_cast<pthread_mutex_t*>(handle), nullptr);
    }

    Mutex::~Mutex()
    {
        pthread_mutex_destroy(static_cast<pthread_mutex_t*>(handle));
        delete static_cast<pthread_mutex_t*>(handle);
    }

    Mutex* Mutex::Create() { return new Mutex; }

    std::string Mutex::GetClassName() { return "Mutex"; }

    void Mutex::Lock() { pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle)); }

    void Mutex::Unlock() { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle)); }
}

// A POSIX mutex as a reference-counted object (not recursive).
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class Mutex : public Object
    {
    public:
        static Mutex* Create();

        virtual ~Mutex();
        virtual std::string GetClassName();
        virtual void Lock();
        virtual void Unlock();

    private:
        Mutex();
        void* handle;   // the pthread_mutex_t, kept out of this header
    };
}

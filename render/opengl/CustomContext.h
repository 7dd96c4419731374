// A context whose GL surface belongs to a host program: the host's callbacks give its size, make
// its GL context current, present and clear; the engine draws into it like into any context.
#pragma once

#include "render/Context.h"

namespace Morvantis
{
    class CustomContext : public Context
    {
    public:
        typedef int (*SizeCallback)(void* userdata);
        typedef void (*EnableCallback)(void* userdata);
        typedef void (*SyncCallback)(void* userdata, bool sync);
        typedef void (*ClearCallback)(void* userdata, int mask);

        SizeCallback widthcallback;
        SizeCallback heightcallback;
        EnableCallback enablecallback;
        SyncCallback synccallback;
        ClearCallback clearcallback;
        void* userdata;

        CustomContext();
        virtual ~CustomContext();

        // Made on the current driver and enabled; the host must supply all six callbacks.
        static CustomContext* Create(void* userdata, SizeCallback widthcallback, SizeCallback heightcallback,
                                     EnableCallback enablecallback, SyncCallback synccallback,
                                     ClearCallback clearcallback);

        virtual void SetMask(bool r, bool g, bool b, bool a);
        virtual void GetPixels(void* data, int component);
        virtual void Clear(int mode = Color | Depth);
        virtual void Enable();
        virtual int GetWidth();
        virtual int GetHeight();
        virtual void Blit(Buffer* dest, int mask);
        virtual void Sync(bool sync = true);
        virtual void SetMultisample(bool on);
    };
}

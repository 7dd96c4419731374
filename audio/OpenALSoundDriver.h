// The OpenAL sound driver: the device, its context, the listener's place and the per-frame update.
#pragma once

#include "audio/SoundDriver.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class Mat4;

    class OpenALSoundDriver : public SoundDriver
    {
    public:
        // World-space position of the listener that moved last; range tests measure from it.
        Vec3 listenerposition;
        // The library's device and context, kept opaque outside the driver's files.
        void* device = nullptr;
        void* context = nullptr;

        OpenALSoundDriver();
        virtual ~OpenALSoundDriver();
        virtual std::string GetClassName();

        virtual void StopAll();
        virtual void Activate();
        virtual int CountChannels();
        virtual Channel* CreateChannel();
        virtual Sound* CreateSound();
        virtual Source* CreateSource();
        virtual Listener* CreateListener();
        virtual void Update();
        virtual void ReleaseFinished();

        // Places the OpenAL listener at a global matrix: at is -k, up is j, the position t.
        virtual void SetListenerMatrix(const Mat4& matrix);
        // Makes this driver's context the current one, so that calls reach its device.
        void Select();


        // A new driver on the default device; not made current.
        static OpenALSoundDriver* Create();

    private:
        // The update's walk over the sources, newest first.
        void UpdateSources();
        // The update of a source that holds a voice: it stops at its end or beyond its range.
        void ServeVoice(Source* source);
        // A source whose voice has stopped at the end of its sound: it gives the voice back, leaves
        // its entity, and goes when it was fire-and-forget.
        void Finish(Source* source);
    };
}

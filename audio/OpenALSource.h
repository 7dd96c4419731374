// A source played through an OpenAL voice.
#pragma once

#include "audio/Source.h"

namespace Morvantis
{
    class OpenALSource : public Source
    {
    public:
        OpenALSource();
        virtual ~OpenALSource();

        virtual void SetTime(float seconds);
        virtual float GetTime();
        virtual void Play();
        virtual void Cue();
        virtual void Pause();
        virtual void Resume();
        virtual void Stop();
        virtual void Refresh();
        virtual void SetAnglePair(float inner, float outer);
        virtual void SetSound(Sound* sound);
        virtual int GetState();
        virtual void SetVolume(float volume);
        virtual void SetPitch(float pitch);
        virtual void SetVelocity(float velocity);
        virtual void SetRange(float range);
        virtual void SetLoopMode(bool loop);
        virtual void SetPosition(const Vec3& position);
        virtual float GetPitch();
        virtual float GetVolume();

    private:
        // Positional and farther from the driver's listener than its range.
        bool OutOfRange();
        // Takes a channel unless one is held, binds it and starts it; false when none is free.
        bool StartVoice();
    };
}

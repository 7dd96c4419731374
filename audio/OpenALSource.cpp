// Sources played through OpenAL voices: a voice is borrowed only while the source is audible.
#include "audio/OpenALSource.h"

#include "audio/OpenALChannel.h"
#include "audio/OpenALSoundDriver.h"
#include "audio/Sound.h"

#include <AL/al.h>

namespace Morvantis
{
    namespace
    {
        // The AL source of a held channel, with its driver's context current; 0 without one.
        ALuint Voice(Channel* channel)
        {
            return channel != nullptr ? static_cast<OpenALChannel*>(channel)->Select() : 0;
        }
    }

    OpenALSource::OpenALSource() {}

    OpenALSource::~OpenALSource()
    {
        // The sound is released once, by the base destructor.
        Stop();
    }

    bool OpenALSource::OutOfRange()
    {
        if (range <= 0) return false;
        OpenALSoundDriver* openal = dynamic_cast<OpenALSoundDriver*>(driver);
        Vec3 listener = openal != nullptr ? openal->listenerposition : Vec3();
        float dx = position.x - listener.x, dy = position.y - listener.y, dz = position.z - listener.z;
        // Comparing squares spares the root. With range 10, an offset of (6, 8, 0) gives 100,
        // which is still in range; (6, 8, 1) gives 101 and is out.
        return dx * dx + dy * dy + dz * dz > range * range;
    }

    bool OpenALSource::StartVoice()
    {
        if (driver == nullptr) return false;
        // A held channel is reused, so playing again restarts the same voice instead of taking a
        // second one from the pool.
        if (channel == nullptr)
        {
            channel = driver->AllocateChannel();
            if (channel == nullptr) return false;
            Changed();
        }
        channel->Bind(this);
        // Bind has stopped the voice and loaded the current settings, so this play begins at the
        // start of the sound.
        if (ALuint name = Voice(channel)) alSourcePlay(name);
        return true;
    }

    void OpenALSource::SetTime(float seconds)
    {
        if (ALuint name = Voice(channel)) alSourcef(name, AL_SEC_OFFSET, seconds);
    }

    float OpenALSource::GetTime()
    {
        // A paused source has given its voice back, so the time that Pause saved answers here. A
        // source that is playing but still waits for a voice reports 0.
        if (state == Paused) return time;
        if (state != Playing) return 0;
        float offset = 0;
        if (ALuint name = Voice(channel)) alGetSourcef(name, AL_SEC_OFFSET, &offset);
        return offset;
    }

    void OpenALSource::Play()
    {
        if (sound == nullptr) return;
        // The state is set before the range and the voice are tried: a source that gets no voice
        // now stays Playing, and the driver's update can start it later.
        state = Playing;
        Changed();
        time = GetTime();
        if (OutOfRange()) return;
        StartVoice();
    }

    void OpenALSource::Cue()
    {
        if (sound == nullptr) return;
        // Cue stops short of taking a voice, even when one is free; the start is left to the
        // driver's update.
        state = Playing;
        Changed();
        time = GetTime();
    }

    void OpenALSource::Pause()
    {
        // The time is read first: once the state is Paused, GetTime would return the old saved
        // value, and without the channel there is no voice left to ask.
        time = GetTime();
        state = Paused;
        Changed();
        ReturnChannel();
    }

    void OpenALSource::Resume()
    {
        if (sound == nullptr || state != Paused) return;
        state = Playing;
        Changed();
        if (OutOfRange()) return;
        // Without a free voice it waits, and the update starts it from the beginning.
        if (StartVoice()) SetTime(time);
    }

    void OpenALSource::Stop()
    {
        state = Stopped;
        Changed();
        if (ALuint name = Voice(channel))
        {
            alSourceStop(name);
            // OpenAL does not delete a buffer that is still attached to a source, so the voice
            // lets go of it before it returns to the pool.
            alSourcei(name, AL_BUFFER, 0);
        }
        ReturnChannel();
        time = 0;
    }

    void OpenALSource::Refresh() {}

    void OpenALSource::SetAnglePair(float inner, float outer) { anglepair = Vec2(inner, outer); }

    void OpenALSource::SetSound(Sound* newsound)
    {
        // Without this return, setting the same sound again would release it before the AddRef and
        // could delete it. A voice that is already playing keeps its old buffer until the next
        // Bind.
        if (newsound == sound) return;
        if (sound != nullptr) sound->Release();
        sound = newsound;
        if (sound != nullptr) sound->AddRef();
    }

    int OpenALSource::GetState() { return state; }

    void OpenALSource::SetVolume(float value)
    {
        // The field keeps the value for the next Bind, and a held voice gets it at once. SetPitch
        // works the same way.
        volume = value;
        if (ALuint name = Voice(channel)) alSourcef(name, AL_GAIN, volume);
    }

    void OpenALSource::SetPitch(float value)
    {
        pitch = value;
        if (ALuint name = Voice(channel)) alSourcef(name, AL_PITCH, pitch);
    }

    void OpenALSource::SetVelocity(float) {}

    void OpenALSource::SetRange(float value)
    {
        range = value;
        Changed();
        if (ALuint name = Voice(channel)) alSourcef(name, AL_MAX_DISTANCE, range);
    }

    void OpenALSource::SetLoopMode(bool value)
    {
        loop = value;
        Changed();
        if (ALuint name = Voice(channel)) alSourcei(name, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }

    void OpenALSource::SetPosition(const Vec3& value)
    {
        position = value;
        Changed();
        // A source without range plays at the listener: a position would move it off, and out of hearing.
        if (range <= 0) return;
        if (ALuint name = Voice(channel)) alSource3f(name, AL_POSITION, position.x, position.y, position.z);
    }

    float OpenALSource::GetPitch()
    {
        // With a voice, the field is refreshed from OpenAL; without one, the stored value answers.
        if (ALuint name = Voice(channel)) alGetSourcef(name, AL_PITCH, &pitch);
        return pitch;
    }

    float OpenALSource::GetVolume()
    {
        if (ALuint name = Voice(channel)) alGetSourcef(name, AL_GAIN, &volume);
        return volume;
    }
}

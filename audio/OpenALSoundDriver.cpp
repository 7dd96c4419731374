// The OpenAL sound driver: device and context, the voices, the listener and the per-frame update.
#include "audio/OpenALSoundDriver.h"

#include "audio/OpenALChannel.h"
#include "audio/OpenALListener.h"
#include "audio/OpenALSound.h"
#include "audio/OpenALSource.h"
#include "core/Debug.h"
#include "core/SetBack.h"
#include "math/Mat4.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>

namespace Morvantis
{
    OpenALSoundDriver::OpenALSoundDriver()
    {
        ALCdevice* opened = alcOpenDevice(nullptr);
        if (opened == nullptr) Debug::Error("Failed to initialize sound device.  Is OpenAL installed?");
        device = opened;
        ALCcontext* made = alcCreateContext(opened, nullptr);
        if (made == nullptr) Debug::Error("Failed to initialize sound context.");
        context = made;
        alcMakeContextCurrent(made);
        // With reference distance 0 and rolloff 1 a source fades linearly from its place to its range.
        alDistanceModel(AL_LINEAR_DISTANCE);
    }

    OpenALSoundDriver::~OpenALSoundDriver()
    {
        Select();
        // A fire-and-forget source has no owner but its driver: it goes with it, while the context
        // lives, and gives back its reference to its sound. The list keeps its holes meanwhile.
        walks++;
        for (size_t i = sources.size(); i-- > 0;)
        {
            if (i < sources.size() && sources[i] != nullptr && sources[i]->autorelease) sources[i]->Release();
        }
        // Voices and buffers go while their context lives; sources and sounds left behind forget them.
        for (Source* source : sources)
        {
            if (source != nullptr) source->channel = nullptr;
        }
        for (Channel* channel : pool) delete channel;
        pool.clear();
        used = 0;
        for (Asset* asset : Asset::list)
        {
            OpenALSound* sound = dynamic_cast<OpenALSound*>(asset);
            if (sound == nullptr || sound->owner != this || sound->buffer == 0) continue;
            alDeleteBuffers(1, &sound->buffer);
            sound->buffer = 0;
        }
        if (alcGetCurrentContext() == static_cast<ALCcontext*>(context)) alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context));
        alcCloseDevice(static_cast<ALCdevice*>(device));
        context = nullptr;
        device = nullptr;
    }

    std::string OpenALSoundDriver::GetClassName() { return "OpenALSoundDriver"; }

    OpenALSoundDriver* OpenALSoundDriver::Create() { return new OpenALSoundDriver; }

    void OpenALSoundDriver::Select()
    {
        ALCcontext* own = static_cast<ALCcontext*>(context);
        if (own != nullptr && alcGetCurrentContext() != own) alcMakeContextCurrent(own);
    }

    void OpenALSoundDriver::StopAll()
    {
        Select();
        for (Source* source : sources)
        {
            if (source == nullptr || source->channel == nullptr) continue;
            alSourceStop(static_cast<OpenALChannel*>(source->channel)->source);
            source->ReturnChannel();
        }
    }

    void OpenALSoundDriver::Activate()
    {
        Select();
        Update();
    }

    int OpenALSoundDriver::CountChannels()
    {
        ALCint count = 0;
        alcGetIntegerv(static_cast<ALCdevice*>(device), ALC_MONO_SOURCES, 1, &count);
        return count;
    }

    Channel* OpenALSoundDriver::CreateChannel() { return new OpenALChannel(this); }

    Sound* OpenALSoundDriver::CreateSound() { return new OpenALSound(this); }

    Source* OpenALSoundDriver::CreateSource() { return new OpenALSource; }

    Listener* OpenALSoundDriver::CreateListener() { return new OpenALListener(this); }

    namespace
    {
        // Looping sources are never out of range here: the distance model silences them.
        bool OutOfRange(Source* source, const Vec3& listener)
        {
            if (source->loop || source->range <= 0) return false;
            float dx = source->position.x - listener.x, dy = source->position.y - listener.y,
                  dz = source->position.z - listener.z;
            return dx * dx + dy * dy + dz * dz > source->range * source->range;
        }
    }

    void OpenALSoundDriver::ServeVoice(Source* source)
    {
        ALint playing = AL_STOPPED;
        alGetSourcei(static_cast<OpenALChannel*>(source->channel)->source, AL_SOURCE_STATE, &playing);
        if (playing != AL_PLAYING)
        {
            Finish(source);
        }
        else if (OutOfRange(source, listenerposition))
        {
            source->ReturnChannel();
        }
    }

    void OpenALSoundDriver::Finish(Source* source)
    {
        source->state = Source::Stopped;
        source->ReturnChannel();
        // Either release may delete the source: the flag is read first.
        bool autorelease = source->autorelease;
        source->Detach();
        if (autorelease) source->Release();
    }

    void OpenALSoundDriver::ReleaseFinished()
    {
        Select();
        // Only a source holding a voice can have reached its end; the pool does not change here.
        for (Channel* channel : pool)
        {
            Source* source = channel->holder;
            if (source == nullptr || source->channel != channel || !source->autorelease) continue;
            ALint playing = AL_STOPPED;
            alGetSourcei(static_cast<OpenALChannel*>(channel)->source, AL_SOURCE_STATE, &playing);
            if (playing != AL_PLAYING) Finish(source);
        }
    }

    void OpenALSoundDriver::Update()
    {
        Select();
        {
            // Releases on the way leave holes: no source moves under the walk.
            SetFor<int> walking(walks, walks + 1);
            UpdateSources();
        }
        CloseHoles();
    }

    void OpenALSoundDriver::UpdateSources()
    {
        // With every voice taken only the sources that hold one can change anything: the many
        // waiting sources are walked only when a voice is free.
        bool served = false;
        if (!pool.empty() && used >= int(pool.size()))
        {
            for (Channel* channel : pool)
            {
                if (channel->holder != nullptr && channel->holder->channel == channel) ServeVoice(channel->holder);
            }
            if (used >= int(pool.size())) return;
            served = true;
        }
        const float x = listenerposition.x, y = listenerposition.y, z = listenerposition.z;
        for (size_t i = sources.size(); i-- > 0;)
        {
            // A release leaves a hole, or drops the holes at the back; a destroy hook may take out
            // more, so the index is brought back within the list after each call out.
            SourceTask task = sourcetasks[i];
            if (task == SourceTask::Idle) continue;
            if (task == SourceTask::StartInRange)
            {
                // A source out of its range waits without a voice until the listener comes near.
                const SourcePlace& place = sourceplaces[i];
                float dx = place.x - x, dy = place.y - y, dz = place.z - z;
                if (dx * dx + dy * dy + dz * dz > place.range * place.range) continue;
            }
            Source* source = sources[i];
            if (task == SourceTask::Serve)
            {
                if (!served) ServeVoice(source);
                i = std::min(i, sources.size());
                continue;
            }
            if (task == SourceTask::Detach)
            {
                // An emitted source stopped without a voice (Stop, or nothing to play) ends here.
                source->Detach();
                i = std::min(i, sources.size());
                continue;
            }
            // Newest first: the waiting sources take the free voices in that order.
            if (!pool.empty() && used >= int(pool.size())) continue;
            Channel* channel = AllocateChannel();
            if (channel == nullptr) continue;
            source->channel = channel;
            source->Changed();
            channel->Bind(source);
            alSourcePlay(static_cast<OpenALChannel*>(channel)->source);
        }
    }

    void OpenALSoundDriver::SetListenerMatrix(const Mat4& matrix)
    {
        Select();
        alListener3f(AL_POSITION, matrix.t.x, matrix.t.y, matrix.t.z);
        const ALfloat orientation[6] = {-matrix.k.x, -matrix.k.y, -matrix.k.z, matrix.j.x, matrix.j.y, matrix.j.z};
        alListenerfv(AL_ORIENTATION, orientation);
        listenerposition = Vec3(matrix.t.x, matrix.t.y, matrix.t.z);
    }
}

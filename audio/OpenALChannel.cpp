// OpenAL voices: one AL source each, loaded from a source's settings when bound.
#include "audio/OpenALChannel.h"

#include "audio/OpenALSound.h"
#include "audio/OpenALSoundDriver.h"
#include "audio/Source.h"

#include <AL/al.h>

namespace Morvantis
{
    OpenALChannel::OpenALChannel(OpenALSoundDriver* driver) : Channel(driver)
    {
        driver->Select();
        alGenSources(1, &source);
        // On an error the name becomes 0, which marks a channel without a voice: Free, Bind and
        // the destructor skip their AL calls for it.
        if (alGetError() != AL_NO_ERROR) source = 0;
        if (source == 0) return;
        alSourcei(source, AL_REFERENCE_DISTANCE, 0);
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    }

    OpenALChannel::~OpenALChannel()
    {
        if (source != 0)
        {
            Select();
            alDeleteSources(1, &source);
        }
        source = 0;
    }

    unsigned int OpenALChannel::Select()
    {
        if (driver != nullptr) static_cast<OpenALSoundDriver*>(driver)->Select();
        return source;
    }

    SoundDriver* OpenALChannel::Free()
    {
        if (source != 0) alSourceStop(Select());
        return Channel::Free();
    }

    void OpenALChannel::Bind(Source* from)
    {
        if (from->sound == nullptr) return;
        // Set before the name is tested: the driver's walks over its pool reach a source through
        // holder, even on a channel whose name is 0.
        holder = from;
        if (source == 0) return;
        ALuint name = Select();
        // OpenAL refuses a new AL_BUFFER on a playing or paused source, so the stop comes first.
        alSourceStop(name);
        OpenALSound* sound = dynamic_cast<OpenALSound*>(from->sound);
        alSourcei(name, AL_BUFFER, sound != nullptr ? ALint(sound->buffer) : 0);
        alSourcei(name, AL_LOOPING, from->loop ? AL_TRUE : AL_FALSE);
        if (from->range > 0)
        {
            alSourcef(name, AL_ROLLOFF_FACTOR, 1.0f);
            // The gain reaches 0 at this distance: with range 20, a source 5 away plays at 1 - 5 /
            // 20 = 0.75 of its volume.
            alSourcef(name, AL_MAX_DISTANCE, from->range);
            alSourcei(name, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(name, AL_POSITION, from->position.x, from->position.y, from->position.z);
        }
        else
        {
            // At offset 0 from the listener the distance stays 0 wherever the listener goes, so
            // nothing fades.
            alSourcei(name, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(name, AL_POSITION, 0, 0, 0);
        }
        alSourcef(name, AL_GAIN, from->volume);
        alSourcef(name, AL_PITCH, from->pitch);
    }
}

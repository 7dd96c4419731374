// A hardware voice: one OpenAL source object.
#pragma once

#include "audio/Channel.h"

namespace Morvantis
{
    class OpenALSoundDriver;

    class OpenALChannel : public Channel
    {
    public:
        // The OpenAL source name; 0 when none could be made.
        unsigned int source = 0;

        explicit OpenALChannel(OpenALSoundDriver* driver);
        virtual ~OpenALChannel();

        virtual SoundDriver* Free();
        virtual void Bind(Source* source);

        // Makes the driver's context current and returns the source name, for a call on it.
        unsigned int Select();
    };
}

// A sound whose samples live in an OpenAL buffer.
#pragma once

#include "audio/Sound.h"

namespace Morvantis
{
    class OpenALSoundDriver;

    class OpenALSound : public Sound
    {
    public:
        // The OpenAL buffer name; 0 once the driver that made it is gone.
        unsigned int buffer = 0;

        explicit OpenALSound(OpenALSoundDriver* driver);
        virtual ~OpenALSound();

        virtual bool Reload(int flags);
        virtual void FreeData();
        virtual Asset* Copy();

        // Hands the data to the buffer; false for a format OpenAL has no name for.
        bool Upload();
    };
}

// A hardware voice of a sound driver, lent to one source at a time.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class SoundDriver;
    class Source;

    class Channel : public Object
    {
    public:
        bool free = true;
        SoundDriver* driver = nullptr;
        // The source it was last bound to while taken; null once given back.
        Source* holder = nullptr;

        explicit Channel(SoundDriver* driver);
        virtual ~Channel();
        virtual std::string GetClassName();

        // Gives the channel back to its driver's pool; returns the driver.
        virtual SoundDriver* Free();
        // Loads the source's sound and settings into the voice, ready to play from the beginning.
        virtual void Bind(Source* source) = 0;
    };
}

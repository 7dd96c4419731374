// The sound driver interface: the process's current driver.
#pragma once

#include "core/Driver.h"

namespace Morvantis
{
    class SoundDriver : public Driver
    {
    public:
        // The current driver; null until one is made or set. Shut-down releases it.
        static SoundDriver* current;

        SoundDriver();
        virtual ~SoundDriver();
        virtual std::string GetClassName();
        // Moves the playing sources along; World::Update calls it once per update.
        virtual void Update() {}

        // The current driver; when there is none the default one is made and made current
        // (null while the player has no sound driver to make).
        static SoundDriver* GetCurrent();
        static void SetCurrent(SoundDriver* driver);

    private:
        // Makes the default driver (OpenAL); null when it cannot be made.
        static SoundDriver* CreateDefault();
    };
}

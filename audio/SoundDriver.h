// The sound driver interface: the process's current driver, its sources and its pool of channels.
#pragma once

#include "core/Driver.h"

#include <vector>

namespace Morvantis
{
    class Channel;
    class Listener;
    class Sound;
    class Source;

    class SoundDriver : public Driver
    {
    public:
        // The current driver; null until one is made or set. Shut-down releases it.
        static SoundDriver* current;

        // Every live source of this driver, the newest at the back; walked from the back, newest first.
        // A plain array: the update visits every source each frame, and few are made or destroyed.
        // It holds no references.
        std::vector<Source*> sources;
        // The hardware voices, made once on the first request.
        std::vector<Channel*> pool;
        // Channels taken from the pool and not yet given back.
        int used = 0;

        SoundDriver();
        virtual ~SoundDriver();
        virtual std::string GetClassName();

        // Stops every voice of this driver's sources; their play states stay as they are.
        virtual void StopAll() = 0;
        // Called when the driver becomes current.
        virtual void Activate() = 0;
        virtual int CountChannels() = 0;
        virtual Channel* CreateChannel() = 0;
        // A free channel of the pool (filled on first use), or null: a playing source never loses its own.
        virtual Channel* AllocateChannel();
        virtual Sound* CreateSound() = 0;
        virtual Source* CreateSource() = 0;
        // A new listener entity in the current world that knows this driver.
        virtual Listener* CreateListener();
        // Once a frame: polls the voices, releases finished fire-and-forget sources, feeds waiting ones.
        virtual void Update() = 0;
        virtual int CountUsedChannels();

        // The current driver; when there is none the OpenAL driver is made current (not activated).
        static SoundDriver* GetCurrent();
        // Nothing for null or the current driver; else the old one stops its voices and the new one activates.
        static void SetCurrent(SoundDriver* driver);

    private:
        // Makes the default driver (OpenAL).
        static SoundDriver* CreateDefault();
    };
}

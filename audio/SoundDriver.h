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
        // A plain array: the update visits every source each frame. It holds no references. Each
        // source knows its index (`Source::listindex`). A source that goes leaves a hole (null)
        // behind, so that a release moves no other source; the holes are closed up, in order, once
        // they outnumber the sources, and never while a walk is under way.
        std::vector<Source*> sources;
        // Null entries of `sources`.
        size_t holes = 0;
        // Walks of `sources` under way that call out (the update): the list keeps its holes meanwhile.
        int walks = 0;

        // What the update has to do for a source, worked out when one of the fields it depends on
        // changes rather than read from the source object each frame.
        enum class SourceTask : unsigned char
        {
            Idle,           // stopped or paused, nothing to give back
            Serve,          // holds a voice: polled for its end and its range
            Detach,         // stopped without a voice but still in its entity's list
            Start,          // playing without a voice, heard at any distance
            StartInRange    // playing without a voice, heard only within its range
        };
        // The place and range of a source (what the range test reads).
        struct SourcePlace
        {
            float x, y, z, range;
        };
        // Beside `sources`, index for index: the update walks these small arrays and touches a source
        // object only when it has something to do, so the many sources waiting out of range stay cheap.
        std::vector<SourceTask> sourcetasks;
        std::vector<SourcePlace> sourceplaces;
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
        // Releases the fire-and-forget sources whose sound has ended: `Sound::Play` calls it, since a
        // game without a world never runs the update. Nothing here: a driver without voices has no end to see.
        virtual void ReleaseFinished();

        // Puts a new source at the back of the list; takes it out again, leaving a hole.
        void AddSource(Source* source);
        void RemoveSource(Source* source);
        // Closes up the holes when they outnumber the sources and no walk is under way.
        void CloseHoles();
        // Copies what the update reads of a source into its entry: called after every change to its
        // position, range, loop mode, state, channel or entity.
        void RefreshSource(Source* source);

        // The current driver; when there is none the OpenAL driver is made current (not activated).
        static SoundDriver* GetCurrent();
        // Nothing for null or the current driver; else the old one stops its voices and the new one activates.
        static void SetCurrent(SoundDriver* driver);

    private:
        // Makes the default driver (OpenAL).
        static SoundDriver* CreateDefault();
    };
}

// A virtual voice: a sound with its volume, pitch, range, loop mode, position and play state.
#pragma once

#include "core/Object.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

#include <list>

namespace Morvantis
{
    class Channel;
    class Entity;
    class Sound;
    class SoundDriver;

    class Source : public Object
    {
    public:
        // Play states (also script constants).
        static constexpr int Stopped = 0;
        static constexpr int Playing = 1;
        static constexpr int Paused = 2;

        // The driver's update reads a copy of position, range, loop, state, channel and entity kept in
        // its own arrays: whoever writes one of them calls `Changed` (the setters do).
        Vec3 position;
        // Above 0: positional, heard up to this distance; else it plays at the listener.
        float range = 0;
        bool loop = false;
        int state = Stopped;
        // The borrowed hardware voice, held only while the source is audible.
        Channel* channel = nullptr;
        // Whose list the source is in; null once that driver is gone.
        SoundDriver* driver = nullptr;
        float volume = 1;
        float pitch = 1;
        Sound* sound = nullptr;
        // The offset kept while paused.
        float time = 0;
        Vec2 anglepair = Vec2(45, 90);
        // Released by the driver's update when it has finished (Sound::Play).
        bool autorelease = false;
        // The entity that emitted the source and holds it in its list; not counted.
        Entity* entity = nullptr;
        // The source's entry in that entity's list, kept so that it leaves the list without a search;
        // valid while `entity` is set.
        std::list<Source*>::iterator entityentry;
        // Its index in the driver's list and arrays; -1 without a driver.
        int listindex = -1;

        // Joins the current driver's list.
        Source();
        virtual ~Source();
        virtual std::string GetClassName();

        virtual void SetTime(float seconds) = 0;
        virtual float GetTime() = 0;
        virtual void Play() = 0;
        virtual void Cue() = 0;
        virtual void Pause() = 0;
        virtual void Resume() = 0;
        virtual void Stop() = 0;
        virtual void Refresh() = 0;
        virtual void SetAnglePair(float inner, float outer) = 0;
        virtual void SetSound(Sound* sound) = 0;
        virtual int GetState() = 0;
        virtual void SetVolume(float volume) = 0;
        virtual void SetPitch(float pitch) = 0;
        virtual void SetVelocity(float velocity) = 0;
        virtual void SetRange(float range) = 0;
        virtual void SetLoopMode(bool loop) = 0;
        virtual void SetPosition(const Vec3& position) = 0;
        virtual float GetPitch() = 0;
        virtual float GetVolume() = 0;

        // A new source of the current driver; null without one.
        static Source* Create();

        // Passes a change of a field the update reads on to the driver's copy.
        void Changed();
        // Gives a held channel back to the pool and forgets it.
        void ReturnChannel();
        // Takes the source out of its entity's list and gives back the list's reference: once only,
        // whoever sees it finish first (the driver's update or the entity's).
        void Detach();
    };
}

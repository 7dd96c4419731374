// Entity sounds: sources emitted at an entity that follow it until they stop.
#include "scene/Entity.h"

#include "audio/Source.h"
#include "core/Held.h"

#include <list>
#include <vector>

namespace Morvantis
{
    void Entity::EmitSound(Sound* sound, float range, float volume, float pitch, bool loop)
    {
        // Held, and its list entry made, before it is listed: memory running out on the way leaves
        // neither a source nor an entry behind.
        Held<Source> source(Source::Create());
        if (source == nullptr) return;
        std::list<Source*> entry(1, source.Get());
        source->SetPosition(GetPosition(true));
        source->SetVolume(volume);
        source->SetPitch(pitch);
        source->SetLoopMode(loop);
        source->SetRange(range);
        source->SetSound(sound);
        source->Play();
        // Linked and listed together once it plays (nothing in Play reads either), so that its kept
        // entry is valid whenever it has an entity. The creation reference passes to the list.
        source->entity = this;
        source->entityentry = entry.begin();
        sounds.splice(sounds.begin(), entry);
        source->Changed();
        source.Give();
    }

    void Entity::EmitSound(Source* source)
    {
        if (source == nullptr) return;
        if (source->entity == this)
        {
            // Emitted again: it moves to the front and keeps the list's one reference.
            sounds.splice(sounds.begin(), sounds, source->entityentry);
            source->SetPosition(GetPosition(true));
            source->Play();
            return;
        }
        // The entry first, and the list's reference held until it is listed: memory running out
        // leaves neither behind.
        std::list<Source*> entry(1, source);
        Held<Source> held;
        held.Set(source);
        // A source another entity emitted leaves that one first: it follows one entity, one reference.
        source->Detach();
        source->SetPosition(GetPosition(true));
        source->Play();
        source->entity = this;
        source->entityentry = entry.begin();
        sounds.splice(sounds.begin(), entry);
        source->Changed();
        held.Give();
    }

    void Entity::UpdateSoundPositions()
    {
        if (sounds.empty()) return;
        Vec3 here = GetPosition(true);
        std::vector<Source*> stopped;
        for (Source* source : sounds)
        {
            source->SetPosition(here);
            if (source->GetState() == Source::Stopped) stopped.push_back(source);
        }
        // A stopped source holds no voice, so the driver's update will not see it finish: its
        // reference goes here.
        for (Source* source : stopped) source->Detach();
    }
}

// Sources: membership of the driver's list and what every kind of source gives back when it goes.
#include "audio/Source.h"

#include "audio/Channel.h"
#include "audio/Sound.h"
#include "audio/SoundDriver.h"
#include "scene/Entity.h"

namespace Morvantis
{
    Source::Source()
    {
        driver = SoundDriver::GetCurrent();
        if (driver != nullptr) driver->AddSource(this);
    }

    Source::~Source()
    {
        if (driver != nullptr) driver->RemoveSource(this);
        // Only an over-release gets here while linked: the entity must not keep a dangling entry.
        if (entity != nullptr) entity->sounds.erase(entityentry);
        ReturnChannel();
        // The one release of the sound: derived destructors leave it to this one.
        if (sound != nullptr)
        {
            Sound* old = sound;
            sound = nullptr;
            old->Release();
        }
    }

    std::string Source::GetClassName() { return "Source"; }

    Source* Source::Create()
    {
        SoundDriver* driver = SoundDriver::GetCurrent();
        if (driver == nullptr) return nullptr;
        return driver->CreateSource();
    }

    void Source::Changed()
    {
        if (driver != nullptr) driver->RefreshSource(this);
    }

    void Source::ReturnChannel()
    {
        if (channel == nullptr) return;
        Channel* held = channel;
        channel = nullptr;
        held->Free();
        Changed();
    }

    void Source::Detach()
    {
        Entity* owner = entity;
        if (owner == nullptr) return;
        entity = nullptr;
        Changed();
        owner->sounds.erase(entityentry);
        Release();
    }
}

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
        if (driver != nullptr) driver->sources.push_back(this);
    }

    Source::~Source()
    {
        if (driver != nullptr)
        {
            std::vector<Source*>& list = driver->sources;
            // Short-lived sources are the newest: searched from the back.
            for (size_t i = list.size(); i-- > 0;)
            {
                if (list[i] != this) continue;
                list.erase(list.begin() + std::ptrdiff_t(i));
                break;
            }
        }
        // Only an over-release gets here while linked: the entity must not keep a dangling entry.
        if (entity != nullptr) entity->sounds.remove(this);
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

    void Source::ReturnChannel()
    {
        if (channel == nullptr) return;
        Channel* held = channel;
        channel = nullptr;
        held->Free();
    }

    void Source::Detach()
    {
        Entity* owner = entity;
        if (owner == nullptr) return;
        entity = nullptr;
        owner->sounds.remove(this);
        Release();
    }
}

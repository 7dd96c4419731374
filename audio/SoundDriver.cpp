// The sound driver interface: the process's current driver, the channel pool and the detaching of
// sources and sounds that outlive their driver.
#include "audio/SoundDriver.h"

#include "audio/Channel.h"
#include "audio/OpenALSoundDriver.h"
#include "audio/Source.h"
#include "core/Asset.h"
#include "entities/Listener.h"

namespace Morvantis
{
    SoundDriver* SoundDriver::current = nullptr;

    SoundDriver::SoundDriver() {}

    Listener* SoundDriver::CreateListener()
    {
        Listener* listener = new Listener;
        listener->driver = this;
        return listener;
    }

    SoundDriver::~SoundDriver()
    {
        if (current == this) current = nullptr;
        // Sources and sounds may outlive the driver: they forget it rather than reach freed memory.
        for (Source* source : sources)
        {
            source->driver = nullptr;
            source->channel = nullptr;
        }
        sources.clear();
        for (Channel* channel : pool) delete channel;
        pool.clear();
        used = 0;
        for (Asset* asset : Asset::list)
        {
            if (asset->owner != this) continue;
            asset->owner = nullptr;
            asset->cached = false;
        }
        assetcache.clear();
    }

    std::string SoundDriver::GetClassName() { return "SoundDriver"; }

    Channel* SoundDriver::AllocateChannel()
    {
        if (pool.empty())
        {
            int count = CountChannels();
            for (int i = 0; i < count; ++i) pool.push_back(CreateChannel());
        }
        // All taken: the search would find nothing, and waiting sources ask every frame.
        if (used >= int(pool.size())) return nullptr;
        for (Channel* channel : pool)
        {
            if (!channel->free) continue;
            channel->free = false;
            used++;
            return channel;
        }
        return nullptr;
    }

    int SoundDriver::CountUsedChannels() { return used; }

    SoundDriver* SoundDriver::CreateDefault() { return OpenALSoundDriver::Create(); }

    SoundDriver* SoundDriver::GetCurrent()
    {
        if (!current) current = CreateDefault();
        return current;
    }

    void SoundDriver::SetCurrent(SoundDriver* driver)
    {
        if (driver == nullptr || driver == current) return;
        if (current != nullptr) current->StopAll();
        current = driver;
        driver->Activate();
    }
}

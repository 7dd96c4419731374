// The sound driver interface: the process's current driver, the channel pool and the detaching of
// sources and sounds that outlive their driver.
#include "audio/SoundDriver.h"

#include "audio/Channel.h"
#include "audio/OpenALSoundDriver.h"
#include "audio/Source.h"
#include "core/Asset.h"
#include "core/Debug.h"
#include "core/Room.h"
#include "core/System.h"
#include "entities/Listener.h"

namespace Morvantis
{
    SoundDriver* SoundDriver::current = nullptr;

    namespace
    {
        // The sound layer's shut-down step: the current driver is released.
        void ReleaseCurrentDriver()
        {
            if (!SoundDriver::current) return;
            SoundDriver* sound = SoundDriver::current;
            SoundDriver::current = nullptr;
            sound->Release();
        }
    }

    SoundDriver::SoundDriver()
    {
        // The first driver adds the layer's shut-down step.
        static bool shutdownadded = false;
        if (!shutdownadded) System::AddHook(System::ShutdownHook, reinterpret_cast<void*>(&ReleaseCurrentDriver));
        shutdownadded = true;
    }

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
            source->listindex = -1;
        }
        sources.clear();
        sourcetasks.clear();
        sourceplaces.clear();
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

    void SoundDriver::ReleaseFinished() {}

    void SoundDriver::AddSource(Source* source)
    {
        // The three lists grow only once each has room: a failed allocation leaves them in step.
        MakeRoom(sources);
        MakeRoom(sourcetasks);
        MakeRoom(sourceplaces);
        source->listindex = int(sources.size());
        sources.push_back(source);
        sourcetasks.push_back(SourceTask::Idle);
        sourceplaces.push_back(SourcePlace());
        RefreshSource(source);
    }

    void SoundDriver::RemoveSource(Source* source)
    {
        size_t index = size_t(source->listindex);
        if (source->listindex < 0 || index >= sources.size() || sources[index] != source)
        {
            Debug::Error("Sound source is not where its driver's list says.");
        }
        sources.erase(sources.begin() + std::ptrdiff_t(index));
        sourcetasks.erase(sourcetasks.begin() + std::ptrdiff_t(index));
        sourceplaces.erase(sourceplaces.begin() + std::ptrdiff_t(index));
        source->listindex = -1;
        // Short-lived sources are the newest, at the back: few indices move.
        for (size_t i = index; i < sources.size(); ++i) sources[i]->listindex = int(i);
    }

    void SoundDriver::RefreshSource(Source* source)
    {
        size_t index = size_t(source->listindex);
        if (source->listindex < 0 || index >= sources.size()) return;
        SourceTask task = SourceTask::Idle;
        if (source->channel != nullptr) task = SourceTask::Serve;
        else if (source->state == Source::Playing)
        {
            // Looping sources are never out of range here: the distance model silences them.
            task = !source->loop && source->range > 0 ? SourceTask::StartInRange : SourceTask::Start;
        }
        else if (source->state == Source::Stopped && source->entity != nullptr) task = SourceTask::Detach;
        sourcetasks[index] = task;
        sourceplaces[index] = {source->position.x, source->position.y, source->position.z, source->range};
    }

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

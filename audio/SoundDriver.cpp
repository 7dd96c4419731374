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
            if (source == nullptr) continue;
            source->driver = nullptr;
            source->channel = nullptr;
            source->listindex = -1;
        }
        sources.clear();
        holes = 0;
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
        // A hole keeps every other source where it is, and the order the update walks them in.
        sources[index] = nullptr;
        sourcetasks[index] = SourceTask::Idle;
        source->listindex = -1;
        holes++;
        // Holes at the back go at once: short-lived sources are the newest.
        while (!sources.empty() && sources.back() == nullptr)
        {
            sources.pop_back();
            sourcetasks.pop_back();
            sourceplaces.pop_back();
            holes--;
        }
        CloseHoles();
    }

    void SoundDriver::CloseHoles()
    {
        // Closing up costs the whole list: only once the holes outnumber the sources, so that each
        // release pays a bounded share of it.
        if (walks > 0 || holes == 0 || holes * 2 <= sources.size()) return;
        size_t kept = 0;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            Source* source = sources[i];
            if (source == nullptr) continue;
            sources[kept] = source;
            sourcetasks[kept] = sourcetasks[i];
            sourceplaces[kept] = sourceplaces[i];
            source->listindex = int(kept);
            kept++;
        }
        // Shrinking frees nothing and allocates nothing: this runs from a source's destructor.
        sources.resize(kept);
        sourcetasks.resize(kept);
        sourceplaces.resize(kept);
        holes = 0;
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

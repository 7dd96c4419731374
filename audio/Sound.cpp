// Sounds: loading by path through the driver's cache, the WAV reader, copies and fire-and-forget play.
#include "audio/Sound.h"

#include "audio/Source.h"
#include "audio/SoundDriver.h"
#include "core/Bank.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Package.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"

#include <algorithm>

namespace Morvantis
{
    namespace
    {
        // A chunk id as the little-endian int that ReadInt gives for its four letters.
        constexpr int Tag(const char (&id)[5])
        {
            // The first letter lands in the lowest byte: "RIFF" gives 0x46464952. Going through
            // uint8_t keeps a char with its top bit set from spreading its sign over the other
            // bytes.
            return int(uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
                       uint32_t(uint8_t(id[3])) << 24);
        }

        // Moves to a chunk's end, never past the stream (a memory stream refuses that fatally).
        void SeekClamped(Stream* stream, int64_t position)
        {
            // Positions are held in 64 bits because a chunk's size field can reach 4 GB, and
            // adding it to an offset would overflow an int.
            int64_t size = stream->GetSize();
            if (position > size) position = size;
            if (position > INT32_MAX) position = INT32_MAX;
            stream->Seek(int(position));
        }
    }

    bool Sound::Read(Stream* stream)
    {
        if (stream->ReadInt() != Tag("RIFF"))
        {
            System::Print("Error: Unrecognized tag.");
            return false;
        }
        // The size in the RIFF header is read only to move past it; the loop below goes by the
        // stream's own size.
        stream->ReadUInt();
        if (stream->ReadInt() != Tag("WAVE"))
        {
            System::Print("Error: Unrecognized tag.");
            return false;
        }
        const int64_t size = stream->GetSize();
        while (!stream->EOF())
        {
            // A partial header ends the chunks: the reads would return 0 in place, forever.
            if (size - stream->GetPos() < 8) break;
            int id = stream->ReadInt();
            int64_t chunk = stream->ReadUInt();
            int64_t body = stream->GetPos();
            // A body of odd size is followed by a pad byte.
            int64_t end = body + chunk + (chunk & 1);
            if (id == Tag("fmt "))
            {
                // The format code is skipped, as are the byte rate and block size below: only
                // channels, frequency and bits are kept, and the length is worked out from them.
                stream->ReadUShort();
                channels = stream->ReadShort();
                frequency = int(stream->ReadUInt());
                stream->ReadUInt();
                stream->ReadUShort();
                bits = stream->ReadShort();
                // A "fmt " chunk may be longer than the 16 bytes read here; the seek skips the
                // rest, so the next header is read from the right place.
                SeekClamped(stream, end);
                if (bits == 8 || bits == 16)
                {
                    if (channels != 1 && channels != 2)
                    {
                        System::Print("Error: Unsupported number of channels " + String::FromInt(channels) + ".");
                        return false;
                    }
                    format = bits == 8 ? (channels == 1 ? Mono8 : Stereo8) : (channels == 1 ? Mono16 : Stereo16);
                }
                else
                {
                    System::Print("Error: Unsupported bit rate " + String::FromInt(bits) + ".");
                    return false;
                }
            }
            else if (id == Tag("data"))
            {
                // A data chunk longer than the file keeps the bytes that are there.
                int64_t count = std::min(chunk, size - body);
                if (count > INT32_MAX) count = INT32_MAX;
                Bank* bank = Bank::Create(int(count));
                if (count > 0) stream->Read(bank->buf, int(count));
                // With several data chunks the last one wins, and the bank of the one before is
                // released here.
                if (data != nullptr) data->Release();
                data = bank;
                // Format values not read yet (data before "fmt ") or zero give no length.
                int64_t persecond = int64_t(bits / 8) * frequency * channels;
                // For 16-bit stereo at 44100 Hz a second takes 2 * 44100 * 2 = 176400 bytes, so
                // 352800 bytes give 2.0 seconds.
                length = persecond > 0 ? float(double(count) / double(persecond)) : 0.0f;
                // Only an odd size leaves something to skip: a chunk of 5 bytes with its body at
                // 44 is read up to 49, and the next header is at 50.
                if (chunk & 1) SeekClamped(stream, end);
            }
            else if (chunk > 0)
            {
                SeekClamped(stream, end);
            }
        }
        // Reload empties the sound before it reads, so data set at this point comes from this
        // stream and not from an earlier load.
        if (data == nullptr)
        {
            System::Print("Error: No data chunk found.");
            return false;
        }
        return true;
    }

    Sound::Sound(SoundDriver* driver) { owner = driver != nullptr ? driver : SoundDriver::GetCurrent(); }

    Sound::~Sound()
    {
        if (data != nullptr) data->Release();
        data = nullptr;
        System::PrintPieces({"Deleting sound \"", path.c_str(), "\""});
    }

    std::string Sound::GetClassName() { return "Sound"; }

    bool Sound::Reload(int)
    {
        // The old samples go before the file is opened, so a failed reload leaves the sound empty
        // rather than with its former content. The call is virtual: a driver's sound also empties
        // its own buffer.
        FreeData();
        Held<Stream> stream(FileSystem::OpenAsset(path, sourceid));
        if (stream == nullptr) return false;
        bool read = Read(stream);
        return read;
    }

    // Path and source id stay, so a later Reload can read the same file again.
    void Sound::Reset() { FreeData(); }

    void Sound::FreeData()
    {
        if (data != nullptr) data->Release();
        data = nullptr;
    }

    Asset* Sound::Copy()
    {
        SoundDriver* driver = dynamic_cast<SoundDriver*>(owner);
        if (driver == nullptr) driver = SoundDriver::GetCurrent();
        // The driver makes the copy, so it has the driver's own sound type. It gets no path and is
        // not added to the cache.
        Sound* copy = driver->CreateSound();
        if (copy == nullptr) return nullptr;
        // The format travels with the samples, so that the copy plays them.
        if (data != nullptr) copy->data = data->Copy();
        copy->length = length;
        copy->channels = channels;
        copy->format = format;
        copy->frequency = frequency;
        copy->bits = bits;
        return copy;
    }

    float Sound::GetLength() { return length; }

    void Sound::Play()
    {
        SoundDriver* driver = dynamic_cast<SoundDriver*>(owner);
        if (driver == nullptr) return;
        // Without a world nothing updates the driver: the sounds played before that have ended go
        // here, or every click of a menu would keep a source and a voice for good.
        driver->ReleaseFinished();
        Source* source = driver->CreateSource();
        if (source == nullptr) return;
        // Nobody keeps a pointer to this source. The flag has the driver release it once its sound
        // has ended, so it must be set before the source plays.
        source->autorelease = true;
        // The source takes its own reference, so the sound outlives a caller that releases it
        // while it is still being heard.
        source->SetSound(this);
        source->Play();
    }

    // The caller owns one reference to the result, whether the sound is new or comes from the
    // cache, and gets null on failure. A nonzero source names the package item to load from, and
    // the path is then used as given.
    Sound* Sound::Load(const std::string& path, int flags, uint64_t source)
    {
        if (path.empty()) return nullptr;
        SoundDriver* driver = SoundDriver::GetCurrent();
        if (driver == nullptr) return nullptr;

        std::string name = path;
        if (source == 0)
        {
            name = FileSystem::RealPath(path);
            if (FileSystem::GetFileType(path) == 0)
            {
                std::string located = path;
                uint64_t item = 0;
                if (Package::LocateInWorkshop(located, &item)) source = item;
            }
        }
        // The name is settled before the cache is searched, since name and source together are the
        // key: a path that CasedPath corrects finds the sound loaded earlier under the corrected
        // name.
        if (source == 0 && FileSystem::GetFileType(name) == 0)
        {
            name = FileSystem::CasedPath(name);
            if (name.empty())
            {
                System::Print("Error: Failed to load sound \"" + path + "\"");
                return nullptr;
            }
        }

        // Unmanaged skips both this search and the AddAsset at the end, so such a caller gets an
        // instance that later loads do not share.
        if (!(flags & Asset::Unmanaged))
        {
            if (Asset* cached = driver->FindAsset(name, source))
            {
                cached->AddRef();
                return static_cast<Sound*>(cached);
            }
        }

        System::Print("Loading sound \"" + name + "...\"");
        Sound* sound = driver->CreateSound();
        if (sound == nullptr) return nullptr;
        if (source == 0 && FileSystem::GetFileType(name) == 0)
        {
            name = FileSystem::CasedPath(name);
            if (name.empty())
            {
                sound->Release();
                return nullptr;
            }
        }
        // Reload opens the file by path and sourceid, so both must be set before it runs.
        sound->sourceid = source;
        sound->path = name;
        sound->owner = driver;
        // Reload runs in either case; with CreateNew a failed read still returns the sound, empty
        // but with its path, and it is cached like a loaded one unless Unmanaged is set.
        if (!sound->Reload(flags) && !(flags & Asset::CreateNew))
        {
            System::Print("Error: Failed to load sound \"" + name + "\"");
            sound->path.clear();
            sound->Release();
            return nullptr;
        }
        if (!(flags & Asset::Unmanaged)) driver->AddAsset(sound, name, source);
        return sound;
    }
}

// A sound asset: the PCM samples of one RIFF WAVE file.
#pragma once

#include "core/Asset.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Bank;
    class Stream;
    class SoundDriver;

    class Sound : public Asset
    {
    public:
        // Sample formats (also script constants).
        static constexpr int Mono8 = 1;
        static constexpr int Stereo8 = 2;
        static constexpr int Mono16 = 3;
        static constexpr int Stereo16 = 4;
        static constexpr int Mono32 = 5;
        static constexpr int Stereo32 = 6;

        // The data chunk's bytes as stored; null when nothing is loaded.
        Bank* data = nullptr;
        float length = 0;
        int channels = 0;
        int format = 0;
        int frequency = 0;
        int bits = 0;

        // Owned by the given driver, else by the current one (made when there is none).
        explicit Sound(SoundDriver* driver = nullptr);
        virtual ~Sound();
        virtual std::string GetClassName();

        // The WAV reader: (re)reads the file named by the path and source id.
        virtual bool Reload(int flags);
        // The WAV reader over an open stream: the format values and the data chunk land in the sound.
        bool Read(Stream* stream);
        virtual void Reset();
        virtual void FreeData();
        virtual Asset* Copy();
        virtual float GetLength();
        // Fire and forget: a source of the owning driver that releases itself when it has finished.
        virtual void Play();

        // The sound at the path, cached per path and source id in the current driver; null when it fails.
        static Sound* Load(const std::string& path, int flags = 0, uint64_t source = 0);
    };
}

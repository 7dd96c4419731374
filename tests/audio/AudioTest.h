// Helpers of the audio tests: WAV files made in memory, printed lines, real-time waits and the levels
// that OpenAL's wave writer recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    class SoundDriver;
}

namespace AudioTest
{
    // OpenAL's configuration for the whole test process (set before its first call): the wave writer
    // into OutputPath(), stereo without HRTF, 16-bit samples, and 4 mono voices.
    const int Voices = 4;
    std::string OutputPath();

    std::string Le16(int value);
    std::string Le32(uint32_t value);
    // A chunk with its pad byte after an odd body.
    std::string Chunk(const std::string& id, const std::string& body);
    std::string Fmt(int channels, uint32_t frequency, int bits, int audioformat = 1);
    std::string Riff(const std::string& chunks, const std::string& form = "WAVE");
    std::string Wave(int channels, uint32_t frequency, int bits, const std::string& samples);
    // 16-bit mono sine samples.
    std::string Tone(float seconds, int frequency = 22050, float amplitude = 0.5f, float hertz = 440);

    // The lines printed while it lives.
    class PrintedLines
    {
    public:
        PrintedLines();
        ~PrintedLines();
        std::vector<std::string> lines;
        int Count(const std::string& line) const;
    };

    // Runs the driver's update every few milliseconds for a while of real time, or until the test
    // says done; false when the time ran out first.
    bool UpdateFor(Morvantis::SoundDriver* driver, double seconds);
    template <typename Done> bool UpdateUntil(Morvantis::SoundDriver* driver, double seconds, Done done);
    bool UpdateUntilImpl(Morvantis::SoundDriver* driver, double seconds, bool (*done)(void*), void* data);

    template <typename Done> bool UpdateUntil(Morvantis::SoundDriver* driver, double seconds, Done done)
    {
        return UpdateUntilImpl(driver, seconds, [](void* d) { return (*static_cast<Done*>(d))(); }, &done);
    }

    // The loudest stretch (RMS over blocks of 1024 frames, full scale 1) of each channel of the wave
    // writer's output; read after the driver that wrote it is gone.
    struct Levels
    {
        double left = 0, right = 0;
        bool read = false;
    };
    Levels MeasureOutput();
}

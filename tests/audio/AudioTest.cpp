// Helpers of the audio tests, and OpenAL's configuration for the test process.
#include "AudioTest.h"

#include "audio/SoundDriver.h"
#include "core/System.h"
#include "support/Harness.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace AudioTest
{
    namespace
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        std::string ConfigPath() { return "/tmp/morvantis-audio-" + std::to_string(getpid()) + ".conf"; }

        void RemoveFiles()
        {
            std::remove(ConfigPath().c_str());
            std::remove(OutputPath().c_str());
        }

        // OpenAL reads its configuration once, at its first call: written before any test runs.
        // The wave writer mixes in real time, so the sounds of the tests are short.
        struct Configuration
        {
            // Runs while the program's static objects are set up, ahead of main. The paths come
            // from functions rather than global strings, so nothing here depends on another global
            // having been built first.
            Configuration()
            {
                std::string text = "[general]\n"
                                   "drivers = wave\n"
                                   "channels = stereo\n"
                                   "hrtf = false\n"
                                   "sample-type = int16\n"
                                   "frequency = 22050\n"
                                   // One stereo source besides the mono ones.
                                   "sources = " + std::to_string(Voices + 1) + "\n"
                                   "[wave]\n"
                                   "file = " + OutputPath() + "\n";
                MorvantisTest::WriteFile(ConfigPath(), text);
                // The last argument 1 replaces a value already in the environment.
                setenv("ALSOFT_CONF", ConfigPath().c_str(), 1);
                // The headless setting of the scripts would take the wave writer's place.
                unsetenv("ALSOFT_DRIVERS");
                std::atexit(RemoveFiles);
            }
        } configuration;

        // The list of the living PrintedLines, null when there is none. It is a single slot, so
        // two of them must not overlap: the later one takes over the lines, and the first to be
        // destroyed ends the capture for both.
        std::vector<std::string>* capture = nullptr;
        void Capture(const char* text)
        {
            if (capture != nullptr) capture->push_back(text);
        }
    }

    std::string OutputPath() { return "/tmp/morvantis-audio-" + std::to_string(getpid()) + ".wav"; }

    // Low byte first, and only the low 16 bits are kept: 22050 (0x5622) becomes 22 56, and -2
    // becomes FE FF, so signed samples work too.
    std::string Le16(int value)
    {
        std::string bytes(2, '\0');
        bytes[0] = char(value & 0xff);
        bytes[1] = char((value >> 8) & 0xff);
        return bytes;
    }

    std::string Le32(uint32_t value) { return Le16(int(value & 0xffff)) + Le16(int(value >> 16)); }

    // The size field counts the body without its pad byte: a body of 5 bytes says 5 but takes up
    // 6, which keeps the next chunk at an even offset.
    std::string Chunk(const std::string& id, const std::string& body)
    {
        std::string chunk = id + Le32(uint32_t(body.size())) + body;
        if (body.size() % 2 == 1) chunk += '\0';
        return chunk;
    }

    std::string Fmt(int channels, uint32_t frequency, int bits, int audioformat)
    {
        // Bytes of one frame over all channels: 2 channels of 16 bits give 4, and at 22050 Hz a
        // byte rate of 88200.
        int block = channels * bits / 8;
        return Le16(audioformat) + Le16(channels) + Le32(frequency) + Le32(frequency * uint32_t(block)) + Le16(block) +
               Le16(bits);
    }

    std::string Riff(const std::string& chunks, const std::string& form)
    {
        // The size covers the four letters of the form and the chunks, but not "RIFF" or itself.
        return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + form + chunks;
    }

    std::string Wave(int channels, uint32_t frequency, int bits, const std::string& samples)
    {
        return Riff(Chunk("fmt ", Fmt(channels, frequency, bits)) + Chunk("data", samples));
    }

    // Gives mono 16-bit samples: half a second at 22050 Hz is 11025 samples, or 22050 bytes. Keep
    // the amplitude within 1, since Le16 cuts larger values to their low 16 bits, which wraps them
    // around.
    std::string Tone(float seconds, int frequency, float amplitude, float hertz)
    {
        int count = int(seconds * float(frequency));
        std::string samples;
        samples.reserve(size_t(count) * 2);
        for (int n = 0; n < count; ++n)
        {
            double value = amplitude * std::sin(2 * M_PI * hertz * n / frequency);
            samples += Le16(int(std::lround(value * 32767)));
        }
        return samples;
    }

    PrintedLines::PrintedLines()
    {
        capture = &lines;
        Morvantis::System::AddHook(1, reinterpret_cast<void*>(&Capture));
    }

    // The hook goes first, so that Capture is no longer registered when the list is let go.
    PrintedLines::~PrintedLines()
    {
        Morvantis::System::RemoveHook(1, reinterpret_cast<void*>(&Capture));
        capture = nullptr;
    }

    // Counts exact matches of the whole text passed to the hook, not parts of it.
    int PrintedLines::Count(const std::string& line) const
    {
        int count = 0;
        for (const std::string& printed : lines) count += printed == line ? 1 : 0;
        return count;
    }

    // Without a condition it updates for the whole time and returns true; with one it returns true
    // as soon as the condition holds, and false when time runs out. The condition is tested before
    // the clock, so even zero seconds gives one update and one test.
    bool UpdateUntilImpl(Morvantis::SoundDriver* driver, double seconds, bool (*done)(void*), void* data)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true)
        {
            driver->Update();
            if (done != nullptr && done(data)) return true;
            if (std::chrono::steady_clock::now() >= end) return done == nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool UpdateFor(Morvantis::SoundDriver* driver, double seconds)
    {
        return UpdateUntilImpl(driver, seconds, nullptr, nullptr);
    }

    // Takes the loudest block's RMS for each channel, so silence around a short sound doesn't
    // lower the result. The two maxima may come from different blocks.
    Levels MeasureOutput()
    {
        Levels levels;
        std::string file = MorvantisTest::ReadFile(OutputPath());
        if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0) return levels;
        size_t at = 12;
        int channels = 0, bits = 0;
        while (at + 8 <= file.size())
        {
            std::string id = file.substr(at, 4);
            uint32_t size;
            std::memcpy(&size, file.data() + at + 4, 4);
            size_t body = at + 8;
            if (id == "fmt " && body + 16 <= file.size())
            {
                uint16_t c, b;
                std::memcpy(&c, file.data() + body + 2, 2);
                std::memcpy(&b, file.data() + body + 14, 2);
                channels = c;
                bits = b;
            }
            else if (id == "data")
            {
                // Also ends here when no format chunk came before the data, as both values are
                // then still 0.
                if (channels != 2 || bits != 16) return levels;
                // Everything to the end: the size in the header may not have been written back.
                size_t frames = (file.size() - body) / 4;
                // In frames, about 46 ms at 22050 Hz. A shorter rest at the end is not measured.
                const int block = 1024;
                for (size_t start = 0; start + block <= frames; start += block)
                {
                    double sums[2] = {0, 0};
                    for (size_t f = start; f < start + block; ++f)
                    {
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            int16_t sample;
                            std::memcpy(&sample, file.data() + body + f * 4 + size_t(ch) * 2, 2);
                            double value = sample / 32768.0;
                            sums[ch] += value * value;
                        }
                    }
                    levels.left = std::max(levels.left, std::sqrt(sums[0] / block));
                    levels.right = std::max(levels.right, std::sqrt(sums[1] / block));
                }
                levels.read = true;
                return levels;
            }
            // Steps over the pad byte of an odd-sized chunk, as Chunk writes it.
            at = body + size + (size & 1);
        }
        return levels;
    }
}

// The sound driver's per-frame update of 1,000 sources on 64 voices, against a plain loop over the
// same OpenAL state queries and distance tests (the counter "ratio" is update / plain loop).
// Busy (argument 0): half the sources loop and most are in range, so every voice is taken.
// Sparse (argument 1): no loops and short ranges, so few voices are taken and every source is visited.
#include "audio/OpenALChannel.h"
#include "audio/OpenALSoundDriver.h"
#include "audio/Sound.h"
#include "audio/Source.h"
#include "core/System.h"
#include "math/Math.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;

namespace
{
    const int SourceCount = 1000;
    const int Voices = 64;

    std::string TempPath(const char* name) { return "/tmp/morvantis-bench-" + std::to_string(getpid()) + "-" + name; }

    void WriteBytes(const std::string& path, const std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    std::string Le32(uint32_t v)
    {
        return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    }

    // Two minutes of 8-bit silence at 1000 Hz: no source finishes while measured.
    std::string LongWave()
    {
        std::string samples(120000, '\x80');
        std::string fmt = std::string("\x01\x00\x01\x00", 4) + Le32(1000) + Le32(1000) + std::string("\x01\x00\x08\x00", 4);
        std::string chunks = "fmt " + Le32(16) + fmt + "data" + Le32(uint32_t(samples.size())) + samples;
        return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
    }

    // What the plain loop walks: the same places, ranges, loop modes and held voices.
    struct Plain
    {
        unsigned int voice;
        float x, y, z, range;
        bool loop;
    };
}

static void UpdateAgainstPlainLoop(benchmark::State& state)
{
    OpenALSoundDriver* driver = static_cast<OpenALSoundDriver*>(SoundDriver::GetCurrent());
    std::string path = TempPath("long.wav");
    WriteBytes(path, LongWave());
    Sound* sound = Sound::Load(path);
    std::remove(path.c_str());

    std::srand(7);
    auto random = [](float low, float high) { return low + (high - low) * float(std::rand()) / float(RAND_MAX); };
    std::vector<Source*> sources;
    for (int i = 0; i < SourceCount; ++i)
    {
        Source* source = Source::Create();
        source->SetSound(sound);
        bool sparse = state.range(0) == 1;
        source->SetRange(sparse ? random(2, 10) : random(20, 80));
        source->SetLoopMode(!sparse && i % 2 == 0);
        source->SetPosition(Vec3(random(-100, 100), random(-10, 10), random(-100, 100)));
        source->Play();
        sources.push_back(source);
    }
    driver->Update();
    driver->Update();

    std::vector<Plain> plain;
    for (Source* source : driver->sources)
    {
        unsigned int voice = source->channel ? static_cast<OpenALChannel*>(source->channel)->source : 0;
        plain.push_back({voice, source->position.x, source->position.y, source->position.z, source->range,
                         source->loop});
    }
    const Vec3 listener = driver->listenerposition;

    double updateseconds = 0, plainseconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        driver->Update();
        auto middle = std::chrono::steady_clock::now();
        int count = 0;
        for (const Plain& p : plain)
        {
            if (!p.loop && p.range > 0)
            {
                float dx = p.x - listener.x, dy = p.y - listener.y, dz = p.z - listener.z;
                count += dx * dx + dy * dy + dz * dz > p.range * p.range ? 1 : 0;
            }
            if (p.voice != 0)
            {
                ALint playing = 0;
                alGetSourcei(p.voice, AL_SOURCE_STATE, &playing);
                count += playing == AL_PLAYING ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(count);
        auto end = std::chrono::steady_clock::now();
        double update = std::chrono::duration<double>(middle - start).count();
        updateseconds += update;
        plainseconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(update);
    }
    state.counters["voices_used"] = driver->CountUsedChannels();
    state.counters["plain_us"] = plainseconds / double(state.iterations()) * 1e6;
    state.counters["ratio"] = updateseconds / plainseconds;

    for (Source* source : sources) source->Release();
    sound->Release();
}
BENCHMARK(UpdateAgainstPlainLoop)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    // 64 mono voices (one stereo source besides), no device needed.
    std::string config = TempPath("alsoft.conf");
    WriteBytes(config, "[general]\nsources = " + std::to_string(Voices + 1) + "\n");
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    SetPrintEnabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (SoundDriver::current != nullptr) SoundDriver::current->Release();
    std::remove(config.c_str());
    return 0;
}

// Writes a 64 MiB file into the local platform store's cloud through the stream form of
// Steamworks::WriteCloudFile, against `cp` of the same file; reports the ratio of the two times.
// Target: ratio ≤ 1.5.
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/System.h"
#include "steam/Steamworks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    // Prepares one pseudo-random file in a temporary folder, then times a cloud write of it and a
    // shell `cp` of it, turn by turn in the same loop. MakeSample creates the file on first use
    // and hands back the same one afterwards, so repeated calls of the benchmark function share
    // it. The home folder, application name, platform choice and quota are set before Initialize.
    // main removes the whole folder once the benchmarks have finished.
    const size_t FileSize = 64u << 20;

    struct Sample
    {
        std::string folder;
        std::string file;
    };

    const Sample& MakeSample()
    {
        static Sample sample;
        if (!sample.folder.empty()) return sample;
        char pattern[] = "/tmp/morvantis-cloud-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        sample.folder = pattern;
        sample.file = sample.folder + "/save.bin";
        std::vector<char> bytes(FileSize);
        uint32_t seed = 1;
        for (char& b : bytes)
        {
            // Unsigned arithmetic wraps at 32 bits. The top byte is used because the low bits of
            // such a generator repeat in short cycles; the first step turns 1 into 1015568748,
            // whose top byte is 60.
            seed = seed * 1664525u + 1013904223u;
            b = char(seed >> 24);
        }
        FILE* file = std::fopen(sample.file.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
        std::fclose(file);
        return sample;
    }

    double Seconds(const std::chrono::steady_clock::time_point& start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void CloudWriteAgainstCp(benchmark::State& state)
    {
        const Sample& sample = MakeSample();
        setenv("HOME", sample.folder.c_str(), 1);
        SetPrintEnabled(false);
        System::AppName = "cloudbench";
        System::commandline["platform"] = "local";
        // The path repeats HOME and AppName as set above. The quota of 1 GiB is sixteen times the
        // sample's size.
        std::string config = sample.folder + "/.cloudbench/Platform";
        std::system(("mkdir -p " + config + " && echo quota=1073741824 > " + config + "/config.txt").c_str());
        if (!Steamworks::Initialize()) std::abort();
        double cloud = 0, cp = 0;
        int64_t bytes = 0;
        for (auto _ : state)
        {
            Stream* stream = FileSystem::ReadFile(sample.file);
            if (stream == nullptr) std::abort();
            // Opening the stream stays outside the cloud time, while the time for cp includes
            // starting a shell and opening its files.
            auto start = std::chrono::steady_clock::now();
            if (!Steamworks::WriteCloudFile(stream, "Saves/save.bin")) std::abort();
            double took = Seconds(start);
            stream->Release();
            cloud += took;
            bytes += int64_t(FileSize);
            state.SetIterationTime(took);
            // cp writes a new file, as the store does (it replaces the old one by a rename).
            std::remove((sample.folder + "/copy.bin").c_str());
            start = std::chrono::steady_clock::now();
            std::string command = "cp " + sample.file + " " + sample.folder + "/copy.bin";
            if (std::system(command.c_str()) != 0) std::abort();
            cp += Seconds(start);
        }
        Steamworks::Shutdown();
        state.SetBytesProcessed(bytes);
        state.counters["cp_s"] = cp / double(state.iterations());
        // Both sums cover the same iterations, so dividing the totals equals dividing the means.
        state.counters["ratio"] = cloud / cp;
    }
}

BENCHMARK(CloudWriteAgainstCp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Sample& sample = MakeSample();
    std::system(("rm -rf " + sample.folder).c_str());
    return 0;
}

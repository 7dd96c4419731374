// Reads every entry of a 64 MiB package of deflated text and binary members through the asset
// opener, against `unzip -p` of the same package into /dev/null; reports the ratio of the two times.
// Target: ratio ≤ 1.1.
#include "core/FileSystem.h"
#include "core/Package.h"
#include "core/Stream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Morvantis;

namespace
{
    const int64_t TargetPackageSize = 64ll << 20;

    struct Sample
    {
        std::string folder;
        std::string package;
        std::vector<std::string> entries;
    };

    void WriteBytes(const std::string& path, const std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // Text of words, and binary of structured records with noise: both deflate, at different ratios.
    std::string Member(int index, size_t size, uint32_t& seed)
    {
        static const char* words[] = {"entity", "world", "render ", "shader", "vertex", "model\n", "texture", "light",
                                      "=", "1.0 ", "0.25 ", "camera", "{", "}\n", "local ", "function "};
        std::string bytes;
        bytes.reserve(size);
        while (bytes.size() < size)
        {
            seed = seed * 1664525u + 1013904223u;
            if (index % 2 == 0)
            {
                bytes += words[(seed >> 20) % 16];
            }
            else
            {
                uint32_t record[4] = {uint32_t(bytes.size()), seed >> 28, 0x3f800000u + ((seed >> 16) & 0xff), seed};
                bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
            }
        }
        bytes.resize(size);
        return bytes;
    }

    int64_t FileSize(const std::string& path)
    {
        struct stat status;
        return stat(path.c_str(), &status) == 0 ? int64_t(status.st_size) : 0;
    }

    // Adds members in batches until the package reaches its target size.
    const Sample& MakeSample()
    {
        static Sample sample;
        if (!sample.package.empty()) return sample;
        char pattern[] = "/tmp/morvantis-bench-XXXXXX";
        sample.folder = mkdtemp(pattern);
        sample.package = sample.folder + "/bench.zip";
        uint32_t seed = 12345;
        int index = 0;
        while (FileSize(sample.package) < TargetPackageSize)
        {
            std::string batch;
            for (int i = 0; i < 16; ++i, ++index)
            {
                std::string name = "Content/" + std::string(index % 2 ? "Data" : "Text") + std::to_string(index) + (index % 2 ? ".bin" : ".txt");
                size_t size = 16384 + (seed % (1536 * 1024));
                std::string path = sample.folder + "/" + name;
                mkdir((sample.folder + "/Content").c_str(), 0775);
                WriteBytes(path, Member(index, size, seed));
                sample.entries.push_back(name);
                batch += " " + name;
            }
            std::string command = "cd " + sample.folder + " && zip -q -X bench.zip" + batch + " && rm -f" + batch;
            if (std::system(command.c_str()) != 0) std::abort();
        }
        return sample;
    }

    double Seconds(const std::chrono::steady_clock::time_point& start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void PackageReadAgainstUnzip(benchmark::State& state)
    {
        const Sample& sample = MakeSample();
        std::string previous = FileSystem::GetDir();
        FileSystem::SetDir(sample.folder);
        std::string root = FileSystem::GetDir() + "/";
        Package* package = Package::Load(sample.package);
        double opener = 0, unzip = 0;
        int64_t bytes = 0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            for (const std::string& entry : sample.entries)
            {
                Stream* stream = FileSystem::OpenAsset(root + entry);
                if (stream == nullptr) std::abort();
                bytes += stream->GetSize();
                benchmark::DoNotOptimize(stream);
                stream->Release();
            }
            double took = Seconds(start);
            opener += took;
            state.SetIterationTime(took);
            start = std::chrono::steady_clock::now();
            std::string command = "unzip -p " + sample.package + " > /dev/null";
            if (std::system(command.c_str()) != 0) std::abort();
            unzip += Seconds(start);
        }
        delete package;
        FileSystem::SetDir(previous);
        state.SetBytesProcessed(bytes);
        state.counters["entries"] = double(sample.entries.size());
        state.counters["package_MiB"] = double(FileSize(sample.package)) / (1 << 20);
        state.counters["unzip_s"] = unzip / double(state.iterations());
        state.counters["ratio"] = opener / unzip;
    }
}

BENCHMARK(PackageReadAgainstUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Sample& sample = MakeSample();
    std::system(("rm -rf " + sample.folder).c_str());
    return 0;
}

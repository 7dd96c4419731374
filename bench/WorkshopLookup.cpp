// The Workshop look-up of a missing asset (what every Sound:Load of a missing file asks) with a
// 60,000-member package in the Workshop folder: the package is listed once and kept, so each look-up
// costs a folder listing and a map search, not a reading of the package's directory.
#include "core/FileSystem.h"
#include "core/Package.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Morvantis;

namespace
{
    const int Members = 60000;
    std::string folder;

    // A zip of empty stored members named "Members/N.txt".
    std::string ManyMembers()
    {
        std::string data, directory;
        auto u16 = [](std::string& s, unsigned v) {
            s += char(v & 255);
            s += char((v >> 8) & 255);
        };
        auto u32 = [&](std::string& s, unsigned long v) {
            u16(s, unsigned(v & 0xffff));
            u16(s, unsigned(v >> 16));
        };
        for (int i = 0; i < Members; ++i)
        {
            std::string name = "Members/" + std::to_string(i) + ".txt";
            unsigned long offset = data.size();
            u32(data, 0x04034b50);
            for (unsigned v : {10u, 0u, 0u, 0u, 0x21u}) u16(data, v);
            for (int k = 0; k < 3; ++k) u32(data, 0);
            u16(data, unsigned(name.size()));
            u16(data, 0);
            data += name;
            u32(directory, 0x02014b50);
            for (unsigned v : {20u, 10u, 0u, 0u, 0u, 0x21u}) u16(directory, v);
            for (int k = 0; k < 3; ++k) u32(directory, 0);
            u16(directory, unsigned(name.size()));
            for (int k = 0; k < 4; ++k) u16(directory, 0);
            u32(directory, 0);
            u32(directory, offset);
            directory += name;
        }
        std::string end;
        u32(end, 0x06054b50);
        u16(end, 0);
        u16(end, 0);
        u16(end, Members);
        u16(end, Members);
        u32(end, directory.size());
        u32(end, data.size());
        u16(end, 0);
        return data + directory + end;
    }

    std::string Folder() { return folder; }

    void LocateMissingAsset(benchmark::State& state)
    {
        char pattern[] = "/tmp/bench-workshop-XXXXXX";
        folder = mkdtemp(pattern);
        std::string zip = ManyMembers();
        FILE* file = std::fopen((folder + "/Asset_1000000001_2_Many.zip").c_str(), "wb");
        std::fwrite(zip.data(), 1, zip.size(), file);
        std::fclose(file);
        FileSystem::workshopfolder = Folder;
        for (auto _ : state)
        {
            std::string path = "Sounds/missing.wav";
            benchmark::DoNotOptimize(Package::LocateInWorkshop(path, nullptr));
        }
        FileSystem::workshopfolder = nullptr;
        std::remove((folder + "/Asset_1000000001_2_Many.zip").c_str());
        std::remove(folder.c_str());
    }
}

BENCHMARK(LocateMissingAsset)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// The WAV reader and the sound loader: lengths, formats, the reader's errors, odd chunk layouts,
// damaged files from disk and from packages, the cache and copies.
#include "AudioTest.h"

#include "audio/OpenALSound.h"
#include "audio/SoundDriver.h"
#include "core/Asset.h"
#include "core/Bank.h"
#include "core/FileSystem.h"
#include "core/InFolder.h"
#include "core/Package.h"
#include "support/Harness.h"

#include <AL/al.h>
#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace AudioTest;

namespace
{
    class WaveReader : public ::testing::Test
    {
    protected:
        TempFolder folder;

        void TearDown() override
        {
            if (SoundDriver::current != nullptr) SoundDriver::current->Release();
        }

        std::string Put(const std::string& name, const std::string& bytes)
        {
            WriteFile(folder / name, bytes);
            return folder / name;
        }
    };

    struct ReadCase
    {
        const char* name;
        std::string file;
        bool loads;
        float length;
        int format;
        int datasize;
        // The reader's own error line, printed once; none when it loads.
        const char* error;
    };

    std::vector<ReadCase> ReadCases()
    {
        const std::string bytes8000(8000, '\x80');
        const std::string fmt8 = Chunk("fmt ", Fmt(1, 4000, 8));
        return {
            {"Mono8", Wave(1, 4000, 8, bytes8000), true, 2.0f, Sound::Mono8, 8000, nullptr},
            {"Stereo16", Wave(2, 2000, 16, bytes8000), true, 1.0f, Sound::Stereo16, 8000, nullptr},
            {"Stereo8", Wave(2, 1000, 8, std::string(1000, '\x80')), true, 0.5f, Sound::Stereo8, 1000, nullptr},
            {"Mono16", Wave(1, 1000, 16, std::string(1000, '\0')), true, 0.5f, Sound::Mono16, 1000, nullptr},
            {"Bits24", Wave(1, 4000, 24, bytes8000), false, 0, 0, -1, "Error: Unsupported bit rate 24."},
            {"Bits32", Wave(2, 4000, 32, bytes8000), false, 0, 0, -1, "Error: Unsupported bit rate 32."},
            {"Channels3", Wave(3, 4000, 16, bytes8000), false, 0, 0, -1, "Error: Unsupported number of channels 3."},
            {"Channels0", Wave(0, 4000, 8, bytes8000), false, 0, 0, -1, "Error: Unsupported number of channels 0."},
            {"NotRiff", "RIFX" + Wave(1, 4000, 8, bytes8000).substr(4), false, 0, 0, -1, "Error: Unrecognized tag."},
            {"NotWave", Riff(fmt8 + Chunk("data", bytes8000), "AVI "), false, 0, 0, -1, "Error: Unrecognized tag."},
            {"Empty", "", false, 0, 0, -1, "Error: Unrecognized tag."},
            {"HeaderOnly", "RIFF", false, 0, 0, -1, "Error: Unrecognized tag."},
            {"NoData", Riff(fmt8 + Chunk("LIST", "INFOISFT")), false, 0, 0, -1, "Error: No data chunk found."},
            // Extra chunks before and after the data are skipped, an odd one with its pad byte.
            {"ListAndFact", Riff(Chunk("LIST", "INFOodd") + fmt8 + Chunk("fact", Le32(8000)) + Chunk("data", bytes8000) +
                                 Chunk("LIST", "INFOISFTx")),
             true, 2.0f, Sound::Mono8, 8000, nullptr},
            // An odd data chunk is followed by its pad byte too.
            {"OddData", Riff(fmt8 + Chunk("data", std::string(4001, '\x80')) + Chunk("LIST", "ab")), true, 1.00025f,
             Sound::Mono8, 4001, nullptr},
            // A data chunk longer than the file keeps the bytes that are there.
            {"DataPastEnd", Riff(fmt8 + "data" + Le32(8000) + std::string(4000, '\x80')), true, 1.0f, Sound::Mono8,
             4000, nullptr},
            {"DataSizeHuge", Riff(fmt8 + "data" + Le32(0xffffffffu) + std::string(400, '\x80')), true, 0.1f,
             Sound::Mono8, 400, nullptr},
            // Data before "fmt " and a zero rate have no length, never a division by zero.
            {"DataBeforeFmt", Riff(Chunk("data", bytes8000) + fmt8), true, 0.0f, Sound::Mono8, 8000, nullptr},
            {"ZeroRate", Wave(1, 0, 8, bytes8000), true, 0.0f, Sound::Mono8, 8000, nullptr},
            // The audio format field is not looked at.
            {"Compressed", Riff(Chunk("fmt ", Fmt(1, 4000, 16, 2)) + Chunk("data", bytes8000)), true, 1.0f,
             Sound::Mono16, 8000, nullptr},
            // Chunks running past the end, and a few trailing bytes, end the reading.
            {"ChunkPastEnd", Riff(fmt8 + Chunk("data", bytes8000) + "LIST" + Le32(0x7fffffff) + "xy"), true, 2.0f,
             Sound::Mono8, 8000, nullptr},
            {"FmtPastEnd", Riff("fmt " + Le32(0xfffffff0u) + Fmt(1, 4000, 8)), false, 0, 0, -1,
             "Error: No data chunk found."},
            {"TrailingBytes", Wave(1, 4000, 8, bytes8000) + "abc", true, 2.0f, Sound::Mono8, 8000, nullptr},
            // A short format chunk reads its last fields from what follows (here bits -32640).
            {"ShortFmt", Riff("fmt " + Le32(4) + Fmt(1, 4000, 8).substr(0, 4) + Chunk("data", bytes8000)), false, 0, 0,
             -1, "Error: Unsupported bit rate -32640."},
        };
    }
}

TEST_F(WaveReader, LengthsFormatsAndErrors)
{
    for (const ReadCase& c : ReadCases())
    {
        SCOPED_TRACE(c.name);
        std::string path = Put(std::string(c.name) + ".wav", c.file);
        PrintedLines printed;
        Sound* sound = Sound::Load(path);
        EXPECT_EQ(printed.Count("Loading sound \"" + path + "...\""), 1);
        if (!c.loads)
        {
            EXPECT_EQ(sound, nullptr);
            EXPECT_EQ(printed.Count(c.error), 1);
            EXPECT_EQ(printed.Count("Error: Failed to load sound \"" + path + "\""), 1);
            continue;
        }
        ASSERT_NE(sound, nullptr);
        for (const std::string& line : printed.lines) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        EXPECT_FLOAT_EQ(sound->GetLength(), c.length);
        EXPECT_EQ(sound->format, c.format);
        ASSERT_NE(sound->data, nullptr);
        EXPECT_EQ(sound->data->GetSize(), c.datasize);
        sound->Release();
        EXPECT_EQ(printed.Count("Deleting sound \"" + path + "\""), 1);
    }
}

TEST_F(WaveReader, TheBufferHoldsWholeFrames)
{
    // 16-bit stereo data cut inside a frame: the frames before the cut still play.
    std::string path = Put("cut.wav", Riff(Chunk("fmt ", Fmt(2, 8000, 16)) + "data" + Le32(4000) +
                                          std::string(1003, '\x01')));
    OpenALSound* sound = dynamic_cast<OpenALSound*>(Sound::Load(path));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->data->GetSize(), 1003);
    ALint size = 0;
    alGetBufferi(sound->buffer, AL_SIZE, &size);
    EXPECT_EQ(size, 1000);
    sound->Release();
}

TEST_F(WaveReader, SecondLoadIsSharedUnmanagedIsNew)
{
    std::string path = Put("a.wav", Wave(1, 4000, 8, std::string(400, '\x80')));
    PrintedLines printed;
    Sound* first = Sound::Load(path);
    ASSERT_NE(first, nullptr);
    Sound* second = Sound::Load(path);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2);
    Sound* unmanaged = Sound::Load(path, Asset::Unmanaged);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_NE(unmanaged, first);
    EXPECT_EQ(printed.Count("Loading sound \"" + path + "...\""), 2);
    // An unmanaged sound is not cached: the next load still finds the first.
    Sound* third = Sound::Load(path);
    EXPECT_EQ(third, first);
    // A relative spelling of another case finds the same cached sound.
    {
        InFolder inside(folder.Path());
        Sound* relative = Sound::Load("A.WAV");
        EXPECT_EQ(relative, first);
        if (relative) relative->Release();
    }
    unmanaged->Release();
    third->Release();
    second->Release();
    first->Release();
    Sound* fresh = Sound::Load(path);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetRefCount(), 1);
    fresh->Release();
}

TEST_F(WaveReader, MissingFileAndCreateNew)
{
    PrintedLines printed;
    EXPECT_EQ(Sound::Load(""), nullptr);
    EXPECT_TRUE(printed.lines.empty());
    EXPECT_EQ(Sound::Load(folder / "missing.wav"), nullptr);
    EXPECT_EQ(printed.lines, std::vector<std::string>{"Error: Failed to load sound \"" + (folder / "missing.wav") + "\""});

    // CreateNew keeps the sound that failed to read, cached and empty.
    std::string path = Put("bad.wav", "not a wave file");
    Sound* kept = Sound::Load(path, Asset::CreateNew);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->data, nullptr);
    EXPECT_EQ(kept->GetLength(), 0);
    Sound* again = Sound::Load(path);
    EXPECT_EQ(again, kept);
    again->Release();
    kept->Release();
}

TEST_F(WaveReader, DamagedFilesInAPackage)
{
    // Package entries are read from memory, where a read or seek past the end would be fatal.
    TempFolder source;
    const std::string fmt8 = Chunk("fmt ", Fmt(1, 4000, 8));
    WriteFile(source / "past.wav", Riff(fmt8 + "data" + Le32(0x7ffffff0) + std::string(100, '\x80')));
    WriteFile(source / "list.wav", Riff(fmt8 + Chunk("data", std::string(100, '\x80')) + "LIST" + Le32(0xfffffff0u)));
    WriteFile(source / "fmt.wav", Riff("fmt " + Le32(0xfffffff0u) + Fmt(1, 4000, 8)));
    WriteFile(source / "tail.wav", Wave(1, 4000, 8, std::string(100, '\x80')) + "x");
    RunResult zip = RunProgram({"/usr/bin/zip", "-q", "-X", "sounds.zip", "past.wav", "list.wav", "fmt.wav", "tail.wav"},
                               source.Path());
    ASSERT_EQ(zip.status, 0) << zip.output;

    InFolder inside(folder.Path());
    Package* package = Package::Load(source / "sounds.zip");
    ASSERT_NE(package, nullptr);
    const struct
    {
        const char* name;
        bool loads;
        int datasize;
    } cases[] = {{"past.wav", true, 100}, {"list.wav", true, 100}, {"fmt.wav", false, 0}, {"tail.wav", true, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileSystem::GetFileType(c.name), FileSystem::File);
        Sound* sound = Sound::Load(c.name);
        EXPECT_EQ(sound != nullptr, c.loads);
        if (sound == nullptr) continue;
        EXPECT_EQ(sound->data->GetSize(), c.datasize);
        EXPECT_FLOAT_EQ(sound->GetLength(), c.datasize / 4000.0f);
        sound->Release();
    }
    delete package;
}

TEST_F(WaveReader, CopyCarriesTheSamplesAndTheirFormat)
{
    std::string path = Put("c.wav", Wave(2, 2000, 16, std::string(8000, '\x01')));
    OpenALSound* sound = dynamic_cast<OpenALSound*>(Sound::Load(path));
    ASSERT_NE(sound, nullptr);
    OpenALSound* copy = dynamic_cast<OpenALSound*>(sound->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->data, sound->data);
    EXPECT_EQ(copy->data->GetSize(), 8000);
    EXPECT_EQ(copy->format, Sound::Stereo16);
    EXPECT_FLOAT_EQ(copy->GetLength(), 1.0f);
    EXPECT_EQ(copy->path, "");
    ALint size = 0;
    alGetBufferi(copy->buffer, AL_SIZE, &size);
    EXPECT_EQ(size, 8000);
    copy->Release();
    sound->Release();
}

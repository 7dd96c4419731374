// The shader check's pieces in this process: the engine's shader files known by their bytes, the
// engine's form of defines, and verdicts with the built player as the helper, kept in the
// per-user folder.
#include "core/System.h"
#include "graphics/ShaderCheck.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
        return n;
    }

    // A program of two small stages; `extra` makes it a program of its own.
    ShaderCheck::Program Simple(const std::string& extra)
    {
        ShaderCheck::Program program;
        program.stages[0] = "#version 400\nin vec3 vertex_position;\nvoid main() { gl_Position = vec4(vertex_position, 1.0); }\n// " + extra;
        program.stages[1] = "#version 400\nout vec4 fragData0;\nvoid main() { fragData0 = vec4(1.0); }\n";
        return program;
    }

    std::string printed;
    void Capture(const char* text) { printed += std::string(text) + "\n"; }

    // A home of its own for the per-user file, printed lines captured, no verdicts in memory.
    class ShaderCheckFolder : public ::testing::Test
    {
    protected:
        TempFolder home;
        std::string file;

        void SetUp() override
        {
            setenv("HOME", home.Path().c_str(), 1);
            System::printenabled = true;
            file = home / ".morvantis/shaderchecks.txt";
            ShaderCheck::Forget();
            printed.clear();
            System::AddHook(1, reinterpret_cast<void*>(&Capture));
        }

        void TearDown() override
        {
            System::RemoveHook(1, reinterpret_cast<void*>(&Capture));
            ShaderCheck::helper.clear();
            ShaderCheck::Forget();
        }
    };
}

// Every file the build lays out under content/Shaders/ is the engine's, and the generated list
// holds nothing else; a byte more makes a file the game's.
TEST(ShaderCheckTest, EngineFilesAreKnownByTheirBytes)
{
    std::set<std::string> distinct;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ContentPath("Shaders")))
    {
        if (!entry.is_regular_file()) continue;
        std::string bytes = ReadFile(entry.path());
        distinct.insert(bytes);
        EXPECT_TRUE(ShaderCheck::IsEngineFile(bytes.data(), bytes.size())) << entry.path();
        bytes += "\n";
        EXPECT_FALSE(ShaderCheck::IsEngineFile(bytes.data(), bytes.size())) << entry.path();
    }
    EXPECT_GT(distinct.size(), 20u);
    EXPECT_EQ(distinct.size(), size_t(ShaderCheck::EngineFileCount));
    EXPECT_FALSE(ShaderCheck::IsEngineFile("", 0));
}

TEST(ShaderCheckTest, EngineDefinesAreNamesWithSmallNumbers)
{
    struct Case
    {
        const char* defines;
        bool engine;
    };
    const Case cases[] = {
        {"", true},
        {"#define SAMPLES 4\n#define KERNEL 5\n#define SHADOWSTAGES 4\n#define USESHADOW\n", true},
        {"#define TERRAIN_LAYER_DIFFUSE0\n", true},
        {"#define SAMPLES 999\n", true},
        {"#define SAMPLES 1000\n", false},
        {"#define SAMPLES 4", false},
        {"#define A (1+1)\n", false},
        {"#define A B\n", false},
        {"#define F(x) x\n", false},
        {"#define 1A\n", false},
        {"#define  A\n", false},
        {"#define A 4 \n", false},
        {"#if 1\n", false},
        {"\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ShaderCheck::IsEngineDefines(c.defines), c.engine) << c.defines;
}

// A program is checked once: the verdict is kept in memory and in the per-user file, where a
// later run finds it without a helper. Without a helper nothing is allowed and nothing is kept.
TEST_F(ShaderCheckFolder, VerdictsAreKeptInTheUserFolder)
{
    ShaderCheck::Program program = Simple("kept");
    EXPECT_FALSE(ShaderCheck::Allow("Shaders/kept.shader", program, "driver"));
    EXPECT_EQ(Count(printed, "Error: Shader \"Shaders/kept.shader\" is refused: it could not be checked.\n"), 1u) << printed;
    EXPECT_FALSE(FileExists(file));

    ShaderCheck::Forget();
    ShaderCheck::helper = PlayerPath();
    EXPECT_TRUE(ShaderCheck::Allow("Shaders/kept.shader", program, "driver"));
    std::string kept = ReadFile(file);
    EXPECT_EQ(kept.size(), 64u + 7u) << kept;
    EXPECT_EQ(kept.substr(64), " safe\r\n");

    // Read back without a helper; the same program on another driver is another program.
    ShaderCheck::Forget();
    ShaderCheck::helper.clear();
    EXPECT_TRUE(ShaderCheck::Allow("Shaders/kept.shader", program, "driver"));
    EXPECT_FALSE(ShaderCheck::Allow("Shaders/kept.shader", program, "another driver"));
    EXPECT_EQ(ReadFile(file), kept);
}

// What the per-user file holds cannot stop a check: broken lines are passed over, a FIFO is not
// waited on, and a file past its limit is started anew.
TEST_F(ShaderCheckFolder, ABrokenUserFileIsPassedOver)
{
    ShaderCheck::helper = PlayerPath();
    WriteFile(file, "not a verdict\r\n" + std::string(64, 'f') + " maybe\r\n\r\n");
    EXPECT_TRUE(ShaderCheck::Allow("a.shader", Simple("broken lines"), "driver"));
    EXPECT_EQ(Count(ReadFile(file), " safe\r\n"), 1u);

    ShaderCheck::Forget();
    std::filesystem::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(ShaderCheck::Allow("a.shader", Simple("fifo"), "driver"));

    ShaderCheck::Forget();
    std::filesystem::remove(file);
    WriteFile(file, std::string((4 << 20) + 1, 'x'));
    EXPECT_TRUE(ShaderCheck::Allow("a.shader", Simple("full"), "driver"));
    EXPECT_EQ(ReadFile(file).size(), 64u + 7u);
}

// A program past the size bound is refused before any helper runs.
TEST_F(ShaderCheckFolder, AProgramPastTheSizeBoundIsRefusedUnchecked)
{
    ShaderCheck::helper = PlayerPath();
    ShaderCheck::Program program = Simple("");
    program.stages[2].assign(ShaderCheck::MaxProgramSize, ' ');
    EXPECT_FALSE(ShaderCheck::Allow("big.shader", program, "driver"));
    EXPECT_EQ(printed, "Error: Shader \"big.shader\" is refused: its program is larger than 1 MiB.\n");
    EXPECT_FALSE(FileExists(file));
}

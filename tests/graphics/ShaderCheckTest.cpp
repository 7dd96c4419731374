// The shader check's pieces in this process: the engine's shader files known by their bytes, the
// defines the engine loads them with, and verdicts with the built player as the helper, kept in the
// per-user folder.
#include "core/Sha256.h"
#include "core/System.h"
#include "graphics/ShaderCheck.h"
#include "graphics/ShaderVariants.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Every file the build lays out under content/Shaders/ is the engine's, under its path there, and
// the generated list holds nothing else; a byte more makes a file the game's.
TEST(ShaderCheckTest, EngineFilesAreKnownByTheirBytes)
{
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ContentPath("Shaders")))
    {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        std::string bytes = ReadFile(entry.path());
        std::string path = "Shaders/" + std::filesystem::relative(entry.path(), ContentPath("Shaders")).string();
        paths.insert(path);
        EXPECT_TRUE(ShaderCheck::IsEngineFile(bytes.data(), bytes.size())) << path;
        const ShaderCheck::EngineFile* end = ShaderCheck::enginefiles + ShaderCheck::EngineFileCount;
        auto listed = std::find_if(ShaderCheck::enginefiles, end, [&](const ShaderCheck::EngineFile& file) { return path == file.path; });
        ASSERT_NE(listed, end) << path;
        EXPECT_EQ(listed->hash, Sha256::Hex(bytes.data(), bytes.size())) << path;
        bytes += "\n";
        EXPECT_FALSE(ShaderCheck::IsEngineFile(bytes.data(), bytes.size())) << path;
    }
    EXPECT_GT(paths.size(), 20u);
    EXPECT_EQ(paths.size(), size_t(ShaderCheck::EngineFileCount));
    EXPECT_FALSE(ShaderCheck::IsEngineFile("", 0));
}

// An engine file skips the check with no defines or with a set the engine loads that very file
// with; any other set (a value, a name, an order or a line the engine never writes, another
// file's set) makes it a program to check. Known by the bytes, not by where a game puts them.
TEST(ShaderCheckTest, OnlyTheEnginesOwnDefinesKeepAnEngineFileUnchecked)
{
    struct Case
    {
        const char* file;
        const char* defines;
        bool engine;
    };
    const char* const ambient = "Shaders/Lighting/ambientlight.shader";
    const char* const directional = "Shaders/Lighting/directionallight.shader";
    const char* const point = "Shaders/Lighting/pointlight.shader";
    const char* const spot = "Shaders/Lighting/spotlight.shader";
    const char* const clipmap = "Shaders/Terrain/clipmap.shader";
    const char* const model = "Shaders/Model/default.shader";
    const Case cases[] = {
        {ambient, "", true},
        {ambient, "#define SAMPLES 1\n", true},
        {ambient, "#define SAMPLES 32\n", true},
        {ambient, "#define SAMPLES 3\n", false},
        {ambient, "#define SAMPLES 999\n", false},
        {ambient, "#define SAMPLES 1", false},
        {ambient, "#define SAMPLES 1\n#define SAMPLES 1\n", false},
        {ambient, "#define SAMPLES 1\n#define USESHADOW\n", false},
        {directional, "#define SAMPLES 4\n#define KERNEL 5\n#define SHADOWSTAGES 4\n#define USESHADOW\n", true},
        {directional, "#define SAMPLES 1\n#define KERNEL 2\n#define SHADOWSTAGES 2\n", true},
        {directional, "#define SAMPLES 1\n#define KERNEL 999\n#define SHADOWSTAGES 3\n", false},
        {directional, "#define KERNEL 999\n", false},
        {directional, "#define SAMPLES 1\n#define KERNEL 2\n#define SHADOWSTAGES 4\n", false},
        {directional, "#define KERNEL 3\n#define SAMPLES 1\n#define SHADOWSTAGES 3\n", false},
        {directional, "#define SAMPLES 1\n#define KERNEL 3\n#define SHADOWSTAGES 3\n#define USESHADOW\n#define X\n", false},
        {point, "#define SAMPLES 1\n#define KERNEL 3\n#define USESHADOW\n", true},
        {point, "#define SAMPLES 1\n#define KERNEL 3\n#define SHADOWSTAGES 3\n", false},
        {point, "#define SAMPLES 1\n", false},
        {spot, "#define SAMPLES 8\n#define KERNEL 2\n", true},
        {clipmap, "#define TERRAIN_LAYER_DIFFUSE0\n", true},
        {clipmap, "#define TERRAIN_LAYER_DIFFUSE0\n#define TERRAIN_LAYER_NORMAL1\n#define TERRAIN_LAYER_DISPLACEMENT3\n", true},
        {clipmap, "#define TERRAIN_LAYER_NORMAL1\n#define TERRAIN_LAYER_DIFFUSE0\n", false},
        {clipmap, "#define TERRAIN_LAYER_DIFFUSE4\n", false},
        {clipmap, "#define TERRAIN_LAYER_DIFFUSE0 1\n", false},
        {model, "", true},
        {model, "#define ENTITYMATRIX\n", false},
        {model, "#define SAMPLES 1\n", false},
    };
    for (const Case& c : cases)
    {
        std::string bytes = ReadFile(ContentPath(c.file));
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(ShaderCheck::IsEngineProgram(bytes.data(), bytes.size(), c.defines), c.engine) << c.file << "\n" << c.defines;
        // The same defines on a file of the game's are never the engine's.
        bytes += "\n";
        EXPECT_FALSE(ShaderCheck::IsEngineProgram(bytes.data(), bytes.size(), c.defines)) << c.file << "\n" << c.defines;
    }

    // Every set the engine's loads write is one: each light kind at each sample count a camera
    // takes, quality and shadow, and clipmap layer masks from none to all twelve.
    const char* const lights[4] = {ambient, directional, point, spot};
    for (int kind = 0; kind < 4; ++kind)
    {
        std::string bytes = ReadFile(ContentPath(lights[kind]));
        for (int samples : {1, 2, 4, 8, 16, 32})
        {
            for (int quality = 0; quality < 3; ++quality)
            {
                for (bool shadowed : {false, true})
                {
                    std::string defines = ShaderVariants::GetLightDefines(kind, samples, quality, shadowed);
                    EXPECT_TRUE(ShaderCheck::IsEngineProgram(bytes.data(), bytes.size(), defines)) << defines;
                }
            }
        }
    }
    std::string bytes = ReadFile(ContentPath(clipmap));
    for (int layers : {0, 1, 0x30, 0x800, 0x5a5, 0xfff})
    {
        std::string defines = ShaderVariants::GetClipmapDefines(layers);
        EXPECT_TRUE(ShaderCheck::IsEngineProgram(bytes.data(), bytes.size(), defines)) << defines;
    }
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

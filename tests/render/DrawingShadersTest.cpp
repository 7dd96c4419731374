// The drawing shaders under content/: read section by section as the shader reader does, each has
// a vertex and a fragment stage opening with "#version 400", keeps the DrawRect vertex contract and
// samples the units the driver binds. Where glslangValidator is installed (always in CI), every
// stage compiles.
#include "ShaderSections.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace MorvantisTest;

namespace
{
    // A plain substring search: spacing and spelling must match exactly, so reformatting a
    // declaration in a shader fails the tests below even though the GLSL means the same.
    bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    struct Shader
    {
        // The file's name without its folder and ".shader"; the compile test also names its
        // temporary stage files after it.
        const char* name;
        std::vector<std::string> samplers;  // declarations the fragment stage must have
    };

    // Both loops below run over this table, so a drawing shader is checked only once it has a row
    // here. An empty list claims that the fragment stage has no sampler at all.
    const std::vector<Shader> shaders = {
        {"drawprimitive", {}},
        {"drawimage", {"uniform sampler2D texture0;"}},
        {"drawimagecubemap", {"uniform samplerCube texture0;"}},
        {"drawimagevolume", {"uniform sampler3D texture0;"}},
        {"drawtext", {"uniform sampler2D texture0;"}},
        {"drawlcdtext", {"uniform sampler2D texture0;"}},
        {"blitcolor", {"uniform sampler2D texture0;"}},
        {"blitdepth", {"uniform sampler2D texture0;"}},
        {"blitcoloranddepth", {"uniform sampler2D texture0;", "uniform sampler2D texture1;"}},
    };
}

TEST(DrawingShaders, KeepTheFormatAndTheVertexContract)
{
    for (const Shader& shader : shaders)
    {
        std::string path = ContentPath(std::string("Shaders/Drawing/") + shader.name + ".shader");
        SCOPED_TRACE(path);
        std::string text = ReadFile(path);
        // An ASSERT leaves the whole test, so the rows after a missing or empty file are not
        // looked at, whereas a failed EXPECT lets the loop go on.
        ASSERT_FALSE(text.empty());
        // Byte for byte: a copy that is out of date with the source tree's content folder fails
        // here.
        EXPECT_EQ(text, ReadFile(SourcePath(std::string("content/Shaders/Drawing/") + shader.name + ".shader")));
        // The header says what the file reads and writes.
        EXPECT_EQ(text.compare(0, 2, "# "), 0);
        // The header is the text before the first '@', so an '@' inside the header's own comments
        // would cut it short.
        EXPECT_TRUE(Has(text.substr(0, text.find('@')), "# Reads:"));
        EXPECT_TRUE(Has(text.substr(0, text.find('@')), "# Writes:"));

        std::map<std::string, std::string> sources = Sections(text);
        // Exactly the two stages. With a misnamed section the lookups below would insert an empty
        // string, and the declaration checks would then fail on it.
        ASSERT_EQ(sources.size(), 2u);
        for (const auto& [section, source] : sources)
        {
            // The 13 characters include the newline, so a blank first line, a trailing space or a
            // Windows line ending fails.
            EXPECT_EQ(source.compare(0, 13, "#version 400\n"), 0) << section;
        }
        const std::string& vertex = sources["@OpenGL4.Vertex"];
        for (const char* declaration :
             {"uniform mat4 drawmatrix;", "uniform mat4 projectionmatrix;", "uniform vec2 offset;",
              "uniform vec2 position[4];", "uniform vec2 texcoords[4];", "in vec3 vertex_position;",
              "vec4 corner = drawmatrix * vec4(position[i], 0.0, 1.0);", "corner.xy += offset;",
              "gl_Position = projectionmatrix * corner;"})
        {
            EXPECT_TRUE(Has(vertex, declaration)) << declaration;
        }
        const std::string& fragment = sources["@OpenGL4.Fragment"];
        EXPECT_TRUE(Has(fragment, "out vec4 fragData0;"));
        for (const std::string& sampler : shader.samplers) EXPECT_TRUE(Has(fragment, sampler)) << sampler;
        // Checks both ways: with an empty list, as for drawprimitive, the word "sampler" may not
        // appear anywhere in the stage, not even in a comment. A surplus sampler in a shader that
        // lists one is not noticed.
        EXPECT_EQ(Has(fragment, "sampler"), !shader.samplers.empty());
    }
}

TEST(DrawingShaders, EveryStageCompilesAndLinks)
{
    // CI installs it (tools/install-deps.sh): there a missing validator is a fault, not a reason to skip.
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
    {
        // FAIL and GTEST_SKIP both return from the test, so nothing below runs without the
        // validator. CI only has to be set; its value is not read.
        if (std::getenv("CI")) FAIL() << "glslangValidator is missing (Debian's glslang-tools)";
        GTEST_SKIP() << "no glslangValidator";
    }
    TempFolder folder;
    for (const Shader& shader : shaders)
    {
        SCOPED_TRACE(shader.name);
        std::map<std::string, std::string> sources =
            Sections(ReadFile(ContentPath(std::string("Shaders/Drawing/") + shader.name + ".shader")));
        // The validator picks the stage from the extension, .vert or .frag.
        std::string vertex = folder / (std::string(shader.name) + ".vert");
        std::string fragment = folder / (std::string(shader.name) + ".frag");
        WriteFile(vertex, sources["@OpenGL4.Vertex"]);
        WriteFile(fragment, sources["@OpenGL4.Fragment"]);
        // The arguments after the -c script become $0 and $1, here the vertex and the fragment
        // file; the quotes keep a path with spaces whole. With -l the two are also linked, so an
        // input the vertex stage doesn't write can show up too.
        RunResult r = RunProgram({"/bin/sh", "-c", "glslangValidator -l \"$0\" \"$1\"", vertex, fragment}, folder.Path());
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

TEST(DrawingShaders, TheContentCopiedIntoAGameIsWhereThePlayerLooks)
{
    // A game gets the engine's content by copying build/content into its folder, loose or packed.
    GameRun run;
    CopyContent(run.game.Path());
    // The pieces join into a single line of Lua, so each needs its trailing space to keep
    // statements apart.
    run.Script("local t = {} "
               "for _, name in ipairs({'Fonts/Arial.ttf', 'Fonts/Arial.ttf.LICENSE', "
               "'Shaders/Drawing/drawprimitive.shader', 'Shaders/Drawing/blitcoloranddepth.shader'}) do "
               "t[#t + 1] = FileSystem:GetFileType(name) end "
               "print('types ' .. table.concat(t, ' ')) "
               "local s = FileSystem:ReadFile('Shaders/Drawing/drawtext.shader') "
               "print('first ' .. s:ReadLine()) s:Release()");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    // The leading newline ties the match to the start of an output line; one number is printed for
    // each of the four names, in order.
    EXPECT_NE(r.output.find("\ntypes 1 1 1 1\n"), std::string::npos) << r.output;
    // Left open at the end, so the rest of the shader's header line may change.
    EXPECT_NE(r.output.find("\nfirst # Text glyphs"), std::string::npos) << r.output;
    // The content's Arial.ttf has to hold the same bytes as the system's DejaVu Sans, so this
    // needs that font installed at this path.
    EXPECT_EQ(ReadFile(run.game / "Fonts/Arial.ttf"), ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_NE(ReadFile(run.game / "Fonts/Arial.ttf.LICENSE").find("Bitstream"), std::string::npos);
}

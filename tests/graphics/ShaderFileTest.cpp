// The sectioned shader file: which lines reach which stage, version rewriting and the
// define injection.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "graphics/ShaderFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Morvantis;

namespace
{
    // One read's texts, indexed by ShaderFile's stage constants; a stage that no section fills
    // stays empty.
    struct Sources
    {
        std::string stage[ShaderFile::StageCount];
    };

    // Runs the text through a bank and a stream, the way the reader takes its input, and always as
    // the "OpenGL4" driver. At the default GLSL 400 the version lines come through unchanged.
    Sources Read(const std::string& text, int glslversion = 400)
    {
        Bank* bank = Bank::Create(int(text.size()));
        // An empty text leaves the zero-sized bank's buffer alone.
        if (!text.empty()) memcpy(bank->buf, text.data(), text.size());
        BankStream* stream = BankStream::Create(bank, true);
        Sources sources;
        ShaderFile::Read(stream, "OpenGL4", glslversion, sources.stage);
        stream->Release();
        return sources;
    }
}

TEST(ShaderFileTest, SectionsFillTheirStages)
{
    // Evaluation and control have no column: the loop expects both to be empty in every row.
    struct Case
    {
        const char* name;
        std::string text;
        std::string vertex, fragment, geometry;
    };
    // A section line must match driver and stage exactly once its outer white space is off. A
    // marker that does not match still closes the section before it, so "dropped" reaches no
    // stage. Line ends of all three kinds become one "\n" between lines and none after the last:
    // "a\r\nb\r\n" gives "a\nb".
    const Case cases[] = {
        {"two sections", "@OpenGL4.Vertex\nline 1\nline 2\n@OpenGL4.Fragment\nfrag\n", "line 1\nline 2", "frag", ""},
        {"before the first section and another driver",
         "lost\n@OpenGL4.Vertex\nv\n@OpenGL2.Vertex\ngl2\n@OpenGL4.Geometry\ng", "v", "", "g"},
        {"padded section line", "  @OpenGL4.Vertex \t\nv", "v", "", ""},
        {"lower case", "@OpenGL4.vertex\nv", "", "", ""},
        {"trailing comment", "@OpenGL4.Vertex // main\nv", "", "", ""},
        {"comment ends the section", "@OpenGL4.Vertex\nkept\n@OpenGL4.Vertex // x\ndropped", "kept", "", ""},
        {"repeated section replaces", "@OpenGL4.Fragment\nold\n@OpenGL4.Fragment\nnew", "", "new", ""},
        {"fragment only", "@OpenGL4.Fragment\nf", "", "f", ""},
        {"CR ends", "@OpenGL4.Vertex\ra\rb", "a\nb", "", ""},
        {"CRLF ends", "@OpenGL4.Vertex\r\na\r\nb\r\n", "a\nb", "", ""},
        {"white space kept", "@OpenGL4.Vertex\n  a \n\nb", "  a \n\nb", "", ""},
        {"no section", "void main() {}\n", "", "", ""},
    };
    for (const Case& c : cases)
    {
        Sources s = Read(c.text);
        EXPECT_EQ(s.stage[ShaderFile::Vertex], c.vertex) << c.name;
        EXPECT_EQ(s.stage[ShaderFile::Fragment], c.fragment) << c.name;
        EXPECT_EQ(s.stage[ShaderFile::Geometry], c.geometry) << c.name;
        EXPECT_EQ(s.stage[ShaderFile::Evaluation], "") << c.name;
        EXPECT_EQ(s.stage[ShaderFile::Control], "") << c.name;
    }
}

TEST(ShaderFileTest, VersionRewrittenBelowGlsl400)
{
    // The third line has two spaces after "#version", so the search for "#version 400" misses it
    // and it stays at 400 even when the others become 330.
    const std::string text = "@OpenGL4.Vertex\n#version 400\n#version 400 core\n#version  400\n"
                             "@OpenGL4.Evaluation\ne\n@OpenGL4.Control\nc";
    Sources old = Read(text, 330);
    EXPECT_EQ(old.stage[ShaderFile::Vertex], "#version 330\n#version 330 core\n#version  400");
    EXPECT_EQ(old.stage[ShaderFile::Evaluation], "e");
    EXPECT_EQ(old.stage[ShaderFile::Control], "c");
    // A newer GLSL does not raise the number: 450 leaves 400 as written.
    Sources current = Read(text, 450);
    EXPECT_EQ(current.stage[ShaderFile::Vertex], "#version 400\n#version 400 core\n#version  400");
}

TEST(ShaderFileTest, DefinesFollowTheVersionLine)
{
    struct Case
    {
        const char* name;
        std::string source, defines, expected;
    };
    // The first version line gets a line break and the defines after it, and its own line break
    // stays, hence the blank line. Each later occurrence is replaced by the defines alone. Without
    // a match the defines go to the front, which is also what happens to "#version 330", since
    // "#version 400" is the default text looked for.
    const Case cases[] = {
        {"after the version", "#version 400\nline 2", "#define X\n", "#version 400\n#define X\n\nline 2"},
        {"no version line", "line 1", "#define X\n", "#define X\nline 1"},
        {"rewritten version", "#version 330\nline 2", "#define X\n", "#define X\n#version 330\nline 2"},
        {"no defines", "#version 400\nline 2", "", "#version 400\nline 2"},
        {"every version line", "#version 400\na #version 400 b#version 400", "#define LONGER 1\n",
         "#version 400\n#define LONGER 1\n\na #define LONGER 1\n b#define LONGER 1\n"},
        {"shorter defines", "#version 400#version 400", "#\n", "#version 400\n#\n#\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ShaderFile::InjectDefines(c.source, c.defines), c.expected) << c.name;
        // The shader check bounds a program by this length before the text is made.
        EXPECT_EQ(ShaderFile::InjectedSize(c.source, c.defines), c.expected.size()) << c.name;
    }
    // The third argument names the version line to look for, so a rewritten source can still get
    // its defines behind it.
    EXPECT_EQ(ShaderFile::InjectDefines("#version 210\nx", "#define Y\n", "#version 210"), "#version 210\n#define Y\n\nx");
    const char* names[] = {"vertex", "fragment", "geometry", "tess evaluation", "tess control"};
    for (int stage = 0; stage < ShaderFile::StageCount; ++stage) EXPECT_EQ(ShaderFile::StageName(stage), names[stage]);
    // 5 is one past the last stage and gives an empty name, not a read past the table.
    EXPECT_EQ(ShaderFile::StageName(5), "");
}

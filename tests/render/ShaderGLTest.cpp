// Shaders on the real OpenGL 4 driver (Mesa under Xvfb): the sectioned file as GL receives it,
// load errors and compile logs, programs (attribute and output locations, texture units, transform
// feedback, cache keys) and uniforms (type checks, the float cache, arrays, standard uniforms).
#include "core/Asset.h"
#include "core/System.h"
#include "graphics/Shader.h"
#include "graphics/ShaderCheck.h"
#include "graphics/Uniform.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Shader.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Shared by every test of the fixture and appended to, never replaced. A test that compares
    // the whole text clears it first; the others search in it or only add it to a failure message.
    std::string printed;
    // A plain function without a context argument, since the hook takes a bare pointer; that is
    // why its text goes to a variable at namespace level. The added line break lets expected
    // messages be written as whole lines.
    void Capture(const char* text) { printed += std::string(text) + "\n"; }

    // Both stage texts end with a line break, so that a section line put right behind them starts
    // on a line of its own.
    const std::string Vertex = "#version 400\n"
                               "in vec3 vertex_position;\n"
                               "void main() { gl_Position = vec4(vertex_position, 1.0); }\n";
    const std::string Fragment = "#version 400\n"
                                 "out vec4 fragData0;\n"
                                 "void main() { fragData0 = vec4(1.0); }\n";

    // Gives each test the current driver, two temporary folders and the printed lines. The driver
    // is not made anew: colours, matrices and model shaders a test leaves on it are still there
    // for the next test in the process.
    class ShaderGL : public ::testing::Test
    {
    protected:
        GraphicsDriver* driver = nullptr;
        // The first holds the shader files a test writes; the second only stands in as HOME.
        TempFolder folder, home;

        void SetUp() override
        {
            // Printed lines are read through the print hook; the log goes to a home of its own.
            setenv("HOME", home.Path().c_str(), 1);
            System::printenabled = true;
            // The test's own shaders go through the shader check, with the built player as its helper.
            ShaderCheck::helper = PlayerPath();
            driver = GraphicsDriver::GetCurrent();
            // The text outlives the fixture object, so lines of the previous test would otherwise
            // open this one's.
            printed.clear();
            // TearDown has to pass the same hook number and the same function pointer to take this
            // hook out again.
            System::AddHook(1, reinterpret_cast<void*>(&Capture));
        }

        void TearDown() override { System::RemoveHook(1, reinterpret_cast<void*>(&Capture)); }

        // The name may include a subfolder, as "Vegetation/cull.shader" does. The full path it
        // returns is what the loader gets, and so what error messages and cache keys are compared
        // with.
        std::string Write(const std::string& name, const std::string& text)
        {
            WriteFile(folder / name, text);
            return folder / name;
        }

        // A shader of the two stages with extra vertex and fragment declarations and statements.
        Shader* Program(const std::string& name, const std::string& fragmentdeclarations,
                        const std::string& fragmentbody, const std::string& defines = "")
        {
            // The vertex stage is always the fixed text above; only the fragment stage varies. The
            // body runs after fragData0 has its first value, so callers add to it with "+=". A
            // uniform has to take part in that sum, because the GL linker may drop one that has no
            // effect on the output, and its location would then be -1.
            std::string text = "@OpenGL4.Vertex\n" + Vertex + "@OpenGL4.Fragment\n#version 400\nout vec4 fragData0;\n" +
                               fragmentdeclarations + "\nvoid main() { fragData0 = vec4(1.0); " + fragmentbody + " }\n";
            return Shader::Load(Write(name, text), 0, defines);
        }

        // The driver keeps its model shaders for good: an earlier test of the process may have loaded
        // them from its own game folder, long gone.
        void ForgetModelShaders()
        {
            // Releasing alone would leave the driver with a dangling pointer; with the slot back
            // at null the next request loads the shader again.
            for (Shader** slot : {&driver->defaultshader, &driver->shadowshader})
            {
                if (*slot) (*slot)->Release();
                *slot = nullptr;
            }
            // The first index tells normal from shadow shaders. The second is a kind, an OR of
            // flags such as Skinned and AlphaMask.
            for (int shadow = 0; shadow < 2; ++shadow)
            {
                for (int kind = 0; kind < 16; ++kind)
                {
                    if (driver->modelshaders[shadow][kind]) driver->modelshaders[shadow][kind]->Release();
                    driver->modelshaders[shadow][kind] = nullptr;
                    // Cleared along with the pointer, so that a load that failed earlier in the
                    // process does not count against the next one.
                    driver->modelshaderfailed[shadow][kind] = false;
                }
            }
        }

        // The cast holds because the shaders here come from the OpenGL driver. The result is 0 for
        // a shader that did not compile or link, which the tests use as their sign of failure.
        static GLuint ProgramOf(Shader* shader) { return static_cast<OpenGL2Shader*>(shader)->program; }
        static GLuint StageOf(Shader* shader, int stage) { return static_cast<OpenGL2Shader*>(shader)->stages[stage]; }
    };

    // Asks GL for the text a stage object was really given. Shader::GetSource answers with the
    // section as it stands in the file, so comparing the two shows what was put in on the way,
    // such as defines.
    std::string SourceGiven(GLuint object)
    {
        GLint length = 0;
        glGetShaderiv(object, GL_SHADER_SOURCE_LENGTH, &length);
        // GL counts the closing null in the length and answers 0 for an object without source. The
        // extra zeroed element keeps the buffer from being empty and the text terminated in either
        // case.
        std::vector<char> text(size_t(length) + 1, 0);
        glGetShaderSource(object, length + 1, nullptr, text.data());
        return text.data();
    }
}

// Each row is one whole file with the two stage texts it must yield and whether they link. An
// empty expected vertex text means that the section line was not recognised, so its lines went
// nowhere.
TEST_F(ShaderGL, SectionsOfTheFileBecomeTheStageSources)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::string vertex, fragment;
        bool linked;
    };
    // The lines are kept apart so that the same three can be joined with LF, CR or CRLF. Whatever
    // the file uses, the expected source is joined with LF and has no line break at its end.
    const std::string v1 = "#version 400", v2 = "in vec3 vertex_position;",
                      v3 = "void main() { gl_Position = vec4(vertex_position, 1.0); }";
    const std::string f1 = "#version 400", f2 = "out vec4 fragData0;", f3 = "void main() { fragData0 = vec4(1.0); }";
    const std::string vertex = v1 + "\n" + v2 + "\n" + v3, fragment = f1 + "\n" + f2 + "\n" + f3;
    const Case cases[] = {
        {"two sections, LF", "@OpenGL4.Vertex\n" + vertex + "\n@OpenGL4.Fragment\n" + fragment + "\n", vertex, fragment,
         true},
        {"CR ends", "@OpenGL4.Vertex\r" + v1 + "\r" + v2 + "\r" + v3 + "\r@OpenGL4.Fragment\r" + f1 + "\r" + f2 + "\r" + f3,
         vertex, fragment, true},
        {"CRLF ends",
         "@OpenGL4.Vertex\r\n" + v1 + "\r\n" + v2 + "\r\n" + v3 + "\r\n@OpenGL4.Fragment\r\n" + f1 + "\r\n" + f2 + "\r\n" +
             f3 + "\r\n",
         vertex, fragment, true},
        {"lines before the first section and in another driver's section are dropped",
         "// notes\n@OpenGL2.Vertex\nvoid main() {}\n@OpenGL4.Vertex\n" + vertex + "\n@OpenGL2.Fragment\njunk\n"
         "@OpenGL4.Fragment\n" + fragment,
         vertex, fragment, true},
        {"a padded section line opens", "   @OpenGL4.Vertex \t\n" + vertex + "\n@OpenGL4.Fragment\n" + fragment, vertex,
         fragment, true},
        {"lower case does not open", "@OpenGL4.vertex\n" + vertex + "\n@OpenGL4.Fragment\n" + fragment, "", fragment,
         false},
        {"a trailing comment does not open", "@OpenGL4.Vertex // main\n" + vertex + "\n@OpenGL4.Fragment\n" + fragment,
         "", fragment, false},
        {"a repeated section replaces",
         "@OpenGL4.Fragment\nold\n@OpenGL4.Vertex\n" + vertex + "\n@OpenGL4.Fragment\n" + fragment, vertex, fragment,
         true},
        {"a fragment-only file never links", "@OpenGL4.Fragment\n" + fragment, "", fragment, false},
    };
    // Numbers the files s0.shader to s8.shader, so that no row can be handed a shader cached under
    // another row's path.
    int n = 0;
    for (const Case& c : cases)
    {
        Shader* shader = Shader::Load(Write("s" + std::to_string(n++) + ".shader", c.file));
        // A missing stage is not a load error: even the rows that cannot link give a shader, only
        // one whose program is 0.
        ASSERT_NE(shader, nullptr) << c.name;
        EXPECT_EQ(shader->GetSource(Shader::Vertex), c.vertex) << c.name;
        EXPECT_EQ(shader->GetSource(Shader::Fragment), c.fragment) << c.name;
        EXPECT_EQ(ProgramOf(shader) != 0, c.linked) << c.name << "\n" << printed;
        // The fragment stage compiled in every case; without a vertex stage nothing links.
        EXPECT_NE(StageOf(shader, Shader::Fragment), 0u) << c.name;
        shader->Release();
    }
}

// Follows one file through the cache. The key is the path alone, or the path, a bar and the
// defines, so the same file with and without "#define X" is two shaders living side by side.
TEST_F(ShaderGL, DefinesFollowTheVersionLineAndMakeTheirOwnCacheEntry)
{
    std::string path = Write("d.shader", "@OpenGL4.Vertex\n" + Vertex + "@OpenGL4.Fragment\n" + Fragment);
    Shader* plain = Shader::Load(path);
    // The same path without defines gives the same object with one more reference, which is why
    // both pointers are released below.
    Shader* again = Shader::Load(path);
    Shader* defined = Shader::Load(path, 0, "#define X\n");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(defined, nullptr);
    EXPECT_EQ(plain, again);
    // One reference for each of the two loads; the cache's own entry is not counted, or the shader
    // could never go away by releases alone.
    EXPECT_EQ(plain->GetRefCount(), 2);
    EXPECT_NE(plain, defined);
    EXPECT_EQ(plain->cachedkey, path);
    EXPECT_EQ(defined->cachedkey, path + "|#define X\n");
    EXPECT_EQ(driver->FindAsset(path + "|#define X\n", 0), defined);
    // The defines go in right after the version line because GLSL allows nothing but comments and
    // blank space before "#version". They bring their own line break and one more follows them,
    // hence the empty line.
    EXPECT_EQ(SourceGiven(StageOf(defined, Shader::Vertex)),
              "#version 400\n#define X\n\nin vec3 vertex_position;\n"
              "void main() { gl_Position = vec4(vertex_position, 1.0); }");
    // Without defines nothing is inserted, so GL gets the file's section unchanged.
    EXPECT_EQ(SourceGiven(StageOf(plain, Shader::Vertex)), plain->GetSource(Shader::Vertex));
    EXPECT_NE(ProgramOf(defined), 0u);

    // Unmanaged loads are new shaders that the cache never hands out.
    Shader* unmanaged = Shader::Load(path, Asset::Unmanaged);
    EXPECT_NE(unmanaged, plain);
    EXPECT_FALSE(unmanaged->cached);
    unmanaged->Release();
    defined->Release();
    again->Release();
    plain->Release();
    // The last reference is gone, and the shader has taken its cache entry with it; an entry left
    // behind would hand out a deleted object.
    EXPECT_EQ(driver->FindAsset(path, 0), nullptr);
}

// Two failures with different output: a path that leads to nothing prints only the error, while
// one that is found but cannot be read prints the loading line first. The whole text is compared
// each time, so it is cleared in between.
TEST_F(ShaderGL, LoadErrorsNameThePathTheyFailedOn)
{
    EXPECT_EQ(Shader::Load("Shaders/none.shader"), nullptr);
    EXPECT_EQ(printed, "Error: Failed to load shader \"Shaders/none.shader\".\n");
    printed.clear();
    // A folder resolves but cannot be read as a file.
    WriteFile(folder / "folder.shader/x", "");
    EXPECT_EQ(Shader::Load(folder / "folder.shader"), nullptr);
    // Unlike the message for a path that is not found, this one ends without a full stop.
    EXPECT_EQ(printed, "Loading shader \"" + folder / "folder.shader" + "\"...\nError: Failed to load shader \"" +
                           folder / "folder.shader" + "\"\n");
    printed.clear();
    // With CreateNew the unreadable shader is kept, without a program.
    Shader* kept = Shader::Load(folder / "folder.shader", Asset::CreateNew);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(ProgramOf(kept), 0u);
    kept->Release();
}

TEST_F(ShaderGL, ABadStagePrintsItsLogAndLeavesNoProgram)
{
    // The vertex stage is sound and only the fragment stage uses an undeclared name, so the log
    // and both messages must be about the fragment stage.
    Shader* shader = Shader::Load(Write("bad.shader", "@OpenGL4.Vertex\n" + Vertex +
                                                          "@OpenGL4.Fragment\n#version 400\nvoid main() { nonsense; }\n"));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(ProgramOf(shader), 0u);
    // The wording of the log belongs to the GL driver and differs between drivers, so the expected
    // output is built from the log itself instead of being spelled out.
    std::string log = shader->GetLog();
    EXPECT_FALSE(log.empty());
    // The log is printed without the blank space at its end, while GetLog still has it. Were the
    // log nothing but blank space, the search would give npos, and npos + 1 wraps to 0, an empty
    // text.
    size_t trimmed = log.find_last_not_of(" \t\r\n");
    std::string expected = log.substr(0, trimmed + 1) + "\nFailed to compile fragment shader.\n"
                                                        "Error: Failed to compile fragment shader.\n";
    // Searched for rather than compared as a whole, since lines about the load come before it.
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    // A shader without a program still becomes current.
    shader->Enable();
    EXPECT_EQ(Shader::GetCurrent(), shader);
    shader->Release();
    // Releasing the current shader clears the current pointer too, which would otherwise point at
    // a deleted object.
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
}

TEST_F(ShaderGL, ProgramsBindLocationsUnitsAndFeedback)
{
    // Each of the ten attributes goes into the sum, because the linker drops an unused one and its
    // location would read as -1. The bone indices are integers and need the conversion to vec4 to
    // join it.
    std::string vertex = "#version 400\n"
                         "in vec3 vertex_position; in vec3 vertex_normal; in vec2 vertex_texcoords0;\n"
                         "in vec2 vertex_texcoords1; in vec4 attribute4; in vec4 vertex_color; in vec3 vertex_binormal;\n"
                         "in vec3 vertex_tangent; in vec4 vertex_boneweights; in ivec4 vertex_boneindices;\n"
                         "out vec4 transformfeedback0;\n"
                         "void main() {\n"
                         "  vec4 sum = vec4(vertex_position + vertex_normal + vertex_binormal + vertex_tangent, 1.0);\n"
                         "  sum.xy += vertex_texcoords0 + vertex_texcoords1;\n"
                         "  sum += attribute4 + vertex_color + vertex_boneweights + vec4(vertex_boneindices);\n"
                         "  transformfeedback0 = sum; gl_Position = sum;\n"
                         "}\n";
    // The samplers are declared out of order and with gaps, so a unit handed out by position would
    // not match. They are all sampled, and all eight outputs written, to stay in the linked
    // program.
    std::string fragment = "#version 400\n"
                           "out vec4 fragData0; out vec4 fragData1; out vec4 fragData2; out vec4 fragData3;\n"
                           "out vec4 fragData4; out vec4 fragData5; out vec4 fragData6; out vec4 fragData7;\n"
                           "uniform sampler2D texture5; uniform sampler2D texture3; uniform sampler2D texture40;\n"
                           "void main() {\n"
                           "  vec4 c = texture(texture5, vec2(0.5)) + texture(texture3, vec2(0.5)) + "
                           "texture(texture40, vec2(0.5));\n"
                           "  fragData0 = c; fragData1 = c; fragData2 = c; fragData3 = c;\n"
                           "  fragData4 = c; fragData5 = c; fragData6 = c; fragData7 = c;\n"
                           "}\n";
    std::string text = "@OpenGL4.Vertex\n" + vertex + "@OpenGL4.Fragment\n" + fragment;
    // The file name matters here: the same text loaded as Vegetation/cull.shader further down
    // captures nothing, while this path makes transformfeedback0 a captured varying. GL takes the
    // list of varyings only at linking, so the choice has to be made before that.
    Shader* shader = Shader::Load(Write("Vegetation/frustumcull.shader", text));
    ASSERT_NE(shader, nullptr);
    GLuint program = ProgramOf(shader);
    ASSERT_NE(program, 0u) << printed;
    // The position in this list is the location the attribute must have: vertex_position at 0,
    // vertex_boneindices at 9.
    const char* attributes[] = {"vertex_position", "vertex_normal", "vertex_texcoords0", "vertex_texcoords1",
                                "attribute4", "vertex_color", "vertex_binormal", "vertex_tangent",
                                "vertex_boneweights", "vertex_boneindices"};
    for (int location = 0; location < 10; ++location)
        EXPECT_EQ(glGetAttribLocation(program, attributes[location]), location) << attributes[location];
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(glGetFragDataLocation(program, ("fragData" + std::to_string(n)).c_str()), n) << n;
    EXPECT_EQ(shader->GetInt("texture5"), 0);  // a sampler is not an int: the getter gives its default
    GLint unit = -1;
    // Read from GL directly, since the shader's own getters do not answer for samplers.
    glGetUniformiv(program, glGetUniformLocation(program, "texture5"), &unit);
    EXPECT_EQ(unit, 5);
    glGetUniformiv(program, glGetUniformLocation(program, "texture3"), &unit);
    EXPECT_EQ(unit, 3);
    // The number 40 is not taken over as a unit: the sampler keeps 0, the value GL gives every
    // uniform when the program links.
    glGetUniformiv(program, glGetUniformLocation(program, "texture40"), &unit);
    EXPECT_EQ(unit, 0);
    GLint varyings = 0;
    glGetProgramiv(program, GL_TRANSFORM_FEEDBACK_VARYINGS, &varyings);
    EXPECT_EQ(varyings, 1);
    shader->Release();

    Shader* other = Shader::Load(Write("Vegetation/cull.shader", text));
    glGetProgramiv(ProgramOf(other), GL_TRANSFORM_FEEDBACK_VARYINGS, &varyings);
    EXPECT_EQ(varyings, 0);
    other->Release();
}

namespace
{
    // GLEW calls glUniform1f through the pointer __glewUniform1f, so putting a function of the
    // same type there counts the calls the shader code makes. The real pointer has to be saved
    // before the swap, or the first call would jump to null.
    int uniform1fcalls = 0;
    PFNGLUNIFORM1FPROC realuniform1f = nullptr;
    void GLAPIENTRY CountingUniform1f(GLint location, GLfloat value)
    {
        ++uniform1fcalls;
        realuniform1f(location, value);
    }
}

// Runs the setters through a table of refusals and successes, then reads back what the program
// holds, then counts GL calls. The later parts rely on values the table's rows have set, so the
// order of rows matters.
TEST_F(ShaderGL, UniformsCheckTypesAndSizes)
{
    // The body reads the last element of each array, list[3] and weights[2]. GL may report an
    // array as only as long as the highest element in use, and the size checks below need the full
    // 4 and 3.
    Shader* shader = Program("u.shader",
                             "uniform float u; uniform vec3 v; uniform vec3 list[4]; uniform float weights[3];\n"
                             "uniform mat4 m; uniform int i; uniform vec2 w; uniform vec4 c; uniform mat3 n;",
                             "fragData0 += vec4(u + v.x + list[3].x + weights[2] + m[3].x + float(i) + w.x + c.x + "
                             "n[2].x);");
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(ProgramOf(shader), 0u) << printed;

    struct Case
    {
        // The call is stored and run only in the loop, after the printed text is cleared, so each
        // row is held to exactly its own message. An empty message means that nothing may be
        // printed at all.
        const char* name;
        std::function<bool()> call;
        bool result;
        std::string message;
    };
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A wrong type or a single value for an array given as "list[0]" is refused with a message. A
    // missing name, a count of 0 and a single value under the plain array name "weights" are
    // refused silently.
    const Case cases[] = {
        {"vec3 as float", [&] { return shader->SetFloat("v", 1); }, false, "Error: Uniform \"v\" is not a float value.\n"},
        {"vec3 array as float", [&] { return shader->SetFloat("v", values, 1); }, false,
         "Error: Uniform \"v\" is not a float value.\n"},
        {"float as vec2", [&] { return shader->SetVec2("u", Vec2(1, 2)); }, false,
         "Error: Uniform \"u\" is not a vec2 value.\n"},
        {"float as vec3", [&] { return shader->SetVec3("u", Vec3(1, 2, 3)); }, false,
         "Error: Uniform \"u\" is not a vec3 value.\n"},
        {"float as vec4", [&] { return shader->SetVec4("u", Vec4(1, 2, 3, 4)); }, false,
         "Error: Uniform \"u\" is not a vec4 value.\n"},
        {"float as mat3", [&] { return shader->SetMat3("u", Mat3()); }, false,
         "Error: Uniform \"u\" is not a mat3 value.\n"},
        {"float as mat4", [&] { return shader->SetMat4("u", Mat4()); }, false,
         "Error: Uniform \"u\" is not a mat4 value.\n"},
        {"float as int", [&] { return shader->SetInt("u", 1); }, false,
         "Error: Uniform \"u\" is not an integer value.\n"},
        {"array of vec3 as one value", [&] { return shader->SetVec3("list[0]", Vec3(1, 2, 3)); }, false,
         "Error: Uniform \"list[0]\" does not have a size of 1.\n"},
        {"array of vec3 by the array form", [&] { return shader->SetVec3("list", values, 2); }, true, ""},
        {"array form with count 0", [&] { return shader->SetFloat("weights", values, 0); }, false, ""},
        {"missing name", [&] { return shader->SetFloat("nothing", 1); }, false, ""},
        {"one value by an array's name", [&] { return shader->SetFloat("weights", 1); }, false, ""},
        {"array form by the array's name", [&] { return shader->SetFloat("weights", values, 9); }, true, ""},
        {"int", [&] { return shader->SetInt("i", 7); }, true, ""},
    };
    for (const Case& c : cases)
    {
        printed.clear();
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(printed, c.message) << c.name;
    }

    EXPECT_EQ(shader->GetInt("i"), 7);
    // The array received min(count, size) = 3 of the 9 floats.
    GLfloat weights[3] = {0, 0, 0};
    GLuint program = ProgramOf(shader);
    // Each element of an array has its own location, asked for by its indexed name. The table
    // passed the values 1 to 9 with a count of 9, so the last of the three elements must hold 3.
    for (int n = 0; n < 3; ++n)
        glGetUniformfv(program, glGetUniformLocation(program, ("weights[" + std::to_string(n) + "]").c_str()), &weights[n]);
    EXPECT_EQ(weights[2], 3);
    Mat4 m;
    m.i = Vec4(1, 2, 3, 4);
    m.t = Vec4(5, 6, 7, 8);
    EXPECT_TRUE(shader->SetMat4("m", m));
    EXPECT_EQ(shader->GetMat4("m"), m);
    EXPECT_TRUE(shader->SetVec4("c", Vec4(0.25f, 0.5f, 0.75f, 1)));
    EXPECT_EQ(shader->GetVec4("c"), Vec4(0.25f, 0.5f, 0.75f, 1));
    // A getter of the wrong type gives its default, here a zero vector, rather than reading the
    // float.
    EXPECT_EQ(shader->GetVec3("u"), Vec3(0, 0, 0));

    // The float cache: one GL call for an unchanged value, every time for a NaN.
    realuniform1f = __glewUniform1f;
    // From here until the pointer is put back, each glUniform1f call in the process goes through
    // the counter.
    __glewUniform1f = &CountingUniform1f;
    uniform1fcalls = 0;
    EXPECT_TRUE(shader->SetFloat("u", 0.5f));
    EXPECT_TRUE(shader->SetFloat("u", 0.5f));
    EXPECT_EQ(uniform1fcalls, 1);
    shader->SetFloat("u", NAN);
    shader->SetFloat("u", NAN);
    // One call for the two equal values before, and two for the NaNs. A NaN is unequal to itself,
    // so a comparison with the last value sent never finds it unchanged.
    EXPECT_EQ(uniform1fcalls, 3);
    // Put back before anything else runs, so that later tests do not go through this counter.
    __glewUniform1f = realuniform1f;
    EXPECT_TRUE(std::isnan(shader->GetFloat("u")));
    shader->Release();
}

// Standard uniforms are found by name at loading and filled from the driver's state when the
// shader is enabled. The driver's fields must therefore be set before Enable for the program to
// receive them.
TEST_F(ShaderGL, EnableUploadsTheStandardUniforms)
{
    Shader* shader = Program("standard.shader", "uniform vec4 drawcolor; uniform mat4 projectionmatrix; uniform float currenttime;"
                                                " uniform vec2 camerarange; uniform vec3 ambientlight;",
                             "fragData0 += drawcolor + projectionmatrix[0] + vec4(currenttime + camerarange.x + ambientlight.x);");
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(ProgramOf(shader), 0u) << printed;
    // There is one pointer for each known name, null where the program does not have that uniform;
    // this shader declares no entitymatrix.
    EXPECT_NE(shader->standard.drawcolor, nullptr);
    EXPECT_EQ(shader->standard.entitymatrix, nullptr);
    driver->color = Vec4(0.1f, 0.2f, 0.3f, 0.4f);
    driver->projectionmatrix.i = Vec4(2, 0, 0, 0);
    // Drops the lines printed by the load, so that the empty text expected below speaks for Enable
    // alone.
    printed.clear();
    shader->Enable();
    EXPECT_EQ(Shader::GetCurrent(), shader);
    EXPECT_EQ(shader->GetVec4("drawcolor"), Vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(shader->GetMat4("projectionmatrix").i, Vec4(2, 0, 0, 0));
    // No camera: the camera uniforms stay untouched; no world: nor the ambient light.
    EXPECT_EQ(shader->GetVec2("camerarange").x, 0);
    EXPECT_EQ(printed, "");
    shader->Disable();
    // Disable only unbinds the program in GL. The shader stays the current one, so GetCurrent does
    // not tell whether a program is bound.
    EXPECT_EQ(Shader::GetCurrent(), shader);
    // Starts at a value no program can have, so that the 0 below is certain to be GL's answer.
    GLint bound = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ(bound, 0);
    shader->Release();
}

// Not part of the fixture: the GLSL version belongs to the context, and this process already has
// one. The probe runs as a process of its own, where Mesa's override variables are in place before
// its context is made.
TEST(ShaderVersion, OnGLSL330TheVersionLineIsRewrittenInsideTheLine)
{
    TempFolder folder;
    WriteFile(folder / "v.shader", "@OpenGL4.Vertex\n#version 400 core\nin vec3 vertex_position;\n"
                                   "void main() { gl_Position = vec4(vertex_position, 1.0); }\n"
                                   "@OpenGL4.Fragment\n#version 400\nout vec4 fragData0;\n"
                                   "void main() { fragData0 = vec4(1.0); }\n");
    RunResult r = RunProgram({ProbePath("ShaderProbe"), folder / "v.shader"}, folder.Path(),
                             {{"HOME", folder.Path()}, {"MESA_GL_VERSION_OVERRIDE", "3.3COMPAT"},
                              {"MESA_GLSL_VERSION_OVERRIDE", "330"}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("glsl 330\n"), std::string::npos) << r.output;
    // Only the number changes: "#version 400 core" becomes "#version 330 core", and what follows
    // the line is untouched. The fragment stage, which has no profile word, gets none.
    EXPECT_NE(r.output.find("stage 0:[#version 330 core\nin vec3"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("stage 1:[#version 330\nout vec4"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("program 1\n"), std::string::npos) << r.output;
}

// Loads shipped shaders and checks how each gets its matrices. In each row instancing and the bone
// block exclude each other, and default.shader appears twice because the ENTITYMATRIX define
// switches the same file from one to the other.
TEST_F(ShaderGL, TheModelAndEditorShadersLinkOnTheDriver)
{
    struct Case
    {
        const char* path;
        const char* defines;
        bool instancing;
        bool boneblock;
    };
    const Case cases[] = {
        {"Shaders/Model/default.shader", "", true, false},
        {"Shaders/Model/default.shader", "#define ENTITYMATRIX\n", false, true},
        {"Shaders/Model/Flat/Default.shader", "", true, false},
        {"Shaders/Editor/solid.shader", "", true, false},
        {"Shaders/Editor/textured.shader", "", true, false},
        {"Shaders/Model/diffuse.shader", "", true, false},
        {"Shaders/Model/diffuse+normal.shader", "", true, false},
        {"Shaders/Model/diffuse+alphamask.shader", "", true, false},
        {"Shaders/Model/diffuse+normal+alphamask.shader", "", true, false},
        {"Shaders/Model/Animated/default.shader", "", false, true},
        {"Shaders/Model/Animated/diffuse.shader", "", false, true},
        {"Shaders/Model/Animated/diffuse+normal.shader", "", false, true},
        {"Shaders/Model/Animated/diffuse+alphamask.shader", "", false, true},
        {"Shaders/Model/Animated/diffuse+normal+alphamask.shader", "", false, true},
        {"Shaders/Model/Shadow/shadow+alphamask.shader", "", true, false},
        {"Shaders/Model/Shadow/animated.shader", "", false, true},
        {"Shaders/Model/Shadow/animated+alphamask.shader", "", false, true},
    };
    for (const Case& c : cases)
    {
        std::string text = ReadFile(ContentPath(c.path));
        // "#version 400" opens each stage, alone on its first line, and stands nowhere else.
        size_t count = 0;
        // Goes on one character past each match, so every occurrence is counted. Defines are put
        // in after each version line, so a third one, even inside a comment, would receive them as
        // well.
        for (size_t at = text.find("#version"); at != std::string::npos; at = text.find("#version", at + 1)) ++count;
        EXPECT_EQ(count, 2u) << c.path;
        EXPECT_NE(text.find("@OpenGL4.Vertex\n#version 400\n"), std::string::npos) << c.path;
        EXPECT_NE(text.find("@OpenGL4.Fragment\n#version 400\n"), std::string::npos) << c.path;

        Shader* shader = Shader::Load(ContentPath(c.path), 0, c.defines);
        ASSERT_NE(shader, nullptr) << c.path;
        EXPECT_NE(ProgramOf(shader), 0u) << c.path << " " << c.defines << "\n" << printed;
        EXPECT_EQ(shader->instancing, c.instancing) << c.path << " " << c.defines;
        EXPECT_EQ(shader->boneblock, c.boneblock) << c.path << " " << c.defines;
        // The entity matrix comes as a plain uniform exactly where the shader is not instanced; an
        // instanced program has no such uniform.
        EXPECT_EQ(shader->standard.entitymatrix != nullptr, !c.instancing) << c.path << " " << c.defines;
        shader->Release();
    }
}

// A material without a shader of its own draws with the shipped model shader that shows what it
// holds. The shader families are one body each, told apart by the "#define" lines that follow
// each stage's version line.
TEST_F(ShaderGL, ModelShadersByWhatAMaterialHolds)
{
    const int D = GraphicsDriver::DiffuseTexture, N = GraphicsDriver::NormalMap, A = GraphicsDriver::AlphaMask,
              S = GraphicsDriver::Skinned;
    struct Case
    {
        int kind;
        bool shadow;
        const char* path;
    };
    // The normal map and the alpha mask only count together with a diffuse texture: without one, N
    // | A still gives default.shader. In the shadow rows the normal map makes no difference, so D
    // | N gives the plain shadow.shader.
    const Case cases[] = {
        {0, false, "Shaders/Model/default.shader"},
        {N | A, false, "Shaders/Model/default.shader"},
        {D, false, "Shaders/Model/diffuse.shader"},
        {D | N, false, "Shaders/Model/diffuse+normal.shader"},
        {D | A, false, "Shaders/Model/diffuse+alphamask.shader"},
        {D | N | A, false, "Shaders/Model/diffuse+normal+alphamask.shader"},
        {S | N, false, "Shaders/Model/Animated/default.shader"},
        {S | D, false, "Shaders/Model/Animated/diffuse.shader"},
        {S | D | N, false, "Shaders/Model/Animated/diffuse+normal.shader"},
        {S | D | A, false, "Shaders/Model/Animated/diffuse+alphamask.shader"},
        {S | D | N | A, false, "Shaders/Model/Animated/diffuse+normal+alphamask.shader"},
        {D | N, true, "Shaders/Model/Shadow/shadow.shader"},
        {A, true, "Shaders/Model/Shadow/shadow.shader"},
        {D | A, true, "Shaders/Model/Shadow/shadow+alphamask.shader"},
        {S | D | N, true, "Shaders/Model/Shadow/animated.shader"},
        {S | D | N | A, true, "Shaders/Model/Shadow/animated+alphamask.shader"},
    };
    // The driver loads its model shaders by relative path, so the working directory has to be the
    // content folder while they load. The old directory is kept and restored after the loop, since
    // it belongs to the whole process.
    std::string content = ContentPath("");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(content.c_str()), 0);
    // Has to come before the first request below, or the driver would answer with shaders it
    // already holds and nothing would load from this folder.
    ForgetModelShaders();
    for (const Case& c : cases)
    {
        EXPECT_EQ(GraphicsDriver::ModelShaderPath(c.kind, c.shadow), c.path) << c.kind << " " << c.shadow;
        Shader* shader = driver->GetModelShader(c.kind, c.shadow);
        ASSERT_NE(shader, nullptr) << c.path << "\n" << printed;
        EXPECT_NE(ProgramOf(shader), 0u) << c.path << "\n" << printed;
        // The full path proves that the shader was loaded from this content folder and is not one
        // left by an earlier test.
        EXPECT_EQ(shader->GetPath(), content + c.path);
    }
    EXPECT_EQ(chdir(previous), 0);

    // Each family's files, their define lines taken out, are one text from the first section on.
    auto body = [](const std::string& path) {
        std::string text = ReadFile(ContentPath(path)), out;
        // Whatever stands before the first section never reaches the compiler, so the files may
        // differ there.
        text = text.substr(text.find("@OpenGL4.Vertex"));
        size_t at = 0;
        while (at < text.size())
        {
            size_t end = text.find('\n', at);
            // A last line without a line break still counts. As each line is given one on the way
            // out, files that differ only in that compare as equal.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            // Drops only lines that begin with the directive. An indented define stays in and has
            // to be the same in all files of the family.
            if (line.rfind("#define ", 0) != 0) out += line + "\n";
            at = end + 1;
        }
        return out;
    };
    for (const Case& c : cases)
    {
        // One file for each family serves as the measure: the animated shadow shader for the
        // shadow rows and the animated diffuse shader for the others.
        std::string first = c.shadow ? "Shaders/Model/Shadow/animated.shader" : "Shaders/Model/Animated/diffuse.shader";
        std::string path = c.path;
        // These two are left out of the comparison with their families.
        if (path == "Shaders/Model/default.shader" || path == "Shaders/Model/Shadow/shadow.shader") continue;
        EXPECT_EQ(body(path), body(first)) << path;
    }
}

TEST_F(ShaderGL, CopiesCompileWithoutDefinesAndTheCurrentShaderUnbindsWhenDestroyed)
{
    std::string path = Write("c.shader", "@OpenGL4.Vertex\n" + Vertex + "@OpenGL4.Fragment\n" + Fragment);
    Shader* original = Shader::Load(path, 0, "#define X\n");
    ASSERT_NE(original, nullptr);
    Shader* copy = original->Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(ProgramOf(copy), 0u);
    EXPECT_EQ(copy->GetSource(Shader::Vertex), original->GetSource(Shader::Vertex));
    // The copy takes the sections but not the defines, and does not enter the cache. GL therefore
    // gets its vertex source exactly as the file has it, without "#define X".
    EXPECT_EQ(copy->defines, "");
    EXPECT_FALSE(copy->cached);
    EXPECT_EQ(SourceGiven(StageOf(copy, Shader::Vertex)), copy->GetSource(Shader::Vertex));
    copy->Enable();
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ(GLuint(bound), ProgramOf(copy));
    copy->path.clear();
    copy->Release();
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    // GL keeps a deleted program alive as long as it is in use, so a binding of 0 shows that the
    // shader was unbound and not merely deleted.
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
    original->Release();
}

// The check stands before the compiler on every road, not only the load: a program that is sound
// under its defines is checked again when a copy compiles it without them. Bounds on the file and
// on the program with its defines put in are kept before anything is made.
TEST_F(ShaderGL, CopiesAndOversizedProgramsGoThroughTheCheck)
{
    // Without SAFE the vertex stage is a sum of 65536 terms, which overflows the compiler's stack.
    std::string doubling = "#ifndef SAFE\n#define A0 vertex_position.x\n";
    // Each name stands for the one before it twice: A0 is 1 term, A1 is 2, A2 is 4, and A16 is 2
    // to the 16th, or 65536. The file stays small, since the growth happens only in the
    // preprocessor.
    for (int n = 1; n <= 16; ++n)
        doubling += "#define A" + std::to_string(n) + " A" + std::to_string(n - 1) + "+A" + std::to_string(n - 1) + "\n";
    doubling += "#else\n#define A16 1.0\n#endif\n";
    std::string vertex = "#version 400\nin vec3 vertex_position;\n" + doubling + "void main() { gl_Position = vec4(A16); }\n";
    std::string path = Write("guarded.shader", "@OpenGL4.Vertex\n" + vertex + "@OpenGL4.Fragment\n" + Fragment);
    // With SAFE defined, A16 is just 1.0, so the program passes the check and links.
    Shader* guarded = Shader::Load(path, 0, "#define SAFE\n");
    ASSERT_NE(guarded, nullptr) << printed;
    EXPECT_NE(ProgramOf(guarded), 0u);
    // Copying drops the defines, SAFE among them, so the same source now unfolds into the long
    // sum. The copy is still made, but it is refused a program.
    Shader* copy = guarded->Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ProgramOf(copy), 0u);
    EXPECT_NE(printed.find("Error: Shader \"" + path + "\" is refused: it crashed the shader compiler.\n"), std::string::npos)
        << printed;
    copy->path.clear();
    copy->Release();
    guarded->Release();

    printed.clear();
    // The blanks alone are one byte over 4 MiB (4194304 + 1), so the length of the section line in
    // front does not matter.
    std::string large = Write("large.shader", "@OpenGL4.Vertex\n" + std::string((4 << 20) + 1, ' '));
    EXPECT_EQ(Shader::Load(large), nullptr);
    EXPECT_NE(printed.find("Error: Shader file \"" + large + "\" is larger than 4 MiB.\n"), std::string::npos) << printed;
    // 650 KB of version lines in a comment, each becoming 22 bytes of defines: over 1 MiB.
    std::string lines;
    for (int n = 0; n < 50000; ++n) lines += "#version 400\n";
    std::string multiplied = Write("multiplied.shader", "@OpenGL4.Vertex\n" + Vertex + "/*\n" + lines + "*/\n");
    // 50000 times 22 bytes is 1100000, above the limit of 1048576, while the file itself stays
    // well below both limits. It takes the defines to make it too large, and a refused load gives
    // null instead of a shader without a program.
    EXPECT_EQ(Shader::Load(multiplied, 0, "#define LONGER_NAME 1\n"), nullptr);
    EXPECT_NE(printed.find("Error: Shader \"" + multiplied + "\" is refused: its program is larger than 1 MiB.\n"),
              std::string::npos) << printed;
}

namespace
{
    // The same counting as for glUniform1f above, for one call that takes a single vector and one
    // that takes an array.
    int uniform4fcalls = 0, uniform2fvcalls = 0;
    PFNGLUNIFORM4FPROC realuniform4f = nullptr;
    PFNGLUNIFORM2FVPROC realuniform2fv = nullptr;
    void GLAPIENTRY CountingUniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
    {
        ++uniform4fcalls;
        realuniform4f(location, x, y, z, w);
    }
    void GLAPIENTRY CountingUniform2fv(GLint location, GLsizei count, const GLfloat* values)
    {
        ++uniform2fvcalls;
        realuniform2fv(location, count, values);
    }
}

// Vector, matrix and array uniforms keep what they last sent: 2D drawing sends the same colour,
// corners and projection rectangle after rectangle. A changed value, or another element count,
// is sent again, and what the program holds is always the last value given.
TEST_F(ShaderGL, UnchangedVectorUniformsAreNotSentAgain)
{
    // Reading corners[3] keeps all four elements in the linked program, so that a count of 4 is
    // not cut short.
    Shader* shader = Program("cache.shader", "uniform vec4 c; uniform vec2 corners[4];",
                             "fragData0 += vec4(c.x + corners[3].x);");
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(ProgramOf(shader), 0u) << printed;
    // The real functions are saved before the counters go in, since the counters pass every call
    // on to them.
    realuniform4f = __glewUniform4f;
    realuniform2fv = __glewUniform2fv;
    __glewUniform4f = &CountingUniform4f;
    __glewUniform2fv = &CountingUniform2fv;
    uniform4fcalls = uniform2fvcalls = 0;

    shader->SetVec4("c", Vec4(1, 0, 0, 1));
    shader->SetVec4("c", Vec4(1, 0, 0, 1));
    EXPECT_EQ(uniform4fcalls, 1);
    shader->SetVec4("c", Vec4(0, 1, 0, 1));
    shader->SetVec4("c", Vec4(1, 0, 0, 1));
    // Going back to an earlier colour is sent again: a new value is compared only with the last
    // one sent, not with all that came before.
    EXPECT_EQ(uniform4fcalls, 3);
    EXPECT_EQ(shader->GetVec4("c"), Vec4(1, 0, 0, 1));

    // Four x, y pairs, the corners of a 4 by 4 square; the second array equals the first two of
    // them.
    const float four[8] = {0, 0, 4, 0, 4, 4, 0, 4}, two[4] = {0, 0, 4, 0};
    shader->SetVec2("corners", four, 4);
    shader->SetVec2("corners", four, 4);
    EXPECT_EQ(uniform2fvcalls, 1);
    // The first two elements alone are another call, though they equal what is there.
    shader->SetVec2("corners", two, 2);
    EXPECT_EQ(uniform2fvcalls, 2);
    // Only the very last float differs, 9 instead of 4, so a comparison that stopped short of the
    // whole array would miss the change.
    const float moved[8] = {0, 0, 4, 0, 4, 4, 0, 9};
    shader->SetVec2("corners", moved, 4);
    EXPECT_EQ(uniform2fvcalls, 3);
    GLuint program = ProgramOf(shader);
    GLfloat last[2] = {0, 0};
    // Reads the changed element back from GL, to show that the send not only took place but left
    // the new value in the program.
    glGetUniformfv(program, glGetUniformLocation(program, "corners[3]"), last);
    EXPECT_EQ(last[1], 9);

    // The counters go out before the shader is released and before another test can draw through
    // them.
    __glewUniform4f = realuniform4f;
    __glewUniform2fv = realuniform2fv;
    shader->Release();
}

// Shaders that a hostile or careless game ships, run by the player (and by the sanitized player of
// tools/sanitize.sh): each fails its load with an "Error: " line within seconds and the game goes
// on, whether a script loads it, a material names it, or it stands in for an engine drawing or
// editor shader. A game's sound shader still loads and draws; the engine's own skip the check.
#include "render/TgaFrame.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    size_t Lines(const std::string& text)
    {
        size_t n = 0;
        for (char c : text) n += c == '\n';
        return n;
    }

    // A shader file: a vertex stage of the declarations and main's body, a plain fragment stage.
    std::string Program(const std::string& declarations, const std::string& body)
    {
        return "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\n" + declarations + "\nvoid main()\n{\n" + body +
               "\n}\n@OpenGL4.Fragment\n#version 400\nout vec4 fragData0;\nvoid main() { fragData0 = vec4(1.0); }\n";
    }

    struct Hostile
    {
        std::string name;
        std::string file;
        // Why the player refuses it: the first limit the compiler reaches, which for the memory
        // eaters depends on how fast the machine is (a loaded one hits the clock first).
        std::vector<std::string> reasons;
    };

    const std::string Memory = "compiling it took more than 1024 MiB";

    // A game's own drawing shader: the context's rectangles come out green.
    const char* const GreenRectangles = R"(@OpenGL4.Vertex
#version 400
uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
in vec3 vertex_position;
void main() { gl_Position = projectionmatrix * (drawmatrix * vec4(position[gl_VertexID] + offset, 0.0, 1.0)); }
@OpenGL4.Fragment
#version 400
out vec4 fragData0;
void main() { fragData0 = vec4(0.0, 1.0, 0.0, 1.0); }
)";
    const std::string Clock = "it did not compile within 4 seconds";

    std::vector<Hostile> HostileShaders()
    {
        std::vector<Hostile> cases;
        // Sixteen defines, each doubling a sum: a sum of 65536 terms overflows the compiler's stack.
        std::string doubling = "#define A0 vertex_position.x\n";
        for (int n = 1; n <= 16; ++n)
            doubling += "#define A" + std::to_string(n) + " A" + std::to_string(n - 1) + "+A" + std::to_string(n - 1) + "\n";
        cases.push_back({"doubling", Program(doubling, "gl_Position = vec4(A16);"),
                         {"it crashed the shader compiler"}});
        // Macros nested eight deep, each using the one below ten times: 10^8 tokens.
        std::string nested = "#define B0 1.0+\n";
        for (int n = 1; n <= 8; ++n)
        {
            nested += "#define B" + std::to_string(n);
            for (int use = 0; use < 10; ++use) nested += " B" + std::to_string(n - 1);
            nested += "\n";
        }
        cases.push_back({"nested", Program(nested, "gl_Position = vec4(B8 1.0);"), {Memory, Clock}});
        // Huge arrays, a local one and a global of the other declaration form.
        cases.push_back({"array", Program("", "float a[200000000]; a[7] = 1.0; gl_Position = vec4(a[gl_VertexID]);"),
                         {Memory, Clock}});
        cases.push_back({"globalarray", Program("vec4[100000000] g;", "g[3] = vec4(1.0); gl_Position = g[gl_VertexID];"),
                         {Memory, Clock}});
        // Functions each calling the one before twice: 16384 inlined copies compile for minutes.
        std::string calls = "float f0(float x) { return sin(x * 1.0001) + 0.5; }\n";
        for (int n = 1; n <= 14; ++n)
        {
            calls += "float f" + std::to_string(n) + "(float x) { return f" + std::to_string(n - 1) + "(x) + f" +
                     std::to_string(n - 1) + "(x * 0.5); }\n";
        }
        cases.push_back({"slow", Program(calls, "gl_Position = vec4(f14(vertex_position.x));"), {Clock}});
        return cases;
    }

    const std::string Window = "window = Window:Create('Test', 0, 0, 64, 48)\ncontext = Context:Create(window)\n";
}

// Each file fails its load within seconds, in the sandbox; the verdicts go to the per-user folder,
// where the next run finds them.
TEST(HostileShader, EachFailsItsLoadWithinSecondsAndTheGameGoesOn)
{
    const std::vector<Hostile> cases = HostileShaders();
    GameRun run;
    std::string script = Window;
    for (const Hostile& c : cases)
    {
        ASSERT_LT(c.file.size(), 1024u) << c.name;
        WriteFile(run.game / ("Shaders/" + c.name + ".shader"), c.file);
        script += "do local t = Time:Millisecs() local s = Shader:Load('Shaders/" + c.name + ".shader') "
                  "print('" + c.name + "', s == nil, Time:Millisecs() - t < 10000) end\n";
    }
    run.Script(script + "print('goes on')\n");
    for (int pass = 0; pass < 2; ++pass)
    {
        RunResult r = run.Run({"-sandbox"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Has(r, "\ngoes on\n")) << r.output;
        for (const Hostile& c : cases)
        {
            const std::string path = run.game / ("Shaders/" + c.name + ".shader");
            EXPECT_TRUE(Has(r, "\n" + c.name + "\ttrue\ttrue\n")) << c.name << "\n" << r.output;
            EXPECT_TRUE(Has(r, "Error: Shader \"" + path + "\" is refused: ")) << c.name << "\n" << r.output;
            bool named = false;
            for (const std::string& reason : c.reasons)
                named = named || Has(r, path + "\" is refused: " + reason + ".\n");
            EXPECT_TRUE(named) << c.name << "\n" << r.output;
            EXPECT_TRUE(Has(r, "Error: Failed to load shader \"" + path + "\"\n")) << c.name << "\n" << r.output;
        }
        EXPECT_EQ(Lines(ReadFile(run.home / ".morvantis/shaderchecks.txt")), cases.size()) << "pass " << pass;
    }
}

// The same refusal where the engine loads a game's file: a material's shader line, the drawing
// shader of the first DrawRect (and of lines and outlines), and the editor shader of a camera's
// solid render mode. Nothing is drawn with them and the game goes on.
TEST(HostileShader, RefusedWhereAMaterialTheDrawingOrTheEditorShaderIsLoaded)
{
    const std::string doubling = HostileShaders()[0].file;
    GameRun run;
    CopyContent(run.game.Path());
    WriteFile(run.game / "Shaders/Hostile/doubling.shader", doubling);
    WriteFile(run.game / "Shaders/Drawing/drawprimitive.shader", doubling);
    WriteFile(run.game / "Shaders/Editor/solid.shader", doubling);
    WriteFile(run.game / "Materials/hostile.mat", "shader=Shaders/Hostile/doubling.shader\n");
    run.Script(Window + R"(
local material = Material:Load('Materials/hostile.mat')
print('material', material ~= nil, material:GetShader(0) == nil)
context:DrawRect(2, 2, 10, 10)
context:DrawLine(2, 2, 10, 2)
context:DrawRect(2, 2, 10, 10, 1)
world = World:Create()
local camera = Camera:Create()
camera:SetRenderMode(1)
local box = Model:Box()
box:SetPosition(0, 0, 3)
world:Render()
context:Sync()
print('goes on')
)");
    RunResult r = run.Run({"-sandbox"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nmaterial\ttrue\ttrue\n")) << r.output;
    for (const char* path : {"Shaders/Hostile/doubling.shader", "Shaders/Drawing/drawprimitive.shader", "Shaders/Editor/solid.shader"})
        EXPECT_TRUE(Has(r, "Error: Shader \"" + run.game / path + "\" is refused: ")) << path << "\n" << r.output;
    EXPECT_FALSE(Has(r, "Assert failed.")) << r.output;
    EXPECT_TRUE(Has(r, "\ngoes on\n")) << r.output;
}

// A game's own drawing shader (every rectangle green) passes the check once and draws; the
// engine's shaders a 3D frame loads, with and without their defines, are never checked.
TEST(HostileShader, AGameShaderDrawsAndTheEngineShadersSkipTheCheck)
{
    SceneRun run;
    WriteFile(run.game / "Shaders/Drawing/drawprimitive.shader", GreenRectangles);
    const std::string script = SceneRun::RedBox + R"(
world:Render()
context:SetColor(1, 1, 1, 1)
context:DrawRect(4, 4, 20, 10)
context:Screenshot()
print('done')
)";
    const std::string verdicts = run.home / ".morvantis/shaderchecks.txt";
    for (int pass = 0; pass < 2; ++pass)
    {
        const RunResult& r = run.RunScene(script);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Has(r, "\ndone\n")) << r.output;
        EXPECT_FALSE(Has(r, "is refused")) << r.output;
        TgaFrame frame = run.Frame(pass + 1);
        EXPECT_TRUE(frame.Is(10, 8, 0, 255, 0)) << frame.At(10, 8, 0) << " " << frame.At(10, 8, 1);
        // The red box, lit by the engine's shaders, in the middle.
        EXPECT_GT(frame.At(80, 60, 0), 60);
        EXPECT_LT(frame.At(80, 60, 1), 20);
        // One program checked, the game's drawing shader; the second run finds its verdict.
        std::string kept = ReadFile(verdicts);
        EXPECT_EQ(Lines(kept), 1u) << kept;
        EXPECT_EQ(kept.find(" safe\r\n"), 64u) << kept;
    }
}

// An engine file skips the check only with the defines the engine loads it with, or none: under
// any other set (a define the engine never writes, a value or an order of its own names it never
// uses, another file's set) a sandboxed game's load runs the helper, as for the game's own file.
// The helper's runs are counted by the verdicts they leave, one per program: none in a lit frame
// with shadows and the engine's sets loaded by the script, one for each other set.
TEST(HostileShader, AnEngineFileUnderDefinesTheEngineNeverPassesIsChecked)
{
    struct Case
    {
        const char* file;
        const char* defines;
        bool checked;
    };
    const Case cases[] = {
        {"Lighting/directionallight", "#define SAMPLES 1\\n#define KERNEL 5\\n#define SHADOWSTAGES 4\\n#define USESHADOW\\n", false},
        {"Lighting/directionallight", "", false},
        {"Lighting/spotlight", "#define SAMPLES 1\\n#define KERNEL 2\\n", false},
        {"Terrain/clipmap", "#define TERRAIN_LAYER_DIFFUSE0\\n#define TERRAIN_LAYER_NORMAL0\\n", false},
        {"Terrain/clipmap", "", false},
        {"Model/default", "", false},
        {"Lighting/directionallight", "#define KERNEL 999\\n", true},
        {"Lighting/directionallight", "#define SAMPLES 1\\n#define KERNEL 2\\n#define SHADOWSTAGES 4\\n", true},
        {"Lighting/ambientlight", "#define SAMPLES 3\\n", true},
        {"Lighting/pointlight", "#define SAMPLES 1\\n#define KERNEL 3\\n#define SHADOWSTAGES 3\\n", true},
        {"Terrain/clipmap", "#define TERRAIN_LAYER_NORMAL0\\n#define TERRAIN_LAYER_DIFFUSE0\\n", true},
        {"Model/default", "#define ENTITYMATRIX\\n", true},
    };
    SceneRun run;
    const std::string verdicts = run.home / ".morvantis/shaderchecks.txt";
    for (bool checked : {false, true})
    {
        std::string script = "window = Window:Create('Test', 0, 0, 64, 48)\ncontext = Context:Create(window)\n";
        if (!checked)
        {
            script += R"(world = World:Create()
local camera = Camera:Create()
local sun = DirectionalLight:Create()
sun:SetRotation(45, 30, 0)
sun:SetShadowMode(Light.Static + Light.Dynamic)
local point = PointLight:Create()
point:SetPosition(1, 0, 2)
local spot = SpotLight:Create()
spot:SetPosition(-1, 0, 1)
local box = Model:Box()
box:SetPosition(0, 0, 3)
world:Render()
context:Sync()
)";
        }
        size_t count = 0;
        for (const Case& c : cases)
        {
            if (c.checked != checked) continue;
            ++count;
            script += std::string("print('loaded', Shader:Load('Shaders/") + c.file + ".shader', 0, '" + c.defines + "') ~= nil)\n";
        }
        run.Script(script + "print('done')\n");
        RunResult r = run.Run({"-sandbox"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Has(r, "\ndone\n")) << r.output;
        EXPECT_FALSE(Has(r, "is refused")) << r.output;
        size_t loaded = 0;
        for (size_t at = r.output.find("\nloaded\ttrue\n"); at != std::string::npos; at = r.output.find("\nloaded\ttrue\n", at + 1))
            ++loaded;
        EXPECT_EQ(loaded, count) << r.output;
        std::string kept = ReadFile(verdicts);
        EXPECT_EQ(Lines(kept), checked ? count : 0u) << (checked ? "other defines" : "the engine's") << "\n" << kept;
    }
}

// The helper's memory is its own: a game that holds more than the helper's limit itself (here 1.1
// GiB of strings) still gets a harmless shader of its own through the check. The peak that wait4
// reports of a child counts the parent's pages from before the child's exec.
TEST(HostileShader, AGameHoldingMuchMemoryStillGetsItsShaderThrough)
{
    SceneRun run;
    WriteFile(run.game / "Shaders/Drawing/drawprimitive.shader", GreenRectangles);
    const RunResult& r = run.RunScene(R"(
local held = {}
for i = 1, 1100 do held[i] = string.rep('x', 1048576 - 8) .. string.format('%08d', i) end
context:SetColor(1, 1, 1, 1)
context:DrawRect(4, 4, 20, 10)
context:Screenshot()
print('held ' .. #held)
)");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nheld 1100\n")) << r.output;
    EXPECT_FALSE(Has(r, "is refused")) << r.output;
    EXPECT_TRUE(run.Frame(1).Is(10, 8, 0, 255, 0));
    EXPECT_NE(ReadFile(run.home / ".morvantis/shaderchecks.txt").find(" safe\r\n"), std::string::npos);
}

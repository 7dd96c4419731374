// A two-bone skinned model through the player at 160x120: its skinned material's shader reads the
// "bonematrices" block and "entitymatrix", and a pixel that only the bent pose covers changes colour
// when the sequence plays.
#include "TgaFrame.h"
#include "support/Harness.h"
#include "support/ModelWriter.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;
using namespace MorvantisTest::ModelFile;

namespace
{
    // The model shader with skinning: each vertex carried by up to four bones' matrices.
    const char* SkinnedShader = R"(# Skinned model shader of the tests.
# Reads: vertex_position, vertex_normal, vertex_color, vertex_boneindices, vertex_boneweights,
#   entitymatrix (the instance matrix, colour in the rows' w), the "bonematrices" block,
#   projectioncameramatrix, materialcolordiffuse. Writes the G-buffer.
@OpenGL4.Vertex
#version 400
uniform mat4 projectioncameramatrix;
uniform mat4 entitymatrix;
layout(std140) uniform bonematrices
{
    mat4 bone[256];
} bones;
in vec3 vertex_position;
in vec3 vertex_normal;
in vec4 vertex_color;
in ivec4 vertex_boneindices;
in vec4 vertex_boneweights;
out vec4 ex_color;
out vec3 ex_normal;
void main()
{
    mat4 skin = bones.bone[vertex_boneindices.x] * vertex_boneweights.x + bones.bone[vertex_boneindices.y] * vertex_boneweights.y
        + bones.bone[vertex_boneindices.z] * vertex_boneweights.z + bones.bone[vertex_boneindices.w] * vertex_boneweights.w;
    mat4 m = entitymatrix;
    vec4 instancecolor = vec4(m[0].w, m[1].w, m[2].w, m[3].w);
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    vec3 p = (skin * vec4(vertex_position, 1.0)).xyz;
    gl_Position = projectioncameramatrix * (m * vec4(p, 1.0));
    ex_normal = mat3(m) * mat3(skin) * vertex_normal;
    ex_color = vec4(1.0 - vertex_color.rgb, vertex_color.a) * vec4(1.0 - instancecolor.rgb, instancecolor.a);
}
@OpenGL4.Fragment
#version 400
uniform vec4 materialcolordiffuse;
in vec4 ex_color;
in vec3 ex_normal;
out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;
void main()
{
    fragData0 = ex_color * materialcolordiffuse;
    fragData1 = vec4(normalize(ex_normal) * 0.5 + 0.5, 1.0);
    fragData2 = vec4(0.0);
}
)";
}

// An arm of two segments, 0.5 wide: the lower one (y 0..1) on bone 0, the upper one (y 1..2) on
// bone 1, which the sequence's second key turns 90 degrees about z so that it points along +x.
TEST(SkinnedModel, BentPoseCoversNewPixels)
{
    SceneRun run;
    WriteFile(run.game / "Shaders/Model/skinned.shader", SkinnedShader);
    WriteFile(run.game / "Models/skinned.mat", "diffuse=1,1,1,1\ncullbackfaces=0\nshader=Shaders/Model/skinned.shader\n");
    ModelChunk surface = SurfaceChunk({
        FloatArray(1, 3, {-0.25f, 0, 0, -0.25f, 1, 0, 0.25f, 1, 0, 0.25f, 0, 0, -0.25f, 1, 0, -0.25f, 2, 0, 0.25f, 2, 0, 0.25f, 1, 0}),
        FloatArray(2, 3, std::vector<float>{0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}),
        IndiceChunk(4, 2, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}),
        ByteArray(7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}),
        ByteArray(8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}),
        PropertiesChunk({{"material", "skinned.mat"}}),
    });
    ModelChunk upper = BoneChunk(TranslationMatrix(0, 1, 0), 1,
                                 {AnimationChunk({TranslationMatrix(0, 1, 0), RollMatrix(-90, 0, 1, 0)}, "bend")});
    ModelChunk file = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {surface, BoneChunk(TranslationMatrix(0, 0, 0), 0, {upper})})});
    WriteFile(run.game / "Models/arm.mdl", file.Bytes());
    RunResult result = run.RunScene(R"(
local camera = Camera:Create()
camera:SetLightingMode(0)
local arm = Model:Load("Models/arm.mdl")
arm:SetColor(1, 0, 0)
arm:SetPosition(0, 0, 5)
world:Render()
context:Screenshot()
arm:SetAnimationFrame(1, 1, "bend")
world:Render()
context:Screenshot()
arm:SetAnimationFrame(0)
world:Render()
context:Screenshot()
)", "Skin");
    ASSERT_EQ(result.status, 0) << result.output;
    TgaFrame rest = run.Frame(1), bent = run.Frame(2), back = run.Frame(3);
    ASSERT_EQ(rest.width, 160) << result.output;
    ASSERT_EQ(bent.width, 160) << result.output;
    // Pixels at (80 + x / 5 x 60, 60 - y / 5 x 60): the lower segment stays, the upper one swings
    // from (0, 1.8) to (0.75, 1).
    EXPECT_TRUE(rest.Near(80, 54, 255, 0, 0)) << result.output;
    EXPECT_TRUE(rest.Near(80, 39, 255, 0, 0));
    EXPECT_TRUE(rest.Near(89, 48, 0, 0, 0));
    EXPECT_TRUE(bent.Near(80, 54, 255, 0, 0));
    EXPECT_TRUE(bent.Near(80, 39, 0, 0, 0));
    EXPECT_TRUE(bent.Near(89, 48, 255, 0, 0));
    EXPECT_TRUE(back.Near(89, 48, 0, 0, 0));
    EXPECT_TRUE(back.Near(80, 39, 255, 0, 0));
}

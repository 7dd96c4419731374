// Surfaces, materials and shaders as a game's script sees them, through the player under Xvfb:
// overload forms and their errors, pushed-back names, checked indices and the one-float array forms.
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

TEST(MeshScript, SurfacesBuildVertexByVertex)
{
    GameRun run;
    // Each print starts with a label, so that an expected line below can match only its own step.
    // Errors are caught with pcall, which lets the script run to its end.
    run.Script(R"(
local s = Surface:Create()
print("first", s:AddVertex(Vec3(1, 2, 3)), s:AddVertex(1, 2, 3), s:AddVertex(1, 2, 3, 0, 1, 0, 0.5, 0.5))
local a, b = s:GetVertexColor(0), s:GetVertexTexCoords(2, 1)
print("defaults", a.x, a.w, s:GetVertexNormal(0).y, s:GetVertexTexCoords(2).x, b.x)
s:SetVertexColor(2, Vec4(1, 0, 0, 1))
s:SetVertexColor(1, 0, 1, 0, 1)
print("colors", s:GetVertexColor(2).y, s:GetVertexColor(1).x, s:GetVertexColor(1).y)
s:AddTriangle(0, 1, 2)
local target = Surface:Plane()
s:Add(target, Mat4())
print("added", target:CountVertices(), target:CountTriangles(), target:GetTriangleVertex(2, 0),
      target:GetTriangleVertex(2, 1), target:GetTriangleVertex(2, 2), s:CountVertices())
print("plane", Surface:Plane():CountVertices(), Surface:Plane(2, 3):CountTriangles())
local ok, message = pcall(function() s:SetVertexColor(0, 1, 0, 0) end)
print("three numbers", ok, message)
ok, message = pcall(function() s:Add(nil, Mat4()) end)
print("add nil", ok, message)
local empty = Surface:Create()
print("no positions", empty:GetVertexPosition(0).x, empty:CountVertices())
s:SetMaterial(nil)
print("material", s:GetMaterial())
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    // AddVertex returns the index of the new vertex in each of its three forms.
    EXPECT_TRUE(Has(r, "first\t0\t1\t2\n")) << r.output;
    // A vertex added by position alone is white with a zero normal. The eight-number form fills
    // texture coordinate set 0 with 0.5 and leaves set 1 at zero.
    EXPECT_TRUE(Has(r, "defaults\t1\t1\t0\t0.5\t0\n")) << r.output;
    EXPECT_TRUE(Has(r, "colors\t0\t0\t1\n")) << r.output;
    // Add appends the surface to its argument, not the other way round. The plane's 4 vertices and
    // 2 triangles become 7 and 3, the new triangle's indices 0, 1, 2 shift by 4 to 4, 5, 6, and
    // the source keeps its 3 vertices.
    EXPECT_TRUE(Has(r, "added\t7\t3\t4\t5\t6\t3\n")) << r.output;
    // The arguments are cell counts: 2 by 3 cells of two triangles each make 12.
    EXPECT_TRUE(Has(r, "plane\t4\t12\n")) << r.output;
    // An index and three numbers match no overload, as the colour needs four numbers or a Vec4;
    // the error names the function.
    EXPECT_TRUE(Has(r, "three numbers\tfalse\t")) << r.output;
    EXPECT_TRUE(Has(r, "error in function 'SetVertexColor'.")) << r.output;
    EXPECT_TRUE(Has(r, "add nil\tfalse\t")) << r.output;
    EXPECT_TRUE(Has(r, "error in function 'Add'.")) << r.output;
    // Index 0 of a surface without positions reads as zero instead of raising the index error
    // tested below.
    EXPECT_TRUE(Has(r, "no positions\t0\t0\n")) << r.output;
    EXPECT_TRUE(Has(r, "material\tnil\n")) << r.output;
}

// The engine's message, as a script error the game can catch; the surface stays as it was.
TEST(MeshScript, HostileIndicesAreScriptErrorsWithTheRuledMessage)
{
    struct Case
    {
        const char* call;
    };
    // The surface has 3 vertices, 3 indices and 1 triangle, so the calls cover negative indices,
    // ones far outside, and 3, the first one past the end.
    const Case cases[] = {{"s:AddIndice(-1)"}, {"s:AddTriangle(0, 1, 9)"}, {"s:GetVertexPosition(5)"},
                          {"s:SetVertexColor(-3, 1, 1, 1, 1)"}, {"s:GetTriangleVertex(4, 0)"},
                          {"s:GetIndiceVertex(70000)"}, {"s:SetVertexNormal(3, 1, 0, 0)"}};
    for (const Case& c : cases)
    {
        GameRun run;
        run.Script(std::string("local s = Surface:Create()\ns:AddVertex(0, 0, 0)\ns:AddVertex(1, 0, 0)\n"
                               "s:AddVertex(0, 1, 0)\ns:AddTriangle(0, 1, 2)\n") +
                   "print(pcall(function() " + c.call + " end))\n"
                   "print('survived', s:CountVertices(), s:CountIndices())\n");
        RunResult r = run.Run();
        EXPECT_EQ(r.status, 0) << c.call << "\n" << r.output;
        EXPECT_TRUE(Has(r, "false\t[string \"" + run.game.Path() + "/Scripts/Main.lua\"]:6: Invalid vertex indice.\n"))
            << c.call << "\n" << r.output;
        // AddTriangle(0, 1, 9) has two good indices before the bad one, so an unchanged count of 3
        // shows that none is added before the check fails.
        EXPECT_TRUE(Has(r, "survived\t3\t3\n")) << c.call;
    }
}

TEST(MeshScript, MaterialsAndShaders)
{
    GameRun run;
    CopyContent(run.game.Path());
    // Both uniforms feed the output colour, because a GLSL compiler may drop unused ones and
    // setting them by name would then fail.
    WriteFile(run.game / "Shaders/u.shader", "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\n"
                                             "void main() { gl_Position = vec4(vertex_position, 1.0); }\n"
                                             "@OpenGL4.Fragment\n#version 400\nuniform float u;\nuniform vec3 v;\n"
                                             "out vec4 fragData0;\nvoid main() { fragData0 = vec4(u + v.x); }\n");
    run.Script(R"(
local m = Material:Create()
print("colors", m:GetColor().x, m:GetColor(1).x, m:GetColor(5).x, m:GetDepthTestMode(), m:GetDepthMaskMode())
m:SetColor(0.25, 0.5, 0.75)
m:SetColor(1, 1, 1, 0.5, 9)
print("color", m:GetColor().z, m:GetColor().w)
print("named", m:SetVec3("k", Vec3(1, 2, 3)), m:SetVec3("j", 1, 2, 3), m:GetVec3("k").z, m:GetVec3("j").y)
print("float", m:GetFloat("k"))
print("texture path", m:SetTexture("missing.tex", 3))
local ok, message = pcall(function() m:SetTexture("missing.tex") end)
print("texture without index", ok, message)
print("shader path", m:SetShader("Shaders/Model/default.shader"))
print("shader kept", m:GetShader() ~= nil, m:GetShader(7))
m:SetShader(nil)
print("shader emptied", m:GetShader())
local s, path = Shader:Load("Shaders/u.shader")
print("load", s ~= nil, path)
print("single", s:SetFloat("u", 0.5))
print("array", s:SetFloat("u", 0.25, 1))
print("get", s:GetFloat("u"))
print("compile out of range", s:Compile(7), s:Compile(-1))
local d, p2, defines = Shader:Load("Shaders/u.shader", 0, "#define X\n")
print("full load", d ~= nil, d ~= s, p2, defines == "#define X\n")
ok, message = pcall(function() s:SetFloat("u", 0.5, 2) end)
print("count 2", ok, message)
ok, message = pcall(function() s:SetVec3("v", 0.5, 1) end)
print("vec3 count 1", ok, message)
ok, message = pcall(function() s:SetVec3("v", 0.5) end)
print("vec3 number", ok, message)
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    // Colour index 5 is out of range and reads as zeros. The depth test mode reaches the script as
    // a number, the depth mask mode as a boolean.
    EXPECT_TRUE(Has(r, "colors\t1\t0.5\t0\t1\ttrue\n")) << r.output;
    // The write to colour 9 is ignored, so alpha is still the 1 filled in by the three-number
    // form, not 0.5.
    EXPECT_TRUE(Has(r, "color\t0.75\t1\n")) << r.output;
    // String arguments are handed back after a call's own results. SetVec3 has no result, so the
    // name comes first, and Lua keeps just the first value of a call that is not last in the list.
    EXPECT_TRUE(Has(r, "named\tk\tj\t3\t2\n")) << r.output;
    // As the last argument the call passes on both its values: 0, because k holds a Vec3, and the
    // name.
    EXPECT_TRUE(Has(r, "float\t0\tk\n")) << r.output;
    EXPECT_TRUE(Has(r, "texture path\tfalse\tmissing.tex\n")) << r.output;
    EXPECT_TRUE(Has(r, "texture without index\tfalse\t")) << r.output;
    EXPECT_TRUE(Has(r, "error in function 'SetTexture'.")) << r.output;
    EXPECT_TRUE(Has(r, "shader path\ttrue\tShaders/Model/default.shader\n")) << r.output;
    // An index without a shader gives nil rather than an error.
    EXPECT_TRUE(Has(r, "shader kept\ttrue\tnil\n")) << r.output;
    EXPECT_TRUE(Has(r, "shader emptied\tnil\n")) << r.output;
    EXPECT_TRUE(Has(r, "load\ttrue\tShaders/u.shader\n")) << r.output;
    EXPECT_TRUE(Has(r, "single\ttrue\tu\n")) << r.output;
    // The form with a count also returns the value after the name, as a one-element array would
    // come back.
    EXPECT_TRUE(Has(r, "array\ttrue\tu\t0.25\n")) << r.output;
    // The later write wins: 0.25 from the count form, not the 0.5 set before it.
    EXPECT_TRUE(Has(r, "get\t0.25\tu\n")) << r.output;
    EXPECT_TRUE(Has(r, "compile out of range\tfalse\tfalse\n")) << r.output;
    // Loading the same file with defines gives a shader object of its own, and both path and
    // defines are pushed back.
    EXPECT_TRUE(Has(r, "full load\ttrue\ttrue\tShaders/u.shader\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "count 2\tfalse\t")) << r.output;
    // The script passes a single number, so a count of 2 would ask for more floats than there are.
    EXPECT_TRUE(Has(r, "only a count of 1 of a float fits.")) << r.output;
    // The count form exists for floats alone; a Vec3 uniform takes neither one number with a count
    // nor one number by itself.
    EXPECT_TRUE(Has(r, "vec3 count 1\tfalse\t")) << r.output;
    EXPECT_TRUE(Has(r, "vec3 number\tfalse\t")) << r.output;
    EXPECT_TRUE(Has(r, "error in function 'SetVec3'.")) << r.output;
    // SetShader(nil) has to empty the slot and must not be taken for a load of an empty path,
    // which would print this error.
    EXPECT_FALSE(Has(r, "Error: Failed to load shader \"\"")) << r.output;
}

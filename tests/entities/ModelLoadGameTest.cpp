// Model files through the player: one read shared by the instances of a path, the factory deleted
// after the last instance, unmanaged loads, missing, broken and empty files, and the animation
// functions as scripts call them.
#include "support/Harness.h"
#include "support/ModelWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace MorvantisTest;
using namespace MorvantisTest::ModelFile;

namespace
{
    // Writes small model files into a game folder, runs a Lua script against them and searches the
    // captured text for expected lines. Log messages and script prints arrive in one stream, so
    // their counts and order show when a file was read and when its factory was deleted. Each test
    // asserts a zero exit status first, since the searches mean little after a failed run.
    int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::string Quad() { return VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(0, 0, 1, 1, 0)})}).Bytes(); }
}

TEST(ModelLoadGame, CacheSharesOneReadAmongInstances)
{
    GameRun run;
    WriteFile(run.game / "Models/quad.mdl", Quad());
    // A bare chunk holding a matrix, without the version chunk that wraps the good files.
    WriteFile(run.game / "Models/bad.mdl", ModelChunk(2, ModelChunk::Matrix(TranslationMatrix(0, 0, 0))).Bytes());
    WriteFile(run.game / "Models/tiny.mdl", std::string(5, '\1'));
    run.Script(R"(
world = World:Create()
print("---")
local a = Model:Load("Models/quad.mdl")
local b = Model:Load("Models/quad.mdl")
print("classes", a:GetClassName(), a ~= b)
a:GetSurface(0):SetVertexPosition(0, 5, 6, 7)
print("shared", b:GetSurface(0):GetVertexPosition(0).x)
a:Release()
print("released a")
b:Release()
print("released b")
local c = Model:Load("Models/quad.mdl", Asset.Unmanaged)
local d = Model:Load("Models/quad.mdl", Asset.Unmanaged)
print("unmanaged", c:GetSurface(0):GetVertexPosition(0).x, d:GetSurface(0) ~= c:GetSurface(0))
c:Release()
d:Release()
print("missing", Model:Load("Models/missing.mdl"))
print("broken", Model:Load("Models/bad.mdl"))
print("tiny", Model:Load("Models/tiny.mdl"))
)");
    RunResult result = run.Run();
    ASSERT_EQ(result.status, 0) << result.output;
    std::string out = ScriptOutputLines(result.output);
    std::string path = run.game.Path() + "/Models/quad.mdl";
    EXPECT_NE(out.find("classes\tModel\ttrue"), std::string::npos) << out;
    // Vertex 0 starts at x 0 and is set to 5 through a. Reading 5 through b shows that the two
    // instances use one surface.
    EXPECT_NE(out.find("shared\t5"), std::string::npos) << out;
    // One read for the two cached instances, two for the unmanaged ones.
    EXPECT_EQ(Count(out, "Loading model \"" + path + "\"\n"), 3) << out;
    size_t released = out.find("released a\n"), deleted = out.find("Deleting model \"" + path + "\"\n");
    // Releasing a must not delete the factory while b still uses it. A missing delete message
    // gives npos, the largest value, and fails the second comparison.
    EXPECT_LT(released, deleted) << out;
    EXPECT_LT(deleted, out.find("released b\n")) << out;
    // An unmanaged load reads the file again, so x is 0 and not the edited 5, and the two
    // instances have separate surfaces.
    EXPECT_NE(out.find("unmanaged\t0\ttrue"), std::string::npos) << out;
    EXPECT_NE(out.find("missing\tnil\tModels/missing.mdl\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("missing.mdl\"."), std::string::npos) << out;
    // The error names the full path, while the script gets nil and the path as it passed it. The
    // message must come directly before the script's own line.
    EXPECT_NE(out.find("Error: Failed to load model \"" + run.game.Path() + "/Models/bad.mdl\".\nbroken\tnil\tModels/bad.mdl\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tiny\tnil\tModels/tiny.mdl\n"), std::string::npos) << out;
    // Only the broken file logs an error. The missing and the five-byte file give nil without one.
    EXPECT_EQ(Count(out, "Error:"), 1) << out;
}

TEST(ModelLoadGame, AnimationFunctions)
{
    GameRun run;
    std::vector<ModelMatrix> keys;
    // Key k puts the bone at x = k, so a bone position tells directly which frame was applied.
    for (int k = 0; k < 10; ++k) keys.push_back(TranslationMatrix(float(k), 0, 0));
    ModelChunk file = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0),
                                                 {BoneChunk(TranslationMatrix(0, 0, 0), 0, {AnimationChunk(keys, "Walk")})})});
    WriteFile(run.game / "Models/walker.mdl", file.Bytes());
    // A second file with the same node and bone layout, whose sequence has just two keys, x 0 and
    // x 1.
    ModelChunk jump = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0),
                                                 {BoneChunk(TranslationMatrix(0, 0, 0), 0, {AnimationChunk({keys[0], keys[1]}, "Jump")})})});
    WriteFile(run.game / "Models/jump.mdl", jump.Bytes());
    run.Script(R"(
world = World:Create()
print("---")
local m = Model:Load("Models/walker.mdl")
local bone = m:GetChild(0)
print("frame", m:SetAnimationFrame(9.5))
print("bone", bone:GetPosition().x)
print("named", m:SetAnimationFrame(3, 1, "WALK"))
print("bone", bone:GetPosition().x)
print("find", m:FindAnimationSequence("walk"), m:FindAnimationSequence("run"))
print("length", m:GetAnimationLength(), m:GetAnimationLength("Walk", false), bone:GetAnimationLength(0, false))
print("extract", m:ExtractAnimationSequence(0, 8, 5), m:GetAnimationLength(1), bone:GetAnimationLength(1, false))
print("load", m:LoadAnimation("Models/jump.mdl"))
print("count", m:CountAnimations(), bone:GetAnimationFrame(1, 2):GetTranslation().x)
m:RemoveAnimationSequence(1)
print("removed", m:CountAnimations(), m:FindAnimationSequence("jump"))
print("identity", bone:GetAnimationFrame(40, 0):GetTranslation().x)
m:Release()
)");
    RunResult result = run.Run();
    ASSERT_EQ(result.status, 0) << result.output;
    std::string out = ScriptOutputLines(result.output);
    // Frame 9.5 lies halfway between key 9 and key 0, as the sequence wraps: (9 + 0) / 2 = 4.5.
    // Sequence names match in any case, so "WALK" finds "Walk". With false the model reports only
    // its own length, 0, while the bone has 10. The loaded jump becomes sequence 2, and its frame
    // 1 has x 1. Removing sequence 1 moves it down to index 1 and leaves two.
    const char* lines[] = {
        // Only the last call of a list keeps its extra results; a number passes as a name, so the name
        // form answers index calls too and hands the number back as text.
        "frame\t9.5\n", "bone\t4.5\n", "named\t3\tWALK\n", "bone\t3\n", "find\t0\t-1\trun\n",
        "length\t10\t0\t10\t0\n", "extract\t1\t5\t2\t1\n", "load\t2\tModels/jump.mdl\n", "count\t3\t1\n",
        "removed\t2\t1\tjump\n", "identity\t0\n",
    };
    for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

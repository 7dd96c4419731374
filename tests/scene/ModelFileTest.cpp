// The model file reader: element widths, the arrays a surface keeps, colours, index sizes, node
// matrices, names, the material lookup beside the model, animation names, and hostile files that
// end with an "Error: " line and a failed or partial load.
#include "core/FileSystem.h"
#include "entities/Bone.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "physics/Shape.h"
#include "scene/ModelFactory.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/ModelWriter.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace MorvantisTest::ModelFile;

namespace
{
    // What a test gets back from one load: the model, null when the load failed, and the text
    // printed during it. The struct doesn't release the model; the test that receives it does,
    // after its last check.
    struct Loaded
    {
        Model* model = nullptr;
        std::string output;
    };

    // Fixture for a round trip through the disk: a test builds a tree of chunks, Load writes its
    // bytes into the temporary folder, and LoadFile reads them back through Model::Load with
    // standard output captured. SetUp makes a fresh world current before the test body runs, and
    // TearDown releases it afterwards.
    class ModelFileTest : public testing::Test
    {
    protected:
        TempFolder folder;
        World* world = nullptr;

        void SetUp() override
        {
            UsePlainGraphicsDriver();
            world = World::Create();
            World::SetCurrent(world);
        }
        void TearDown() override { world->Release(); }

        // Calls without a name write to the same model.mdl, so a second Load in one test replaces
        // the first file. The tests therefore rely on the default flags reading the file again and
        // not returning an earlier model for that path.
        Loaded Load(const ModelChunk& root, const std::string& name = "model.mdl", int flags = Asset::Unmanaged)
        {
            WriteFile(folder / name, root.Bytes());
            return LoadFile(folder / name, flags);
        }

        Loaded LoadFile(const std::string& path, int flags = Asset::Unmanaged)
        {
            // The capture spans Model::Load alone. GoogleTest allows one stdout capture at a time,
            // so each start needs the matching GetCapturedStdout before the next load.
            testing::internal::CaptureStdout();
            Model* model = Model::Load(path, flags);
            return {model, testing::internal::GetCapturedStdout()};
        }

        // A file of one node holding one surface made of these chunks.
        Loaded LoadSurface(std::vector<ModelChunk> kids)
        {
            // The zero translation keeps the node at the origin, and the surface ends up as
            // surface 0 of the returned model, which is where the callers look for it.
            return Load(VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0), {SurfaceChunk(std::move(kids))})}));
        }
    };

    // Three floats a vertex, running along x: Positions(3) gives (0,0,0), (1,0,0), (2,0,0). The
    // points lie on one line, which is enough for tests of counts and indices but gives triangles
    // no area.
    std::vector<float> Positions(int vertices)
    {
        std::vector<float> p;
        for (int v = 0; v < vertices; ++v) p.insert(p.end(), {float(v), 0, 0});
        return p;
    }
}

// Vertex payloads take count x elements x the code's width; positions keep 12 bytes a vertex.
TEST_F(ModelFileTest, ElementWidths)
{
    struct Case
    {
        int code, elements, vertices;
    };
    // The header says 4 items in each row, yet the vertex count follows from the payload divided
    // by 12 bytes. Code 4 with 6 elements is 4 x 6 x 2 = 48 bytes, so 4 vertices; code 9 with 3
    // elements is 4 x 3 x 8 = 96 bytes, so 8.
    const Case cases[] = {{2, 12, 4}, {4, 6, 4}, {7, 3, 4}, {8, 3, 4}, {9, 3, 8}, {5, 12, 4}, {0, 12, 4}};
    for (const Case& c : cases)
    {
        // Width by code: 8 bytes for 9, 4 for 7 and 8, 2 for 4, and 1 for the rest. A payload of
        // the wrong length would test the bounds check instead of the width.
        std::string bytes(size_t(4 * c.elements * (c.code == 9 ? 8 : c.code == 7 || c.code == 8 ? 4 : c.code == 4 ? 2 : 1)), '\0');
        Loaded loaded = LoadSurface({ArrayChunk(1, 4, c.code, c.elements, bytes)});
        ASSERT_NE(loaded.model, nullptr) << c.code << loaded.output;
        ASSERT_EQ(loaded.model->CountSurfaces(), 1);
        EXPECT_EQ(loaded.model->GetSurface(0)->CountVertices(), c.vertices) << "code " << c.code;
        loaded.model->Release();
    }
}

TEST_F(ModelFileTest, ArraysColoursAndIndices)
{
    // Colours: the file's bytes are the colour, kept only at 4 bytes a vertex.
    Loaded loaded = LoadSurface({FloatArray(1, 3, Positions(2)), ByteArray(4, {255, 0, 155, 7, 0, 0, 0, 255})});
    ASSERT_NE(loaded.model, nullptr);
    Surface* surface = loaded.model->GetSurface(0);
    ASSERT_NE(surface->colorarray, nullptr);
    // Vertex 0 holds the bytes 255, 0, 155, 7, so the third channel is 155 / 255, about 0.608. One
    // byte step is about 0.0039, so the tolerance of 0.001 catches a value that is off by one.
    Vec4 c = surface->GetVertexColor(0);
    EXPECT_NEAR(c.x, 1, 1e-3);
    EXPECT_NEAR(c.y, 0, 1e-3);
    EXPECT_NEAR(c.z, 155 / 255.0, 1e-3);
    EXPECT_NEAR(c.w, 7 / 255.0, 1e-3);
    loaded.model->Release();

    // Two vertices of three one-byte elements make 6 bytes, or 3 a vertex. The payload is well
    // formed, so the model still loads, but the surface gets no colour array.
    loaded = LoadSurface({FloatArray(1, 3, Positions(2)), ArrayChunk(4, 2, 2, 3, std::string(6, 'x'))});
    ASSERT_NE(loaded.model, nullptr);
    EXPECT_EQ(loaded.model->GetSurface(0)->colorarray, nullptr);
    loaded.model->Release();

    // Texture coordinates: the first payload is set 0, the second set 1, a third replaces set 1.
    loaded = LoadSurface({FloatArray(1, 3, Positions(1)), FloatArray(3, 2, {1, 2}), FloatArray(3, 2, {3, 4}),
                          FloatArray(3, 2, {5, 6})});
    ASSERT_NE(loaded.model, nullptr);
    surface = loaded.model->GetSurface(0);
    EXPECT_EQ(surface->GetVertexTexCoords(0, 0).x, 1);
    // The 5 comes from the third payload; the second one's 3 has been overwritten.
    EXPECT_EQ(surface->GetVertexTexCoords(0, 1).x, 5);
    loaded.model->Release();

    // Index code 5 keeps the surface's 2-byte size; 1-byte indices become 2-byte ones.
    struct Case
    {
        int code, size;
    };
    // The same six indices are written at each width. The last one, 3, is the highest that four
    // vertices allow, so a reader using the wrong stride would miss the count or this value.
    for (Case c : {Case{5, 2}, Case{4, 2}, Case{7, 4}, Case{2, 1}})
    {
        loaded = LoadSurface({FloatArray(1, 3, Positions(4)), IndiceChunk(c.code, c.size, {0, 1, 2, 0, 2, 3})});
        ASSERT_NE(loaded.model, nullptr) << c.code;
        surface = loaded.model->GetSurface(0);
        ASSERT_EQ(surface->CountIndices(), 6) << c.code << loaded.output;
        EXPECT_EQ(surface->GetIndiceVertex(5), 3) << c.code;
        loaded.model->Release();
    }
}

// The matrix places the node; its w column is the node's colour.
TEST_F(ModelFileTest, NodeMatrixAndColour)
{
    // Elements 3, 7, 11 and 15 form the w column. The first three are read in reverse: element 11
    // gives x (0.75), element 7 gives y (0.5) and element 3 gives z (0.25), while element 15 stays
    // w. The distinct values expose a swapped channel.
    ModelMatrix m = TranslationMatrix(1, 2, 3);
    m[3] = 0.25f;
    m[7] = 0.5f;
    m[11] = 0.75f;
    m[15] = 0.6f;
    Loaded loaded = Load(VersionChunk(1, {NodeChunk(m, {NodeChunk(TranslationMatrix(0, 1, 0))})}));
    ASSERT_NE(loaded.model, nullptr);
    Vec4 c = loaded.model->GetColor(0);
    EXPECT_NEAR(c.x, 0.75f, 1e-6);
    EXPECT_NEAR(c.y, 0.5f, 1e-6);
    EXPECT_NEAR(c.z, 0.25f, 1e-6);
    EXPECT_NEAR(c.w, 0.6f, 1e-6);
    EXPECT_EQ(loaded.model->GetPosition(true).y, 2);
    ASSERT_EQ(loaded.model->CountChildren(), 1);
    // Global height adds up through the parent: 2 + 1 = 3. Colour does not carry down in the same
    // way, as the child reports a w of 1 and not its parent's 0.6.
    EXPECT_EQ(loaded.model->GetChild(0)->GetPosition(true).y, 3);
    EXPECT_EQ(loaded.model->GetChild(0)->GetColor(0).w, 1);
    loaded.model->Release();
}

TEST_F(ModelFileTest, CollisionMeshNameAndKeys)
{
    Loaded loaded = Load(VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0),
                                          {PropertiesChunk({{"name", "root"}}),
                                           NodeChunk(TranslationMatrix(0, 0, 0), {PropertiesChunk({{"name", "CollisionMesh_01"}})})})}));
    ASSERT_NE(loaded.model, nullptr);
    EXPECT_EQ(loaded.model->GetKeyValue("name"), "root");
    // The flag lives on the factory, reached through the model, so it is read before the model is
    // released. A child named CollisionMesh_01 leaves it off here; a root named "collision" turns
    // it on below.
    EXPECT_FALSE(static_cast<ModelFactory*>(loaded.model->factory)->collisionhulls);
    loaded.model->Release();

    loaded = Load(VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0), {PropertiesChunk({{"name", "collision"}})})}));
    ASSERT_NE(loaded.model, nullptr);
    EXPECT_TRUE(static_cast<ModelFactory*>(loaded.model->factory)->collisionhulls);
    loaded.model->Release();
}

// "42:textures/wood.tex": a source prefix, so the model's own source is not searched; the path as
// it stands (relative to the working folder), then the model's folder with the path, then beside.
TEST_F(ModelFileTest, MaterialLookupOrder)
{
    ModelChunk file = VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0),
                                       {QuadChunk(0, 0, 1, 1, 0, {PropertiesChunk({{"material", "42:textures/wood.tex"}})})})});
    // Each candidate file has its own red value, so the colour tells which one was found: 0.3 for
    // the working folder, 0.2 for the model's folder with the path, 0.1 for the file beside the
    // model.
    std::string models = folder / "models";
    WriteFile(models + "/wood.mat", "diffuse=0.1,0,0,1\n");
    WriteFile(models + "/textures/wood.mat", "diffuse=0.2,0,0,1\n");
    WriteFile(folder / "work/textures/wood.mat", "diffuse=0.3,0,0,1\n");
    WriteFile(models + "/m.mdl", file.Bytes());
    std::string cwd = FileSystem::GetDir();

    // Loads the model anew on each call, so the material is looked up again after a file is
    // deleted. It returns -1 for a missing material. A failed load also gives -1 but is reported
    // by the EXPECT; ASSERT can't be used here because it returns without a value.
    auto diffuse = [&]() {
        Loaded loaded = LoadFile(models + "/m.mdl");
        EXPECT_NE(loaded.model, nullptr);
        if (!loaded.model) return -1.0f;
        Material* material = loaded.model->GetSurface(0)->material;
        float red = material ? material->GetColor(0).x : -1;
        loaded.model->Release();
        return red;
    };
    // The first candidate is relative to the working folder, so that must change before the first
    // load. Files are then deleted from the highest priority down, each deletion uncovering the
    // next candidate.
    ASSERT_TRUE(FileSystem::SetDir(folder / "work"));
    EXPECT_NEAR(diffuse(), 0.3f, 1e-6);
    FileSystem::DeleteFile(folder / "work/textures/wood.mat");
    EXPECT_NEAR(diffuse(), 0.2f, 1e-6);
    FileSystem::DeleteFile(models + "/textures/wood.mat");
    EXPECT_NEAR(diffuse(), 0.1f, 1e-6);
    FileSystem::DeleteFile(models + "/wood.mat");
    EXPECT_EQ(diffuse(), -1.0f);
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    FileSystem::SetDir(cwd);
}

// A track's name and length go to the ancestors of the node that holds it, not to the node.
TEST_F(ModelFileTest, AnimationNamesGoToAncestors)
{
    // Three keys sit on the lower of two nested bones, under a plain root node. That separates the
    // node holding the track from its parent and from the root.
    std::vector<ModelMatrix> keys = {TranslationMatrix(0, 0, 0), TranslationMatrix(0, 1, 0), TranslationMatrix(0, 2, 0)};
    Loaded loaded = Load(VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0),
                                          {BoneChunk(TranslationMatrix(0, 0, 0), 0,
                                                {BoneChunk(TranslationMatrix(0, 1, 0), 1, {AnimationChunk(keys, "Walk")})})})}));
    ASSERT_NE(loaded.model, nullptr) << loaded.output;
    Entity* root = loaded.model;
    Entity* upper = root->GetChild(0);
    Entity* lower = upper->GetChild(0);
    EXPECT_EQ(root->GetAnimationSequenceName(0), "Walk");
    EXPECT_EQ(upper->GetAnimationSequenceName(0), "Walk");
    EXPECT_EQ(lower->GetAnimationSequenceName(0), "");
    // With true the root reports the length passed up from below; with false it counts only its
    // own keys, of which it has none. The lower bone holds the keys, so it answers 3 even with
    // false.
    EXPECT_EQ(root->GetAnimationLength(0, true), 3);
    EXPECT_EQ(root->GetAnimationLength(0, false), 0);
    EXPECT_EQ(lower->GetAnimationLength(0, false), 3);
    EXPECT_EQ(root->FindAnimationSequence("walk"), 0);
    EXPECT_TRUE(root->GetOcclusionCullingMode());
    // The root's skeleton is ordered by the bone index in the file, 0 for the upper bone and 1 for
    // the lower.
    ASSERT_EQ(root->skeleton.size(), 2u);
    EXPECT_EQ(root->GetBone(1), lower);
    loaded.model->Release();

    // One key leaves occlusion culling off; version 1 files carry no names.
    loaded = Load(VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0), {NodeChunk(TranslationMatrix(0, 0, 0), {AnimationChunk({keys[0]})})})}));
    ASSERT_NE(loaded.model, nullptr);
    EXPECT_FALSE(loaded.model->GetOcclusionCullingMode());
    EXPECT_EQ(loaded.model->GetAnimationSequenceName(0), "");
    loaded.model->Release();
}

// Hostile files: every one an "Error: " line and a failed or partial load, never a crash.
TEST_F(ModelFileTest, HostileFiles)
{
    ModelMatrix id = TranslationMatrix(0, 0, 0);
    // The payload is empty while the header claims about 51.5 billion bytes (0x7fffffff x 3 x 8).
    // The wrapping case below comes to -34359738360 in signed 64 bits, which a plain "larger than
    // what is left" comparison would let through.
    ModelChunk huge = ArrayChunk(1, 0x7fffffff, 9, 3, "");
    ModelChunk negative = ArrayChunk(1, -4, 8, 3, "");
    // Count times elements times width wraps a 64-bit byte size to below zero.
    ModelChunk wrapping = ArrayChunk(1, 0x7fffffff, 9, 0x7fffffff, "");
    // 0x40000000 indices of 4 bytes are 2^32 bytes, which is zero in 32-bit arithmetic, so a size
    // computed there would seem to fit. The key count below does the same: 0x10000000 matrices of
    // 64 bytes are 2^34.
    ModelChunk manyindices = ModelChunk(6, ModelChunk::Int(0x40000000) + ModelChunk::Int(0) + ModelChunk::Int(7));
    ModelChunk manykeys = ModelChunk(8, ModelChunk::Int(0x10000000));
    ModelChunk manyprops = ModelChunk(7, ModelChunk::Int(0x7fffffff));
    ModelChunk truncated = NodeChunk(id, {QuadChunk(0, 0, 1, 1, 0)});
    // The chunk now claims 1000 bytes, more than the file holds after it.
    truncated.sizeoverride = 1000;
    std::vector<ModelChunk> deep = {NodeChunk(id)};
    // Each pass wraps the previous chain in one more node, giving 101 nested nodes.
    for (int n = 0; n < 100; ++n) deep = {NodeChunk(id, deep)};

    struct Case
    {
        const char* name;
        ModelChunk file;
        bool loads;            // a model comes back (a partial one)
        int surfaces;          // of the root, when it loads
        const char* error;
    };
    // Damage to a surface's arrays leaves the surface in place, so the root still counts one.
    // Damage to a node's own data leaves the node without surfaces. A broken chunk structure, a
    // bad root or a file without a node gives no model. The case with an index past the vertices
    // starts with two surfaces and keeps one.
    const Case cases[] = {
        {"vertex count past the data", VersionChunk(1, {NodeChunk(id, {SurfaceChunk({huge})})}), true, 1, "Error: Model vertex array runs past"},
        {"negative vertex count", VersionChunk(1, {NodeChunk(id, {SurfaceChunk({negative})})}), true, 1, "Error: Model vertex array runs past"},
        {"vertex byte size past 64 bits", VersionChunk(1, {NodeChunk(id, {SurfaceChunk({wrapping})})}), true, 1, "Error: Model vertex array runs past"},
        {"index count past the data", VersionChunk(1, {NodeChunk(id, {SurfaceChunk({FloatArray(1, 3, Positions(3)), manyindices})})}), true, 1,
         "Error: Model indices run past"},
        {"index past the vertices", VersionChunk(1, {NodeChunk(id, {SurfaceChunk({FloatArray(1, 3, Positions(3)), IndiceChunk(4, 2, {0, 1, 3})}),
                                                          QuadChunk(0, 0, 1, 1, 0)})}),
         true, 1, "Error: Model surface indices name vertices"},
        {"normals short of the vertices", VersionChunk(1, {NodeChunk(id, {SurfaceChunk({FloatArray(1, 3, Positions(3)), FloatArray(2, 3, {0, 0, 1})})})}),
         true, 1, "Error: Model surface array 1 does not match"},
        {"key count past the data", VersionChunk(1, {NodeChunk(id, {NodeChunk(id, {manykeys})})}), true, 0, "Error: Model animation keys run past"},
        {"property count past the data", VersionChunk(1, {NodeChunk(id, {manyprops})}), true, 0, "Error: Model properties run past"},
        {"vertex array outside a surface", VersionChunk(1, {NodeChunk(id, {FloatArray(1, 3, Positions(1))})}), true, 0,
         "Error: Model vertex array outside a surface"},
        {"surface outside a node", VersionChunk(1, {QuadChunk(0, 0, 1, 1, 0), NodeChunk(id)}), true, 0, "Error: Model surface outside a mesh node"},
        {"animation without a node", VersionChunk(1, {AnimationChunk({id})}), false, 0, "Error: Model animation outside a node"},
        {"node inside a surface", VersionChunk(1, {NodeChunk(id, {SurfaceChunk({NodeChunk(id)})})}), true, 1, "Error: Model node chunk outside a node"},
        {"bone index past the bound", VersionChunk(1, {NodeChunk(id, {BoneChunk(id, 70000), BoneChunk(id, -5)})}), true, 0, "Error: Model bone index 70000"},
        {"data past the end", VersionChunk(1, {truncated}), false, 0, "Error: Model chunk data runs past the end"},
        {"nesting too deep", VersionChunk(1, deep), false, 0, "Error: Model chunks are nested too deeply."},
        {"root not a version", ModelChunk(2, ModelChunk::Matrix(id)), false, 0, "Error: Failed to load model"},
        {"version 3", VersionChunk(3, {NodeChunk(id)}), false, 0, "Error: Failed to load model"},
    };
    for (const Case& c : cases)
    {
        Loaded loaded = Load(c.file);
        // The message is searched for anywhere in the output, so other lines may surround it, and
        // the loop carries on to the next case after a mismatch.
        EXPECT_NE(loaded.output.find(c.error), std::string::npos) << c.name << ": " << loaded.output;
        EXPECT_EQ(loaded.model != nullptr, c.loads) << c.name << ": " << loaded.output;
        if (!loaded.model) continue;
        EXPECT_EQ(loaded.model->CountSurfaces(), c.surfaces) << c.name;
        // This matters most for the bone case: indices 70000 and -5 are both refused a slot, so
        // neither may grow the skeleton.
        EXPECT_TRUE(loaded.model->skeleton.empty()) << c.name;
        loaded.model->Release();
    }
}

// Only the first top-level node is the model: the others are read and released with what they hold.
TEST_F(ModelFileTest, SurplusTopLevelNodesAreReleased)
{
    // The surface list is shared by the whole program, so the test compares against its size
    // beforehand instead of expecting an absolute number.
    size_t surfaces = Surface::list.size();
    ModelMatrix id = TranslationMatrix(0, 0, 0);
    Loaded loaded = Load(VersionChunk(1, {NodeChunk(id, {QuadChunk(0, 0, 1, 1, 0)}), NodeChunk(id, {QuadChunk(0, 0, 1, 1, 0), NodeChunk(id, {QuadChunk(0, 0, 1, 1, 0)})}),
                                     BoneChunk(id, 3)}));
    ASSERT_NE(loaded.model, nullptr);
    EXPECT_EQ(loaded.model->CountChildren(), 0);
    // The file holds three quads, one in the first node and two in the second, one of them nested.
    // Only the first may remain; a count of three more would mean the surplus node leaked.
    EXPECT_EQ(Surface::list.size(), surfaces + 1);
    loaded.model->Release();
    EXPECT_EQ(Surface::list.size(), surfaces);
}

// A ".phy" file beside the model gives the prototype its shape, which the factory hands out counted.
TEST_F(ModelFileTest, ShapeFileBesideTheModel)
{
    Shape* box = Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->Save(folder / "crate.phy"));
    // The shape in memory is dropped once saved, so the one checked later has to come from the
    // file.
    box->Release();
    // The name must match crate.phy up to the extension; the default model.mdl would have no shape
    // file beside it.
    Loaded loaded = Load(VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0))}), "crate.mdl");
    ASSERT_NE(loaded.model, nullptr) << loaded.output;
    ModelFactory* factory = static_cast<ModelFactory*>(loaded.model->factory);
    ASSERT_NE(factory->model->shape, nullptr);
    // The caller gets the prototype's own shape, not a copy, along with a reference to give back.
    // The Release below returns that one and leaves the prototype's.
    Shape* shape = factory->GetShape(false);
    EXPECT_EQ(shape, factory->model->shape);
    EXPECT_EQ(shape->kind, Shape::BoxKind);
    shape->Release();
    loaded.model->Release();
}

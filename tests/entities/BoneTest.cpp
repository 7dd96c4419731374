// Bones: the skeleton list they join and leave, and the box of the vertices they carry.
#include "core/Asset.h"
#include "entities/Bone.h"
#include "entities/Model.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/ModelWriter.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace MorvantisTest::ModelFile;

namespace
{
    class BoneTest : public MorvantisTest::PlainWorldTest
    {
    };
}

TEST_F(BoneTest, SkeletonGrowsAndKeepsItsLength)
{
    Model* root = Model::Create();
    root->modelroot = true;
    Bone* bones[3];
    int indices[3] = {0, 1, 5};
    for (int n = 0; n < 3; ++n)
    {
        bones[n] = Bone::Create(root);
        bones[n]->inmodel = true;
        bones[n]->index = indices[n];
        if (n < 2) bones[n]->ForEachKid(root);
    }
    ASSERT_EQ(root->skeleton.size(), 2u);
    bones[2]->ForEachKid(root);
    ASSERT_EQ(root->skeleton.size(), 6u);
    for (int n = 2; n < 5; ++n) EXPECT_EQ(root->skeleton[size_t(n)], nullptr);
    EXPECT_EQ(root->GetBone(5), bones[2]);
    EXPECT_EQ(bones[2]->modelRoot, root);
    // Destroying a bone empties its entry without shortening the list.
    // A bone moved out of the model leaves its skeleton, so the model never draws with a dead bone.
    bones[1]->SetParent(nullptr);
    EXPECT_EQ(bones[1]->modelRoot, nullptr);
    EXPECT_EQ(root->GetBone(1), nullptr);
    bones[1]->Release();
    EXPECT_EQ(root->skeleton.size(), 6u);
    bones[1] = Bone::Create(root);
    bones[1]->inmodel = true;
    bones[1]->index = 1;
    bones[1]->ForEachKid(root);
    EXPECT_EQ(root->GetBone(1), bones[1]);
    bones[1]->SetParent(root);
    bones[1]->Release();
    EXPECT_EQ(root->skeleton.size(), 6u);
    EXPECT_EQ(root->GetBone(1), nullptr);
    EXPECT_EQ(root->GetBone(6), nullptr);
    EXPECT_EQ(root->GetBone(-1), nullptr);
    root->Release();
}

// A vertex counts for a bone whose weight on it is at least 0.5: byte 128 does, 127 does not.
TEST_F(BoneTest, BoxOfTheVerticesABoneCarries)
{
    TempFolder folder;
    ModelChunk surface = SurfaceChunk({FloatArray(1, 3, {1, 2, 3, 4, 5, 6, -1, -1, -1, 9, 9, 9}),
                                  ByteArray(7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}),
                                  ByteArray(8, {128, 0, 0, 0, 127, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0})});
    ModelChunk file = VersionChunk(1, {NodeChunk(TranslationMatrix(0, 0, 0),
                                       {surface, BoneChunk(TranslationMatrix(0, 0, 0), 0, {BoneChunk(TranslationMatrix(0, 10, 0), 1)})})});
    WriteFile(folder / "skin.mdl", file.Bytes());
    testing::internal::CaptureStdout();
    Model* model = Model::Load(folder / "skin.mdl", Asset::Unmanaged);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(model, nullptr);
    Bone* bone = model->GetBone(0);
    ASSERT_NE(bone, nullptr);
    AABB box = bone->GetAABB(Entity::LocalAABB);
    EXPECT_EQ(box.min.x, -1);
    EXPECT_EQ(box.min.y, -1);
    EXPECT_EQ(box.max.x, 1);
    EXPECT_EQ(box.max.z, 3);
    // The second bone's vertex, in its own space.
    AABB second = model->GetBone(1)->GetAABB(Entity::LocalAABB);
    EXPECT_EQ(second.min.y, -1);
    EXPECT_EQ(second.max.x, 9);
    // The inverse bind matrix takes the root's space into the bone's.
    EXPECT_NEAR(model->GetBone(1)->bindMatrix.t.y, -10, 1e-5);
    model->Release();
}

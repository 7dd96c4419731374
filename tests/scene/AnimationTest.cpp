// Entity animation: sampling with wrap-around, blending, sequence selection by name, loading,
// extracting, removing and copying sequences, and the ruled faults (frames out of range, times
// that are not numbers).
#include "entities/Bone.h"
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/ModelWriter.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace MorvantisTest::ModelFile;

namespace
{
    class AnimationTest : public MorvantisTest::PlainWorldTest
    {
    };

    // A track of n keys: key k at (k, 0, 0), turned k x 10 degrees about y.
    std::vector<float> Track(int n)
    {
        std::vector<float> track;
        for (int k = 0; k < n; ++k)
        {
            Quat q(Vec3(0, float(k * 10), 0));
            track.insert(track.end(), {float(k), 0, 0, q.x, q.y, q.z, q.w});
        }
        return track;
    }
}

TEST_F(AnimationTest, SamplingWrapsAndBlends)
{
    Pivot* pivot = Pivot::Create();
    pivot->animations.push_back(Track(10));
    pivot->animationlengths.push_back(10);
    struct Case
    {
        double time;
        float x;
    };
    // After the last key comes the first: 9.5 is halfway between 9 and 0.
    for (Case c : {Case{9.5, 4.5f}, Case{10, 0}, Case{-0.5, 4.5f}, Case{3.25, 3.25f}, Case{23, 3}})
    {
        pivot->SetAnimationFrame(c.time);
        EXPECT_NEAR(pivot->GetPosition().x, c.x, 1e-4) << c.time;
        EXPECT_NEAR(pivot->GetMatrix(true).t.x, c.x, 1e-4) << c.time;
    }
    pivot->SetAnimationFrame(2);
    EXPECT_NEAR(pivot->GetRotation().y, 20, 1e-3);
    // Blend 0 keeps the pose; 0.5 lands halfway between the pose and the sample.
    pivot->SetAnimationFrame(6, 0);
    EXPECT_NEAR(pivot->GetPosition().x, 2, 1e-5);
    pivot->SetAnimationFrame(4, 0.5f);
    EXPECT_NEAR(pivot->GetPosition().x, 3, 1e-5);
    EXPECT_NEAR(pivot->GetRotation().y, 30, 1e-2);
    // Times that are not numbers are ignored; keys stay inside the track.
    pivot->SetAnimationFrame(std::numeric_limits<double>::quiet_NaN());
    pivot->SetAnimationFrame(std::numeric_limits<double>::infinity());
    EXPECT_NEAR(pivot->GetPosition().x, 3, 1e-5);
    pivot->SetAnimationFrame(-1e-20);
    EXPECT_TRUE(std::isfinite(pivot->GetPosition().x));
    EXPECT_LE(pivot->GetPosition().x, 9);
    // Frames out of range give the identity.
    Mat4 frame = pivot->GetAnimationFrame(3);
    EXPECT_NEAR(frame.t.x, 3, 1e-6);
    for (Mat4 m : {pivot->GetAnimationFrame(10), pivot->GetAnimationFrame(-1), pivot->GetAnimationFrame(0, 1),
                   pivot->GetAnimationFrame(0, -1)})
    {
        EXPECT_EQ(m.t.x, 0);
        EXPECT_EQ(m.i.x, 1);
        EXPECT_EQ(m.k.z, 1);
    }
    pivot->Release();
}

// A name that is the decimal text of an integer is that index; else names match in any letter case.
TEST_F(AnimationTest, SequencesByName)
{
    Pivot* pivot = Pivot::Create();
    pivot->animations = {Track(3), Track(5)};
    pivot->animationlengths = {3, 5};
    pivot->SetAnimationSequenceName(0, "01");
    pivot->SetAnimationSequenceName(1, "Run");
    for (auto& key : {0, 1, 2}) pivot->animations[1][size_t(key) * 7] += 100;
    pivot->SetAnimationFrame(1, 1, "1");
    EXPECT_NEAR(pivot->GetPosition().x, 101, 1e-5);
    pivot->SetAnimationFrame(2, 1, "01");
    EXPECT_NEAR(pivot->GetPosition().x, 2, 1e-5);
    pivot->SetAnimationFrame(1, 1, "nothing");
    EXPECT_NEAR(pivot->GetPosition().x, 2, 1e-5);
    EXPECT_EQ(pivot->FindAnimationSequence("rUN"), 1);
    EXPECT_EQ(pivot->FindAnimationSequence("walk"), -1);
    EXPECT_EQ(pivot->GetAnimationLength("RUN"), 5);
    EXPECT_EQ(pivot->GetAnimationLength("1"), 5);
    EXPECT_EQ(pivot->GetAnimationLength("walk"), 0);
    EXPECT_EQ(pivot->GetAnimationLength(7), 0);
    EXPECT_EQ(pivot->GetAnimationSequenceName(9), "");
    pivot->Release();
}

TEST_F(AnimationTest, ExtractRemoveAndCopy)
{
    Pivot* pivot = Pivot::Create();
    Pivot* kid = Pivot::Create(pivot);
    pivot->animations = {Track(10)};
    pivot->animationlengths = {10};
    kid->animations = {Track(10)};
    kid->animationlengths = {10};
    EXPECT_EQ(pivot->ExtractAnimationSequence(0, 8, 5), 1);
    ASSERT_EQ(pivot->CountAnimations(), 2);
    EXPECT_EQ(pivot->GetAnimationLength(1, false), 2);
    EXPECT_EQ(pivot->GetAnimationLength(1, true), 5);
    EXPECT_EQ(pivot->GetAnimationFrame(1, 1).t.x, 9);
    EXPECT_EQ(kid->GetAnimationLength(1, false), 2);
    EXPECT_EQ(pivot->ExtractAnimationSequence(5, 0, 1), -1);
    EXPECT_EQ(pivot->ExtractAnimationSequence(0, -1, 3), 2);
    EXPECT_EQ(pivot->GetAnimationLength(2, false), 0);

    pivot->RemoveAnimationSequence(-1);
    EXPECT_EQ(pivot->CountAnimations(), 3);
    pivot->RemoveAnimationSequence(0);
    EXPECT_EQ(pivot->CountAnimations(), 2);
    EXPECT_EQ(kid->CountAnimations(), 2);
    EXPECT_EQ(pivot->GetAnimationLength(0, true), 5);

    // Children are matched by position: three kids take from two.
    Pivot* target = Pivot::Create();
    Pivot* kids[3] = {Pivot::Create(target), Pivot::Create(target), Pivot::Create(target)};
    Pivot* source = Pivot::Create();
    Pivot::Create(source)->animations = {Track(2)};
    Pivot::Create(source)->animations = {Track(3)};
    for (Entity* e : source->kids) e->animationlengths = {int(e->animations[0].size() / 7)};
    source->animations = {{}};
    source->animationlengths = {3};
    target->CopyAnimations(source);
    EXPECT_EQ(target->CountAnimations(), 1);
    int copied = 0;
    for (Pivot* k : kids) copied += k->CountAnimations();
    EXPECT_EQ(copied, 2);
    source->Release();
    target->Release();
    pivot->Release();
}

// LoadAnimation adds the file's sequences to the hierarchy but leaves the entity itself in place.
TEST_F(AnimationTest, LoadAnimationAddsTheFilesSequences)
{
    TempFolder folder;
    std::vector<ModelMatrix> keys;
    for (int k = 0; k < 4; ++k) keys.push_back(TranslationMatrix(0, float(k), 0));
    ModelChunk file = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {BoneChunk(TranslationMatrix(0, 0, 0), 0, {AnimationChunk(keys, "jump")})})});
    WriteFile(folder / "jump.mdl", file.Bytes());

    Model* model = Model::Create();
    Bone* bone = Bone::Create(model);
    model->animations = {Track(2), Track(2)};
    model->animationlengths = {2, 2};
    bone->animations = {Track(2), Track(2)};
    bone->animationlengths = {2, 2};
    testing::internal::CaptureStdout();
    EXPECT_EQ(model->LoadAnimation(folder / "jump.mdl"), 2);
    EXPECT_EQ(model->LoadAnimation(folder / "missing.mdl"), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(model->GetAnimationLength(2, false), 0);
    EXPECT_EQ(model->GetAnimationLength(2, true), 4);
    EXPECT_EQ(bone->GetAnimationLength(2, false), 4);
    EXPECT_EQ(model->FindAnimationSequence("JUMP"), 2);
    model->SetAnimationFrame(3, 1, "jump");
    EXPECT_NEAR(bone->GetPosition().y, 3, 1e-5);
    EXPECT_EQ(model->GetPosition().y, 0);
    model->Release();
}

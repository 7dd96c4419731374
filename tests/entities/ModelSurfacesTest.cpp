// Models beyond building: finding surfaces by material and texture, sharing or duplicating them,
// collapsing a hierarchy into one model, baking the scale, and the stream form that Object::Load
// and ".ser" model files read.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "entities/Camera.h"
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Builds models by hand, runs one operation on them and checks surfaces by identity, counts
    // and vertex positions. Identity tells a shared surface from a copy; positions show which
    // space the vertices ended up in. The stream tests write records with Serialize and read them
    // back with Object::Load or Model::Load, where the class id has to be written ahead of each
    // record.
    class ModelSurfacesTest : public MorvantisTest::PlainWorldTest
    {
    };
}

// Surfaces match by material and per-surface texture 0, both by identity.
TEST_F(ModelSurfacesTest, FindSurfaceByMaterialAndTexture)
{
    Model* model = Model::Create();
    Material* material = GraphicsDriver::GetCurrent()->CreateMaterial();
    Texture* texture = new Texture;
    ASSERT_NE(texture, nullptr);
    Surface* textured = model->AddSurface();
    textured->SetMaterial(material);
    textured->SetTexture(texture, 0);
    Surface* plain = model->AddSurface();
    plain->SetMaterial(material);
    Surface* second = model->AddSurface();
    second->SetMaterial(material);
    Surface* bare = model->AddSurface();
    // The first surface of the material without a texture wins: the textured one is passed over
    // although it was added earlier, and the second plain one comes too late.
    EXPECT_EQ(model->FindSurface(material), plain);
    EXPECT_EQ(model->FindSurface(material, texture), textured);
    EXPECT_EQ(model->FindSurface(nullptr), bare);
    // The texture is in use, but on a surface that has a material, so the pair does not match.
    EXPECT_EQ(model->FindSurface(nullptr, texture), nullptr);
    model->Release();
    texture->Release();
    material->Release();
}

TEST_F(ModelSurfacesTest, CopySurfacesShareOrDuplicate)
{
    Model* box = Model::Box();
    Model* shared = Model::Create();
    Model* copied = Model::Create();
    // Mode 0 hands over the same surface object; mode 1 makes a new one.
    box->CopySurfacesTo(shared, 0);
    box->CopySurfacesTo(copied, 1);
    ASSERT_EQ(shared->CountSurfaces(), 1);
    ASSERT_EQ(copied->CountSurfaces(), 1);
    EXPECT_EQ(shared->GetSurface(0), box->GetSurface(0));
    EXPECT_NE(copied->GetSurface(0), box->GetSurface(0));
    box->GetSurface(0)->SetVertexPosition(0, 9, 9, 9);
    EXPECT_EQ(shared->GetSurface(0)->GetVertexPosition(0).x, 9);
    EXPECT_NE(copied->GetSurface(0)->GetVertexPosition(0).x, 9);
    box->Release();
    // The sharing model keeps the surface alive after the box it came from is gone.
    EXPECT_EQ(shared->GetSurface(0)->GetVertexPosition(0).x, 9);
    shared->Release();
    copied->Release();
}

// One target surface per material; kids named "collision..." in any case are skipped with their subtree.
TEST_F(ModelSurfacesTest, CollapseIntoMergesByMaterial)
{
    Material* material = GraphicsDriver::GetCurrent()->CreateMaterial();
    Model* target = Model::Create();
    // Target and root are both at height 1 and two apart in x, which is what makes the root's
    // offset in the target's space (2, 0, 0).
    target->SetPosition(0, 1, 0);
    Model* root = Model::Box();
    root->SetMaterial(material);
    root->SetPosition(2, 1, 0);
    Model* kid = Model::Box(root);
    kid->SetMaterial(material);
    Model* collision = Model::Box(root);
    collision->SetKeyValue("name", "COLLISIONhull");
    Model* below = Model::Box(collision);
    // This name would pass on its own. The box is left out only because its parent is.
    below->SetKeyValue("name", "visible");
    Model* short_ = Model::Box(root);
    // Shorter than "collision" and so no match, although it begins the same way. This box is kept.
    short_->SetKeyValue("name", "collis");
    root->CollapseInto(target);
    // The two boxes of the material share a surface; the short-named kid has none.
    ASSERT_EQ(target->CountSurfaces(), 2);
    Surface* merged = target->FindSurface(material);
    ASSERT_NE(merged, nullptr);
    // Each box has 24 vertices and 36 indices, so the root and its kid give 48 and 72.
    EXPECT_EQ(merged->CountVertices(), 48);
    EXPECT_EQ(merged->CountIndices(), 72);
    EXPECT_EQ(target->FindSurface(nullptr)->CountVertices(), 24);
    // Vertices land in the target's space: the root's box centre at (2, 0, 0).
    AABB box = target->GetAABB(Entity::LocalAABB);
    // A box reaches 0.5 to each side of its centre: 2 - 0.5 = 1.5 and 2 + 0.5 = 2.5, and in y 0 -
    // 0.5 = -0.5.
    EXPECT_NEAR(box.min.x, 1.5f, 1e-5);
    EXPECT_NEAR(box.max.x, 2.5f, 1e-5);
    EXPECT_NEAR(box.min.y, -0.5f, 1e-5);
    target->Release();
    root->Release();
    material->Release();
}

TEST_F(ModelSurfacesTest, ApplyScaleBakesIntoVertices)
{
    Model* box = Model::Box();
    Model* kid = Model::Box(box);
    kid->SetPosition(1, 0, 0);
    box->SetScale(2, 3, 4);
    box->ApplyScale();
    EXPECT_EQ(box->GetScale().x, 1);
    // Vertex 0 of a box starts at -0.5 on each axis. Times 2, 3 and 4 that gives -1, -1.5 and -2,
    // and the scale itself returns to 1.
    Vec3 corner = box->GetSurface(0)->GetVertexPosition(0);
    EXPECT_NEAR(corner.x, -1, 1e-6);
    EXPECT_NEAR(corner.y, -1.5f, 1e-6);
    EXPECT_NEAR(corner.z, -2, 1e-6);
    // The kid's offset is scaled, 1 * 2 = 2, but its own vertices stay as they were.
    EXPECT_NEAR(kid->GetPosition().x, 2, 1e-6);
    EXPECT_NEAR(kid->GetSurface(0)->GetVertexPosition(0).x, -0.5f, 1e-6);
    box->Release();
}

// Object::Load makes pivots, models and cameras from their class ids; a model brings its surfaces and kids.
TEST_F(ModelSurfacesTest, StreamFormsOfTheKinds)
{
    Model* box = Model::Box();
    box->SetPosition(1, 2, 3);
    Pivot* pivot = Pivot::Create(box);
    pivot->SetPosition(0, 1, 0);
    Bank* bank = Bank::Create(0);
    BankStream* stream = BankStream::Create(bank, true);
    // Serialize does not write the class id. Object::Load reads it first to choose what to make,
    // so it goes in front.
    stream->WriteInt(ModelClass);
    box->Serialize(stream);
    stream->WriteInt(PivotClass);
    pivot->Serialize(stream);
    stream->Seek(0);
    Object* loaded = Object::Load(stream);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetClass(), ModelClass);
    Model* model = static_cast<Model*>(loaded);
    ASSERT_EQ(model->CountSurfaces(), 1);
    EXPECT_EQ(model->GetSurface(0)->CountVertices(), 24);
    EXPECT_EQ(model->GetSurface(0)->CountIndices(), 36);
    EXPECT_EQ(model->GetPosition(true).z, 3);
    ASSERT_EQ(model->CountChildren(), 1);
    EXPECT_EQ(model->GetChild(0)->GetClass(), PivotClass);
    // The pivot is 1 above the box, which is at height 2, so it comes back at 3 in world space.
    EXPECT_NEAR(model->GetChild(0)->GetPosition(true).y, 3, 1e-5);
    // Read from where the first load stopped, so that load must have consumed its record, kids
    // included, to the exact byte.
    Object* second = Object::Load(stream);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetClass(), PivotClass);
    second->Release();
    model->Release();

    // The camera's record is written over the start of the same stream, and the older bytes behind
    // it are not read.
    stream->Seek(0);
    stream->WriteInt(CameraClass);
    Camera::Create()->Serialize(stream);
    stream->Seek(0);
    Object* camera = Object::Load(stream);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetClass(), CameraClass);
    camera->Release();
    stream->Release();
    box->Release();
}

// A ".ser" model file: two ints, then one object record.
TEST_F(ModelSurfacesTest, SerializedModelFile)
{
    TempFolder folder;
    Model* box = Model::Box();
    Pivot::Create(box);
    std::string path = folder / "box.ser";
    Stream* stream = FileSystem::WriteFile(path);
    ASSERT_NE(stream, nullptr);
    stream->WriteInt(0);
    stream->WriteInt(1);
    stream->WriteInt(ModelClass);
    box->Serialize(stream);
    stream->Release();
    // The source model is released before the loads, so what they return must come from the file.
    box->Release();
    testing::internal::CaptureStdout();
    Model* a = Model::Load(path);
    Model* b = Model::Load(path);
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(a, nullptr) << output;
    ASSERT_NE(b, nullptr);
    // The second load of a path shares the surfaces of the first.
    EXPECT_EQ(a->GetSurface(0), b->GetSurface(0));
    EXPECT_EQ(a->GetSurface(0)->CountVertices(), 24);
    EXPECT_EQ(a->CountChildren(), 1);
    EXPECT_EQ(a->world, world);
    a->Release();
    b->Release();
}

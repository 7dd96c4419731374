// Decals and water planes on the engine side: render-mode tables, the decal's boxes, copies,
// registration with the drawing camera; the water plane's mesh and matrix; the world's water mode
// and what switching it off releases.
#include "entities/Camera.h"
#include "entities/Decal.h"
#include "entities/WaterPlane.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

using namespace Morvantis;

namespace
{
    // Adds nothing to its base fixture; it only gives these tests a suite name of their own.
    // GoogleTest builds a new fixture object for each test, so nothing stored in the fixture
    // carries over between them.
    class DecalTest : public MorvantisTest::PlainWorldTest
    {
    };

    // Compares component by component with an absolute tolerance of 1e-5. The checks are
    // non-fatal, so one call can report all three axes, but a failure names a line in here and not
    // the caller's.
    void ExpectNear(const Vec3& v, const Vec3& w)
    {
        EXPECT_NEAR(v.x, w.x, 1e-5f);
        EXPECT_NEAR(v.y, w.y, 1e-5f);
        EXPECT_NEAR(v.z, w.z, 1e-5f);
    }
}

TEST_F(DecalTest, RenderModesStartWithBrushesModelsAndTerrain)
{
    Decal* decal = Decal::Create(nullptr);
    EXPECT_EQ(decal->GetClass(), DecalClass);
    EXPECT_EQ(decal->GetClassName(), "Decal");
    EXPECT_EQ(decal->GetCollisionType(), 0);
    // Three classes that start on, one real class that starts off, and two ids outside the
    // ordinary range, which must read as false instead of failing.
    const struct
    {
        int classid;
        bool mode;
    } rows[] = {{BrushClass, true}, {ModelClass, true}, {TerrainClass, true}, {PivotClass, false}, {-1, false}, {999, false}};
    for (const auto& row : rows) EXPECT_EQ(decal->GetRenderMode(row.classid), row.mode) << row.classid;
    // A class read once is stored as false.
    EXPECT_EQ(decal->rendermodes.count(999), 1u);
    // The reads above, including the entries they stored as false, add no bits. Switching models
    // off takes 7 to 5, so the model bit is 2; brushes and terrain share the remaining 1 and 4.
    EXPECT_EQ(decal->GetRenderModeBits(), 7);
    decal->SetRenderMode(ModelClass, false);
    EXPECT_EQ(decal->GetRenderModeBits(), 5);
    decal->SetRenderMode(BrushClass, false);
    decal->SetRenderMode(TerrainClass, false);
    EXPECT_EQ(decal->GetRenderModeBits(), 0);
    decal->Release();
}

// The box is the scale around the origin; the global box ignores rotation.
TEST_F(DecalTest, BoxFollowsScaleAndPositionNotRotation)
{
    // Half of the scale (2, 1, 4) gives the local extents 1, 0.5 and 2, and x = 10 moves the
    // global box to 9..11. Since the x and z scales differ, a box that followed the rotation would
    // show at yaw 90 as x from 8 to 12.
    Decal* decal = Decal::Create(nullptr);
    decal->SetScale(2, 1, 4);
    decal->SetPosition(10, 0, 0);
    for (float yaw : {0.0f, 45.0f, 90.0f})
    {
        decal->SetRotation(0, yaw, 0);
        AABB local = decal->GetAABB(Entity::LocalAABB), global = decal->GetAABB(Entity::GlobalAABB);
        ExpectNear(local.min, Vec3(-1, -0.5f, -2));
        ExpectNear(local.max, Vec3(1, 0.5f, 2));
        ExpectNear(global.min, Vec3(9, -0.5f, -2));
        ExpectNear(global.max, Vec3(11, 0.5f, 2));
    }
    decal->Release();
}

TEST_F(DecalTest, CopyKeepsMaterialAndPlacementButResetsRenderModes)
{
    Material* material = Material::Create();
    Decal* decal = Decal::Create(material);
    // Both modes are set to the opposite of their starting values, so a twin that inherited either
    // one would fail the checks below.
    decal->SetRenderMode(ModelClass, false);
    decal->SetRenderMode(PivotClass, true);
    decal->SetPosition(1, 2, 3);
    decal->SetScale(2, 2, 2);
    // The first pass tests Instance and the second Copy; both must meet the same expectations.
    for (int copy = 0; copy < 2; ++copy)
    {
        Decal* twin = copy ? decal->Copy(false, false) : decal->Instance(false, false);
        EXPECT_EQ(twin->GetMaterial(), material);
        EXPECT_TRUE(twin->GetRenderMode(ModelClass));
        EXPECT_FALSE(twin->GetRenderMode(PivotClass));
        ExpectNear(twin->GetPosition(true), Vec3(1, 2, 3));
        // Position (1, 2, 3) plus half the scale of 2 on each axis.
        ExpectNear(twin->GetAABB(Entity::GlobalAABB).max, Vec3(2, 3, 4));
        twin->Release();
    }
    decal->Release();
    material->Release();
}

// Ordinary cameras collect decals; reflection cameras and lights' shadow passes never do.
TEST_F(DecalTest, RegistersOnlyWithOrdinaryCameras)
{
    Decal* decal = Decal::Create(nullptr);
    Camera* camera = Camera::Create();
    Camera* reflection = Camera::Create();
    // A non-null owner is all that marks this camera as a reflection camera here.
    reflection->reflectionowner = camera;
    Camera* shadow = Camera::Create();
    shadow->islight = true;
    for (Camera* c : {camera, reflection, shadow}) decal->Draw(c, false, false);
    // Comparing with a whole one-element list also catches a decal registered twice.
    EXPECT_EQ(camera->decals, std::vector<Entity*>{decal});
    EXPECT_TRUE(reflection->decals.empty());
    EXPECT_TRUE(shadow->decals.empty());
    // The loop releases the owner first, so the link is cleared beforehand to keep the reflection
    // camera from pointing at a released one.
    reflection->reflectionowner = nullptr;
    for (Camera* c : {camera, reflection, shadow}) c->Release();
    decal->Release();
}

TEST_F(DecalTest, WaterPlaneIsAHiddenTwoSidedPivot)
{
    Camera* camera = Camera::Create();
    camera->SetRange(0.1f, 50);
    camera->SetPosition(3, 7, -4);
    world->SetWaterHeight(1.5f);
    WaterPlane* plane = new WaterPlane;
    // The two links are set by hand, one in each direction; the last check needs the camera's side
    // to be set before the plane goes.
    plane->camera = camera;
    camera->waterplane = plane;
    EXPECT_EQ(plane->GetClass(), PivotClass);
    EXPECT_EQ(plane->GetClassName(), "Pivot");
    EXPECT_TRUE(plane->Hidden());
    EXPECT_TRUE(plane->GetOcclusionCullingMode());
    EXPECT_EQ(plane->occlusionquerygroup, 1);
    ASSERT_NE(plane->GetEntitySurface(), nullptr);
    EXPECT_EQ(plane->GetEntitySurface()->CountTriangles(), 4096);
    // Even a large box centred on the plane's own place must not count as a hit.
    EXPECT_FALSE(plane->OctreeBoxIntersects(Vec3(3, 1.5f, -4), 1000));
    Mat4 m = plane->GetRenderMatrix();
    // The scale of 100 is twice the far range of 50 set above. The translation takes x and z from
    // the camera but y from the water height, 1.5 and not the camera's 7.
    EXPECT_FLOAT_EQ(m.i.x, 100);
    EXPECT_FLOAT_EQ(m.j.y, 100);
    EXPECT_FLOAT_EQ(m.k.z, 100);
    ExpectNear(Vec3(m.t.x, m.t.y, m.t.z), Vec3(3, 1.5f, -4));
    // The plane going clears the camera's link.
    plane->Release();
    EXPECT_EQ(camera->waterplane, nullptr);
    camera->Release();
}

// On: both materials with their shaders and settings; again: nothing new; off: materials, frames
// and every camera's reflection camera, reflection buffer and water plane go.
TEST_F(DecalTest, WaterModeMakesAndReleasesWhatWaterNeeds)
{
    Camera* camera = Camera::Create();
    world->SetWaterMode(true);
    EXPECT_TRUE(world->GetWaterMode());
    ASSERT_NE(world->watermaterial, nullptr);
    ASSERT_NE(world->underwatermaterial, nullptr);
    for (Material* m : {world->watermaterial, world->underwatermaterial})
    {
        EXPECT_TRUE(m->alwaysuseshader);
        EXPECT_TRUE(m->depthmask);
        EXPECT_FALSE(m->cullbackfaces);
        EXPECT_EQ(m->drawmode, 4);
        EXPECT_EQ(m->GetBlendMode(), 0);
    }
    // Kept to show by pointer that a second switch-on leaves the existing material in place.
    Material* first = world->watermaterial;
    world->SetWaterMode(true);
    EXPECT_EQ(world->watermaterial, first);

    // Nothing is drawn in this test, so the reflection camera and the plane are made and linked by
    // hand. Switching water off releases both, which is why the test releases only its own camera
    // at the end.
    Camera* reflection = Camera::Create();
    reflection->reflectionowner = camera;
    reflection->reflectionflag = true;
    camera->reflectioncamera = reflection;
    WaterPlane* plane = new WaterPlane;
    plane->camera = camera;
    camera->waterplane = plane;
    // Counted after the reflection camera is made, so exactly one camera must be missing
    // afterwards. The plane has the pivot class and does not affect this count.
    int cameras = world->CountEntities(CameraClass);
    world->SetWaterMode(false);
    EXPECT_FALSE(world->GetWaterMode());
    EXPECT_EQ(world->watermaterial, nullptr);
    EXPECT_EQ(world->underwatermaterial, nullptr);
    for (Texture* t : world->watertextures) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(camera->reflectioncamera, nullptr);
    EXPECT_EQ(camera->waterplane, nullptr);
    EXPECT_EQ(world->CountEntities(CameraClass), cameras - 1);
    camera->Release();
}

// Low graphics quality: the low shaders, alpha blended.
TEST_F(DecalTest, LowQualityWaterBlends)
{
    // The quality has to be set before water is switched on, because the materials are made by
    // that call and a repeated call keeps them.
    world->graphicsquality = 0;
    world->SetWaterMode(true);
    ASSERT_NE(world->watermaterial, nullptr);
    // The previous test expects blend mode 0 at the quality it starts with, so 1 here shows that
    // the setting was used.
    EXPECT_EQ(world->watermaterial->GetBlendMode(), 1);
    EXPECT_EQ(world->underwatermaterial->GetBlendMode(), 1);
    world->SetWaterMode(false);
}

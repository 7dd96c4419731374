// Lens flares: size and dimming by camera distance, orthographic size, per-camera fades with and
// without occlusion culling, shadow passes, and cameras that go.
#include "RecordingBatch.h"
#include "core/Time.h"
#include "entities/Camera.h"
#include "entities/LensFlare.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "scene/World.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Morvantis;
using MorvantisTest::RecordingBatch;

namespace
{
    class LensFlareTest : public testing::Test
    {
    protected:
        World* world = nullptr;
        Camera* camera = nullptr;
        LensFlare* flare = nullptr;
        std::unique_ptr<RecordingBatch> batch;

        void SetUp() override
        {
            MorvantisTest::UsePlainGraphicsDriver();
            world = World::Create();
            camera = Camera::Create();
            camera->SetOcclusionCullingMode(false);
            camera->SetRange(0.1f, 1000);
            camera->UpdateFrustum();
            flare = LensFlare::Create();
            batch.reset(new RecordingBatch(flare->GetSurface(0)));
        }
        void TearDown() override
        {
            batch.reset();
            world->Release();
            Time::Reset();
        }

        // Draws once for the camera; the width of the quad drawn, or -1 when nothing was drawn.
        float DrawnWidth(Camera* viewer)
        {
            batch->instances.clear();
            flare->Draw(viewer, false, false);
            if (batch->instances.empty()) return -1;
            const Vec4& i = batch->instances.back().matrix.i;
            return std::sqrt(i.x * i.x + i.y * i.y + i.z * i.z);
        }
        // The red of the last draw, back from the batch's inverted form.
        float DrawnRed() { return 1 - batch->instances.back().color.x; }
    };
}

TEST_F(LensFlareTest, Defaults)
{
    EXPECT_EQ(flare->GetClass(), LensFlareClass);
    EXPECT_EQ(flare->GetClassName(), "LensFlare");
    EXPECT_EQ(flare->GetRange(), 100);
    EXPECT_NEAR(flare->GetRadius().x, 0.1f, 1e-7f);
    EXPECT_EQ(flare->GetRadius().y, 10);
    EXPECT_EQ(flare->GetRotationSpeed(), 1);
    EXPECT_TRUE(flare->GetOcclusionCullingMode());
    EXPECT_EQ(flare->occlusionquerygroup, 1);
    EXPECT_FALSE(flare->OctreeBoxIntersects(Vec3(0, 0, 0), 100));
    // The queried point.
    Surface* point = flare->GetEntitySurface();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->drawmode, int(Surface::Points));
    EXPECT_EQ(point->CountVertices(), 1);
    EXPECT_EQ(point->pointsize, 16);
    EXPECT_EQ(flare->GetEntitySurface(), point);
}

// Perspective: width 2 × radius.x + s × 2 × (radius.y − radius.x) with s = d / range, the colour
// dimmed over the last half of the range, nothing from the range on.
TEST_F(LensFlareTest, DistanceSizesAndDims)
{
    const float red = flare->GetColor(0).x * flare->GetIntensity(0);
    struct Case
    {
        float distance, width, red;
    };
    const Case cases[] = {{50, 10.1f, red}, {75, 15.05f, red * 0.5f}, {20, 4.16f, red}, {100, -1, 0}, {150, -1, 0}};
    for (const Case& c : cases)
    {
        flare->SetPosition(0, 0, c.distance);
        float width = DrawnWidth(camera);
        EXPECT_NEAR(width, c.width, 1e-3f) << c.distance;
        if (width > 0)
        {
            EXPECT_NEAR(DrawnRed(), c.red, 1.5f / 255) << c.distance;
        }
    }
    // The colour is the entity's again after the draw, and the size is the last draw's.
    EXPECT_EQ(flare->GetColor(0).x * flare->GetIntensity(0), red);
    EXPECT_NEAR(flare->GetSize().x, 4.16f, 1e-4f);
}

// Orthographic: s = radius.x at any distance, never dimmed.
TEST_F(LensFlareTest, OrthographicSizeIgnoresDistance)
{
    camera->SetProjectionMode(Camera::Orthographic);
    camera->UpdateFrustum();
    flare->SetPosition(0, 0, 500);
    EXPECT_NEAR(DrawnWidth(camera), 2.18f, 1e-4f);
}

// With occlusion culling the stored visibility drives a fade of 1/15 per draw, each way.
TEST_F(LensFlareTest, OcclusionCullingFades)
{
    camera->SetOcclusionCullingMode(true);
    flare->SetPosition(0, 0, 10);
    for (int n = 1; n <= 15; ++n)
    {
        flare->visibility[camera] = true;
        DrawnWidth(camera);
        EXPECT_NEAR(flare->fade[camera], n / 15.0f, 1e-5f) << n;
    }
    // Faded in fully: the drawn red is the entity's.
    EXPECT_NEAR(DrawnRed(), flare->GetColor(0).x, 1.5f / 255);
    flare->visibility[camera] = false;
    for (int n = 14; n >= 0; --n)
    {
        DrawnWidth(camera);
        EXPECT_NEAR(flare->fade[camera], n / 15.0f, 1e-5f) << n;
    }
    // Faded out: nothing drawn.
    EXPECT_EQ(DrawnWidth(camera), -1);
    // Without a query result, the occlusion step leaves the flare unseen, and never culls it.
    EXPECT_FALSE(flare->TestOcclusion(camera, true));
    EXPECT_FALSE(flare->visibility[camera]);
    // Draw mode 2 shows the flare fully at once.
    camera->drawmode = 2;
    EXPECT_GT(DrawnWidth(camera), 0);
    EXPECT_EQ(flare->fade[camera], 1);
}

// The fade steps by the clock's speed / 15 each draw, both ways: at speed 2 a flare is fully in
// after 8 draws, at 0.5 after 30, at 3 after 5.
TEST_F(LensFlareTest, FadeStepsByTheClockSpeed)
{
    camera->SetOcclusionCullingMode(true);
    flare->SetPosition(0, 0, 10);
    for (float speed : {2.0f, 0.5f, 3.0f, 1.0f})
    {
        Time::Set(1000, speed);
        int full = int(std::ceil(15 / speed - 1e-4f));
        for (bool seen : {true, false})
        {
            flare->visibility[camera] = seen;
            for (int n = 1; n <= full; ++n)
            {
                DrawnWidth(camera);
                float expected = std::min(1.0f, n * speed / 15);
                if (!seen) expected = 1 - expected;
                EXPECT_NEAR(flare->fade[camera], expected, 1e-5f) << "speed " << speed << " draw " << n << " seen " << seen;
            }
        }
    }
}

// A material that sorts has the camera draw the flare twice a render: queued in the ordinary pass,
// drawn from the sorted list after lighting. Its fade steps once a render.
TEST_F(LensFlareTest, SortedFlaresFadeOnceARender)
{
    Material* glow = new Material;
    glow->SetSortMode(true);
    flare->GetSurface(0)->SetMaterial(glow);
    camera->SetOcclusionCullingMode(true);
    flare->SetPosition(0, 0, 10);
    flare->visibility[camera] = true;
    for (int n = 1; n <= 3; ++n)
    {
        batch->instances.clear();
        flare->Draw(camera, true, false);
        EXPECT_TRUE(batch->instances.empty()) << n;
        ASSERT_EQ(camera->sortedentities.size(), 1u) << n;
        camera->DrawSortedEntities();
        ASSERT_EQ(batch->instances.size(), 1u) << n;
        EXPECT_TRUE(batch->instances[0].now);
        EXPECT_NEAR(flare->fade[camera], n / 15.0f, 1e-5f) << n;
        // The sorted draw has the fade's colour and the distance's size.
        EXPECT_NEAR(DrawnRed(), flare->GetColor(0).x * n / 15.0f, 1.5f / 255) << n;
        const Vec4& i = batch->instances[0].matrix.i;
        EXPECT_NEAR(std::sqrt(i.x * i.x + i.y * i.y + i.z * i.z), 0.1f * 2 + 0.1f * 19.8f, 1e-3f) << n;
    }
    flare->GetSurface(0)->SetMaterial(nullptr);
    glow->Release();
}

// Without occlusion culling, the view volume decides at once; two cameras keep their own fades.
TEST_F(LensFlareTest, CamerasKeepTheirOwnFades)
{
    Camera* away = Camera::Create();
    away->SetOcclusionCullingMode(false);
    away->SetRotation(0, 180, 0);
    away->UpdateFrustum();
    flare->SetPosition(0, 0, 10);
    EXPECT_GT(DrawnWidth(camera), 0);
    EXPECT_EQ(flare->fade[camera], 1);
    EXPECT_EQ(DrawnWidth(away), -1);
    EXPECT_EQ(flare->fade[away], 0);
    EXPECT_EQ(flare->fade[camera], 1);
    // A light's pass draws nothing and changes no fade.
    Camera* light = Camera::Create();
    light->islight = true;
    EXPECT_EQ(DrawnWidth(light), -1);
    EXPECT_EQ(flare->fade.count(light), 0u);
    light->Release();
    // A camera that goes leaves every flare.
    LensFlare* second = LensFlare::Create();
    second->fade[away] = 0.5f;
    away->Release();
    EXPECT_EQ(flare->fade.count(away), 0u);
    EXPECT_EQ(flare->visibility.count(away), 0u);
    EXPECT_EQ(second->fade.count(away), 0u);
    EXPECT_EQ(flare->fade.count(camera), 1u);
    second->Release();
}

// rotationspeed turns the quad by degrees per unit of distance; 0 keeps the angle at 0.
TEST_F(LensFlareTest, AngleFollowsDistance)
{
    flare->SetPosition(0, 0, 30);
    flare->SetRotationSpeed(2);
    DrawnWidth(camera);
    EXPECT_NEAR(flare->GetAngle(), 60 + flare->angleoffset, 1e-3f);
    flare->SetRotationSpeed(0);
    DrawnWidth(camera);
    EXPECT_EQ(flare->GetAngle(), 0);
}

// Copies carry range, radius and rotation speed.
TEST_F(LensFlareTest, CopyCarriesTheSettings)
{
    flare->SetRange(40);
    flare->SetRadius(1, 2);
    flare->SetRotationSpeed(3);
    LensFlare* copy = dynamic_cast<LensFlare*>(flare->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRange(), 40);
    EXPECT_EQ(copy->GetRadius().y, 2);
    EXPECT_EQ(copy->GetRotationSpeed(), 3);
    EXPECT_EQ(copy->localaabb.max.x, 2);
    copy->Release();
}

// Without occlusion culling a wall of a type that blocks the line of sight hides the flare at once;
// a wall of a type that does not block it leaves the flare shown.
TEST_F(LensFlareTest, LineOfSightHidesTheFlare)
{
    // Model picks test the triangles through the physics driver's mesh shapes.
    PhysicsDriver::GetCurrent();
    {
        flare->SetPosition(0, 0, 50);
        Model* wall = Model::Box(10, 10, 1);
        wall->SetPosition(0, 0, 25);
        wall->SetCollisionType(Collision::Scene);
        EXPECT_EQ(DrawnWidth(camera), -1);
        EXPECT_FALSE(flare->visibility[camera]);
        EXPECT_EQ(flare->fade[camera], 0);
        // The flare's own pick mode is back after the test.
        EXPECT_EQ(flare->GetPickMode(), flare->pickmode);
        wall->SetCollisionType(Collision::Prop);
        EXPECT_NEAR(DrawnWidth(camera), 10.1f, 1e-3f);
        wall->Release();
    }
}

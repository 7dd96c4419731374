// Cameras: defaults, zoom and field of view, the view volume, screen conversions both ways,
// culling by volume, distance and view range, the camera walk and the skybox forms.
#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "entities/Pivot.h"
#include "graphics/Material.h"
#include "scene/World.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    // Gives each test a fresh world and a camera at the origin with an 800 by 600 buffer. At the
    // default zoom of 1 the view is as high as twice the depth and 4/3 as wide, so at depth 10 it
    // reaches 10 up and 13.33 to the side; the positions used in the tests rest on these numbers.
    class CameraTest : public testing::Test
    {
    protected:
        World* world = nullptr;
        Camera* camera = nullptr;

        void SetUp() override
        {
            // Set before the world and camera are created, so they are built on the plain driver.
            MorvantisTest::UsePlainGraphicsDriver();
            world = World::Create();
            // A static member shared by every camera, which is why TearDown puts it back to zero:
            // a size left here would carry over into other tests.
            Camera::buffersize = iVec2(800, 600);
            camera = Camera::Create();
            // Aspect is a plain field, so writing it doesn't touch the volume; UpdateFrustum has
            // to follow to rebuild the corners.
            camera->aspect = 800.0f / 600.0f;
            camera->UpdateFrustum();
        }
        void TearDown() override
        {
            Camera::buffersize = iVec2(0, 0);
            world->Release();
        }

        // A root pivot with a sphere pick box of the radius, placed now.
        Pivot* At(float x, float y, float z, float radius = 0.5f)
        {
            Pivot* p = Pivot::Create();
            p->SetPickMode(Entity::SpherePick);
            p->SetPickRadius(radius);
            p->SetPosition(x, y, z);
            // Stands in for something to draw: a pivot with a count of 0 is skipped by the
            // visible-entity walk.
            p->renderablecount = 1;
            // Brings the octree up to date with the new position, so a test can cull or walk right
            // after the call.
            world->UpdateOctree();
            return p;
        }
    };

    // Compares component by component; a tolerance of 0 asks for exact equality.
    void ExpectNear(const Vec3& v, const Vec3& w, float tolerance)
    {
        EXPECT_NEAR(v.x, w.x, tolerance);
        EXPECT_NEAR(v.y, w.y, tolerance);
        EXPECT_NEAR(v.z, w.z, tolerance);
    }

    // A callback for ForEachVisibleEntity. The cast is unchecked, so extra must point to a
    // std::vector<Entity*>.
    void Collect(Camera*, Entity* entity, void* extra)
    {
        static_cast<std::vector<Entity*>*>(extra)->push_back(entity);
    }
}

// Uses a second camera, since SetUp has already changed the fixture's own.
TEST_F(CameraTest, Defaults)
{
    Camera* fresh = Camera::Create();
    EXPECT_FLOAT_EQ(fresh->GetFOV(), 90);
    EXPECT_FLOAT_EQ(fresh->GetZoom(), 1);
    EXPECT_FLOAT_EQ(fresh->GetRange().x, 0.1f);
    EXPECT_FLOAT_EQ(fresh->GetRange().y, 1000);
    EXPECT_EQ(fresh->GetProjectionMode(), Camera::Perspective);
    EXPECT_EQ(fresh->GetLightingMode(), 1);
    EXPECT_EQ(fresh->texturemode, 1);
    EXPECT_EQ(fresh->colormode, 1);
    EXPECT_EQ(fresh->drawmode, 4);
    EXPECT_EQ(fresh->GetRenderMode(), 3);
    EXPECT_EQ(fresh->GetMultisampleMode(), 1);
    EXPECT_EQ(fresh->GetClass(), CameraClass);
    EXPECT_EQ(fresh->GetClassName(), "Camera");
    EXPECT_TRUE(fresh->GetOcclusionCullingMode());
    EXPECT_EQ(fresh->GetCollisionType(), 0);
    // The newest camera comes first in the world's list.
    EXPECT_EQ(world->cameras.front(), fresh);
    EXPECT_EQ(*std::next(world->cameras.begin()), camera);
    fresh->Release();
}

TEST_F(CameraTest, ZoomAndFieldOfView)
{
    // Zoom is 1 / tan(60 / 2) = 1.7320508, and fovtangent is its inverse, 0.57735.
    camera->SetFOV(60);
    EXPECT_NEAR(camera->GetZoom(), 1.7320508f, 1e-6f);
    EXPECT_NEAR(camera->GetFOV(), 60, 1e-4f);
    EXPECT_NEAR(camera->fovtangent, 1 / 1.7320508f, 1e-6f);

    // The same zoom again leaves the volume alone, even when it was moved by hand.
    camera->volume->SetVertex(0, 5, 5, 5);
    // A corner moved to (5, 5, 5) acts as a marker: it survives a SetZoom with an unchanged value,
    // and a real change to 2 rebuilds the volume and overwrites it.
    camera->SetZoom(camera->GetZoom());
    ExpectNear(camera->volume->GetVertexPosition(0), Vec3(5, 5, 5), 0);
    camera->SetZoom(2);
    EXPECT_NE(camera->volume->GetVertexPosition(0).x, 5);
}

TEST_F(CameraTest, PerspectiveVolumeCorners)
{
    // No UpdateFrustum follows, so SetRange has to rebuild the volume itself.
    camera->SetRange(1, 10);
    float a = camera->aspect;
    // Corner 0 is the lower left of the near plane and corner 6 the upper right of the far one.
    // With a = 4/3 they are (-1.33, -1, 1) and (13.33, 10, 10).
    ExpectNear(camera->volume->GetVertexPosition(0), Vec3(-a, -1, 1), 1e-4f);
    ExpectNear(camera->volume->GetVertexPosition(6), Vec3(10 * a, 10, 10), 1e-4f);
    // Moved and turned: the corners follow the camera's matrix.
    camera->SetPosition(0, 0, 5);
    camera->SetRotation(0, 90, 0);
    ExpectNear(camera->volume->GetVertexPosition(0), Entity::TransformPoint(Vec3(-a, -1, 1), camera, nullptr), 1e-4f);
    Vec3 forward = Entity::TransformVector(Vec3(0, 0, 1), camera, nullptr);
    // A quarter turn about y puts the view direction on the x axis; fabs leaves open which way it
    // points. The points 5 units ahead and behind then test the inside of the 1 to 10 range and
    // the space at the camera's back.
    EXPECT_NEAR(std::fabs(forward.x), 1, 1e-5f);
    EXPECT_TRUE(camera->volume->IntersectsPoint(Vec3(0, 0, 5) + forward * 5));
    EXPECT_FALSE(camera->volume->IntersectsPoint(Vec3(0, 0, 5) - forward * 5));
}

TEST_F(CameraTest, OrthographicVolumeIsTheBufferOverZoom)
{
    camera->SetProjectionMode(Camera::Orthographic);
    AABB box = camera->volume->aabb;
    // One world unit is one pixel at zoom 1, so the box is 800 by 600; zoom 2 halves the width to
    // 400.
    EXPECT_NEAR(box.size.x, 800, 1e-3f);
    EXPECT_NEAR(box.size.y, 600, 1e-3f);
    camera->SetZoom(2);
    EXPECT_NEAR(camera->volume->aabb.size.x, 400, 1e-3f);
}

TEST_F(CameraTest, ProjectAndUnProjectRoundTrip)
{
    camera->SetPosition(1, 2, -3);
    camera->SetRotation(10, 20, 0);
    // Straight ahead at 10 lands in the centre at depth 10.
    Vec3 ahead = Entity::TransformPoint(Vec3(0, 0, 10), camera, nullptr);
    // The centre of the 800 by 600 buffer, with the distance along the view as z.
    ExpectNear(camera->Project(ahead), Vec3(400, 300, 10), 1e-3f);

    const std::vector<Vec3> points = {Vec3(0, 0, 5), Vec3(3, -2, 20), Vec3(-10, 4, 50), Vec3(1, 1, 1)};
    for (int mode : {Camera::Perspective, Camera::Orthographic})
    {
        camera->SetProjectionMode(mode);
        for (const Vec3& local : points)
        {
            Vec3 p = Entity::TransformPoint(local, camera, nullptr);
            // The allowed error grows with depth, as float error does: 0.0001 up to depth 1 and
            // 0.005 at depth 50.
            ExpectNear(camera->UnProject(camera->Project(p)), p, 1e-4f * std::max(1.0f, local.z));
        }
    }
    // Up on screen is down in pixels.
    camera->SetProjectionMode(Camera::Perspective);
    // One unit up at depth 10 is a tenth of the half height of 300, so y comes out near 270, above
    // the centre line at 300.
    Vec3 up = camera->Project(Entity::TransformPoint(Vec3(0, 1, 10), camera, nullptr));
    EXPECT_LT(up.y, 300);
}

TEST_F(CameraTest, CullsByVolumeAndNull)
{
    EXPECT_TRUE(camera->CullsEntity(nullptr));
    Pivot* ahead = At(0, 0, 10);
    Pivot* behind = At(0, 0, -10);
    Pivot* aside = At(100, 0, 10);
    // Read after the null query, so the count of three covers just the three pivots. The one at x
    // = 100 lies well outside the 13.33 the view reaches at depth 10.
    int tests = camera->culltests;
    EXPECT_FALSE(camera->CullsEntity(ahead));
    EXPECT_TRUE(camera->CullsEntity(behind));
    EXPECT_TRUE(camera->CullsEntity(aside));
    EXPECT_EQ(camera->culltests, tests + 3);
}

TEST_F(CameraTest, CullsByViewRange)
{
    struct Case
    {
        int viewrange;
        float distance;
        bool culled;
    };
    // Pairs on both sides of each limit. The pick radius is 0.5, so a Max entity at 1000.4 is
    // still within 1000 + 0.5.
    const std::vector<Case> cases = {
        {Entity::NearViewRange, 14, false},   {Entity::NearViewRange, 16, true},
        {Entity::MediumViewRange, 29, false}, {Entity::MediumViewRange, 31, true},
        {Entity::FarViewRange, 99, false},    {Entity::FarViewRange, 101, true},
        // Max: the far range plus the box's radius.
        {Entity::MaxViewRange, 999, false},   {Entity::MaxViewRange, 1000.4f, false},
        {Entity::InfiniteViewRange, 999, false},
    };
    for (const Case& c : cases)
    {
        Pivot* p = At(0, 0, c.distance);
        p->SetViewRange(c.viewrange);
        EXPECT_EQ(camera->CullsEntity(p), c.culled) << c.viewrange << " at " << c.distance;
        p->Release();
    }
    // Beyond the far range plus radius, only a Max entity is culled by distance.
    camera->SetRange(0.1f, 100);
    // 100.6 is just past the limit of 100 + 0.5.
    Pivot* far = At(0, 0, 100.6f, 0.5f);
    far->SetViewRange(Entity::MaxViewRange);
    EXPECT_TRUE(camera->CullsEntity(far));
    far->SetViewRange(Entity::InfiniteViewRange);
    // Still inside the volume's far plane? It is not: the volume culls it either way.
    EXPECT_TRUE(camera->CullsEntity(far));
    camera->SetRange(0.1f, 1000);
    EXPECT_FALSE(camera->CullsEntity(far));
}

TEST_F(CameraTest, MirroredCameraCullsTheSame)
{
    // Seen from the unscaled camera, the first and fourth are in view. The others are behind it,
    // too far aside (30 against 13.33) or too high (50 against 5).
    std::vector<Pivot*> pivots = {At(0, 0, 10), At(0, 0, -10), At(30, 0, 10), At(-5, 3, 20), At(0, 50, 5)};
    std::vector<bool> plain;
    for (Pivot* p : pivots) plain.push_back(camera->CullsEntity(p));
    // The view is symmetric from left to right, so mirroring x must not change an answer. It does
    // reverse the winding of the volume's corners, and planes taken from them unadjusted would
    // face inwards and swap inside and outside.
    camera->SetScale(-1, 1, 1);
    for (size_t i = 0; i < pivots.size(); ++i) EXPECT_EQ(camera->CullsEntity(pivots[i]), plain[i]) << i;
    // Every plane of the volume keeps its inside on the negative side.
    Vec3 inside = Entity::TransformPoint(Vec3(0, 0, 10), camera, nullptr);
    for (Face* face : camera->volume->faces) EXPECT_LT(face->plane.DistanceToPoint(inside), 0);
}

TEST_F(CameraTest, WalkVisitsWhatTheCameraSees)
{
    Pivot* near = At(0, 0, 10);
    Pivot* behind = At(0, 0, -10);
    // Sits close to near, as empty does on the other side, so being hidden is the one reason it
    // can be missing from the walk.
    Pivot* hidden = At(1, 0, 10);
    hidden->Hide();
    // At 200 it is inside the camera's range of 1000 but past the far view range, so the entity's
    // own setting is what excludes it.
    Pivot* far = At(0, 0, 200);
    far->SetViewRange(Entity::FarViewRange);
    Pivot* infinite = At(0, 0, 900);
    infinite->SetViewRange(Entity::InfiniteViewRange);
    Pivot* empty = At(-1, 0, 10);
    empty->renderablecount = 0;
    // Leaves occlusion out of the result, so what is seen depends on the volume, view range,
    // visibility and renderable count.
    camera->SetOcclusionCullingMode(false);
    std::vector<Entity*> seen;
    camera->ForEachVisibleEntity(Collect, &seen);
    auto has = [&](Entity* e) { return std::find(seen.begin(), seen.end(), e) != seen.end(); };
    EXPECT_TRUE(has(near));
    EXPECT_TRUE(has(infinite));
    EXPECT_FALSE(has(behind));
    EXPECT_FALSE(has(hidden));
    EXPECT_FALSE(has(far));
    EXPECT_FALSE(has(empty));
    EXPECT_GT(camera->nodesvisited, 0);
}

TEST_F(CameraTest, SkyboxForms)
{
    Material* material = new Material;
    camera->SetSkybox(material);
    EXPECT_EQ(camera->GetSkybox(), material);
    // One reference is the test's own and one the camera's. Setting the same material again must
    // not add a third.
    EXPECT_EQ(material->GetRefCount(), 2);
    camera->SetSkybox(material);
    EXPECT_EQ(material->GetRefCount(), 2);
    // Only textures and materials are skyboxes; anything else leaves it as it is.
    Pivot* pivot = Pivot::Create();
    camera->SetSkybox(reinterpret_cast<Asset*>(pivot));
    EXPECT_EQ(camera->GetSkybox(), material);
    pivot->Release();
    // A refused path still clears the sky, so the camera gives up its reference and the count
    // falls to 1, the one released below.
    EXPECT_FALSE(camera->SetSkybox("Textures/a.dds"));
    EXPECT_EQ(camera->GetSkybox(), nullptr);
    EXPECT_EQ(material->GetRefCount(), 1);
    material->Release();
    // A missing file is a failed load.
    EXPECT_FALSE(camera->SetSkybox("Materials/nothere.mat"));
}

TEST_F(CameraTest, ClearColorAndModes)
{
    camera->SetClearColor(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(camera->GetClearColor(), Vec4(0.1f, 0.2f, 0.3f, 1));
    camera->SetClearColor(Vec4(1, 0, 1, 0.5f));
    EXPECT_EQ(camera->GetClearColor(), Vec4(1, 0, 1, 0.5f));
    camera->SetRenderMode(2);
    camera->SetLightingMode(0);
    camera->SetDebugNavigationMode(true);
    EXPECT_EQ(camera->GetRenderMode(), 2);
    EXPECT_EQ(camera->GetLightingMode(), 0);
    EXPECT_TRUE(camera->GetDebugNavigationMode());
    // Starts the counters above zero so the reset has something to clear; with no negative counts,
    // a sum of 0 means each one is 0.
    camera->culltests = camera->batchesdrawn = camera->instancesdrawn = 4;
    camera->ResetStatistics();
    EXPECT_EQ(camera->culltests + camera->batchesdrawn + camera->instancesdrawn, 0);
}

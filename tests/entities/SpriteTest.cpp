// Sprites: the quad, boxes from the size, the matrix each view mode draws with (recorded by a
// batch), the entity's own matrix kept, and no quad in a light's pass.
#include "RecordingBatch.h"
#include "entities/Camera.h"
#include "entities/Sprite.h"
#include "graphics/Surface.h"
#include "scene/World.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Morvantis;
using MorvantisTest::RecordingBatch;

namespace
{
    class SpriteTest : public testing::Test
    {
    protected:
        World* world = nullptr;
        Camera* camera = nullptr;

        void SetUp() override
        {
            MorvantisTest::UsePlainGraphicsDriver();
            world = World::Create();
            camera = Camera::Create();
            camera->SetPosition(3, 4, -5);
        }
        void TearDown() override { world->Release(); }

        // The matrix the sprite hands the camera's batch in one draw.
        Mat4 Drawn(Sprite* sprite)
        {
            RecordingBatch batch(sprite->GetSurface(0));
            sprite->Draw(camera, false, false);
            EXPECT_EQ(batch.instances.size(), 1u);
            return batch.instances.empty() ? Mat4() : batch.instances[0].matrix;
        }
    };

    Vec3 Xyz(const Vec4& v) { return Vec3(v.x, v.y, v.z); }

    ::testing::AssertionResult Near(const Vec4& got, const Vec3& want, const std::string& what)
    {
        if (std::fabs(got.x - want.x) < 1e-4f && std::fabs(got.y - want.y) < 1e-4f && std::fabs(got.z - want.z) < 1e-4f &&
            std::fabs(got.w) < 1e-6f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << what << " is (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                             << "), not (" << want.x << ", " << want.y << ", " << want.z << ", 0)";
    }
}

TEST_F(SpriteTest, NewSpriteIsOneUnitQuad)
{
    Sprite* sprite = Sprite::Create();
    EXPECT_EQ(sprite->GetClass(), SpriteClass);
    EXPECT_EQ(sprite->GetClassName(), "Sprite");
    EXPECT_EQ(sprite->GetCollisionType(), 0);
    EXPECT_EQ(sprite->GetSize().x, 1);
    EXPECT_EQ(sprite->GetSize().y, 1);
    EXPECT_EQ(sprite->GetAngle(), 0);
    EXPECT_EQ(sprite->GetViewMode(), 0);
    ASSERT_EQ(sprite->CountSurfaces(), 1);
    Surface* quad = sprite->GetSurface(0);
    EXPECT_EQ(quad->CountVertices(), 4);
    EXPECT_EQ(quad->CountTriangles(), 2);
    EXPECT_EQ(quad->GetVertexPosition(1).x, -0.5f);
    EXPECT_EQ(quad->GetVertexTexCoords(1).x, 1);
}

// Both boxes are ±max(size) around the origin and the global position; scale and rotation do not enter.
TEST_F(SpriteTest, BoxesFollowTheLargerSize)
{
    Sprite* sprite = Sprite::Create();
    sprite->SetPosition(10, 0, 0);
    sprite->SetRotation(0, 45, 0);
    sprite->SetScale(5);
    sprite->SetSize(2, 3);
    EXPECT_EQ(sprite->localaabb.min.x, -3);
    EXPECT_EQ(sprite->localaabb.max.z, 3);
    AABB box = sprite->GetAABB(Entity::GlobalAABB);
    EXPECT_NEAR(box.min.x, 7, 1e-5f);
    EXPECT_NEAR(box.max.x, 13, 1e-5f);
    EXPECT_NEAR(box.min.y, -3, 1e-5f);
    EXPECT_NEAR(box.max.z, 3, 1e-5f);
    // Moving carries the global box along.
    sprite->SetPosition(0, 1, 0);
    box = sprite->GetAABB(Entity::GlobalAABB);
    EXPECT_NEAR(box.min.y, -2, 1e-5f);
    EXPECT_NEAR(box.max.y, 4, 1e-5f);
}

// The rows each view mode draws with, for a sprite of size (2, 3) seen from (3, 4, -5).
TEST_F(SpriteTest, ViewModeMatrices)
{
    camera->SetRotation(10, 20, 0);
    const Mat4 cam = camera->GetMatrix(true);
    struct Case
    {
        int mode;
        Vec3 yawpitch;  // the sprite's rotation
        Vec3 i, j, k;   // expected rows
    };
    // Unrotated and yawed sprites at the origin; the rows of a yawed one come from its own matrix.
    Sprite* probe = Sprite::Create();
    probe->SetRotation(0, 30, 0);
    const Mat4 m0 = probe->GetMatrix(true);
    probe->Release();
    const Vec3 none(0, 0, 0), yawed(0, 30, 0);
    Vec3 tocamera = Vec3(3, 4, -5).Normalize();
    // Modes 4 to 6 by hand: the camera in the sprite's space is (3, 4, -5) here.
    const float a = 1 / std::sqrt(41.0f), b = 1 / std::sqrt(34.0f);
    const std::vector<Case> cases = {
        {3, yawed, Xyz(m0.i), Xyz(m0.j), Xyz(m0.k)},
        {9, yawed, Xyz(m0.i), Xyz(m0.j), Xyz(m0.k)},
        {1, yawed, Xyz(m0.k) * -2.0f, Xyz(m0.j) * 3.0f, Xyz(m0.i)},
        {2, yawed, Xyz(m0.i) * 2.0f, Xyz(m0.k) * -3.0f, Xyz(m0.j)},
        // About x: k = (0, 4, -5) normalised towards the camera, j = k × i.
        {4, none, Vec3(2, 0, 0), Vec3(0, -5 * a, -4 * a) * 3.0f, Vec3(0, 4 * a, -5 * a)},
        // About y: k = −(3, 0, −5) normalised, i = k × j.
        {5, none, Vec3(-5 * b, 0, -3 * b) * 2.0f, Vec3(0, 3, 0), Vec3(-3 * b, 0, 5 * b)},
        // About z: k = −(3, 4, 0) / 5, j = the old k, i = k × j.
        {6, none, Vec3(-0.8f, 0.6f, 0) * 2.0f, Vec3(0, 0, 3), Vec3(-0.6f, -0.8f, 0)},
        {7, none, Xyz(cam.i.Normalize()) * -2.0f, Xyz(cam.j.Normalize()) * 3.0f, Xyz(cam.k.Normalize()) * -1.0f},
    };
    for (const Case& c : cases)
    {
        Sprite* sprite = Sprite::Create();
        sprite->SetRotation(c.yawpitch);
        sprite->SetSize(2, 3);
        sprite->SetViewMode(c.mode);
        const Mat4 own = sprite->GetMatrix(true);
        Mat4 m = Drawn(sprite);
        std::string mode = "mode " + std::to_string(c.mode);
        EXPECT_TRUE(Near(m.i, c.i, mode + " i"));
        EXPECT_TRUE(Near(m.j, c.j, mode + " j"));
        EXPECT_TRUE(Near(m.k, c.k, mode + " k"));
        // The entity's own matrix and settings are back after the draw.
        EXPECT_TRUE(sprite->GetMatrix(true) == own) << mode;
        EXPECT_EQ(sprite->GetSize().y, 3) << mode;
        sprite->Release();
    }
    // Mode 0 faces the camera: k along the direction to it, the quad sized and square to it.
    Sprite* facing = Sprite::Create();
    facing->SetSize(2, 3);
    Mat4 m = Drawn(facing);
    EXPECT_TRUE(Near(m.k, tocamera, "mode 0 k"));
    EXPECT_NEAR(Xyz(m.i).Length(), 2, 1e-4f);
    EXPECT_NEAR(Xyz(m.j).Length(), 3, 1e-4f);
    EXPECT_NEAR(Xyz(m.i).Dot(tocamera), 0, 1e-4f);
    // An angle of 90 turns the quad in its plane: its first axis now has the height.
    facing->SetAngle(90);
    m = Drawn(facing);
    EXPECT_TRUE(Near(m.k, tocamera, "turned mode 0 k"));
    EXPECT_NEAR(Xyz(m.i).Length(), 3, 1e-4f);
    EXPECT_EQ(facing->GetAngle(), 90);
    // The angle does nothing in mode 3.
    facing->SetViewMode(3);
    m = Drawn(facing);
    EXPECT_TRUE(Near(m.i, Vec3(1, 0, 0), "mode 3 with an angle"));
}

// An orthographic camera faces every sprite the same way, along its own view axis.
TEST_F(SpriteTest, OrthographicModeZeroFacesAlongTheView)
{
    camera->SetProjectionMode(Camera::Orthographic);
    camera->SetRotation(0, 0, 0);
    for (const Vec3& at : {Vec3(0, 0, 0), Vec3(5, -2, 8)})
    {
        Sprite* sprite = Sprite::Create();
        sprite->SetPosition(at);
        EXPECT_TRUE(Near(Drawn(sprite).k, Vec3(0, 0, -1), "k"));
        sprite->Release();
    }
}

// A light's shadow pass never draws the quad; the entity's draw step still runs for it.
TEST_F(SpriteTest, ShadowPassDrawsNoQuad)
{
    Sprite* sprite = Sprite::Create();
    RecordingBatch batch(sprite->GetSurface(0));
    RecordingBatch shadow(sprite->GetSurface(0), 1);
    camera->islight = true;
    sprite->Draw(camera, true, false);
    EXPECT_TRUE(batch.instances.empty());
    EXPECT_TRUE(shadow.instances.empty());
    EXPECT_EQ(sprite->cameradrawframes.count(camera), 1u);
}

// An instance shares the quad surface; a copy has its own with the source's material.
TEST_F(SpriteTest, CopiesAndInstancesHoldOneQuad)
{
    Sprite* sprite = Sprite::Create();
    sprite->SetSize(4, 2);
    sprite->SetViewMode(5);
    Entity* instance = sprite->Instance();
    Entity* copy = sprite->Copy();
    Sprite* shared = dynamic_cast<Sprite*>(instance);
    Sprite* own = dynamic_cast<Sprite*>(copy);
    ASSERT_TRUE(shared && own);
    EXPECT_EQ(shared->GetSurface(0), sprite->GetSurface(0));
    EXPECT_NE(own->GetSurface(0), sprite->GetSurface(0));
    EXPECT_EQ(own->CountSurfaces(), 1);
    EXPECT_EQ(own->GetSize().x, 4);
    EXPECT_EQ(own->GetViewMode(), 5);
    instance->Release();
    copy->Release();
    // The source still draws its quad after its instance went.
    EXPECT_EQ(sprite->GetSurface(0)->CountVertices(), 4);
}

// Sky and water rendered from C++ on the real OpenGL 4 driver: the world's sky box on new cameras,
// the reflection camera and buffer a render leaves behind, the mirrored camera kept out of the
// world's loop, a one-pixel-wide output, what switching water off releases, and the normal-map
// animation frames.
#include "core/Asset.h"
#include "core/System.h"
#include "core/Time.h"
#include "entities/Camera.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL4Camera.h"
#include "render/opengl/Window.h"
#include "scene/World.h"
#include "support/ContentWindowTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class WaterRender : public ContentWindowTest
    {
    protected:
        Camera* camera = nullptr;

        void SetUp() override
        {
            OpenWindow("Water");
            Model* box = Model::Box();
            box->SetPosition(0, 1, 6);
            camera = Camera::Create();
            camera->SetPosition(0, 2, 0);
            world->SetWaterMode(true);
        }
    };
}

// A camera made in a world whose map named a sky box takes it; the reflection camera copies it.
TEST_F(WaterRender, NewCamerasTakeTheWorldsSkybox)
{
    std::string cube("TEX\0", 4);
    for (int v : {1, 1, 4, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 4})
        for (int i = 0; i < 4; ++i) cube += char((unsigned(v) >> (8 * i)) & 0xFF);
    for (int face = 0; face < 6; ++face) cube += std::string("\x10\x20\x30\xff", 4);
    WriteFile(game / "Materials/Sky/day.tex", cube);
    world->skyboxpath = "Materials/Sky/day.tex";
    Camera* later = Camera::Create();
    ASSERT_NE(later->GetSkybox(), nullptr);
    EXPECT_EQ(later->GetSkybox()->GetClass(), TextureClass);
    EXPECT_EQ(camera->GetSkybox(), nullptr);
    later->SetPosition(0, 3, 0);
    world->Render();
    ASSERT_NE(later->reflectioncamera, nullptr);
    EXPECT_EQ(later->reflectioncamera->GetSkybox(), later->GetSkybox());
    later->Release();
}

TEST_F(WaterRender, ReflectionCameraRendersOncePerFrameThroughItsOwner)
{
    world->SetLightQuality(2);
    world->SetTessellationQuality(0.5f);
    for (int frame = 0; frame < 3; ++frame) world->Render();
    Camera* reflection = camera->reflectioncamera;
    ASSERT_NE(reflection, nullptr);
    EXPECT_EQ(reflection->reflectionowner, camera);
    EXPECT_TRUE(reflection->reflectionflag);
    EXPECT_EQ(reflection->GetProjectionMode(), 0);
    // Three owner renders, each with one reflection; the world's loop added none.
    EXPECT_EQ(camera->frame, 3);
    EXPECT_EQ(reflection->frame, 3);
    EXPECT_TRUE(world->GetWaterMode());
    EXPECT_EQ(world->GetLightQuality(), 2);
    EXPECT_FLOAT_EQ(world->GetTessellationQuality(), 0.5f);
    ASSERT_NE(camera->reflectionbuffer, nullptr);
    EXPECT_EQ(camera->reflectionbuffer->GetWidth(), 32);
    EXPECT_EQ(camera->reflectionbuffer->GetHeight(), 24);
    EXPECT_NE(camera->waterplane, nullptr);
}

TEST_F(WaterRender, OnePixelWideOutputGivesAOnePixelWideReflection)
{
    Buffer* narrow = Buffer::Create(1, 9);
    ASSERT_NE(narrow, nullptr);
    narrow->Enable();
    camera->Render(nullptr);
    ASSERT_NE(camera->reflectionbuffer, nullptr);
    EXPECT_EQ(camera->reflectionbuffer->GetWidth(), 1);
    EXPECT_EQ(camera->reflectionbuffer->GetHeight(), 4);
    Buffer::SetCurrent(nullptr);
    narrow->Release();
}

// Below the water, or at its height, nothing is reflected.
TEST_F(WaterRender, CameraAtTheWaterHeightRendersNoReflection)
{
    for (float y : {0.0f, -2.0f})
    {
        camera->SetPosition(0, y, 0);
        world->Render();
        EXPECT_EQ(camera->reflectioncamera, nullptr) << y;
    }
    EXPECT_TRUE(world->GetWaterMode());
}

TEST_F(WaterRender, SwitchingWaterOffReleasesTheReflectionAndThePlane)
{
    world->Render();
    ASSERT_NE(camera->reflectioncamera, nullptr);
    int cameras = world->CountEntities(CameraClass);
    world->SetWaterMode(false);
    EXPECT_EQ(camera->reflectioncamera, nullptr);
    EXPECT_EQ(camera->reflectionbuffer, nullptr);
    EXPECT_EQ(camera->waterplane, nullptr);
    EXPECT_EQ(world->CountEntities(CameraClass), cameras - 1);
    // Rendering without water makes none of it again.
    world->Render();
    EXPECT_EQ(camera->reflectioncamera, nullptr);
    EXPECT_EQ(camera->waterplane, nullptr);
}

// The low quality renders no reflection: the water shows the skybox and the clear colour.
TEST_F(WaterRender, LowQualityRendersNoReflection)
{
    world->SetWaterMode(false);
    world->graphicsquality = 0;
    world->SetWaterMode(true);
    world->Render();
    EXPECT_EQ(camera->reflectioncamera, nullptr);
    EXPECT_EQ(camera->reflectionbuffer, nullptr);
    EXPECT_NE(camera->waterplane, nullptr);
    EXPECT_TRUE(world->GetWaterMode());
}

// The water material takes its two normal maps from the game clock: at 10.6 s frames 63 and 0,
// at 10 s frames 60 and 61.
TEST_F(WaterRender, NormalMapsFollowTheGameClock)
{
    const struct
    {
        int64_t milliseconds;
        int frame, next;
    } rows[] = {{10600, 63, 0}, {10000, 60, 61}, {0, 0, 1}};
    for (const auto& row : rows)
    {
        Time::Set(row.milliseconds, 1);
        world->Render();
        Material* water = world->watermaterial;
        ASSERT_NE(water, nullptr);
        ASSERT_NE(world->watertextures[row.frame], nullptr);
        EXPECT_EQ(water->GetTexture(1), world->watertextures[row.frame]) << row.milliseconds;
        EXPECT_EQ(water->GetTexture(2), world->watertextures[row.next]) << row.milliseconds;
    }
    Time::Reset();
}

// Six frames a second, 64 in all: frame 63 is followed by frame 0.
TEST(WaterFrames, AnimationWrapsAfterFrame63)
{
    const struct
    {
        int64_t milliseconds;
        int frame, next;
        float blend;
    } rows[] = {{0, 0, 1, 0}, {500, 3, 4, 0}, {1750, 10, 11, 0.5f}, {10500, 63, 0, 0}, {10666, 63, 0, 0.996f},
                {10667, 0, 1, 0.002f}, {21334, 0, 1, 0.004f}};
    for (const auto& row : rows)
    {
        int frame = -1, next = -1;
        float blend = -1;
        OpenGL4Camera::GetWaterFrames(row.milliseconds, frame, next, blend);
        EXPECT_EQ(frame, row.frame) << row.milliseconds;
        EXPECT_EQ(next, row.next) << row.milliseconds;
        EXPECT_NEAR(blend, row.blend, 0.001f) << row.milliseconds;
    }
}

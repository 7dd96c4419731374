// The decal pass from C++ on the real OpenGL 4 driver: the decal buffer it makes over the
// G-buffer, its rebuild when the output changes size, and what the lighting then reads.
#include "core/System.h"
#include "entities/Camera.h"
#include "entities/Decal.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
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
    class DecalRender : public ContentWindowTest
    {
    protected:
        OpenGL4Camera* camera = nullptr;
        Decal* decal = nullptr;

        void SetUp() override
        {
            OpenWindow("Decals");
            Model* floor = Model::Box();
            floor->SetScale(20, 1, 20);
            floor->SetPosition(0, -1.5f, 6);
            camera = dynamic_cast<OpenGL4Camera*>(Camera::Create());
            Material* material = Material::Create();
            decal = Decal::Create(material);
            material->Release();
            decal->SetScale(2, 2, 2);
            decal->SetPosition(0, -1, 6);
        }
    };
}

// The decal buffer shares the G-buffer's colour and has normals and a third channel of its own, so
// the decals' shaders read the G-buffer's undisturbed ones while drawing.
TEST_F(DecalRender, DecalBufferSharesTheGBufferAndFollowsItsSize)
{
    ASSERT_NE(camera, nullptr);
    world->Render();
    Buffer* gbuffer = camera->gbuffer;
    Buffer* decals = camera->decalbuffer;
    ASSERT_NE(gbuffer, nullptr);
    ASSERT_NE(decals, nullptr);
    EXPECT_EQ(camera->lightinput, decals);
    EXPECT_EQ(decals->GetColorTexture(0), gbuffer->GetColorTexture(0));
    for (int k : {1, 2})
    {
        ASSERT_NE(decals->GetColorTexture(k), nullptr) << k;
        EXPECT_NE(decals->GetColorTexture(k), gbuffer->GetColorTexture(k)) << k;
    }
    EXPECT_EQ(decals->GetColorTexture(1)->GetWidth(), 64);
    EXPECT_EQ(decals->GetColorTexture(1)->GetHeight(), 48);
    EXPECT_TRUE(camera->decals.empty());

    // A smaller output: a new G-buffer, and a decal buffer of its size.
    Buffer* small = Buffer::Create(32, 16);
    ASSERT_NE(small, nullptr);
    small->Enable();
    camera->Render(nullptr);
    ASSERT_NE(camera->decalbuffer, nullptr);
    EXPECT_EQ(camera->decalbuffer->GetColorTexture(1)->GetWidth(), 32);
    EXPECT_EQ(camera->decalbuffer->GetColorTexture(1)->GetHeight(), 16);
    EXPECT_EQ(camera->decalbuffer->GetColorTexture(0), camera->gbuffer->GetColorTexture(0));
    Buffer::SetCurrent(nullptr);
    small->Release();
}

// Hidden or out of view, nothing is drawn and the lighting reads the G-buffer.
TEST_F(DecalRender, WithoutVisibleDecalsTheLightingReadsTheGBuffer)
{
    decal->Hide();
    world->Render();
    EXPECT_EQ(camera->lightinput, camera->gbuffer);
    EXPECT_EQ(camera->decalbuffer, nullptr);
    decal->Show();
    decal->SetPosition(0, -1, -6);
    world->Render();
    EXPECT_EQ(camera->lightinput, camera->gbuffer);
    EXPECT_TRUE(camera->decals.empty());
}

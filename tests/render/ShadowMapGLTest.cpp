// Shadow maps on the real OpenGL 4 driver (Mesa under Xvfb): atlas, face and spot-map sizes by light
// quality, snapped cascade centres, the casters a buffered point light draws again, and the light
// shader variants the lighting pass loads.
#include "core/System.h"
#include "entities/Model.h"
#include "graphics/Shader.h"
#include "graphics/ShaderVariants.h"
#include "graphics/Texture.h"
#include "math/Mat4.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Shader.h"
#include "render/opengl/OpenGL4Camera.h"
#include "render/opengl/OpenGL4DirectionalLight.h"
#include "render/opengl/OpenGL4PointLight.h"
#include "render/opengl/OpenGL4SpotLight.h"
#include "render/opengl/Window.h"
#include "scene/World.h"
#include "support/ContentWindowTest.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Instanced draws while a counter is installed: the driver hides them behind the batches.
    int instanceddraws = 0;
    PFNGLDRAWELEMENTSINSTANCEDPROC realdrawinstanced = nullptr;
    void GLAPIENTRY CountingDrawInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei n)
    {
        ++instanceddraws;
        realdrawinstanced(mode, count, type, indices, n);
    }

    // Draws of each entity by a light camera, through the per-camera draw hook.
    std::map<Entity*, int> lightdraws;
    void CountLightDraw(Entity* entity, Camera* camera)
    {
        if (camera->islight) ++lightdraws[entity];
    }

    class ShadowMapGL : public ContentWindowTest
    {
    protected:
        void SetUp() override
        {
            OpenWindow("Shadows");
            ASSERT_NE(context, nullptr);
        }

        // The depth at the middle of a shadow target.
        static float MiddleDepth(Buffer* buffer)
        {
            buffer->Enable();
            float depth = -1;
            glReadPixels(buffer->GetWidth() / 2, buffer->GetHeight() / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            return depth;
        }

        static Buffer* Map(Light* light, int slot, int face)
        {
            return static_cast<Buffer*>(light->shadowbuffers[slot][face]);
        }
    };
}

TEST_F(ShadowMapGL, AtlasLayoutByQuality)
{
    struct Case
    {
        int size, quality;
        int stages, tile, width, height;
    };
    const std::vector<Case> cases = {
        {2048, 0, 2, 1024, 2048, 1024}, {2048, 1, 3, 2048, 4096, 4096}, {2048, 2, 4, 2048, 4096, 4096},
        {512, 1, 3, 512, 1024, 1024},   {512, 2, 4, 1024, 2048, 2048},  {256, 0, 2, 128, 256, 128},
    };
    for (const Case& c : cases)
    {
        int stages = 0, tile = 0, width = 0, height = 0;
        OpenGL4DirectionalLight::GetAtlasLayout(c.size, c.quality, stages, tile, width, height);
        EXPECT_EQ(stages, c.stages) << c.size << " q" << c.quality;
        EXPECT_EQ(tile, c.tile) << c.size << " q" << c.quality;
        EXPECT_EQ(width, c.width) << c.size << " q" << c.quality;
        EXPECT_EQ(height, c.height) << c.size << " q" << c.quality;
    }
    // Stage tiles: two side by side over the whole height, or a 2 x 2 grid.
    int viewport[4];
    OpenGL4DirectionalLight::GetStageViewport(1, 2, 256, 128, viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{128, 0, 128, 128}));
    OpenGL4DirectionalLight::GetStageViewport(2, 3, 512, 512, viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{0, 256, 256, 256}));

    // The rendered atlas: kept for the same quality, replaced at another.
    Camera* camera = Camera::Create();
    OpenGL4DirectionalLight* sun = dynamic_cast<OpenGL4DirectionalLight*>(DirectionalLight::Create());
    ASSERT_NE(sun, nullptr);
    sun->SetShadowMapSize(256);
    sun->Render(camera);
    Buffer* atlas = sun->GetShadowBuffer();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->GetWidth(), 512);
    EXPECT_EQ(atlas->GetHeight(), 512);
    EXPECT_EQ(atlas->GetDepthTexture()->format, Texture::DepthCompare);
    EXPECT_EQ(sun->shadowmapdirty[Light::StaticSlot] + sun->shadowmapdirty[Light::DynamicSlot], 0);
    sun->Render(camera);
    EXPECT_EQ(sun->GetShadowBuffer(), atlas);
    world->SetLightQuality(0);
    sun->Render(camera);
    ASSERT_NE(sun->GetShadowBuffer(), nullptr);
    EXPECT_EQ(sun->GetShadowBuffer()->GetWidth(), 256);
    EXPECT_EQ(sun->GetShadowBuffer()->GetHeight(), 128);
    sun->Release();
    camera->Release();
}

// Stage centres lie on the atlas's texel grid in the light's space, so a camera that moves less
// than a texel leaves them where they were.
TEST_F(ShadowMapGL, StageCentresSnapToTexels)
{
    Camera* camera = Camera::Create();
    camera->SetPosition(3.3f, 1.7f, -2.1f);
    camera->SetRotation(10, 25, 0);
    OpenGL4DirectionalLight* sun = dynamic_cast<OpenGL4DirectionalLight*>(DirectionalLight::Create());
    ASSERT_NE(sun, nullptr);
    sun->SetShadowMapSize(256);
    sun->SetRotation(50, 30, 0);
    sun->Render(camera);
    const int height = 512;
    Mat4 rotation = sun->GetMatrix(true);
    rotation.t = Vec4(0, 0, 0, 1);
    Vec3 before[3];
    for (int i = 0; i < 3; ++i)
    {
        // Each stage covers its part of the view: its size is the distance across that part's far corners.
        EXPECT_GT(sun->stagesizes[i], i == 0 ? 6.0f : sun->stagesizes[i - 1]) << i;
        float e = sun->stagesizes[i] / height;
        before[i] = rotation.Inverse() * sun->stagepositions[i];
        EXPECT_NEAR(before[i].x / e, std::round(before[i].x / e), 1e-2) << i;
        EXPECT_NEAR(before[i].y / e, std::round(before[i].y / e), 1e-2) << i;
    }
    // The light's own placement comes back after the stages.
    EXPECT_EQ(sun->GetMatrix(true).t, Vec4(0, 0, 0, 1));
    // A camera moving along the light keeps the rounded values: the centres stay on their texels,
    // only their depth follows the camera.
    Vec4 along = rotation.k;
    camera->SetPosition(camera->GetPosition(true) + Vec3(along.x, along.y, along.z) * 0.3f, true);
    sun->Render(camera);
    for (int i = 0; i < 3; ++i)
    {
        Vec3 after = rotation.Inverse() * sun->stagepositions[i];
        EXPECT_NEAR(after.x, before[i].x, 1e-4) << i;
        EXPECT_NEAR(after.y, before[i].y, 1e-4) << i;
    }
    // The sun follows the camera it last rendered for, and forgets it when the camera goes.
    EXPECT_EQ(sun->GetReferenceCamera(), camera);
    camera->Release();
    EXPECT_EQ(sun->GetReferenceCamera(), sun);
    sun->Release();
}

TEST_F(ShadowMapGL, FaceAndSpotSizesByQuality)
{
    struct Case
    {
        int quality;
        int face;
    };
    const std::vector<Case> cases = {{0, 256}, {1, 512}, {2, 1024}};
    PointLight* point = PointLight::Create();
    SpotLight* spot = SpotLight::Create();
    ASSERT_NE(dynamic_cast<OpenGL4PointLight*>(point), nullptr);
    ASSERT_NE(dynamic_cast<OpenGL4SpotLight*>(spot), nullptr);
    for (const Case& c : cases)
    {
        world->SetLightQuality(c.quality);
        point->RenderShadowMap();
        spot->RenderShadowMap();
        Texture* cube = Map(point, Light::DynamicSlot, 0)->GetDepthTexture();
        EXPECT_EQ(cube->target, Texture::Cubemap) << c.quality;
        for (int face = 0; face < 6; ++face)
        {
            Buffer* map = Map(point, Light::DynamicSlot, face);
            ASSERT_NE(map, nullptr) << c.quality << " face " << face;
            EXPECT_EQ(map->GetWidth(), c.face) << c.quality << " face " << face;
            EXPECT_EQ(map->GetDepthTexture(), cube) << face;
        }
        ASSERT_NE(Map(spot, Light::DynamicSlot, 0), nullptr) << c.quality;
        EXPECT_EQ(Map(spot, Light::DynamicSlot, 0)->GetWidth(), c.face) << c.quality;
        EXPECT_EQ(Map(spot, Light::DynamicSlot, 1), nullptr);
        // Not buffered: no static cache.
        EXPECT_EQ(Map(point, Light::StaticSlot, 0), nullptr);
    }
    // The spot map's view is twice the outer cone angle.
    EXPECT_NEAR(spot->GetFOV(), 90, 1e-3);
    spot->SetConeAngles(30, 20);
    spot->RenderShadowMap();
    EXPECT_NEAR(spot->GetFOV(), 60, 1e-3);
    spot->Release();
    point->Release();
}

// A buffered point light keeps its static casters' depth apart: when only a moving caster changed,
// its faces are the cached static depth with the moving caster drawn again on top.
TEST_F(ShadowMapGL, BufferedPointLightRedrawsOnlyMovingCasters)
{
    PointLight* light = PointLight::Create();
    light->SetShadowMode(Light::StaticBit | Light::DynamicBit | Light::BufferedBit);
    // The static caster on +x (face 0), the moving one on +z (face 4).
    Model* still = Model::Box();
    still->SetShadowMode(Light::StaticBit);
    still->SetPosition(2, 0, 0);
    Model* moving = Model::Box();
    moving->SetShadowMode(Light::DynamicBit);
    moving->SetPosition(0, 0, 2);
    for (Model* model : {still, moving}) model->AddHook(Entity::DrawEachHook, reinterpret_cast<void*>(CountLightDraw));
    world->UpdateOctree();
    world->FlushShadowQueue();
    light->InvalidateShadows();
    ASSERT_EQ(light->staticcasters.count(still), 1u);
    ASSERT_EQ(light->dynamiccasters.count(moving), 1u);

    realdrawinstanced = __glewDrawElementsInstanced;
    __glewDrawElementsInstanced = &CountingDrawInstanced;
    lightdraws.clear();
    instanceddraws = 0;
    light->RenderShadowMap();
    EXPECT_EQ(lightdraws[still], 6);
    EXPECT_EQ(lightdraws[moving], 6);
    EXPECT_EQ(instanceddraws, 12);
    EXPECT_LT(MiddleDepth(Map(light, Light::DynamicSlot, 0)), 1.0f);
    EXPECT_LT(MiddleDepth(Map(light, Light::DynamicSlot, 4)), 1.0f);
    EXPECT_LT(MiddleDepth(Map(light, Light::StaticSlot, 0)), 1.0f);
    // The cache holds no moving caster.
    EXPECT_EQ(MiddleDepth(Map(light, Light::StaticSlot, 4)), 1.0f);

    // Only the moving caster goes round to -z (face 5).
    moving->SetPosition(0, 0, -2);
    world->UpdateOctree();
    world->FlushShadowQueue();
    EXPECT_EQ(light->shadowmapdirty[Light::DynamicSlot], 1);
    EXPECT_EQ(light->shadowmapdirty[Light::StaticSlot], 0);
    lightdraws.clear();
    instanceddraws = 0;
    light->RenderShadowMap();
    __glewDrawElementsInstanced = realdrawinstanced;
    EXPECT_EQ(lightdraws[still], 0);
    EXPECT_EQ(lightdraws[moving], 6);
    EXPECT_EQ(instanceddraws, 6);
    EXPECT_LT(MiddleDepth(Map(light, Light::DynamicSlot, 0)), 1.0f);
    EXPECT_EQ(MiddleDepth(Map(light, Light::DynamicSlot, 4)), 1.0f);
    EXPECT_LT(MiddleDepth(Map(light, Light::DynamicSlot, 5)), 1.0f);

    // Not buffered: both kinds of casters in one pass per face, after a clear.
    light->SetShadowMode(Light::StaticBit | Light::DynamicBit);
    world->FlushShadowQueue();
    light->InvalidateShadows();
    lightdraws.clear();
    light->RenderShadowMap();
    EXPECT_EQ(lightdraws[still], 6);
    EXPECT_EQ(lightdraws[moving], 6);

    // Buffered alone casts nothing: a render draws no caster.
    light->SetShadowMode(Light::BufferedBit);
    lightdraws.clear();
    light->RenderShadowMap();
    EXPECT_EQ(lightdraws[still] + lightdraws[moving], 0);

    still->Release();
    moving->Release();
    light->Release();
}

TEST_F(ShadowMapGL, LightShaderDefinesAndVariants)
{
    struct Case
    {
        int kind, samples, quality;
        bool shadowed;
        std::string defines;
    };
    const std::vector<Case> cases = {
        {1, 1, 1, true, "#define SAMPLES 1\n#define KERNEL 3\n#define SHADOWSTAGES 3\n#define USESHADOW\n"},
        {1, 1, 0, false, "#define SAMPLES 1\n#define KERNEL 2\n#define SHADOWSTAGES 2\n"},
        {1, 4, 2, true, "#define SAMPLES 4\n#define KERNEL 5\n#define SHADOWSTAGES 4\n#define USESHADOW\n"},
        {2, 1, 1, true, "#define SAMPLES 1\n#define KERNEL 3\n#define USESHADOW\n"},
        {3, 8, 0, false, "#define SAMPLES 8\n#define KERNEL 2\n"},
        {0, 2, 2, true, "#define SAMPLES 2\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShaderVariants::GetLightDefines(c.kind, c.samples, c.quality, c.shadowed), c.defines) << c.kind;
    const int classes[][2] = {{0, 1}, {1, 1}, {2, 2}, {4, 3}, {8, 4}, {16, 5}, {32, 6}};
    for (const auto& c : classes) EXPECT_EQ(OpenGL4Camera::GetMultisampleClass(c[0]), c[1]) << c[0];

    // A lit frame loads the variant at 6 m + 3 s + q; another quality loads another, the first stays.
    OpenGL4Camera* camera = dynamic_cast<OpenGL4Camera*>(Camera::Create());
    ASSERT_NE(camera, nullptr);
    DirectionalLight* sun = DirectionalLight::Create();
    sun->SetShadowMapSize(256);
    Model* box = Model::Box();
    box->SetPosition(0, 0, 3);
    world->Render();
    Shader* shadowed = camera->directionalshaders[6 * 1 + 3 * 1 + 1];
    ASSERT_NE(shadowed, nullptr);
    EXPECT_EQ(shadowed->defines, cases[0].defines);
    EXPECT_NE(static_cast<OpenGL2Shader*>(shadowed)->program, 0u);
    EXPECT_EQ(world->shadowsrendered, 1);
    world->SetLightQuality(0);
    world->Render();
    ASSERT_NE(camera->directionalshaders[6 * 1 + 3 * 1 + 0], nullptr);
    EXPECT_EQ(camera->directionalshaders[6 * 1 + 3 * 1 + 1], shadowed);

    // A reflection camera renders no shadow maps and never defines USESHADOW.
    camera->reflectionflag = true;
    world->Render();
    EXPECT_EQ(world->shadowsrendered, 0);
    ASSERT_NE(camera->directionalshaders[6 * 1 + 0 + 0], nullptr);
    EXPECT_EQ(camera->directionalshaders[6]->defines.find("USESHADOW"), std::string::npos);
    camera->reflectionflag = false;

    // Four samples a pixel: the multisampled variants compile too, with or without a directional light.
    if (GraphicsDriver::GetCurrent()->GetMaxSamples() >= 4)
    {
        camera->SetMultisampleMode(4);
        PointLight* point = PointLight::Create();
        point->SetPosition(0, 0, 2);
        world->Render();
        for (Shader* shader : {camera->directionalshaders[6 * 3 + 3 + 0], camera->pointshaders[6 * 3 + 3 + 0]})
        {
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(shader->defines.substr(0, 18), "#define SAMPLES 4\n");
            EXPECT_NE(static_cast<OpenGL2Shader*>(shader)->program, 0u);
        }
        sun->Hide();
        world->Render();
        ASSERT_NE(camera->ambientshaders[3], nullptr);
        EXPECT_NE(static_cast<OpenGL2Shader*>(camera->ambientshaders[3])->program, 0u);
        point->Release();
    }
    box->Release();
    sun->Release();
    camera->Release();
}

// Every variant of the four light shaders compiles and links on the driver, multisampled ones too.
TEST_F(ShadowMapGL, EveryLightShaderVariantCompiles)
{
    std::vector<int> sampleses = {1};
    if (GraphicsDriver::GetCurrent()->GetMaxSamples() >= 4) sampleses.push_back(4);
    for (int kind = 0; kind < 4; ++kind)
    {
        for (int samples : sampleses)
        {
            for (int quality = 0; quality < 3; ++quality)
            {
                for (bool shadowed : {false, true})
                {
                    Shader* shader = ShaderVariants::LoadLight(kind, samples, quality, shadowed);
                    ASSERT_NE(shader, nullptr) << kind;
                    EXPECT_NE(static_cast<OpenGL2Shader*>(shader)->program, 0u) << shader->path << "\n" << shader->defines;
                    shader->Release();
                }
            }
        }
    }
    Shader* shadow = GraphicsDriver::GetCurrent()->GetShadowShader();
    ASSERT_NE(shadow, nullptr);
    EXPECT_NE(static_cast<OpenGL2Shader*>(shadow)->program, 0u);
}

// The terrain drawn by the real OpenGL 4 driver under Xvfb: frames read back from a small window,
// the GPU normal map against the CPU's, the clipmap levels a camera redraws as it moves, the
// clipmap shader variants, decals on the ground, and each camera's cache as the world's terrain
// quality changes and cameras go.
#include "core/System.h"
#include "entities/Camera.h"
#include "entities/Decal.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/ShaderCheck.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"
#include "support/ContentWindowTest.h"
#include "support/DecalShader.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A camera above the terrain looking straight down, the world lit by its ambient light alone
    // at full strength, so that the ground shows its own colour.
    class TerrainRender : public ContentWindowTest
    {
    protected:
        Camera* camera = nullptr;
        Terrain* terrain = nullptr;

        void SetUp() override
        {
            OpenWindow("Terrain");
            ASSERT_NE(context, nullptr);
            world->SetTerrainQuality(0);
            world->SetAmbientLight(1, 1, 1);
            camera = Camera::Create();
            camera->SetClearColor(0, 0, 1, 1);
            camera->SetPosition(0, 20, 0);
            camera->SetRotation(90, 0, 0);
        }

        void TearDown() override
        {
            if (terrain) terrain->Release();
            ContentWindowTest::TearDown();
        }

        // A 4 x 4 texture of one colour; the caller releases it.
        static Texture* Solid(unsigned char r, unsigned char g, unsigned char b)
        {
            Texture* texture = Texture::Create(4, 4, Texture::RGBA);
            std::vector<unsigned char> texels;
            for (int n = 0; n < 16; ++n) texels.insert(texels.end(), {r, g, b, 255});
            texture->SetPixels(texels.data());
            return texture;
        }

        // A terrain whose layer 0 is one colour.
        void Paint(int resolution, unsigned char r, unsigned char g, unsigned char b, bool editable = false)
        {
            terrain = Terrain::Create(resolution, editable);
            ASSERT_NE(terrain, nullptr);
            Texture* texture = Solid(r, g, b);
            terrain->SetLayerTexture(0, texture);
            texture->Release();
        }

        // The window's pixels after a frame, top row first, RGBA.
        std::vector<unsigned char> Frame()
        {
            world->Render();
            std::vector<unsigned char> pixels(64 * 48 * 4);
            context->GetPixels(pixels.data(), Buffer::Color);
            return pixels;
        }

        static ::testing::AssertionResult Near(const std::vector<unsigned char>& frame, int x, int y, int r, int g,
                                               int b)
        {
            const unsigned char* p = frame.data() + (y * 64 + x) * 4;
            if (std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is (" << int(p[0]) << ", "
                                                 << int(p[1]) << ", " << int(p[2]) << ")";
        }

        // The largest difference, in any component, between the normal map read back from the GPU
        // and GetSampleNormal, over the samples inside the border but the rows skipped.
        float NormalMapError(int skipfrom = -1, int skipto = -1)
        {
            int n = terrain->resolution;
            std::vector<unsigned char> texels(size_t(n) * n * 4);
            terrain->normalmap->GetPixels(texels.data());
            float worst = 0;
            for (int z = 1; z < n - 1; ++z)
            {
                if (z >= skipfrom && z <= skipto) continue;
                for (int x = 1; x < n - 1; ++x)
                {
                    Vec3 cpu = terrain->GetSampleNormal(x, z);
                    const unsigned char* t = &texels[size_t(z * n + x) * 4];
                    Vec3 gpu(t[0] / 255.0f * 2 - 1, t[1] / 255.0f * 2 - 1, t[2] / 255.0f * 2 - 1);
                    worst = std::max({worst, std::fabs(gpu.x - cpu.x), std::fabs(gpu.y - cpu.y), std::fabs(gpu.z - cpu.z)});
                }
            }
            return worst;
        }

        // Fills every level of the camera's cache with magenta, so a level that keeps it was not redrawn.
        static void MarkLevels(TerrainCache* cache)
        {
            GraphicsDriver* driver = GraphicsDriver::GetCurrent();
            Vec4 color = driver->color;
            Buffer* previous = Buffer::GetCurrent();
            for (Buffer* level : cache->levels)
            {
                level->SetColor(1, 0, 1, 1);
                level->Clear(Buffer::Color);
            }
            driver->color = color;
            Buffer::SetCurrent(previous);
        }

        // The centre texel of a level's colour texture (RGB).
        static std::vector<int> Centre(Buffer* level)
        {
            Texture* texture = level->GetColorTexture(0);
            int size = texture->GetWidth();
            std::vector<unsigned char> texels(size_t(Texture::ImageSize(size, size, 1, texture->GetFormat(), 0)));
            texture->GetPixels(texels.data());
            int bytes = int(texels.size() / (size_t(size) * size));
            const unsigned char* p = texels.data() + (size_t(size / 2) * size + size / 2) * bytes;
            return {p[0], p[1], p[2]};
        }
    };
}

// Seen from above, half the view over the terrain and half past its edge: red ground, and the
// clear colour where nothing is drawn.
TEST_F(TerrainRender, RedGroundUnderTheClearColour)
{
    Paint(64, 255, 0, 0);
    camera->SetPosition(32, 20, 0);
    std::vector<unsigned char> frame = Frame();
    EXPECT_TRUE(Near(frame, 8, 24, 255, 0, 0));
    EXPECT_TRUE(Near(frame, 24, 10, 255, 0, 0));
    EXPECT_TRUE(Near(frame, 56, 24, 0, 0, 255));
    EXPECT_TRUE(Near(frame, 40, 40, 0, 0, 255));
    ASSERT_NE(camera->terraincache, nullptr);
    EXPECT_EQ(camera->terraincache->levels.size(), 7u);
    EXPECT_EQ(camera->terraincache->levels[1]->GetWidth(), 1024);
}

// Without a diffuse texture in layer 0 each level is cleared to the clear shader's grey first.
TEST_F(TerrainRender, AnUnpaintedGroundIsGrey)
{
    terrain = Terrain::Create(64);
    ASSERT_NE(terrain, nullptr);
    std::vector<unsigned char> frame = Frame();
    EXPECT_TRUE(Near(frame, 32, 24, 128, 128, 128));
}

// The normal map the GPU computes from the height texture holds what GetSampleNormal computes on
// the CPU, on a ramp rising 45 degrees along x and a second one along z.
TEST_F(TerrainRender, TheGPUNormalMapMatchesTheSampleNormals)
{
    for (bool editable : {true, false})
    {
        SCOPED_TRACE(editable ? "editable" : "16-bit");
        Paint(64, 200, 200, 200, editable);
        terrain->SetScale(1, 64, 1);
        for (int z = 0; z < 64; ++z)
        {
            for (int x = 0; x < 64; ++x)
                terrain->SetHeight(x, z, z < 32 ? x / 64.0f : (63 - z) / 64.0f * 0.5f);
        }
        Frame();
        // Rows 31 and 32 are the fold between the two ramps.
        EXPECT_LE(NormalMapError(31, 32), 0.02f);
        // The ramps tilt the normals away from their rise.
        EXPECT_LT(terrain->GetSampleNormal(10, 10).x, -0.5f);
        EXPECT_GT(terrain->GetSampleNormal(10, 50).z, 0.2f);
        terrain->Release();
        terrain = nullptr;
    }
}

// A program that renders its terrain itself, before any world render: the normal map follows
// every later edit, deferred to the next Render or made at once, to within one texel step. Its
// mipmaps, made after the first pass, must not leave the normal map's target drawing elsewhere.
TEST_F(TerrainRender, TheNormalMapFollowsEditsAfterAFirstRenderOfItsOwn)
{
    for (bool editable : {false, true})
    {
        SCOPED_TRACE(editable ? "editable" : "16-bit");
        Paint(64, 200, 200, 200, editable);
        terrain->SetScale(1, 8, 1);
        terrain->Render(camera);
        EXPECT_LE(NormalMapError(), 0.004f);
        const struct
        {
            int x, z;
            float height;
            bool now;
        } edits[] = {{3, 3, 0.9f, false}, {40, 20, 0.7f, true}, {10, 50, 0.3f, false}, {41, 20, 0.1f, true}};
        for (auto edit : edits)
        {
            SCOPED_TRACE(std::to_string(edit.x) + ", " + std::to_string(edit.z) + (edit.now ? " at once" : " deferred"));
            terrain->SetHeight(edit.x, edit.z, edit.height, edit.now);
            if (!edit.now) terrain->Render(camera);
            EXPECT_LE(NormalMapError(), 0.004f);
        }
        EXPECT_LT(terrain->GetSampleNormal(2, 3).x, -0.5f);
        // The world's frames go on from there.
        terrain->SetHeight(20, 40, 0.5f);
        Frame();
        EXPECT_LE(NormalMapError(), 0.004f);
        terrain->Release();
        terrain = nullptr;
    }
}

// Levels 1..6 follow the camera in quarters of their extents (512 down to 16): at x = 100 level 1
// sits at step 1 and level 6 at step 25. Moving on to x = 110 crosses a step of levels 4 to 6
// only, so only they are drawn again; a layer scale set to what it holds redraws nothing, a new
// one every level.
TEST_F(TerrainRender, LevelsRedrawWhenTheCameraCrossesAQuarterOfTheirExtent)
{
    Paint(64, 255, 0, 0);
    camera->SetPosition(100, 20, 0);
    Frame();
    TerrainCache* cache = camera->terraincache;
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->levels.size(), 7u);
    const int steps[7] = {0, 1, 2, 3, 6, 13, 25};
    for (int level = 0; level < 7; ++level)
    {
        EXPECT_EQ(cache->leveloffsets[level].x, steps[level]) << level;
        EXPECT_EQ(cache->leveloffsets[level].y, 0) << level;
    }
    EXPECT_FLOAT_EQ(cache->cameraposition.x, 100);

    const std::vector<int> red = {255, 0, 0}, magenta = {255, 0, 255};
    struct Step
    {
        const char* what;
        float x;
        float layerscale;
        bool redrawn[7];
    };
    const Step moves[] = {
        {"to 110", 110, 2, {false, false, false, false, true, true, true}},
        {"standing", 110, 2, {false, false, false, false, false, false, false}},
        {"the same layer scale", 110, 2, {false, false, false, false, false, false, false}},
        {"a new layer scale", 110, 3, {true, true, true, true, true, true, true}},
    };
    for (const Step& move : moves)
    {
        SCOPED_TRACE(move.what);
        MarkLevels(cache);
        camera->SetPosition(move.x, 20, 0);
        terrain->SetLayerScale(0, move.layerscale, move.layerscale);
        Frame();
        ASSERT_EQ(camera->terraincache, cache);
        for (int level = 0; level < 7; ++level)
            EXPECT_EQ(Centre(cache->levels[size_t(level)]), move.redrawn[level] ? red : magenta) << level;
    }
    EXPECT_EQ(cache->leveloffsets[4].x, 7);
    EXPECT_EQ(cache->leveloffsets[6].x, 28);
    // Dirty while frames redraw, clean after one that drew nothing.
    EXPECT_TRUE(terrain->clipmapsdirty);
    Frame();
    EXPECT_FALSE(terrain->clipmapsdirty);
}

// The clipmap shader's variants by layer features: one private shader per mask, its defines the
// features' in bit order; the same one for the same mask again.
TEST_F(TerrainRender, ClipmapVariantsByLayerFeatures)
{
    terrain = Terrain::Create(64);
    ASSERT_NE(terrain, nullptr);
    Shader* none = terrain->GetClipmapShader(false, false, false, false, false, false, false, false, false, false,
                                              false, false);
    Shader* every = terrain->GetClipmapShader(true, true, true, true, true, true, true, true, true, true, true, true);
    Shader* some = terrain->GetClipmapShader(false, true, false, false, true, false, false, false, false, false,
                                              false, true);
    ASSERT_NE(none, nullptr);
    ASSERT_NE(every, nullptr);
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(none->defines, "");
    EXPECT_EQ(every->defines, "#define TERRAIN_LAYER_DIFFUSE0\n#define TERRAIN_LAYER_DIFFUSE1\n"
                              "#define TERRAIN_LAYER_DIFFUSE2\n#define TERRAIN_LAYER_DIFFUSE3\n"
                              "#define TERRAIN_LAYER_NORMAL0\n#define TERRAIN_LAYER_NORMAL1\n"
                              "#define TERRAIN_LAYER_NORMAL2\n#define TERRAIN_LAYER_NORMAL3\n"
                              "#define TERRAIN_LAYER_DISPLACEMENT0\n#define TERRAIN_LAYER_DISPLACEMENT1\n"
                              "#define TERRAIN_LAYER_DISPLACEMENT2\n#define TERRAIN_LAYER_DISPLACEMENT3\n");
    EXPECT_EQ(some->defines, "#define TERRAIN_LAYER_DIFFUSE1\n#define TERRAIN_LAYER_NORMAL0\n"
                             "#define TERRAIN_LAYER_DISPLACEMENT3\n");
    ASSERT_EQ(terrain->clipmapshaders.size(), 3u);
    EXPECT_EQ(terrain->clipmapshaders[0], none);
    EXPECT_EQ(terrain->clipmapshaders[4095], every);
    EXPECT_EQ(terrain->clipmapshaders[2 | 16 | 2048], some);
    // Private shaders: not the cached clipmap shader, and each variant its own.
    EXPECT_NE(none, terrain->clipmapshader);
    EXPECT_NE(none, every);
    EXPECT_EQ(terrain->GetClipmapShader(true, true, true, true, true, true, true, true, true, true, true, true), every);
    EXPECT_EQ(terrain->clipmapshaders.size(), 3u);
    terrain->ReleaseClipmapShaders();
    EXPECT_TRUE(terrain->clipmapshaders.empty());
}

// Each camera keeps its own cache, sharing level 0 with the world; a change of the world's terrain
// quality drops every cache and the shared level, and the next frame makes them again at the new
// size. The same quality again changes nothing.
TEST_F(TerrainRender, TerrainQualityDropsAndRebuildsEveryCamerasCache)
{
    // Unpainted: the levels are only cleared, which keeps the 2048 frame quick.
    terrain = Terrain::Create(64);
    ASSERT_NE(terrain, nullptr);
    Camera* second = Camera::Create();
    second->SetPosition(-10, 30, 0);
    second->SetRotation(90, 0, 0);
    Frame();
    ASSERT_NE(camera->terraincache, nullptr);
    ASSERT_NE(second->terraincache, nullptr);
    EXPECT_NE(camera->terraincache->levels[1], second->terraincache->levels[1]);
    ASSERT_NE(world->terrainclipmap, nullptr);
    EXPECT_EQ(camera->terraincache->levels[0], world->terrainclipmap);
    EXPECT_EQ(second->terraincache->levels[0], world->terrainclipmap);
    EXPECT_EQ(world->terrainclipmap->GetRefCount(), 3);
    EXPECT_EQ(world->terrainclipmap->GetWidth(), 1024);

    TerrainCache* kept = camera->terraincache;
    world->SetTerrainQuality(0);
    EXPECT_EQ(camera->terraincache, kept);

    // Quality 7 is none of 0..3: 2048.
    world->SetTerrainQuality(7);
    EXPECT_EQ(camera->terraincache, nullptr);
    EXPECT_EQ(second->terraincache, nullptr);
    EXPECT_EQ(world->terrainclipmap, nullptr);
    second->Hide();
    std::vector<unsigned char> frame = Frame();
    ASSERT_NE(camera->terraincache, nullptr);
    EXPECT_EQ(camera->terraincache->levels[1]->GetWidth(), 2048);
    EXPECT_EQ(world->terrainclipmap->GetWidth(), 2048);
    EXPECT_TRUE(Near(frame, 32, 24, 128, 128, 128));
    second->Release();
}

// A camera that goes frees its cache and lets go of the shared level; a camera made later starts
// without a cache and makes its own. A terrain that goes deletes every camera's cache.
TEST_F(TerrainRender, CachesGoWithTheirCameraAndTheTerrain)
{
    Paint(64, 0, 255, 0);
    Frame();
    ASSERT_NE(camera->terraincache, nullptr);
    Buffer* shared = world->terrainclipmap;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetRefCount(), 2);
    Buffer* own = camera->terraincache->levels[3];
    own->AddRef();
    camera->Release();
    EXPECT_EQ(shared->GetRefCount(), 1);
    EXPECT_EQ(own->GetRefCount(), 1);
    own->Release();

    camera = Camera::Create();
    camera->SetPosition(0, 20, 0);
    camera->SetRotation(90, 0, 0);
    EXPECT_EQ(camera->terraincache, nullptr);
    std::vector<unsigned char> frame = Frame();
    ASSERT_NE(camera->terraincache, nullptr);
    EXPECT_EQ(camera->terraincache->levels[0], shared);
    EXPECT_TRUE(Near(frame, 32, 24, 0, 255, 0));

    // Textures off: the cache goes at the next frame.
    camera->SetTextureMode(0);
    Frame();
    EXPECT_EQ(camera->terraincache, nullptr);
    camera->SetTextureMode(1);
    Frame();
    ASSERT_NE(camera->terraincache, nullptr);

    terrain->Release();
    terrain = nullptr;
    EXPECT_EQ(camera->terraincache, nullptr);
    Frame();
    EXPECT_EQ(camera->terraincache, nullptr);
}

// A red decal lying on grey ground colours it inside its box while it applies to terrain, and
// leaves it alone once terrain is switched off among its render modes.
TEST_F(TerrainRender, DecalsColourTheGroundInTerrainMode)
{
    Paint(64, 200, 200, 200);
    WriteFile(game / "Shaders/Test/decal.shader", DecalShader);
    // The test's own shader goes through the shader check, with the built player as its helper.
    ShaderCheck::helper = PlayerPath();
    Material* material = Material::Create();
    ASSERT_TRUE(material->SetShader("Shaders/Test/decal.shader"));
    Decal* decal = Decal::Create(material);
    material->Release();
    decal->SetColor(1, 0, 0, 1);
    decal->SetScale(10, 10, 10);
    decal->SetPosition(0, 0, 0);

    std::vector<unsigned char> frame = Frame();
    EXPECT_TRUE(Near(frame, 32, 24, 255, 0, 0));
    EXPECT_TRUE(Near(frame, 4, 4, 200, 200, 200));

    decal->SetRenderMode(TerrainClass, false);
    frame = Frame();
    EXPECT_TRUE(Near(frame, 32, 24, 200, 200, 200));
    decal->Release();
}

// A camera over water renders its reflection through a mirrored camera, which keeps one level of
// 1024 (the world's shared level 0) whatever the terrain quality, drawn with the low-resolution
// material; the camera itself still draws its patches with the full one.
TEST_F(TerrainRender, AReflectionCameraKeepsOneLevel)
{
    Paint(64, 255, 0, 0);
    world->SetWaterMode(true);
    world->SetWaterHeight(-1);
    std::vector<unsigned char> frame = Frame();
    Camera* reflection = camera->reflectioncamera;
    ASSERT_NE(reflection, nullptr);
    ASSERT_NE(reflection->terraincache, nullptr);
    ASSERT_EQ(reflection->terraincache->levels.size(), 1u);
    EXPECT_EQ(reflection->terraincache->levels[0], world->terrainclipmap);
    EXPECT_EQ(reflection->terraincache->levels[0]->GetWidth(), 1024);
    ASSERT_NE(camera->terraincache, nullptr);
    EXPECT_EQ(camera->terraincache->levels.size(), 7u);
    EXPECT_EQ(terrain->lodsurfaces[0]->material, terrain->terrainmaterial);
    EXPECT_EQ(terrain->lowresmaterial->GetTexture(1), world->terrainclipmap->GetColorTexture(0));
    EXPECT_EQ(terrain->lowresmaterial->GetTexture(2), terrain->normalmap);
}

// Without the clipmap, clear and normal-map shaders their passes are skipped (each load printed
// its error): frames still render, and the ground keeps whatever its levels held.
TEST_F(TerrainRender, MissingTerrainShadersSkipTheirPasses)
{
    for (const char* name : {"clipmap", "clear", "updatenormals"})
        std::remove((game / (std::string("Shaders/Terrain/") + name + ".shader")).c_str());
    Paint(64, 255, 0, 0);
    EXPECT_EQ(terrain->clipmapshader, nullptr);
    EXPECT_EQ(terrain->clearshader, nullptr);
    EXPECT_EQ(terrain->updatenormalsshader, nullptr);
    terrain->SetHeight(3, 3, 0.5f, true);
    terrain->UpdateNormals();
    Frame();
    Frame();
    EXPECT_NE(camera->terraincache, nullptr);
    EXPECT_EQ(terrain->GetClipmapShader(true, false, false, false, false, false, false, false, false, false, false,
                                        false),
              nullptr);
}

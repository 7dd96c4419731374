// The terrain's textures on the OpenGL driver: alpha maps made and dropped with the layers'
// textures, the SetLayerAlpha writers read back texel by texel, the height texture after a render.
#include "core/System.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2GraphicsDriver.h"
#include "scene/World.h"
#include "terrain/Terrain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace Morvantis;

namespace
{
    typedef std::array<int, 4> Texel;

    class TerrainGL : public ::testing::Test
    {
    protected:
        World* world = nullptr;
        Terrain* terrain = nullptr;
        Texture* diffuse = nullptr;

        void SetUp() override
        {
            System::printenabled = false;
            GraphicsDriver* driver = GraphicsDriver::GetCurrent();
            if (!dynamic_cast<OpenGL2GraphicsDriver*>(driver)) GTEST_SKIP() << "needs the OpenGL driver";
            world = World::Create();
            terrain = Terrain::Create(64);
            ASSERT_NE(terrain, nullptr);
            diffuse = Texture::Create(4, 4);
            ASSERT_NE(diffuse, nullptr);
        }
        void TearDown() override
        {
            if (diffuse) diffuse->Release();
            if (terrain) terrain->Release();
            if (world) world->Release();
            System::printenabled = true;
        }

        std::vector<unsigned char> Pixels(Texture* map)
        {
            std::vector<unsigned char> data(64 * 64 * 4, 0xcd);
            map->GetPixels(data.data());
            return data;
        }

        static Texel At(const std::vector<unsigned char>& pixels, int x, int z)
        {
            const unsigned char* p = &pixels[(x + z * 64) * 4];
            return Texel{p[0], p[1], p[2], p[3]};
        }
    };
}

TEST_F(TerrainGL, AlphaMapsComeAndGoWithTheLayersTextures)
{
    terrain->SetLayerTexture(5, diffuse);
    EXPECT_EQ(terrain->GetLayerTexture(5), diffuse);
    EXPECT_EQ(diffuse->GetRefCount(), 2);
    ASSERT_NE(terrain->alphamaps[1], nullptr);
    EXPECT_EQ(terrain->alphamaps[0], nullptr);
    EXPECT_EQ(terrain->alphamaps[1]->GetWidth(), 64);
    std::vector<unsigned char> pixels = Pixels(terrain->alphamaps[1]);
    EXPECT_EQ(pixels, std::vector<unsigned char>(64 * 64 * 4, 0));
    terrain->SetLayerTexture(5, nullptr);
    EXPECT_EQ(terrain->alphamaps[1], nullptr);
    EXPECT_EQ(diffuse->GetRefCount(), 1);

    // A diffuse texture of another layer of the group keeps the map.
    terrain->SetLayerTexture(4, diffuse);
    terrain->SetLayerTexture(5, diffuse);
    terrain->SetLayerTexture(5, nullptr);
    EXPECT_NE(terrain->alphamaps[1], nullptr);
    terrain->SetLayerTexture(4, nullptr);
    EXPECT_EQ(terrain->alphamaps[1], nullptr);
    // Only diffuse textures keep it: a displacement texture left behind does not.
    terrain->SetLayerTexture(5, diffuse, 2);
    EXPECT_NE(terrain->alphamaps[1], nullptr);
    terrain->SetLayerTexture(5, diffuse, 1);
    terrain->SetLayerTexture(5, nullptr, 1);
    EXPECT_EQ(terrain->alphamaps[1], nullptr);
    EXPECT_EQ(terrain->GetLayerTexture(5, 2), diffuse);
    // A fourth slot is none of a layer's.
    terrain->SetLayerTexture(6, diffuse, 3);
    EXPECT_EQ(terrain->GetLayerTexture(6, 3), nullptr);
    EXPECT_EQ(terrain->alphamaps[1], nullptr);
}

TEST_F(TerrainGL, AlphaWritersFillAndWriteMapZero)
{
    // No alpha map yet: nothing to write into.
    terrain->SetLayerAlpha(1, 5, 6, 1.0f);
    terrain->SetLayerTexture(0, diffuse);
    ASSERT_NE(terrain->alphamaps[0], nullptr);
    Buffer* before = Buffer::GetCurrent();

    terrain->SetLayerAlpha(1, 5, 6, 1.0f);
    std::vector<unsigned char> pixels = Pixels(terrain->alphamaps[0]);
    EXPECT_EQ(At(pixels, 5, 6), (Texel{0, 255, 0, 0}));
    EXPECT_EQ(At(pixels, 6, 5), (Texel{0, 0, 0, 0}));

    // One channel of every texel; the others stay.
    terrain->SetLayerAlpha(2, 0.5f);
    pixels = Pixels(terrain->alphamaps[0]);
    EXPECT_EQ(At(pixels, 5, 6), (Texel{0, 255, 127, 0}));
    EXPECT_EQ(At(pixels, 63, 63), (Texel{0, 0, 127, 0}));
    EXPECT_EQ(Buffer::GetCurrent(), before);

    // A whole texel, converted by truncation and clamped; not-a-number is 0.
    terrain->SetLayerAlpha(3, 7, 8, 0.2f, 1.5f, -1, NAN);
    pixels = Pixels(terrain->alphamaps[0]);
    EXPECT_EQ(At(pixels, 7, 8), (Texel{51, 255, 0, 0}));

    // The whole map one colour.
    terrain->SetLayerAlpha(0, 0.25f, 0.5f, 0.75f, 1);
    pixels = Pixels(terrain->alphamaps[0]);
    EXPECT_EQ(At(pixels, 7, 8), (Texel{63, 127, 191, 255}));
    EXPECT_EQ(At(pixels, 0, 63), (Texel{63, 127, 191, 255}));
    EXPECT_EQ(Buffer::GetCurrent(), before);

    // Layers of other groups, and texels outside the grid, write nothing.
    terrain->SetLayerAlpha(4, 0);
    terrain->SetLayerAlpha(4, 1, 1, 0.0f);
    terrain->SetLayerAlpha(0, 64, 0, 0.0f);
    terrain->SetLayerAlpha(0, -1, 0, 0, 0, 0, 0);
    terrain->SetLayerAlpha(-1, 0, 0, 0, 0);
    EXPECT_EQ(Pixels(terrain->alphamaps[0]), pixels);
}

TEST_F(TerrainGL, TheHeightTextureFollowsTheSamplesAtRender)
{
    terrain->SetHeight(3, 4, 0.5f);
    terrain->SetHeight(60, 1, 1);
    terrain->Render(nullptr);
    EXPECT_FALSE(terrain->heightschanged);
    std::vector<uint16_t> texels(64 * 64, 1);
    terrain->heightmap->GetPixels(texels.data());
    EXPECT_EQ(texels[3 + 4 * 64], 32768);
    EXPECT_EQ(texels[60 + 1 * 64], 65535);
    EXPECT_EQ(texels[0], 0);
    // An immediate edit writes its texel; ReadHeightTexture brings the texture back into the samples.
    terrain->SetHeight(10, 10, 0.25f, true);
    terrain->heights[10 + 10 * 64] = 0;
    terrain->ReadHeightTexture();
    EXPECT_EQ(terrain->heights[10 + 10 * 64], 16384);
    EXPECT_EQ(terrain->heights[3 + 4 * 64], 32768);
}

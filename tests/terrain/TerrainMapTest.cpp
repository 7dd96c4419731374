// Maps with a terrain on the OpenGL driver: the file's alpha maps, vegetation map and billboard
// pictures reach their textures, the normal map is the loaded ground's as soon as the load returns,
// and an alpha map from the file paints the ground it is drawn on.
#include "entities/Camera.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "support/ContentWindowTest.h"
#include "support/MapWriter.h"
#include "support/ModelWriter.h"
#include "support/TextureWriter.h"
#include "terrain/Terrain.h"
#include "terrain/VegetationLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    const int Side = 64;
    const int Texels = Side * Side * 4;

    // A 4 x 4 RGBA texture file of one colour.
    std::string SolidTexture(unsigned char r, unsigned char g, unsigned char b)
    {
        std::string bytes = TextureFileBytes(TextureFileLayout());
        // The magic and twelve header ints, then the level's width, height and size.
        const size_t data = 4 + 12 * 4 + 3 * 4;
        for (size_t i = 0; i < 16; ++i)
        {
            bytes[data + i * 4] = char(r);
            bytes[data + i * 4 + 1] = char(g);
            bytes[data + i * 4 + 2] = char(b);
            bytes[data + i * 4 + 3] = char(255);
        }
        return bytes;
    }

    class TerrainMap : public ContentWindowTest
    {
    protected:
        void SetUp() override
        {
            OpenWindow("TerrainMap");
            ASSERT_NE(context, nullptr);
            world->SetTerrainQuality(0);
        }

        Terrain* Load(const MapLayout& layout)
        {
            WriteFile(game / "Maps/terrain.map", MapFileBytes(layout));
            EXPECT_TRUE(Map::Load(game / "Maps/terrain.map", Map::LoadQuiet));
            return static_cast<Terrain*>(world->terrain);
        }

        static std::vector<unsigned char> Pixels(Texture* texture, int bytes = 4)
        {
            std::vector<unsigned char> data(size_t(Side * Side * bytes), 0xcd);
            texture->GetPixels(data.data());
            return data;
        }
    };
}

// Layer 0 red everywhere, layer 1 green where the file's alpha map 0 says so (world x >= 0):
// seen from above, red on the left, green on the right.
TEST_F(TerrainMap, AnAlphaMapFromTheFilePaintsTheGround)
{
    WriteFile(game / "Textures/red.tex", SolidTexture(255, 0, 0));
    WriteFile(game / "Textures/green.tex", SolidTexture(0, 255, 0));
    MapLayout layout;
    // The ground shows its own colour under a full ambient light.
    std::fill(layout.ambient, layout.ambient + 4, 1.0f);
    MapTerrain& t = layout.terrain;
    t.resolution = Side;
    t.scale[1] = 10;
    for (MapTerrainLayer& layer : t.layers)
    {
        layer.slope[0] = 0;
        layer.slope[1] = 90;
        layer.height[0] = -10;
        layer.height[1] = 10000;
    }
    t.layers[0].textures[0] = "Textures/red.tex";
    t.layers[1].textures[0] = "Textures/green.tex";
    t.alphamaps[0].assign(Texels, '\0');
    for (int z = 0; z < Side; ++z)
    {
        for (int x = 32; x < Side; ++x) t.alphamaps[0][size_t(z * Side + x) * 4 + 1] = char(255);
    }
    ASSERT_NE(Load(layout), nullptr);

    Camera* camera = Camera::Create();
    camera->SetClearColor(0, 0, 1, 1);
    camera->SetPosition(0, 20, 0);
    camera->SetRotation(90, 0, 0);
    world->Render();
    std::vector<unsigned char> frame(64 * 48 * 4);
    context->GetPixels(frame.data(), Buffer::Color);
    auto near = [&](int x, int y, int r, int g, int b) {
        const unsigned char* p = frame.data() + (y * 64 + x) * 4;
        return std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24;
    };
    EXPECT_TRUE(near(12, 24, 255, 0, 0));
    EXPECT_TRUE(near(52, 24, 0, 255, 0));
    camera->Release();
}

TEST_F(TerrainMap, TheFilesMapsReachTheirTextures)
{
    using namespace ModelFile;
    WriteFile(game / "Models/plant.mdl",
              VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, 0, 1, 2, 0)})}).Bytes());
    WriteFile(game / "Models/bush.mdl",
              VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, 0, 1, 1, 0)})}).Bytes());
    std::string grey = SolidTexture(128, 128, 128);
    WriteFile(game / "Textures/ground.tex", grey);
    for (const char* suffix : {"_billboard0_diffuse", "_billboard0_normal", "_billboard0_emission",
                               "_billboard1_diffuse", "_billboard1_normal", "_billboard1_emission"})
        WriteFile(game / (std::string("Models/plant") + suffix + ".tex"), grey);

    MapLayout layout;
    MapTerrain& t = layout.terrain;
    t.resolution = Side;
    t.scale[0] = 1;
    t.scale[1] = 64;
    t.scale[2] = 1;
    // A ramp rising 45 degrees along x, and a gentler one falling along z.
    for (int z = 0; z < Side; ++z)
    {
        for (int x = 0; x < Side; ++x)
            t.heights.push_back(uint16_t(std::lround((z < 32 ? x / 64.0 : (63 - z) / 64.0 * 0.5) * 65535)));
    }
    t.layers[0].textures[0] = "Textures/ground.tex";
    t.layers[6].textures[2] = "Textures/ground.tex";
    t.layers[9].textures[1] = "Textures/missing.tex";
    MapVegetation plant, bush;
    plant.model = "Models/plant.mdl";
    bush.model = "Models/bush.mdl";
    t.vegetation = {plant, bush};
    for (int i = 0; i < Side * Side; ++i)
    {
        int cell = i % 3;
        t.vegetationmap.append(reinterpret_cast<const char*>(&cell), 4);
    }
    for (int i = 0; i < Texels; ++i)
    {
        t.alphamaps[0] += char((i * 7 + 3) & 0xff);
        t.alphamaps[2] += char(0x55);
    }

    Terrain* terrain = Load(layout);
    ASSERT_NE(terrain, nullptr);

    // Alpha map 0 holds the file's; 1 was made for layer 6's texture and the file has none for it;
    // 2 does not exist (layer 9's texture is missing), so its bytes were read past.
    ASSERT_NE(terrain->alphamaps[0], nullptr);
    std::vector<unsigned char> alpha = Pixels(terrain->alphamaps[0]);
    EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), t.alphamaps[0].begin(),
                           [](unsigned char a, char b) { return a == (unsigned char)b; }));
    ASSERT_NE(terrain->alphamaps[1], nullptr);
    EXPECT_EQ(Pixels(terrain->alphamaps[1]), std::vector<unsigned char>(Texels, 0));
    EXPECT_EQ(terrain->alphamaps[2], nullptr);
    EXPECT_EQ(terrain->alphamaps[3], nullptr);
    EXPECT_NE(terrain->GetLayerTexture(0, 0), nullptr);
    EXPECT_NE(terrain->GetLayerTexture(6, 2), nullptr);
    EXPECT_EQ(terrain->GetLayerTexture(9, 1), nullptr);

    // The vegetation map, and the copy the layers read, are the file's.
    ASSERT_NE(terrain->vegetationmap, nullptr);
    std::vector<unsigned char> cells = Pixels(terrain->vegetationmap);
    EXPECT_EQ(std::memcmp(cells.data(), t.vegetationmap.data(), cells.size()), 0);
    ASSERT_EQ(terrain->vegetationdata.size(), size_t(Side * Side));
    for (int i = 0; i < Side * Side; ++i) ASSERT_EQ(terrain->vegetationdata[size_t(i)], i % 3) << i;
    ASSERT_EQ(terrain->CountVegetationLayers(), 2);
    VegetationLayer* first = terrain->GetVegetationLayer(0);
    VegetationLayer* second = terrain->GetVegetationLayer(1);
    EXPECT_TRUE(first->GetVisibility(1, 0));
    EXPECT_FALSE(first->GetVisibility(2, 0));
    EXPECT_TRUE(second->GetVisibility(2, 0));
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_NE(first->GetBillboardTexture(k), nullptr) << k;
        EXPECT_EQ(second->GetBillboardTexture(k), nullptr) << k;
    }

    // Before any frame: the height texture holds the samples and the normal map is the ground's.
    std::vector<unsigned char> heights = Pixels(terrain->heightmap, 2);
    EXPECT_EQ(std::memcmp(heights.data(), terrain->heights, heights.size()), 0);
    std::vector<unsigned char> normals = Pixels(terrain->normalmap);
    float worst = 0;
    for (int z = 1; z < 63; ++z)
    {
        for (int x = 1; x < 63; ++x)
        {
            if (z == 31 || z == 32) continue;  // the fold between the two ramps
            Vec3 cpu = terrain->GetSampleNormal(x, z);
            const unsigned char* n = &normals[size_t(z * Side + x) * 4];
            Vec3 gpu(n[0] / 255.0f * 2 - 1, n[1] / 255.0f * 2 - 1, n[2] / 255.0f * 2 - 1);
            worst = std::max({worst, std::fabs(gpu.x - cpu.x), std::fabs(gpu.y - cpu.y), std::fabs(gpu.z - cpu.z)});
        }
    }
    EXPECT_LE(worst, 0.02f);
    EXPECT_LT(terrain->GetSampleNormal(10, 10).x, -0.5f);
}

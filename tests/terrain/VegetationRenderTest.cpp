// Vegetation in rendered frames on the real OpenGL driver (64 x 48): models drawn where their
// instances stand, billboard pictures taken around the model and drawn for far instances, and the
// shadow a plant casts in the sun. The terrain's own patches are hidden: plants stand on its
// heights, and the ground that shows is a floor box.
#include "core/System.h"
#include "entities/Camera.h"
#include "entities/DirectionalLight.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "scene/World.h"
#include "support/ContentWindowTest.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPatch.h"
#include "terrain/VegetationLayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    struct Pixel
    {
        int r, g, b;
    };

    class VegetationRender : public ContentWindowTest
    {
    protected:
        Terrain* terrain = nullptr;
        VegetationLayer* layer = nullptr;
        Camera* camera = nullptr;
        std::vector<Material*> materials;

        void SetUp() override
        {
            OpenWindow("Vegetation");
            ASSERT_NE(context, nullptr);
            world->SetAmbientLight(1, 1, 1, 1);
            terrain = Terrain::Create(64);
            ASSERT_NE(terrain, nullptr);
            for (TerrainPatch* patch : terrain->patches) patch->Hide();
            layer = terrain->AddVegetationLayer();
            camera = Camera::Create();
            camera->SetClearColor(0, 1, 0, 1);
            camera->SetPosition(0, 20, 0, true);
            camera->SetRotation(90, 0, 0, true);
        }

        void TearDown() override
        {
            for (Material* material : materials) material->Release();
            ContentWindowTest::TearDown();
        }

        Material* Coloured(float r, float g, float b)
        {
            Material* material = Material::Create();
            material->SetColor(r, g, b);
            materials.push_back(material);
            return material;
        }

        // A box of the size standing on its foot, in a material of the colour.
        Model* Post(float width, float height, Material* material)
        {
            Model* post = Model::Box(width, height, width);
            post->TranslateVertices(0, height / 2, 0);
            post->SetMaterial(material);
            return post;
        }

        // The shadow cases' ground: a white floor with its top at 0.
        void WhiteFloor()
        {
            Model* floor = Model::Box(40, 1, 40);
            floor->SetMaterial(Coloured(1, 1, 1));
            floor->SetPosition(0, -0.5f, 0);
        }

        // The shadow cases' plants: white posts 1 wide and 4 high, one a 20-unit cell, drawn as
        // models up to 100 away.
        void WhitePosts()
        {
            Model* post = Post(1, 4, Coloured(1, 1, 1));
            layer->SetModel(post);
            post->Release();
            layer->SetDensity(20);
            layer->SetScale(1, 1);
            layer->SetBillboardDistance(100);
        }

        Mat4 Plant(int x, int z)
        {
            Mat4 m = layer->GetInstanceMatrix(x, z);
            iVec2 point = layer->GetInstancePoint(m.t.x, m.t.z);
            layer->SetVisibility(point.x, point.y, true);
            return m;
        }

        std::vector<unsigned char> Frame()
        {
            world->Render();
            std::vector<unsigned char> pixels(64 * 48 * 4);
            context->GetPixels(pixels.data(), Buffer::Color);
            return pixels;
        }

        // The pixel that shows a world point.
        Pixel At(const std::vector<unsigned char>& frame, const Vec3& point)
        {
            Vec3 screen = camera->Project(point);
            int x = int(screen.x), y = int(screen.y);
            EXPECT_TRUE(x >= 0 && x < 64 && y >= 0 && y < 48) << x << ", " << y;
            if (!(x >= 0 && x < 64 && y >= 0 && y < 48)) return {-1, -1, -1};
            const unsigned char* p = &frame[size_t(y * 64 + x) * 4];
            return {p[0], p[1], p[2]};
        }

        // A billboard picture's pixel at (x, y) from its top-left corner: stored top row first.
        static Pixel Picture(const std::vector<unsigned char>& texels, int size, int x, int y)
        {
            const unsigned char* p = &texels[size_t(y * size + x) * 4];
            return {p[0], p[1], p[2]};
        }

        // A tall red post on the +x side and a short blue one on the -x side.
        Model* Pair()
        {
            Model* pair = Model::Create();
            Model* red = Post(1, 2, Coloured(1, 0, 0));
            red->SetPosition(1, 0, 0);
            red->SetParent(pair, true);
            Model* blue = Post(1, 1, Coloured(0, 0, 1));
            blue->SetPosition(-1, 0, 0);
            blue->SetParent(pair, true);
            return pair;
        }
    };

    bool Red(const Pixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; }
    bool Blue(const Pixel& p) { return p.b > 200 && p.r < 60 && p.g < 60; }
    bool Green(const Pixel& p) { return p.g > 200 && p.r < 60 && p.b < 60; }
}

TEST_F(VegetationRender, ModelsAreDrawnWhereTheirInstancesStand)
{
    Model* post = Post(2, 2, Coloured(1, 0, 0));
    layer->SetModel(post);
    post->Release();
    layer->SetDensity(10);
    layer->SetScale(1, 1);
    layer->SetBillboardDistance(100);
    Mat4 a = Plant(0, 0), b = Plant(1, 1);
    std::vector<unsigned char> frame = Frame();
    EXPECT_TRUE(Red(At(frame, Vec3(a.t.x, 2, a.t.z))));
    EXPECT_TRUE(Red(At(frame, Vec3(b.t.x, 2, b.t.z))));
    // Between them the clear colour shows.
    Pixel between = At(frame, Vec3((a.t.x + b.t.x) / 2, 0, a.t.z - 4));
    EXPECT_TRUE(Green(between)) << between.r << " " << between.g << " " << between.b;
    EXPECT_EQ(world->vegetationinstancesdrawn, 2);
    // A camera whose render mode is 0 draws no vegetation.
    camera->SetRenderMode(0);
    frame = Frame();
    EXPECT_EQ(world->vegetationinstancesdrawn, 0);
}

TEST_F(VegetationRender, BillboardPicturesSurroundTheModel)
{
    Model* pair = Pair();
    layer->RenderBillboards();
    EXPECT_EQ(layer->GetBillboardTexture(0), nullptr);
    layer->SetModel(pair);
    pair->Release();
    layer->RenderBillboards();
    Texture* atlas = layer->GetBillboardTexture(3);
    Texture* top = layer->GetBillboardTexture(0);
    ASSERT_NE(atlas, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(atlas->GetWidth(), 2048);
    EXPECT_EQ(atlas->GetHeight(), 2048);
    EXPECT_EQ(top->GetWidth(), 512);
    EXPECT_EQ(atlas->GetRefCount(), 1);
    EXPECT_EQ(top->GetRefCount(), 1);
    for (int slot = 0; slot < 6; ++slot) EXPECT_NE(layer->GetBillboardTexture(slot), nullptr) << slot;
    EXPECT_EQ(layer->GetBillboardTexture(6), nullptr);
    EXPECT_EQ(layer->GetBillboardTexture(-1), nullptr);
    EXPECT_EQ(World::GetCurrent(), world);

    std::vector<unsigned char> texels(2048 * 2048 * 4);
    atlas->GetPixels(texels.data());
    // The pictures span twice the model's radius, centred on its box (1 high): a world unit is
    // 512 / (2 r) pixels, and height h shows at 256 - (h - 1) x that.
    float unit = 512 / (2 * layer->aabb.radius);
    int low = int(256 + 0.5f * unit), high = int(256 - 0.5f * unit);
    // View 0 looks along +z: the tall red post to the right, the short blue one to the left.
    EXPECT_TRUE(Red(Picture(texels, 2048, int(256 + unit), high)));
    EXPECT_TRUE(Blue(Picture(texels, 2048, int(256 - unit), low)));
    EXPECT_FALSE(Blue(Picture(texels, 2048, int(256 - unit), high)));
    // View 5 (yaw -112.5, looking along -x turned a little to -z) fills the cell whose top-left
    // corner is (512, 512): the red post in front. View 13 looks the other way: blue in front,
    // the red one standing out above it.
    EXPECT_TRUE(Red(Picture(texels, 2048, 512 + 256, 512 + low)));
    EXPECT_TRUE(Blue(Picture(texels, 2048, 512 + 256, 1536 + low)));
    EXPECT_TRUE(Red(Picture(texels, 2048, 512 + 256, 1536 + high)));
    // Around the model the pictures are empty.
    EXPECT_EQ(texels[size_t(2 * 2048 + 2) * 4 + 3], 0);
    // The top view, +z up: red on the right, blue on the left.
    std::vector<unsigned char> above(512 * 512 * 4);
    top->GetPixels(above.data());
    EXPECT_TRUE(Red(Picture(above, 512, 256 + 150, 256)));
    EXPECT_TRUE(Blue(Picture(above, 512, 256 - 150, 256)));

    // A texture set by hand replaces the picture, held with a reference of the layer's own; the
    // same one again changes nothing, and a new one lets it go.
    Texture* mine = Texture::Create(4, 4);
    layer->SetBillboardTexture(mine, 0);
    EXPECT_EQ(layer->GetBillboardTexture(0), mine);
    layer->SetBillboardTexture(mine, 0);
    EXPECT_EQ(mine->GetRefCount(), 2);
    layer->SetBillboardTexture(nullptr, 0);
    EXPECT_EQ(mine->GetRefCount(), 1);
    mine->Release();
    layer->SetBillboardTexture(nullptr, 9);
}

// A game folder without the cull shader: the layer's culling pass is skipped and its plants are
// not drawn, frame after frame; the rest of the frame renders.
TEST_F(VegetationRender, WithoutTheCullShaderAPassIsSkipped)
{
    // The terrain and its layer let the cached shader go, so that the next layer loads it again.
    terrain->Release();
    ASSERT_EQ(std::remove((game / "Shaders/Vegetation/frustumcull.shader").c_str()), 0);
    terrain = Terrain::Create(64);
    ASSERT_NE(terrain, nullptr);
    for (TerrainPatch* patch : terrain->patches) patch->Hide();
    layer = terrain->AddVegetationLayer();
    ASSERT_EQ(layer->frustumcullshader, nullptr);
    Model* post = Post(2, 2, Coloured(1, 0, 0));
    layer->SetModel(post);
    post->Release();
    layer->SetDensity(10);
    Mat4 a = Plant(0, 0);
    for (int n = 0; n < 2; ++n)
    {
        std::vector<unsigned char> frame = Frame();
        EXPECT_EQ(world->vegetationinstancesdrawn, 0);
        Pixel ground = At(frame, Vec3(a.t.x, 2, a.t.z));
        EXPECT_TRUE(Green(ground)) << ground.r << " " << ground.g << " " << ground.b;
    }
}

TEST_F(VegetationRender, FarInstancesShowTheirBillboards)
{
    Model* pair = Pair();
    layer->SetModel(pair);
    pair->Release();
    layer->RenderBillboards();
    layer->SetDensity(10);
    layer->SetScale(1, 1);
    Mat4 a = Plant(0, 0);
    // Where the instance's posts stand: its rotation carries the model's +x.
    Vec3 base(a.t.x, a.t.y, a.t.z), across(a.i.x, 0, a.i.z);
    Vec3 redtop = base + across + Vec3(0, 1.8f, 0), bluefoot = base - across + Vec3(0, 0.3f, 0);
    Vec3 overblue = base - across + Vec3(0, 1.7f, 0);
    // Seen from above beyond the billboard distance: the top picture.
    layer->SetBillboardDistance(5);
    std::vector<unsigned char> frame = Frame();
    EXPECT_EQ(world->vegetationinstancesdrawn, 1);
    EXPECT_TRUE(Red(At(frame, base + across)));
    EXPECT_TRUE(Blue(At(frame, base - across)));
    // From the side, looking across the posts: the side picture, the short post short.
    Vec3 side = Vec3(a.k.x, 0, a.k.z).Normalize();
    camera->SetPosition(base + Vec3(0, 1, 0) - side * 12, true);
    camera->AlignToVector(side, 2);
    frame = Frame();
    EXPECT_TRUE(Red(At(frame, redtop)));
    EXPECT_TRUE(Blue(At(frame, bluefoot)));
    EXPECT_TRUE(Green(At(frame, overblue)));
    // Without billboards the instance beyond the billboard distance is a model again, whole until
    // the fade that would have handed it to its billboards (12 away: the billboard distance 8 and
    // the fade 5 farther).
    layer->SetBillboardMode(false);
    layer->SetBillboardDistance(8);
    frame = Frame();
    EXPECT_TRUE(Red(At(frame, redtop)));
    EXPECT_TRUE(Blue(At(frame, bluefoot)));
}

// Seen from 45 units above, the plants of the layer's cell square stand, though every one is
// farther than the view distance: the view distance sizes the square, and the models reach to the
// billboard distance. A layer without side pictures draws its far instances as models.
TEST_F(VegetationRender, APlantFartherThanTheViewDistanceStandsInTheSquare)
{
    terrain->SetScale(2, 1, 2);
    Model* post = Post(5, 2, Coloured(1, 0, 0));
    layer->SetModel(post);
    post->Release();
    layer->SetDensity(10);
    layer->SetScale(1, 1);
    ASSERT_FALSE(layer->UsesBillboards());
    camera->SetPosition(5, 45, 5, true);
    // ceil(2 x 24 / 10) = 5 cells a side, the first at grid point Round(0.5 - 2.5) = -2.
    std::vector<Mat4> plants;
    for (int z = -2; z <= 2; ++z)
        for (int x = -2; x <= 2; ++x) plants.push_back(Plant(x, z));
    const struct
    {
        float view, billboard;
    } cases[] = {{24, 100}, {100, 10}};
    for (auto c : cases)
    {
        SCOPED_TRACE("view " + std::to_string(int(c.view)) + " billboard " + std::to_string(int(c.billboard)));
        layer->SetViewDistance(c.view);
        layer->SetBillboardDistance(c.billboard);
        std::vector<unsigned char> frame = Frame();
        EXPECT_EQ(world->vegetationinstancesdrawn, 25);
        int red = 0;
        // Each post is a few pixels wide; the pixels at its edges are darker.
        for (const Mat4& m : plants)
        {
            Pixel top = At(frame, Vec3(m.t.x, 2, m.t.z));
            red += top.r > 150 && top.g < 60 && top.b < 60;
        }
        EXPECT_EQ(red, 25);
        // Beyond the square nothing stands.
        Pixel beyond = At(frame, Vec3(45, 0, 5));
        EXPECT_TRUE(Green(beyond)) << beyond.r << " " << beyond.g << " " << beyond.b;
    }
}

// A post under a sun falling at 60 degrees towards +z: its shadow lies on the floor beyond it.
TEST_F(VegetationRender, APlantsShadowDarkensTheGround)
{
    world->SetAmbientLight(0.2f, 0.2f, 0.2f, 1);
    WhiteFloor();
    WhitePosts();
    Mat4 a = Plant(0, 0);
    DirectionalLight* sun = DirectionalLight::Create();
    sun->SetRotation(60, 0, 0);
    camera->SetPosition(a.t.x, 12, a.t.z + 1.5f, true);
    Vec3 shade(a.t.x, 0, a.t.z + 1.5f), open(a.t.x + 3, 0, a.t.z + 1.5f);

    std::vector<unsigned char> frame = Frame();
    int lit = At(frame, open).r;
    EXPECT_GT(lit, 100);
    // Casting is the layer's choice: none until it has a shadow mode.
    EXPECT_NEAR(At(frame, shade).r, lit, 4);
    layer->SetShadowMode(Light::Dynamic);
    frame = Frame();
    EXPECT_LT(At(frame, shade).r, lit - 40);
    EXPECT_NEAR(At(frame, open).r, lit, 4);
    sun->Release();
}

// A point light and a spot light beside a tall post: the post's shadow falls on the floor on its
// far side, where the same light reaches beside the shadow.
TEST_F(VegetationRender, PointAndSpotLightsCastPlantShadows)
{
    world->SetAmbientLight(0, 0, 0, 1);
    WhiteFloor();
    WhitePosts();
    layer->SetShadowMode(Light::Dynamic);
    Mat4 a = Plant(0, 0);
    camera->SetPosition(a.t.x, 12, a.t.z, true);
    Vec3 shade(a.t.x - 2, 0, a.t.z), open(a.t.x, 0, a.t.z + 2);
    for (int kind = 0; kind < 2; ++kind)
    {
        SCOPED_TRACE(kind ? "spot" : "point");
        Light* light = nullptr;
        if (kind == 0)
            light = PointLight::Create();
        else
        {
            SpotLight* spot = SpotLight::Create();
            spot->SetConeAngles(80, 70);
            spot->SetRotation(90, 0, 0);
            light = spot;
        }
        light->SetRange(12);
        light->SetPosition(a.t.x + 2, 2, a.t.z, true);
        std::vector<unsigned char> frame = Frame();
        int lit = At(frame, open).r, dark = At(frame, shade).r;
        EXPECT_GT(lit, 20);
        EXPECT_LT(dark, lit / 2) << lit;
        light->Release();
    }
}

// The same post on the terrain itself, painted white: its shadow darkens the ground beyond it.
TEST_F(VegetationRender, APlantsShadowDarkensTheTerrain)
{
    world->SetAmbientLight(0.2f, 0.2f, 0.2f, 1);
    world->SetTerrainQuality(0);
    for (TerrainPatch* patch : terrain->patches) patch->Show();
    Texture* white = Texture::Create(4, 4);
    std::vector<unsigned char> texels(4 * 4 * 4, 255);
    white->SetPixels(texels.data());
    terrain->SetLayerTexture(0, white);
    white->Release();
    WhitePosts();
    layer->SetShadowMode(Light::Dynamic);
    Mat4 a = Plant(0, 0);
    DirectionalLight* sun = DirectionalLight::Create();
    sun->SetRotation(60, 0, 0);
    camera->SetPosition(a.t.x, 12, a.t.z + 1.5f, true);
    std::vector<unsigned char> frame = Frame();
    int lit = At(frame, Vec3(a.t.x + 3, 0, a.t.z + 1.5f)).r, dark = At(frame, Vec3(a.t.x, 0, a.t.z + 1.5f)).r;
    EXPECT_GT(lit, 100);
    EXPECT_LT(dark, lit - 40);
    sun->Release();
}

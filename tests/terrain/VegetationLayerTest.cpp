// Vegetation layers on the engine side: seeds and the variation records, the placement rule and
// its period, scales and shades, the visibility bits with hostile cells and their shift when a
// layer goes, the rebuild rules, and the instance queries.
#include "core/System.h"
#include "entities/Model.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "physics/Shape.h"
#include "scene/FramePasses.h"
#include "scene/PickInfo.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainWorld.h"
#include "terrain/VegetationLayer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using namespace Morvantis;

namespace
{
    class VegetationLayerTest : public MorvantisTest::TerrainWorld<MorvantisTest::PlainWorldTest>
    {
    protected:
        // A layer with a one-unit box as its model, planted on every terrain point.
        VegetationLayer* Planted(float spacing = 4)
        {
            VegetationLayer* layer = terrain->AddVegetationLayer();
            Model* box = Model::Box();
            layer->SetModel(box);
            box->Release();
            layer->SetDensity(spacing);
            for (int z = 0; z < 64; ++z)
            {
                for (int x = 0; x < 64; ++x) layer->SetVisibility(x, z, true);
            }
            return layer;
        }

        static float Length(const Vec4& row) { return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z); }
    };

    bool SameExceptTranslation(const Mat4& a, const Mat4& b)
    {
        return a.i == b.i && a.j == b.j && a.k == b.k;
    }
}

TEST_F(VegetationLayerTest, LayersTakeSeedsInOrderAndRecordsDependOnTheSeedAlone)
{
    VegetationLayer* first = terrain->AddVegetationLayer();
    VegetationLayer* second = terrain->AddVegetationLayer();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetSeed(), 0);
    EXPECT_EQ(second->GetSeed(), 1);
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(second->index, 1);
    EXPECT_EQ(first->GetClass(), VegetationLayerClass);
    EXPECT_EQ(first->GetClassName(), "VegetationLayer");
    EXPECT_EQ(first->GetCollisionType(), 0);
    EXPECT_EQ(first->Copy(), nullptr);
    EXPECT_EQ(first->Instance(), nullptr);
    EXPECT_EQ(terrain->GetVegetationLayer(1), second);
    EXPECT_EQ(terrain->GetVegetationLayer(2), nullptr);
    EXPECT_EQ(terrain->GetVegetationLayer(-1), nullptr);

    first->BuildVariationMap();
    std::vector<float> records = first->variationdata;
    ASSERT_EQ(records.size(), 16u * 16u * 16u);
    // Whatever drew random numbers before, the same seed gives the same records.
    Math::SeedRandom(12345);
    for (int i = 0; i < 77; ++i) Math::Random(0, 1);
    first->variationdata.clear();
    first->BuildVariationMap();
    EXPECT_EQ(first->variationdata, records);
    second->BuildVariationMap();
    EXPECT_NE(second->variationdata, records);
    second->SetSeed(0);
    second->BuildVariationMap();
    EXPECT_EQ(second->variationdata, records);
}

TEST_F(VegetationLayerTest, ThePatternRepeatsEverySixteenPointsAndScalesStayInRange)
{
    VegetationLayer* layer = terrain->AddVegetationLayer();
    layer->SetDensity(3);
    layer->SetScale(0.5f, 2);
    for (int x = -40; x < 40; x += 7)
    {
        for (int z = -40; z < 40; z += 5)
        {
            Mat4 m = layer->GetInstanceMatrix(x, z);
            Mat4 east = layer->GetInstanceMatrix(x + 16, z);
            Mat4 north = layer->GetInstanceMatrix(x, z + 16);
            ASSERT_TRUE(SameExceptTranslation(m, east)) << x << ", " << z;
            ASSERT_TRUE(SameExceptTranslation(m, north)) << x << ", " << z;
            EXPECT_FLOAT_EQ(east.t.x - m.t.x, 16 * 3);
            EXPECT_FLOAT_EQ(east.t.z, m.t.z);
            EXPECT_FLOAT_EQ(north.t.z - m.t.z, 16 * 3);
            EXPECT_FLOAT_EQ(north.t.x, m.t.x);
            // Offsets keep within half a spacing of the grid point.
            EXPECT_LE(std::fabs(m.t.x - x * 3.0f), 1.5f + 1e-4f);
            EXPECT_LE(std::fabs(m.t.z - z * 3.0f), 1.5f + 1e-4f);
            // Turned about the vertical axis only, by the instance's scale.
            float s = layer->GetInstanceScale(x, z).x;
            EXPECT_GE(s, 0.5f - 1e-6f);
            EXPECT_LE(s, 2 + 1e-6f);
            EXPECT_NEAR(Length(m.i), s, 1e-5f);
            EXPECT_NEAR(Length(m.k), s, 1e-5f);
            EXPECT_NEAR(m.j.y, s, 1e-5f);
            Vec4 c = layer->GetInstanceColor(x, z);
            EXPECT_EQ(c.x, c.y);
            EXPECT_EQ(c.y, c.z);
            EXPECT_GE(c.x, 0);
            EXPECT_LE(c.x, 1);
            EXPECT_NEAR(s, 0.5f + c.w * 1.5f, 1e-5f);
        }
    }
    layer->SetScale(1, 1);
    EXPECT_NEAR(Length(layer->GetInstanceMatrix(3, 9).i), 1, 1e-6f);
    // Extreme grid points wrap without overflowing.
    EXPECT_TRUE(SameExceptTranslation(layer->GetInstanceMatrix(INT_MIN, INT_MAX), layer->GetInstanceMatrix(0, 15)));
}

TEST_F(VegetationLayerTest, InstancesStandOnTheGround)
{
    terrain->SetScale(1, 20, 1);
    for (int z = 0; z < 64; ++z)
    {
        for (int x = 0; x < 64; ++x) terrain->SetHeight(x, z, float(x) / 128);
    }
    VegetationLayer* layer = terrain->AddVegetationLayer();
    layer->SetDensity(2.5f);
    for (int x = -10; x <= 10; x += 5)
    {
        Mat4 m = layer->GetInstanceMatrix(x, 3);
        EXPECT_FLOAT_EQ(m.t.y, terrain->GetElevation(m.t.x, m.t.z));
    }
}

TEST_F(VegetationLayerTest, DensityAlwaysRebuildsTheRecordsAndTheSeedOnlyWhenItChanges)
{
    VegetationLayer* layer = terrain->AddVegetationLayer();
    layer->BuildVariationMap();
    layer->SetSeed(layer->GetSeed());
    EXPECT_FALSE(layer->variationdata.empty());
    layer->SetDensity(layer->GetDensity());
    EXPECT_TRUE(layer->variationdata.empty());
    layer->BuildVariationMap();
    layer->SetSeed(7);
    EXPECT_TRUE(layer->variationdata.empty());
    EXPECT_EQ(layer->GetSeed(), 7);
    // A spacing that is no distance keeps the last one.
    for (float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        layer->SetDensity(bad);
        EXPECT_EQ(layer->GetDensity(), 8);
    }
}

TEST_F(VegetationLayerTest, VisibilityBitsAreTheLayersOwnAndHostileCellsAreIgnored)
{
    VegetationLayer* first = terrain->AddVegetationLayer();
    VegetationLayer* second = terrain->AddVegetationLayer();
    ASSERT_EQ(terrain->vegetationdata.size(), 64u * 64u);
    // A fresh layer shows nothing.
    EXPECT_FALSE(first->GetVisibility(10, 10));
    terrain->vegetationdatachanged = false;
    second->SetVisibility(10, 12, true);
    EXPECT_TRUE(terrain->vegetationdatachanged);
    EXPECT_EQ(terrain->vegetationdata[12 * 64 + 10], 2);
    EXPECT_TRUE(second->GetVisibility(10, 12));
    EXPECT_FALSE(first->GetVisibility(10, 12));
    second->SetVisibility(10, 12, false);
    EXPECT_EQ(terrain->vegetationdata[12 * 64 + 10], 0);
    // World forms reach the nearest point: sample (x, z) lies at (x - 32, z - 32) at scale 1.
    first->SetVisibility(true, -22.4f, 5.3f);
    EXPECT_TRUE(first->GetVisibility(10, 37));
    EXPECT_TRUE(first->GetVisibility(-21.6f, 4.7f));
    iVec2 point = first->GetInstancePoint(-22.4f, 5.3f);
    EXPECT_EQ(point.x, 10);
    EXPECT_EQ(point.y, 37);

    // Points off the terrain, on either axis, are no cells: plants never wrap to the far edge.
    std::vector<int> before = terrain->vegetationdata;
    const int hostile[][2] = {{64, 0}, {-1, 5}, {5, -1}, {0, 64}, {INT_MAX, 0}, {INT_MIN, INT_MIN}, {127, 0}, {-64, 1}};
    for (const auto& cell : hostile)
    {
        first->SetVisibility(cell[0], cell[1], true);
        EXPECT_FALSE(first->GetVisibility(cell[0], cell[1])) << cell[0] << ", " << cell[1];
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float places[][2] = {{33, 0}, {-33, 0}, {0, 1e30f}, {nan, 0}, {0, inf}, {-inf, -inf}};
    for (const auto& place : places)
    {
        first->SetVisibility(true, place[0], place[1]);
        EXPECT_FALSE(first->GetVisibility(place[0], place[1]));
        first->GetInstancePoint(place[0], place[1]);
    }
    EXPECT_EQ(terrain->vegetationdata, before);
}

TEST_F(VegetationLayerTest, BitsShiftDownWhenALayerGoes)
{
    VegetationLayer* layers[3];
    for (VegetationLayer*& layer : layers) layer = terrain->AddVegetationLayer();
    layers[0]->SetVisibility(1, 1, true);
    layers[1]->SetVisibility(2, 2, true);
    layers[2]->SetVisibility(3, 3, true);
    layers[2]->SetVisibility(1, 1, true);
    layers[0]->Release();
    ASSERT_EQ(terrain->CountVegetationLayers(), 2);
    EXPECT_EQ(terrain->GetVegetationLayer(0), layers[1]);
    EXPECT_EQ(layers[1]->index, 0);
    EXPECT_EQ(layers[2]->index, 1);
    EXPECT_TRUE(layers[1]->GetVisibility(2, 2));
    EXPECT_TRUE(layers[2]->GetVisibility(3, 3));
    EXPECT_TRUE(layers[2]->GetVisibility(1, 1));
    EXPECT_FALSE(layers[1]->GetVisibility(1, 1));
    EXPECT_EQ(terrain->vegetationdata[1 * 64 + 1], 2);
    EXPECT_EQ(terrain->vegetationdata[3 * 64 + 3], 2);
    // The bit the last layer left is nobody's: a new layer starts without plants.
    VegetationLayer* fresh = terrain->AddVegetationLayer();
    EXPECT_EQ(fresh->index, 2);
    EXPECT_FALSE(fresh->GetVisibility(3, 3));
    EXPECT_FALSE(fresh->GetVisibility(1, 1));
}

TEST_F(VegetationLayerTest, ATerrainHoldsAtMostThirtyTwoLayersOneBitEach)
{
    for (int i = 0; i < 32; ++i) ASSERT_NE(terrain->AddVegetationLayer(), nullptr) << i;
    EXPECT_EQ(terrain->AddVegetationLayer(), nullptr);
    VegetationLayer* last = terrain->GetVegetationLayer(31);
    last->SetVisibility(4, 4, true);
    EXPECT_EQ(uint32_t(terrain->vegetationdata[4 * 64 + 4]), 0x80000000u);
}

TEST_F(VegetationLayerTest, QueriesListTheAdmittedInstancesInABox)
{
    VegetationLayer* layer = terrain->AddVegetationLayer();
    Model* box = Model::Box();
    layer->SetModel(box);
    box->Release();
    layer->SetDensity(4);
    AABB all(Vec3(-40, -10, -40), Vec3(40, 100, 40));
    all.Update();
    std::vector<Mat4> found;
    // No cell carries the layer's bit yet.
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 0);
    // The point under grid point (2, 3) and no other.
    Mat4 m = layer->GetInstanceMatrix(2, 3);
    iVec2 point = layer->GetInstancePoint(m.t.x, m.t.z);
    layer->SetVisibility(point.x, point.y, true);
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].t, m.t);
    // The list is appended to, and a box beside the instance finds nothing.
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 1);
    EXPECT_EQ(found.size(), 2u);
    AABB beside(Vec3(m.t.x + 3, -10, m.t.z), Vec3(m.t.x + 4, 10, m.t.z + 1));
    beside.Update();
    found.clear();
    EXPECT_EQ(layer->GetInstancesInAABB(beside, found, 0), 0);
    EXPECT_TRUE(layer->HasInstancesInAABB(all, 0));
    // Height and slope constraints admit or refuse it.
    layer->SetHeightConstraints(5, 10);
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 0);
    layer->SetHeightConstraints(0, 10);
    layer->SetSlopeConstraints(10, 20);
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 0);
    layer->SetSlopeConstraints(0, 25);
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 1);
    layer->SetVisibility(point.x, point.y, false);
    found.clear();
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 0);
    // Boxes of no size or of no number ask nothing and hang nothing.
    AABB huge(Vec3(-1e30f, -1e30f, -1e30f), Vec3(1e30f, 1e30f, 1e30f));
    huge.Update();
    EXPECT_EQ(layer->GetInstancesInAABB(huge, found, 0), 0);
    float nan = std::numeric_limits<float>::quiet_NaN();
    AABB bad(Vec3(nan, nan, nan), Vec3(nan, nan, nan));
    EXPECT_EQ(layer->GetInstancesInAABB(bad, found, 0), 0);
    EXPECT_FALSE(layer->HasInstancesInAABB(bad, 0));
}

TEST_F(VegetationLayerTest, TheModelIsCopiedCentredAndANullModelKeepsIt)
{
    VegetationLayer* layer = terrain->AddVegetationLayer();
    Model* box = Model::Box(2, 3, 4);
    box->SetPosition(5, 0, 7);
    layer->SetModel(box);
    ASSERT_NE(layer->model, nullptr);
    EXPECT_NE(layer->model, box);
    EXPECT_EQ(layer->surfaces.size(), 1u);
    EXPECT_TRUE(layer->model->Hidden());
    EXPECT_EQ(layer->model->world, VegetationLayer::billboardworld);
    EXPECT_NEAR(layer->localaabb.center.x, 0, 1e-5f);
    EXPECT_NEAR(layer->localaabb.center.z, 0, 1e-5f);
    EXPECT_NEAR(layer->localaabb.size.x, 2, 1e-5f);
    EXPECT_NEAR(layer->localaabb.size.z, 4, 1e-5f);
    // The caller's model is left as it was.
    EXPECT_EQ(box->GetPosition(true), Vec3(5, 0, 7));
    Model* copy = layer->model;
    layer->SetModel(static_cast<Model*>(nullptr));
    EXPECT_EQ(layer->model, copy);
    box->Release();
    EXPECT_FALSE(layer->SetModel("Models/missing.mdl"));
    EXPECT_EQ(layer->model, copy);
    // A model without a physics shape leaves a shape that yields no faces.
    ASSERT_NE(layer->GetShape(), nullptr);
    EXPECT_EQ(layer->GetShape()->kind, Shape::InstancedKind);
    EXPECT_TRUE(layer->shapefaces.empty());
}

TEST_F(VegetationLayerTest, CreateNeedsAWorldWithATerrain)
{
    VegetationLayer* layer = VegetationLayer::Create();
    ASSERT_NE(layer, nullptr);
    // The terrain's reference and the caller's.
    EXPECT_EQ(layer->GetRefCount(), 2);
    layer->Release();
    terrain->Release();
    terrain = nullptr;
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_EQ(VegetationLayer::Create(), nullptr);
    World::SetCurrent(nullptr);
    EXPECT_EQ(VegetationLayer::Create(), nullptr);
    World::SetCurrent(world);
}

TEST_F(VegetationLayerTest, ALayerOutlivingItsTerrainKeepsToItself)
{
    VegetationLayer* layer = Planted();
    layer->AddRef();
    terrain->Release();
    terrain = nullptr;
    EXPECT_EQ(layer->terrain, nullptr);
    std::vector<Mat4> found;
    AABB all(Vec3(-40, -10, -40), Vec3(40, 100, 40));
    all.Update();
    EXPECT_EQ(layer->GetInstancesInAABB(all, found, 0), 0);
    layer->SetVisibility(1, 1, true);
    EXPECT_FALSE(layer->GetVisibility(1, 1));
    PickInfo pick;
    EXPECT_FALSE(layer->Pick(Vec3(0, 10, 0), Vec3(0, -10, 0), pick));
    layer->Release();
}

// The terrain and its layers reach the renderer through the frame passes they register with their
// world: in the order they were made, each gone as it goes, a layer outliving its terrain too.
TEST_F(VegetationLayerTest, FramePassesComeAndGoWithTheTerrainAndItsLayers)
{
    VegetationLayer* first = terrain->AddVegetationLayer();
    VegetationLayer* second = terrain->AddVegetationLayer();
    EXPECT_EQ(world->framepasses, (std::vector<FramePasses*>{terrain, first, second}));
    second->AddRef();
    terrain->Release();
    terrain = nullptr;
    EXPECT_EQ(world->framepasses, std::vector<FramePasses*>{second});
    second->Release();
    EXPECT_TRUE(world->framepasses.empty());
}

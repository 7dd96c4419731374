// Vegetation in navigation meshes: every instance of a colliding layer in a tile adds its collision
// template there, so that a plant across a corridor closes it; a layer that does not collide adds
// nothing.
#include "core/System.h"
#include "entities/Model.h"
#include "navigation/NavMesh.h"
#include "physics/Collision.h"
#include "physics/Shape.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPatch.h"
#include "terrain/TerrainWorld.h"
#include "terrain/VegetationLayer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Morvantis;

namespace
{
    using VegetationNavigation = MorvantisTest::QuietWorld<MorvantisTest::PlainWorldTest>;
}

TEST_F(VegetationNavigation, APlantAcrossACorridorClosesIt)
{
    for (int type : {Collision::None, Collision::Scene})
    {
        SCOPED_TRACE(type);
        World* scene = World::Create();
        Terrain* terrain = Terrain::Create(64);
        ASSERT_NE(terrain, nullptr);
        // The ground itself is left out of the mesh, so that the corridor is the only way past.
        for (TerrainPatch* patch : terrain->patches) patch->SetNavigationMode(false);
        VegetationLayer* layer = terrain->AddVegetationLayer();
        // A block 6 wide and 3 high on its foot, with a box shape of the same size.
        Model* block = Model::Box(6, 3, 6);
        block->TranslateVertices(0, 1.5f, 0);
        Shape* shape = Shape::Box(0, 1.5f, 0, 0, 0, 0, 6, 3, 6);
        block->SetShape(shape);
        shape->Release();
        layer->SetModel(block);
        block->Release();
        layer->SetScale(1, 1);
        layer->SetDensity(20);
        layer->SetCollisionType(type);
        Mat4 m = layer->GetInstanceMatrix(0, 0);
        iVec2 point = layer->GetInstancePoint(m.t.x, m.t.z);
        layer->SetVisibility(point.x, point.y, true);

        // A corridor 4 wide along x through the plant, its top at the ground's height.
        Model* floor = Model::Box(40, 1, 4);
        shape = Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 4);
        floor->SetShape(shape);
        shape->Release();
        floor->SetPosition(m.t.x, m.t.y - 0.5f, m.t.z);
        floor->SetNavigationMode(true);

        ASSERT_TRUE(scene->BuildNavMesh());
        std::vector<Vec3> points;
        bool open = scene->navmesh->FindPath(Vec3(m.t.x - 15, m.t.y, m.t.z), Vec3(m.t.x + 15, m.t.y, m.t.z), points);
        EXPECT_EQ(open, type == Collision::None);
        scene->Release();
        World::SetCurrent(world);
    }
}

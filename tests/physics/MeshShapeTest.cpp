// Shapes from the kids flagged as collision meshes: hulls of brushes, a mesh once a model is among
// them, in the parent's space, and a body that collides with what they gave.
#include "PhysicsWorld.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"

#include "entities/Brush.h"
#include "entities/Model.h"
#include "graphics/Surface.h"
#include "scene/Map.h"
#include "support/MapWriter.h"
#include "physics/NewtonDynamicsShape.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    struct Range
    {
        float min[3] = {1e30f, 1e30f, 1e30f}, max[3] = {-1e30f, -1e30f, -1e30f};
    };

    // The bounds of a flat list of x, y, z.
    Range Bounds(const std::vector<float>& points)
    {
        Range r;
        for (size_t i = 0; i + 2 < points.size(); i += 3)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                r.min[axis] = std::min(r.min[axis], points[i + axis]);
                r.max[axis] = std::max(r.max[axis], points[i + axis]);
            }
        }
        return r;
    }

    Entity* Flagged(Entity* kid, bool flag = true)
    {
        kid->collisionmesh = flag;
        return kid;
    }
}

class MeshShapes : public PhysicsWorld
{
};

TEST_F(MeshShapes, BrushKidsGiveOneHullEachInTheParentsSpace)
{
    Entity* parent = Pivot::Create();
    // Where the parent stands and how it turns is no part of its own space.
    parent->SetPosition(10, 5, 0, true);
    parent->SetRotation(0, 90, 0, true);
    Brush* left = Brush::Box(2, 2, 2, parent);
    left->SetPosition(-3, 0, 0, false);
    Flagged(left);
    Brush* right = Brush::Box(1, 1, 1, parent);
    right->SetPosition(3, 0, 0, false);
    right->SetScale(2, 2, 2);
    Flagged(right);
    Brush* plain = Brush::Box(1, 1, 1, parent);
    plain->SetPosition(50, 0, 0, false);
    Flagged(Pivot::Create(parent));
    // A grandchild is not a direct kid and takes no part.
    Flagged(Brush::Box(1, 1, 1, plain))->SetPosition(-50, 0, 0, false);

    Shape* box = Shape::Box();
    parent->SetShape(box);
    box->Release();
    ASSERT_TRUE(parent->BuildShapeFromMeshes());
    Shape* shape = parent->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, Shape::ConvexHullKind);
    std::vector<std::vector<float>> hulls = shape->GetHullPoints();
    ASSERT_EQ(hulls.size(), 2u);
    // Kids are listed newest first.
    Range first = Bounds(hulls[0]), second = Bounds(hulls[1]);
    if (first.min[0] < second.min[0]) std::swap(first, second);
    EXPECT_NEAR(first.min[0], 2, 1e-4f);
    EXPECT_NEAR(first.max[0], 4, 1e-4f);
    EXPECT_NEAR(first.max[1], 1, 1e-4f);
    EXPECT_NEAR(second.min[0], -4, 1e-4f);
    EXPECT_NEAR(second.max[0], -2, 1e-4f);
    EXPECT_NEAR(shape->bounds.min.x, -4, 1e-4f);
    EXPECT_NEAR(shape->bounds.max.x, 4, 1e-4f);
    parent->Release();
}

TEST_F(MeshShapes, AModelAmongThemMakesOneMeshOfTrianglesAndFaces)
{
    Entity* parent = Pivot::Create();
    parent->SetPosition(0, -7, 0, true);
    Model* box = Model::Box(1, parent);
    box->SetPosition(0, 2, 0, false);
    Flagged(box);
    // Lines are no triangles a body can meet.
    Surface* lines = box->AddSurface();
    ASSERT_NE(lines, nullptr);
    lines->AddVertex(0, 0, 0);
    lines->AddVertex(0, 100, 0);
    lines->AddVertex(100, 0, 0);
    lines->AddTriangle(0, 1, 2);
    lines->drawmode = Surface::Lines;
    Brush* brush = Brush::Box(2, 2, 2, parent);
    brush->SetPosition(0, -2, 0, false);
    Flagged(brush);
    Flagged(Pivot::Create(parent));

    ASSERT_TRUE(parent->BuildShapeFromMeshes());
    Shape* shape = parent->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, Shape::PolyMeshKind);
    std::vector<float> triangles = shape->GetMeshTriangles();
    // The model box's 12 triangles and the brush's six faces of two.
    EXPECT_EQ(triangles.size(), size_t(24 * 9));
    Range r = Bounds(triangles);
    EXPECT_NEAR(r.max[1], 2.5f, 1e-4f);
    EXPECT_NEAR(r.min[1], -3, 1e-4f);
    EXPECT_NEAR(r.max[0], 1, 1e-4f);
    parent->Release();
}

TEST_F(MeshShapes, NothingToBuildFromLeavesNoShape)
{
    struct Case
    {
        const char* name;
        void (*kids)(Entity* parent);
    };
    const Case cases[] = {
        {"no kids", [](Entity*) {}},
        {"unflagged brush", [](Entity* p) { Brush::Box(1, 1, 1, p); }},
        {"flagged pivot", [](Entity* p) { Flagged(Pivot::Create(p)); }},
        {"flagged empty brush", [](Entity* p) { Flagged(Brush::Create(p)); }},
        {"flagged empty model", [](Entity* p) { Flagged(Model::Create(p)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Entity* parent = Pivot::Create();
        c.kids(parent);
        Shape* old = Shape::Box();
        parent->SetShape(old);
        old->Release();
        EXPECT_FALSE(parent->BuildShapeFromMeshes());
        // The old shape went first.
        EXPECT_EQ(parent->GetShape(), nullptr);
        parent->Release();
    }
}

TEST_F(MeshShapes, ABodyLandsOnTheShapeItsKidsGave)
{
    // A static floor whose only geometry is a flagged brush slab from y = -0.5 to 0.5.
    Entity* floor = Pivot::Create();
    floor->SetCollisionType(Collision::Scene);
    Flagged(Brush::Box(8, 1, 8, floor));
    ASSERT_TRUE(floor->BuildShapeFromMeshes());
    Entity* crate = Box(Vec3(1, 1, 1), Vec3(0, 3, 0), Collision::Prop, 1);
    RunSteps(180);
    EXPECT_NEAR(crate->GetPosition(true).y, 1, 0.1f);
    crate->Release();
    floor->Release();
}

// A map's static brushes merge into models whose mesh trees are built after all of them are made,
// on several threads: a body lands on them as on any mesh.
TEST_F(MeshShapes, ABodyLandsOnMergedMapBrushes)
{
    MapLayout layout;
    for (int i = 0; i < 16; ++i)
    {
        MapEntity box = MapBox(i + 1, "", 0.5f);
        box.noname = true;
        box.collisiontype = Collision::Scene;
        // Each row a model of its own, so that several trees build at once.
        box.intensity[0] = 1 + float(i / 4);
        box.position[0] = float(i % 4) - 1.5f;
        box.position[1] = -0.5f;
        box.position[2] = float(i / 4) - 1.5f;
        layout.entities.push_back(box);
    }
    std::string bytes = MapFileBytes(layout);
    Bank* bank = Bank::Create(int(bytes.size()));
    bank->Poke(0, bytes.data(), int(bytes.size()));
    BankStream* stream = BankStream::Create(bank, true);
    SetPrintEnabled(false);
    bool loaded = Map::Load(stream, nullptr, nullptr, Map::LoadQuiet, "floor.map", 0);
    SetPrintEnabled(true);
    stream->Release();
    ASSERT_TRUE(loaded);
    int merged = 0;
    for (Entity* e : world->entities)
        if (e->GetClass() == ModelClass && static_cast<Model*>(e)->collapsedfrombrushes && e->GetShape()) ++merged;
    ASSERT_GE(merged, 4);
    Entity* crate = Box(Vec3(1, 1, 1), Vec3(0.25f, 3, 0.25f), Collision::Prop, 1);
    RunSteps(180);
    EXPECT_NEAR(crate->GetPosition(true).y, 0.5f, 0.1f);
    crate->Release();
}

// Meshes whose search trees wait for the end of a load, some destroyed before it: each one left
// gets its tree, whichever went (the first, one between, the last).
TEST(DeferredMeshTrees, MeshesDestroyedWhileTreesWaitLeaveTheRestToBeBuilt)
{
    const std::vector<std::vector<int>> cases = {{0}, {2}, {4}, {0, 4}, {1, 2, 3}};
    for (const std::vector<int>& destroyed : cases)
    {
        NewtonDynamicsShape::DeferMeshTrees();
        std::vector<NewtonDynamicsShape::LibraryCollision> meshes;
        for (int i = 0; i < 5; ++i)
        {
            float x = float(i);
            meshes.push_back(NewtonDynamicsShape::CreateMesh({x, 0, 0, x + 1, 0, 0, x, 0, 1}, {0, 1, 2}));
        }
        for (int i : destroyed) NewtonDynamicsShape::Destroy(meshes[size_t(i)]);
        NewtonDynamicsShape::BuildDeferredMeshTrees();
        for (size_t i = 0; i < meshes.size(); ++i)
        {
            bool gone = std::find(destroyed.begin(), destroyed.end(), int(i)) != destroyed.end();
            if (gone)
            {
                EXPECT_EQ(meshes[i].shape, nullptr);
                continue;
            }
            auto* mesh = static_cast<btBvhTriangleMeshShape*>(meshes[i].shape);
            EXPECT_NE(mesh->getOptimizedBvh(), nullptr) << "mesh " << i << " of case " << destroyed.size();
            NewtonDynamicsShape::Destroy(meshes[i]);
        }
    }
}

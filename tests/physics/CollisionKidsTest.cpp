// Shapes built from the geometry below an entity: brushes under a pivot (their faces as one mesh,
// their corners as hulls), and the "collision..." nodes of a model file, which give the loaded
// model its shape as hulls, or as meshes when a node is named "collisionmesh...", and are hidden.
#include "entities/Brush.h"
#include "entities/Model.h"
#include "physics/NewtonDynamicsShape.h"
#include "support/Harness.h"
#include "support/ModelWriter.h"

#include "PhysicsWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;
using namespace MorvantisTest::ModelFile;

namespace
{
    class CollisionKids : public PhysicsWorld
    {
    };

    // Boxes between the corners given, as one surface: eight corners and twelve triangles each.
    ModelChunk BoxesChunk(const std::vector<std::vector<float>>& boxes)
    {
        std::vector<float> positions;
        std::vector<int> indices;
        for (const std::vector<float>& b : boxes)
        {
            int base = int(positions.size() / 3);
            for (int c = 0; c < 8; ++c)
                positions.insert(positions.end(), {c & 1 ? b[3] : b[0], c & 2 ? b[4] : b[1], c & 4 ? b[5] : b[2]});
            for (int i : {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5})
                indices.push_back(base + i);
        }
        return SurfaceChunk({FloatArray(1, 3, positions), IndiceChunk(7, 4, indices)});
    }

    ModelChunk Named(const std::string& name, std::vector<ModelChunk> kids)
    {
        kids.insert(kids.begin(), PropertiesChunk({{"name", name}}));
        return NodeChunk(TranslationMatrix(0, 0, 0), std::move(kids));
    }
}

// A pivot's shape from a brush below it, placed at (3, 0.5, 0): the static shape holds the faces'
// twelve triangles, the dynamic one a hull of the eight corners, both in the pivot's space; a box
// dropped on either comes to rest on the brush's top.
TEST_F(CollisionKids, BrushKidsGiveTheirFacesOrCorners)
{
    struct Case
    {
        bool dynamic;
        int kind;
    };
    for (Case c : {Case{false, Shape::PolyMeshKind}, Case{true, Shape::ConvexHullKind}})
    {
        SCOPED_TRACE(c.dynamic);
        Entity* pivot = Pivot::Create();
        pivot->SetPosition(0, 0, 1, true);
        Brush* brush = Brush::Box(2, 1, 2, pivot);
        ASSERT_NE(brush, nullptr);
        brush->SetPosition(3, 0.5f, 1, true);
        ASSERT_TRUE(pivot->BuildShape(c.dynamic, true));
        Shape* shape = pivot->GetShape();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->kind, c.kind);
        if (c.dynamic)
        {
            ASSERT_EQ(shape->GetHullPoints().size(), 1u);
            EXPECT_EQ(shape->GetHullPoints()[0].size(), 24u);
        }
        else
        {
            EXPECT_EQ(shape->GetMeshTriangles().size(), 12u * 9);
        }
        EXPECT_NEAR(shape->bounds.min.x, 2, 1e-4);
        EXPECT_NEAR(shape->bounds.max.x, 4, 1e-4);
        EXPECT_NEAR(shape->bounds.min.y, 0, 1e-4);
        EXPECT_NEAR(shape->bounds.max.y, 1, 1e-4);
        EXPECT_NEAR(shape->bounds.min.z, -1, 1e-4);
        EXPECT_NEAR(shape->bounds.max.z, 1, 1e-4);

        Entity* box = Box(Vec3(1, 1, 1), Vec3(3, 3, 1), 1, 1);
        RunSteps(120);
        EXPECT_NEAR(box->GetPosition(true).y, 1.5f, 0.02f);
        box->Release();
        brush->Release();
        pivot->Release();
    }
}

// Without brushes or models below, nothing is built and the old shape stays.
TEST_F(CollisionKids, NothingBelowKeepsTheShape)
{
    Entity* pivot = Pivot::Create();
    Entity* kid = Pivot::Create();
    kid->SetParent(pivot, false);
    Shape* shape = Shape::Box();
    pivot->SetShape(shape);
    EXPECT_FALSE(pivot->BuildShape(true, true));
    EXPECT_FALSE(pivot->BuildShape(false, true));
    EXPECT_FALSE(pivot->BuildShapeFromCollisionKids());
    EXPECT_EQ(pivot->GetShape(), shape);
    shape->Release();
    kid->Release();
    pivot->Release();
}

// Collision nodes given directly: hulls go into the given shape in the root's space, nothing is set
// on the entity, and a node named after the first eight letters only is neither used nor hidden.
TEST_F(CollisionKids, CollisionModelsIntoAGivenShape)
{
    Model* root = Model::Create();
    root->SetPosition(10, 0, 0, true);
    Model* hull = Model::Box(root);
    hull->SetKeyValue("name", "CollisionBox");
    hull->SetPosition(11, 0.5f, 0, true);
    Model* other = Model::Box(root);
    other->SetKeyValue("name", "COLLISIO");
    Shape* shape = PhysicsDriver::GetCurrent()->CreateShape();
    EXPECT_TRUE(root->BuildShapeFromCollisionKids(shape, nullptr, true));
    EXPECT_EQ(root->GetShape(), nullptr);
    EXPECT_TRUE(hull->Hidden());
    EXPECT_FALSE(other->Hidden());
    ASSERT_EQ(shape->GetHullPoints().size(), 1u);
    shape->Update();
    EXPECT_NEAR(shape->bounds.min.x, 0.5f, 1e-4);
    EXPECT_NEAR(shape->bounds.max.x, 1.5f, 1e-4);
    EXPECT_NEAR(shape->bounds.min.y, 0, 1e-4);
    shape->Release();
    root->Release();
}

// A collision mesh from a file: triangles that reach past the vertices are left out, and a surface
// of one-byte indices (which surfaces do not read) adds nothing; neither ends the load.
TEST_F(CollisionKids, HostileCollisionMeshIndices)
{
    TempFolder folder;
    std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    ModelChunk bad = SurfaceChunk({FloatArray(1, 3, corners), IndiceChunk(4, 2, {0, 2, 1, 0, 1, 99, 1, 2, 3})});
    ModelChunk small = SurfaceChunk({FloatArray(1, 3, corners), IndiceChunk(2, 1, {0, 2, 1})});
    WriteFile(folder / "hostile.mdl", VersionChunk(1, {Named("root", {Named("CollisionMesh", {bad, small})})}).Bytes());
    Model* model = Model::Load(folder / "hostile.mdl", Asset::Unmanaged);
    ASSERT_NE(model, nullptr);
    Shape* shape = model->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, Shape::PolyMeshKind);
    // The reader itself may already have cut the bad indices: at least the first triangle stays.
    std::vector<float> triangles = shape->GetMeshTriangles();
    EXPECT_GE(triangles.size(), 9u);
    EXPECT_LE(triangles.size(), 18u);
    for (float v : triangles) EXPECT_TRUE(v == 0 || v == 1);
    model->Release();
}

// Through the player: a loaded model stands on its collision node's geometry, two boxes apart. As
// hulls the gap between them is closed; as a mesh ("collisionmesh..." anywhere in the file) a box
// falls through it. The node "COLLISIO" is drawn and collides with nothing.
TEST(CollisionKidsGame, ModelFileCollisionNodes)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    for (Case c : {Case{"COLLISIONHULL", "kids\ttrue\ttrue\tfalse\nrest\t1.50\t1.50\ttrue\n"},
                   Case{"CollisionMesh_01", "kids\ttrue\ttrue\tfalse\nrest\tfell\t1.50\ttrue\n"}})
    {
        SCOPED_TRACE(c.name);
        GameRun run;
        ModelChunk file = VersionChunk(1, {Named("Platform", {Named(c.name, {BoxesChunk({{-3, 0, -1, -1, 1, 1}, {1, 0, -1, 3, 1, 1}})}),
                                                             Named("COLLISIO", {BoxesChunk({{5, 0, -1, 7, 1, 1}})})})});
        WriteFile(run.game / "Models/platform.mdl", file.Bytes());
        run.Script(std::string(R"(
            function n(y) if y < -1 then return 'fell' end return string.format('%.2f', y) end
            world = World:Create()
            print('---')
            local m = Model:Load('Models/platform.mdl')
            local kid = m:FindChild(')") + c.name + R"(')
            print('kids', m:GetShape() ~= nil, kid:Hidden(), m:FindChild('COLLISIO'):Hidden())
            function drop(x)
                local e = Pivot:Create()
                e:SetShape(Shape:Box())
                e:SetPosition(x, 3, 0, true)
                e:SetMass(1)
                return e
            end
            local a, b, c = drop(0), drop(2), drop(6)
            for i = 1, 150 do Time:Step() world:Update() end
            print('rest', n(a:GetPosition(true).y), n(b:GetPosition(true).y), c:GetPosition(true).y < -1)
        )");
        RunResult result = run.Run();
        EXPECT_EQ(result.status, 0) << result.output;
        std::string out = result.output.substr(result.output.find("---\n") + 4);
        std::string lines;
        for (size_t at = 0; at < out.size();)
        {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end - at);
            if (line.rfind("kids", 0) == 0 || line.rfind("rest", 0) == 0) lines += line + "\n";
            at = end == std::string::npos ? out.size() : end + 1;
        }
        EXPECT_EQ(lines, c.expected) << result.output;
    }
}

// A box resting on a flat hull away from its middle stays there: convex pairs other than box-box
// once got one contact point a step, and such a box tipped over the hull's edge.
TEST_F(CollisionKids, BoxesRestAnywhereOnAHull)
{
    std::vector<float> points;
    for (int c = 0; c < 8; ++c) points.insert(points.end(), {c & 1 ? 3.0f : -3.0f, c & 2 ? 1.0f : 0.0f, c & 4 ? 1.0f : -1.0f});
    Shape* shape = PhysicsDriver::GetCurrent()->CreateConvexHullFromPoints(points);
    ASSERT_NE(shape, nullptr);
    Entity* floor = Pivot::Create();
    floor->SetShape(shape);
    shape->Release();
    const std::vector<float> places = {0.0f, 2.0f, -2.4f};
    std::vector<Entity*> boxes;
    for (float x : places) boxes.push_back(Box(Vec3(1, 1, 1), Vec3(x, 3, 0), 1, 1));
    RunSteps(240);
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(boxes[i]->GetPosition(true).y, 1.5f, 0.02f);
        EXPECT_NEAR(boxes[i]->GetPosition(true).x, places[i], 0.1f);
        boxes[i]->Release();
    }
    floor->Release();
}

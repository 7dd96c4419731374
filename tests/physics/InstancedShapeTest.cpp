// The instanced shape of the driver: a template mesh placed wherever its source lists instances,
// which bodies stand on while library rays pass through, and whose collisions the response table
// decides as for any body.
#include "PhysicsWorld.h"

#include "graphics/Surface.h"
#include "physics/InstanceSource.h"
#include "physics/NewtonDynamicsShape.h"
#include "scene/PickInfo.h"

#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A unit cube standing on the origin: x and z in -0.5..0.5, y in 0..1.
    void CubeTemplate(std::vector<float>& positions, std::vector<int>& triangles)
    {
        positions.clear();
        for (int c = 0; c < 8; ++c)
            positions.insert(positions.end(), {(c & 1) ? 0.5f : -0.5f, (c & 2) ? 1.0f : 0.0f, (c & 4) ? 0.5f : -0.5f});
        triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                     2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    }

    // Instances at fixed places; counts the queries and keeps the last box.
    struct FixedInstances : InstanceSource
    {
        std::vector<Mat4> placements;
        int queries = 0;
        AABB lastbox;
        int ListInstances(const AABB& box, std::vector<Mat4>& out) override
        {
            ++queries;
            lastbox = box;
            int count = 0;
            for (const Mat4& m : placements)
            {
                Vec3 t(m.t.x, m.t.y, m.t.z);
                // Generous: the template lies within 1.5 of its placement.
                if (t.x + 1.5f < box.min.x || t.x - 1.5f > box.max.x || t.z + 1.5f < box.min.z || t.z - 1.5f > box.max.z) continue;
                out.push_back(m);
                ++count;
            }
            return count;
        }
    };

    Mat4 At(float x, float y, float z, float scale = 1)
    {
        Mat4 m;
        m.i = Vec4(scale, 0, 0, 0);
        m.j = Vec4(0, scale, 0, 0);
        m.k = Vec4(0, 0, scale, 0);
        m.t = Vec4(x, y, z, 1);
        return m;
    }
}

class InstancedShapes : public PhysicsWorld
{
protected:
    FixedInstances source;
    Entity* holder = nullptr;

    Shape* Make()
    {
        std::vector<float> positions;
        std::vector<int> triangles;
        CubeTemplate(positions, triangles);
        return PhysicsDriver::GetCurrent()->CreateInstancedShape(AABB(Vec3(-50, -5, -50), Vec3(50, 10, 50)), positions,
                                                                 triangles, &source);
    }

    // A static holder of the shape, of the collision type.
    void Hold(int type)
    {
        Shape* shape = Make();
        ASSERT_NE(shape, nullptr);
        holder = Pivot::Create();
        holder->SetCollisionType(type);
        holder->SetShape(shape);
        shape->Release();
    }
};

TEST_F(InstancedShapes, BoxRestsOnAScaledInstanceAndFallsWhereThereIsNone)
{
    source.placements = {At(0, 0, 0, 2), At(10, 0, 0)};
    Hold(Collision::Scene);
    Entity* onplant = Box(Vec3(1, 1, 1), Vec3(0, 4, 0), Collision::Prop, 1);
    Entity* beside = Box(Vec3(1, 1, 1), Vec3(-20, 4, 0), Collision::Prop, 1);
    RunSteps(120);
    // The scaled cube is 2 high: the box's centre rests half its size above.
    EXPECT_NEAR(onplant->GetPosition(true).y, 2.5f, 0.06f);
    EXPECT_LT(beside->GetPosition(true).y, -5.0f);
    EXPECT_GT(source.queries, 0);
}

TEST_F(InstancedShapes, TheResponseTableDecidesWhetherInstancesCollide)
{
    source.placements = {At(0, 0, 0)};
    Hold(Collision::None);
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 3, 0), Collision::Prop, 1);
    RunSteps(60);
    EXPECT_LT(box->GetPosition(true).y, -1.0f);
    // Once the pair collides, the instance stops the next box.
    Collision::SetResponse(Collision::None, Collision::Prop, Collision::Collide);
    Entity* second = Box(Vec3(1, 1, 1), Vec3(0, 3, 0), Collision::Prop, 1);
    RunSteps(90);
    EXPECT_NEAR(second->GetPosition(true).y, 1.5f, 0.06f);
    Collision::SetResponse(Collision::None, Collision::Prop, Collision::None);
}

TEST_F(InstancedShapes, LibraryRaysPassThroughAndTheDebugModelIsOneTemplate)
{
    source.placements = {At(0, 0, 0)};
    Hold(Collision::Scene);
    Box(Vec3(4, 1, 4), Vec3(0, -3, 0), Collision::Scene, 0);
    PickInfo pick;
    ASSERT_TRUE(Simulation()->RayCast(Vec3(0, 10, 0), Vec3(0, -10, 0), &pick, 0));
    // The ray goes through the instance to the floor under it.
    EXPECT_NEAR(pick.position.y, -2.5f, 0.01f);
    EXPECT_NE(pick.entity, holder);
    Shape* shape = holder->GetShape();
    EXPECT_EQ(shape->kind, Shape::InstancedKind);
    EXPECT_FALSE(shape->RayCast(Vec3(0, 10, 0), Vec3(0, -10, 0), &pick, Vec3(), true));
    Surface* debug = shape->GetDebugModel(0);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->CountTriangles(), 12);
    EXPECT_NEAR(debug->GetAABB().max.y, 1.0f, 1e-5f);
    // An owner that goes clears its link: the shape then has no faces, and a body falls through.
    shape->instances = nullptr;
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 3, 0), Collision::Prop, 1);
    box->SetPosition(0, 3, 0, true);
    RunSteps(30);
    EXPECT_LT(box->GetPosition(true).y, 1.0f);
}

TEST_F(InstancedShapes, IndicesOutsideTheTemplateAreRefused)
{
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    EXPECT_EQ(driver->CreateInstancedShape(box, positions, {0, 1, 3}, &source), nullptr);
    EXPECT_EQ(driver->CreateInstancedShape(box, positions, {0, 1, -1}, &source), nullptr);
    EXPECT_EQ(driver->CreateInstancedShape(box, positions, {0, 1}, &source), nullptr);
    Shape* good = driver->CreateInstancedShape(box, positions, {0, 1, 2}, &source);
    ASSERT_NE(good, nullptr);
    good->Release();
}

// Picks in C++: the entity's sphere, box and capsule modes, the kids, collision types, the world's
// octree walk in closest mode, and models' polygon picks against their surfaces.
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "graphics/Surface.h"
#include "physics/Collision.h"
#include "scene/PickInfo.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    class PickTest : public MorvantisTest::PlainWorldTest
    {
    protected:
        // A root pivot answering sphere picks of that pick radius.
        Pivot* Sphere(const Vec3& position, float pickradius = 0.5f, Entity* parent = nullptr)
        {
            Pivot* p = Pivot::Create(parent);
            p->SetPosition(position, true);
            p->SetPickMode(Entity::SpherePick);
            p->SetPickRadius(pickradius);
            return p;
        }
    };

    ::testing::AssertionResult Near(const Vec3& v, float x, float y, float z, float tolerance = 1e-3f)
    {
        if (std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance && std::fabs(v.z - z) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << "), not (" << x << ", "
                                             << y << ", " << z << ")";
    }
}

// The segment runs from z = -10 to 10; the sphere around the origin hides the one behind it.
TEST_F(PickTest, SphereModeClosestHitShortensTheSegment)
{
    Pivot* front = Sphere(Vec3(0, 0, 0));
    Pivot* behind = Sphere(Vec3(0, 0, 3));
    struct Case
    {
        float radius;
        float hitz;
    };
    for (const Case& c : std::vector<Case>{{0, -0.5f}, {0.25f, -0.75f}})
    {
        PickInfo pick;
        ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), pick, c.radius, true)) << c.radius;
        EXPECT_EQ(pick.entity, front) << c.radius;
        EXPECT_TRUE(Near(pick.position, 0, 0, c.hitz)) << c.radius;
        EXPECT_TRUE(Near(pick.normal, 0, 0, -1)) << c.radius;
        EXPECT_TRUE(pick.mat == front->mat);
    }
    // From the other side the other sphere is the nearest; creation order plays no part.
    PickInfo back;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, 10), Vec3(0, 0, -10), back, 0, true));
    EXPECT_EQ(back.entity, behind);
    EXPECT_TRUE(Near(back.position, 0, 0, 3.5f));

    // Without closest the first hit answers, still with its position and normal in world space.
    PickInfo any;
    behind->Hide();
    ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), any, 0, false));
    EXPECT_EQ(any.entity, front);
    EXPECT_TRUE(Near(any.position, 0, 0, -0.5f));
    EXPECT_TRUE(Near(any.normal, 0, 0, -1));

    // A miss leaves the record as it was.
    PickInfo miss;
    miss.triangle = 7;
    EXPECT_FALSE(world->Pick(Vec3(2, 0, -10), Vec3(2, 0, 10), miss, 0, true));
    EXPECT_EQ(miss.entity, nullptr);
    EXPECT_EQ(miss.triangle, 7);
    front->Release();
    behind->Release();
}

// The cast reports surfaces the segment enters: one that starts inside a sphere passes out of it
// unreported, and the sphere ahead answers.
TEST_F(PickTest, StartInsideASphere)
{
    Pivot* around = Sphere(Vec3(0, 0, 0), 1);
    Pivot* ahead = Sphere(Vec3(0, 0, 3));
    PickInfo pick;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, 0.5f), Vec3(0, 0, 10), pick, 0, true));
    EXPECT_EQ(pick.entity, ahead);
    EXPECT_TRUE(Near(pick.position, 0, 0, 2.5f));
    around->Release();
    ahead->Release();
}

TEST_F(PickTest, KidsHiddenKidsAndModeNone)
{
    Pivot* root = Pivot::Create();
    root->SetPosition(0, 0, 5);
    Pivot* kid = Sphere(Vec3(0, 0, 5), 0.5f, root);
    PickInfo pick;
    // Mode 0: the root itself is never hit; its kid only with recursive.
    EXPECT_FALSE(root->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), pick, 0, true, false));
    ASSERT_TRUE(root->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), pick, 0, true, true));
    EXPECT_EQ(pick.entity, kid);
    EXPECT_TRUE(Near(pick.position, 0, 0, 4.5f));
    PickInfo viaworld;
    EXPECT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), viaworld, 0, true));
    EXPECT_EQ(viaworld.entity, kid);

    kid->Hide();
    PickInfo hidden;
    EXPECT_FALSE(root->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), hidden, 0, true, true));
    EXPECT_FALSE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), hidden, 0, true));
    EXPECT_EQ(hidden.entity, nullptr);
    root->Release();
}

// Box and capsule modes need a pick box: the default one, of x size 0, is never hit.
TEST_F(PickTest, BoxAndCapsuleModes)
{
    struct Case
    {
        int mode;
        bool closest;
        Vec3 p0, p1;
        bool hit;
        Vec3 position, normal;      // checked with closest
    };
    const std::vector<Case> cases = {
        {Entity::BoxPick, false, Vec3(0, 0, -10), Vec3(0, 0, 10), true, Vec3(), Vec3()},
        {Entity::BoxPick, true, Vec3(0, 0, -10), Vec3(0, 0, 10), true, Vec3(0, 0, 4), Vec3(0, 0, -1)},
        {Entity::BoxPick, true, Vec3(0, 10, 5), Vec3(0, -10, 5), true, Vec3(0, 2, 5), Vec3(0, 1, 0)},
        {Entity::BoxPick, true, Vec3(3, 0, -10), Vec3(3, 0, 10), false, Vec3(), Vec3()},
        {Entity::CapsulePick, false, Vec3(0, 0, -10), Vec3(0, 0, 10), true, Vec3(), Vec3()},
        // The unit capsule stretched to the box: an ellipsoid of half sizes 1, 2, 1.
        {Entity::CapsulePick, true, Vec3(0, 0, -10), Vec3(0, 0, 10), true, Vec3(0, 0, 4), Vec3(0, 0, -1)},
        {Entity::CapsulePick, true, Vec3(0, -10, 5), Vec3(0, 10, 5), true, Vec3(0, -2, 5), Vec3(0, -1, 0)},
        // Inside the box's corner but outside the rounded shape.
        {Entity::CapsulePick, true, Vec3(0.9f, 1.8f, -10), Vec3(0.9f, 1.8f, 10), false, Vec3(), Vec3()},
        {Entity::BoxPick, true, Vec3(0.9f, 1.8f, -10), Vec3(0.9f, 1.8f, 10), true, Vec3(0.9f, 1.8f, 4), Vec3(0, 0, -1)},
    };
    for (const Case& c : cases)
    {
        std::string name = std::to_string(c.mode) + (c.closest ? " closest " : " ") + std::to_string(c.p0.x) + "," +
                           std::to_string(c.p0.y);
        Pivot* e = Pivot::Create();
        e->SetPosition(0, 0, 5);
        e->SetPickMode(c.mode);
        PickInfo none;
        EXPECT_FALSE(e->Pick(c.p0, c.p1, none, 0, c.closest)) << name << ": no pick box yet";

        e->SetPickAABB(-1, -2, -1, 1, 2, 1);
        PickInfo pick;
        ASSERT_EQ(e->Pick(c.p0, c.p1, pick, 0, c.closest), c.hit) << name;
        if (c.hit)
        {
            EXPECT_EQ(pick.entity, e) << name;
            if (c.closest)
            {
                EXPECT_TRUE(Near(pick.position, c.position.x, c.position.y, c.position.z, 2e-3f)) << name;
                EXPECT_TRUE(Near(pick.normal, c.normal.x, c.normal.y, c.normal.z, 2e-2f)) << name;
            }
        }
        e->Release();
    }
}

// A negative type tests no base entity; a positive one only those whose response to it collides.
TEST_F(PickTest, CollisionTypes)
{
    Pivot* e = Sphere(Vec3(0, 0, 0));
    e->SetCollisionType(Collision::Prop);
    struct Case
    {
        int type;
        bool hit;
    };
    for (const Case& c : std::vector<Case>{{0, true}, {-1, false}, {Collision::Scene, true}, {Collision::Trigger, false}})
    {
        PickInfo pick;
        EXPECT_EQ(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), pick, 0, true, c.type), c.hit) << c.type;
        EXPECT_EQ(e->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), pick, 0, false, false, c.type), c.hit) << c.type;
    }
    e->Release();
}

// Without closest a model answers with the first surface in list order that is hit; with closest
// with the nearest, and a kid nearer than that still wins.
TEST_F(PickTest, ModelSurfaces)
{
    Model* model = Model::Create();
    Surface* far = model->AddSurface();
    Surface* near = model->AddSurface();
    for (auto [surface, z] : {std::pair<Surface*, float>{far, 2}, {near, -1}})
    {
        int a = surface->AddVertex(-1, -1, z), b = surface->AddVertex(1, -1, z), c = surface->AddVertex(0, 1, z);
        surface->AddTriangle(a, b, c);
        surface->UpdateAABB();
    }
    model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
    model->SetPosition(0, 0, 5);

    PickInfo first;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), first, 0, false));
    EXPECT_EQ(first.entity, model);
    EXPECT_EQ(first.surface, far);
    EXPECT_TRUE(Near(first.position, 0, 0, 7));
    EXPECT_EQ(first.triangle, 0);

    PickInfo nearest;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), nearest, 0, true));
    EXPECT_EQ(nearest.surface, near);
    EXPECT_TRUE(Near(nearest.position, 0, 0, 4));
    EXPECT_TRUE(nearest.mat == model->mat);

    // A kid in front of the model replaces its hit; one behind does not.
    Pivot* kid = Sphere(Vec3(0, 0, 2), 0.5f, model);
    PickInfo withkid;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), withkid, 0, true));
    EXPECT_EQ(withkid.entity, kid);
    EXPECT_TRUE(Near(withkid.position, 0, 0, 1.5f));
    kid->SetPosition(0, 0, 9, true);
    PickInfo kidbehind;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), kidbehind, 0, true));
    EXPECT_EQ(kidbehind.entity, model);

    // Moved vertices are picked where they now are.
    near->SetVertexPosition(0, -1, -1, -3);
    near->SetVertexPosition(1, 1, -1, -3);
    near->SetVertexPosition(2, 0, 1, -3);
    near->UpdateAABB();
    model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
    PickInfo moved;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), moved, 0, true));
    EXPECT_TRUE(Near(moved.position, 0, 0, 2));

    // A mode other than polygons is the entity's, and the surfaces are left alone.
    model->SetPickMode(0);
    PickInfo off;
    EXPECT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), off, 0, true));
    EXPECT_EQ(off.entity, kid);
    EXPECT_EQ(off.surface, nullptr);
    model->Release();
}

// The primitive box, picked with a swept sphere: the hit stands off the face by the radius.
TEST_F(PickTest, ModelSweptSphere)
{
    Model* box = Model::Box(2);
    box->SetPosition(0, 0, 5);
    PickInfo pick;
    ASSERT_TRUE(world->Pick(Vec3(0, 0, -10), Vec3(0, 0, 10), pick, 0.5f, true));
    EXPECT_EQ(pick.entity, box);
    EXPECT_EQ(pick.surface, box->GetSurface(0));
    EXPECT_NEAR(pick.position.z, 4, 0.02f);
    box->Release();
}

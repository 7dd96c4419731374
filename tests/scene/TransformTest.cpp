// Transform functions between the spaces of entities (null is world space) and of matrices.
#include "scene/Entity.h"
#include "scene/Transform.h"
#include "math/Mat4.h"
#include "math/dMat4.h"

#include "math/Near.h"

#include <gtest/gtest.h>
#include "support/PlainDriver.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace Morvantis;

namespace
{
    // Entities are reference counted, so the smart pointer gives up its hold through Release and
    // does not delete. unique_ptr does not call a deleter for null, so e needs no check.
    struct EntityDeleter
    {
        void operator()(Entity* e) const { e->Release(); }
    };
    using EntityPtr = std::unique_ptr<Entity, EntityDeleter>;

    // An entity whose global matrix is placed, turned and scaled as given.
    EntityPtr Placed(const Vec3& position, const Vec3& angles = Vec3(0), const Vec3& scale = Vec3(1))
    {
        MorvantisTest::UsePlainGraphicsDriver();
        EntityPtr e(new Entity);
        // Writes the global matrix straight away and bypasses the entity's setters, so its
        // position, rotation and scale fields do not follow. The tests here must therefore read
        // mat and not those fields.
        e->mat.SetTransform(position, Quat(angles), scale);
        return e;
    }

    // Gives the matrix that the matrix forms need for the same space: a copy of the entity's
    // global one, or the identity when null stands for the world.
    Mat4 SpaceOf(Entity* e)
    {
        return e ? e->mat : Mat4();
    }

    // Two quaternions that name the same rotation (either sign).
    bool SameRotation(const Quat& a, const Quat& b)
    {
        // For unit quaternions the dot product is the cosine of half the angle between the
        // rotations, and q and -q give 1 and -1. A gap of 1e-5 from 1 allows an angle of about
        // half a degree.
        return std::fabs(std::fabs(a.Dot(b)) - 1) < 1e-5f;
    }

    // A point on a face counts as inside, and the tolerance lets it lie slightly beyond, as
    // corners carried through two matrices pick up rounding.
    bool Inside(const Vec3& p, const AABB& box, float tolerance = 1e-4f)
    {
        for (int axis = 0; axis < 3; ++axis)
            if (p[axis] < box.min[axis] - tolerance || p[axis] > box.max[axis] + tolerance) return false;
        return true;
    }

    std::vector<Vec3> Corners(const AABB& box)
    {
        std::vector<Vec3> corners;
        // The three low bits of c choose max or min for x, y and z: c = 5 is binary 101 and gives
        // max.x, min.y, max.z.
        for (int c = 0; c < 8; ++c)
            corners.push_back(Vec3(c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y, c & 4 ? box.max.z : box.min.z));
        return corners;
    }
}

// The entity forms are the matrix forms of the entities' global matrices (the identity for null).
TEST(Transform, EntityFormsAreTheMatrixFormsOfTheirSpaces)
{
    EntityPtr moved = Placed(Vec3(10, 0, 0), Vec3(0), Vec3(2));
    EntityPtr turned = Placed(Vec3(1, 2, 3), Vec3(10, 45, 20));
    EntityPtr stretched = Placed(Vec3(-4, 1, 7), Vec3(30, -60, 5), Vec3(1, 3, 0.5f));
    // Null takes part as both source and target, so the loops cover 16 pairs, among them world to
    // world and an entity to itself.
    Entity* spaces[] = {nullptr, moved.get(), turned.get(), stretched.get()};
    const Vec3 p(1.5f, -2, 0.25f);
    const Quat q(Vec3(20, 30, 40));
    // The normal has length 1, as 0.6 * 0.6 + 0.8 * 0.8 = 1.
    const Plane plane(0, 0.6f, 0.8f, -3);
    AABB box(Vec3(-1, -2, -0.5f), Vec3(3, 1, 0.5f));
    for (Entity* from : spaces)
    {
        for (Entity* to : spaces)
        {
            // Copies taken before the calls, so that the last check in the loop can notice a
            // changed entity matrix.
            Mat4 f = SpaceOf(from), t = SpaceOf(to);
            SCOPED_TRACE(testing::Message() << "from " << (from ? f.ToString() : "world") << " to " << (to ? t.ToString() : "world"));
            // The comparisons are exact and have no tolerance: both forms must go through the same
            // arithmetic, not just reach nearly the same result.
            EXPECT_EQ(Transform::Point(p, from, to), Transform::Point(p, f, t));
            EXPECT_EQ(Transform::Point(p.x, p.y, p.z, from, to), Transform::Point(p.x, p.y, p.z, f, t));
            EXPECT_EQ(Transform::Vector(p, from, to), Transform::Vector(p, f, t));
            EXPECT_EQ(Transform::Vector(p.x, p.y, p.z, from, to), Transform::Vector(p.x, p.y, p.z, f, t));
            EXPECT_EQ(Transform::Normal(p, from, to), Transform::Normal(p, f, t));
            EXPECT_EQ(Transform::Normal(p.x, p.y, p.z, from, to), Transform::Normal(p.x, p.y, p.z, f, t));
            EXPECT_EQ(Transform::Rotation(p, from, to), Transform::Rotation(p, f, t));
            EXPECT_EQ(Transform::Rotation(p.x, p.y, p.z, from, to), Transform::Rotation(p.x, p.y, p.z, f, t));
            Quat a = Transform::Rotation(q, from, to), b = Transform::Rotation(q, f, t);
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w);
            Plane pa = Transform::Plane(plane, from, to), pb = Transform::Plane(plane, f, t);
            EXPECT_TRUE(pa.a == pb.a && pa.b == pb.b && pa.c == pb.c && pa.d == pb.d);
            pa = Transform::Plane(plane.a, plane.b, plane.c, plane.d, from, to);
            EXPECT_TRUE(pa.a == pb.a && pa.b == pb.b && pa.c == pb.c && pa.d == pb.d);
            EXPECT_EQ(Transform::AABB(box, from, to, true), Transform::AABB(box, f, t, true));
            // With both spaces null and no corners, the entity form returns the box itself, which
            // WorldToWorldKeepsValues checks, so that pair is left out of the comparison.
            if (from || to)
            {
                EXPECT_EQ(Transform::AABB(box, from, to, false), Transform::AABB(box, f, t, false));
            }
            // The entities are only read.
            if (from)
            {
                EXPECT_EQ(from->mat, f);
            }
        }
    }
}

TEST(Transform, WorldToWorldKeepsValues)
{
    const Mat4 identity;
    EXPECT_EQ(Transform::Point(Vec3(1, 2, 3), nullptr, nullptr), Vec3(1, 2, 3));
    EXPECT_EQ(Transform::Vector(Vec3(1, 2, 3), identity, identity), Vec3(1, 2, 3));
    // Normals come back with length 1 even when nothing is transformed: (3, 4, 0) has length 5 and
    // becomes (0.6, 0.8, 0).
    EXPECT_TRUE(Near(Transform::Normal(3, 4, 0, nullptr, nullptr), 0.6f, 0.8f, 0));
    Quat q(Vec3(10, 20, 30));
    EXPECT_TRUE(SameRotation(Transform::Rotation(q, nullptr, nullptr), q));
    // Compared as quaternions, because different Euler angles can name the same rotation.
    EXPECT_TRUE(SameRotation(Quat(Transform::Rotation(Vec3(10, 20, 30), nullptr, nullptr)), q));
    Plane plane = Transform::Plane(0, 1, 0, -5, nullptr, nullptr);
    EXPECT_TRUE(Near(Vec3(plane.a, plane.b, plane.c), 0, 1, 0));
    EXPECT_NEAR(plane.d, -5, 1e-5f);
    // Without corners and without spaces the box comes back, its derived fields recomputed.
    AABB box(Vec3(-1, 0, 2), Vec3(1, 4, 3));
    // A wrong centre on purpose, so a plain copy of the box would fail the last check.
    box.center = Vec3(99);
    AABB same = Transform::AABB(box, nullptr, nullptr, false);
    EXPECT_EQ(same.min, box.min);
    EXPECT_EQ(same.max, box.max);
    // The middle of min and max: (-1 + 1) / 2 = 0, (0 + 4) / 2 = 2 and (2 + 3) / 2 = 2.5.
    EXPECT_EQ(same.center, Vec3(0, 2, 2.5f));
}

TEST(Transform, EntitySpaces)
{
    EntityPtr moved = Placed(Vec3(10, 0, 0), Vec3(0), Vec3(2));
    EntityPtr turned = Placed(Vec3(1, 2, 3), Vec3(10, 45, 20), Vec3(1, 2, 1));
    const Vec3 p(1, 2, 3);
    EXPECT_EQ(Transform::Point(p, turned.get(), nullptr), turned->mat * p);
    EXPECT_TRUE(Near(Transform::Point(p, nullptr, turned.get()), (turned->mat.Inverse() * p).x,
                     (turned->mat.Inverse() * p).y, (turned->mat.Inverse() * p).z));
    EXPECT_TRUE(Near(Transform::Point(p, turned.get(), turned.get()), 1, 2, 3));

    // Scale reaches vectors, not normals; translation reaches points only.
    EXPECT_EQ(Transform::Vector(Vec3(1, 0, 0), moved.get(), nullptr), Vec3(2, 0, 0));
    EXPECT_EQ(Transform::Normal(Vec3(1, 0, 0), moved.get(), nullptr), Vec3(1, 0, 0));
    // The scale applies first and the translation after it: 2 * 1 + 10 = 12.
    EXPECT_EQ(Transform::Point(Vec3(1, 0, 0), moved.get(), nullptr), Vec3(12, 0, 0));

    EntityPtr lifted = Placed(Vec3(0, 5, 0));
    // The plane holds the points with y - 5 = 0. Seen from an entity lifted to y = 5 it runs
    // through the origin, so its d becomes 0.
    Plane plane = Transform::Plane(0, 1, 0, -5, nullptr, lifted.get());
    EXPECT_TRUE(Near(Vec3(plane.a, plane.b, plane.c), 0, 1, 0));
    EXPECT_NEAR(plane.d, 0, 1e-5f);

    // A rotation carried out of a turned entity adds the entity's turn.
    EntityPtr yawed = Placed(Vec3(3, 0, 0), Vec3(0, 45, 0));
    EXPECT_TRUE(SameRotation(Transform::Rotation(Quat(Vec3(0, 30, 0)), yawed.get(), nullptr), Quat(Vec3(0, 75, 0))));
    // The Euler forms agree with the quaternion one: 30 degrees inside a space yawed by 45 is 75
    // in the world, and the way back takes 45 off again.
    EXPECT_TRUE(Near(Transform::Rotation(0, 30, 0, yawed.get(), nullptr), 0, 75, 0));
    EXPECT_TRUE(Near(Transform::Rotation(Vec3(0, 75, 0), nullptr, yawed.get()), 0, 30, 0));

    // The double point goes through single precision.
    dVec3 far = Transform::Point(dVec3(0.1, 100000000.5, 0), nullptr, nullptr);
    EXPECT_EQ(far.x, double(0.1f));
    // Floats near 100000000 are 8 apart, so the .5 is lost on the way through single precision.
    // The double matrix form checked next must keep it.
    EXPECT_EQ(far.y, double(100000000.5f));
    // The double matrix form keeps double precision.
    EXPECT_EQ(Transform::Point(dVec3(0.1, 100000000.5, 0), dMat4(), dMat4()).y, 100000000.5);

    // A direction carried to length 0 has no normal: (0, 0, 0), not non-numbers.
    EXPECT_EQ(Transform::Normal(0, 0, 0, moved.get(), nullptr), Vec3(0, 0, 0));
    EXPECT_EQ(Transform::Normal(Vec3(0, 0, 0), Mat4(), Mat4()), Vec3(0, 0, 0));
}

TEST(Transform, Boxes)
{
    EntityPtr turned = Placed(Vec3(0), Vec3(0, 45, 0));
    AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    AABB corners = Transform::AABB(box, turned.get(), nullptr, true);
    // Turned by 45 degrees about y, the corners reach the square root of 2 on x and z, while y
    // stays at 1.
    EXPECT_TRUE(Near(corners.max, std::sqrt(2.0f), 1, std::sqrt(2.0f)));
    EXPECT_TRUE(Near(corners.min, -std::sqrt(2.0f), -1, -std::sqrt(2.0f)));

    // Without corners: a cube around the carried centre, half edge the scaled half diagonal.
    EntityPtr away = Placed(Vec3(5, 6, 7), Vec3(0, 45, 0));
    for (Entity* from : {turned.get(), away.get()})
    {
        AABB cube = Transform::AABB(box, from, nullptr, false);
        // The box is centred on the origin, so its carried centre is simply the entity's
        // translation.
        Vec3 c = from->mat.GetTranslation();
        EXPECT_TRUE(Near(cube.center, c.x, c.y, c.z));
        // Half the diagonal of a box reaching 1 each way is the square root of 3, about 1.73. The
        // 45 degree turn does not change that length.
        EXPECT_TRUE(Near(cube.max - cube.center, std::sqrt(3.0f), std::sqrt(3.0f), std::sqrt(3.0f)));
    }

    // Into a space of scale 2 everything is half as long: the cube's half edge is half the half diagonal.
    EntityPtr doubled = Placed(Vec3(0), Vec3(0), Vec3(2));
    AABB into = Transform::AABB(box, nullptr, doubled.get(), false);
    EXPECT_TRUE(Near(into.max, std::sqrt(3.0f) / 2, std::sqrt(3.0f) / 2, std::sqrt(3.0f) / 2));
}

// The loose box holds every carried corner, whichever space is scaled.
TEST(Transform, LooseBoxHoldsTheCarriedBox)
{
    // Placement of the source and target spaces. The cases put the scale in the source, in the
    // target, or unevenly in both.
    struct Case
    {
        Vec3 fromPosition, fromAngles, fromScale, toPosition, toAngles, toScale;
    } cases[] = {
        {Vec3(0), Vec3(0, 45, 0), Vec3(3), Vec3(1, 0, 0), Vec3(0), Vec3(1)},
        {Vec3(2, 0, 0), Vec3(0), Vec3(1), Vec3(0), Vec3(0, 30, 0), Vec3(0.5f)},
        {Vec3(2, 1, 0), Vec3(10, 20, 30), Vec3(2, 1, 4), Vec3(-3, 0, 1), Vec3(40, 0, -10), Vec3(0.25f, 1, 2)},
        {Vec3(0), Vec3(0), Vec3(2), Vec3(0), Vec3(0), Vec3(1)},
    };
    // Neither centred on the origin nor equal in its sides, so a centre that was not carried
    // along, or a half edge taken from one side, would leave corners outside.
    AABB box(Vec3(-1, -2, 0), Vec3(2, 1, 0.5f));
    for (const Case& c : cases)
    {
        EntityPtr from = Placed(c.fromPosition, c.fromAngles, c.fromScale);
        EntityPtr to = Placed(c.toPosition, c.toAngles, c.toScale);
        // In the last case the centre (0.5, -0.5, 0.25) goes to (1, -1, 0.5), and the half
        // diagonal of about 2.14 doubles to about 4.27. The corner (2, 1, 0.5) lands on (4, 2, 1),
        // well within that.
        AABB byEntities = Transform::AABB(box, from.get(), to.get(), false);
        AABB byMatrices = Transform::AABB(box, from->mat, to->mat, false);
        Mat4 world;
        AABB intoWorld = Transform::AABB(box, from->mat, world, false);
        for (Vec3 corner : Corners(box))
        {
            Vec3 carried = Transform::Point(corner, from.get(), to.get());
            // c is a reference into the array, so &c - cases is the index of the case.
            EXPECT_TRUE(Inside(carried, byEntities)) << "corner " << corner.ToString() << " case " << &c - cases;
            EXPECT_TRUE(Inside(carried, byMatrices)) << "corner " << corner.ToString() << " case " << &c - cases;
            EXPECT_TRUE(Inside(Transform::Point(corner, from.get(), nullptr), intoWorld)) << &c - cases;
        }
    }
}

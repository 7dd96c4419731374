// Carrying points, vectors, normals, rotations, planes and boxes between spaces.
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Plane.h"
#include "math/Quat.h"
#include "math/SpaceCarrier.h"
#include "math/SpaceTransform.h"
#include "math/dMat4.h"
#include "math/dVec3.h"
#include "scene/Entity.h"
#include "scene/Transform.h"

#include "Near.h"

#include <gtest/gtest.h>
#include "support/PlainDriver.h"

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace Morvantis;

namespace
{
    // Angles are in degrees and go through Quat, so the yaw turns the other way than in SetEuler.
    Mat4 Placed(const Vec3& position, const Vec3& angles, const Vec3& scale)
    {
        Mat4 m;
        m.SetTransform(position, Quat(angles), scale);
        return m;
    }

    // Stands for the world wherever a source or destination matrix is asked for.
    const Mat4 identity;
}

TEST(SpaceTransforms, Points)
{
    EXPECT_EQ(SpaceTransform::Point(Vec3(1, 2, 3), identity, identity), Vec3(1, 2, 3));
    Mat4 m = Placed(Vec3(1, 2, 3), Vec3(10, 20, 30), Vec3(2, 2, 2));
    // With the same space on both sides, the inverse has to undo turn, scale and move, up to
    // rounding.
    EXPECT_TRUE(Near(SpaceTransform::Point(Vec3(4, 5, 6), m, m), 4, 5, 6));
    EXPECT_TRUE(Near(SpaceTransform::Point(Vec3(1, 0, 0), m, identity), (m * Vec3(1, 0, 0)).x,
                     (m * Vec3(1, 0, 0)).y, (m * Vec3(1, 0, 0)).z));
    Mat4 moved;
    moved.SetTranslation(10, 0, 0);
    // The source comes first, then the destination. Going into the moved space subtracts its
    // place, 1 - 10 = -9, and coming out of it adds it, 1 + 10 = 11.
    EXPECT_EQ(SpaceTransform::Point(1, 2, 3, identity, moved), Vec3(-9, 2, 3));
    EXPECT_EQ(SpaceTransform::Point(1, 2, 3, moved, identity), Vec3(11, 2, 3));
    // A null pointer means the world, on either side or both.
    EXPECT_EQ(SpaceTransform::Point(Vec3(1, 2, 3), nullptr, nullptr), Vec3(1, 2, 3));
    EXPECT_EQ(SpaceTransform::Point(1, 2, 3, &moved, nullptr), Vec3(11, 2, 3));
    EXPECT_EQ(SpaceTransform::Point(1, 2, 3, nullptr, &moved), Vec3(-9, 2, 3));
    // The double form keeps what float loses.
    dMat4 far;
    far.SetTranslation(100000000.5, 0, 0);
    dVec3 p = SpaceTransform::Point(dVec3(0.25, 0.0, 0.0), far, dMat4());
    // Floats near this size lie 8 apart, so one float step on the way would lose the 0.75, and the
    // way back could not return 0.25.
    EXPECT_EQ(p.x, 100000000.75);
    EXPECT_EQ(SpaceTransform::Point(p, dMat4(), far).x, 0.25);
}

TEST(SpaceTransforms, VectorsAndNormals)
{
    EXPECT_EQ(SpaceTransform::Vector(Vec3(1, 2, 3), identity, identity), Vec3(1, 2, 3));
    Mat4 moved;
    moved.SetTranslation(5, 6, 7);
    // A vector is a direction with a length, so the translation of either space must not reach it.
    EXPECT_EQ(SpaceTransform::Vector(Vec3(1, 2, 3), moved, identity), Vec3(1, 2, 3));
    EXPECT_EQ(SpaceTransform::Vector(Vec3(1, 2, 3), identity, moved), Vec3(1, 2, 3));
    Mat4 scaled = Placed(Vec3(5, 6, 7), Vec3(0, 0, 0), Vec3(2, 2, 2));
    // The scale does count: 1 becomes 2 on the way out of the scaled space and 0.5 on the way in.
    EXPECT_TRUE(Near(SpaceTransform::Vector(Vec3(1, 0, 0), scaled, identity), 2, 0, 0));
    EXPECT_TRUE(Near(SpaceTransform::Vector(Vec3(1, 0, 0), identity, scaled), 0.5f, 0, 0));
    Mat4 turned;
    turned.SetRotationZ(90);
    EXPECT_TRUE(Near(SpaceTransform::Vector(1, 0, 0, turned, identity), 0, 1, 0));
    // A normal is brought back to length 1 after carrying, whatever length it came with and
    // whatever the scale.
    EXPECT_TRUE(Near(SpaceTransform::Normal(Vec3(3, 0, 0), scaled, identity), 1, 0, 0));
    // A zero normal has no length to divide by and becomes NaN in each component; a caller has to
    // check for it.
    Vec3 nan = SpaceTransform::Normal(Vec3(0, 0, 0), identity, identity);
    EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.y) && std::isnan(nan.z));
}

TEST(SpaceTransforms, Rotations)
{
    // Even between equal spaces the angles are wrapped, so 370 comes back as 10 and not as it was
    // given.
    Vec3 angles = SpaceTransform::Rotation(Vec3(0, 370, 0), identity, identity);
    EXPECT_TRUE(Near(angles, 0, 10, 0, 1e-3f));
    Mat4 turned = Placed(Vec3(1, 2, 3), Vec3(0, 30, 0), Vec3(3, 3, 3));
    // Yaws about the same axis add up, 15 + 30 = 45, and the way home takes the 30 off again. The
    // position and the scale of 3 must not affect the rotation.
    Quat q = SpaceTransform::Rotation(Quat(Vec3(0, 15, 0)), turned, identity);
    Vec3 back(q);
    EXPECT_TRUE(Near(back, 0, 45, 0, 1e-3f));
    Quat home = SpaceTransform::Rotation(q, identity, turned);
    EXPECT_TRUE(Near(Vec3(home), 0, 15, 0, 1e-3f));
    Vec3 euler = SpaceTransform::Rotation(0, 15, 0, turned, identity);
    EXPECT_TRUE(Near(euler, 0, 45, 0, 1e-3f));
    Quat via = SpaceTransform::RotationViaEuler(Quat(Vec3(0, 15, 0)), turned, identity);
    EXPECT_TRUE(Near(Vec3(via), 0, 45, 0, 1e-3f));
}

TEST(SpaceTransforms, PlanesAndBoxes)
{
    Mat4 up;
    up.SetTranslation(0, 5, 0);
    // The plane y = 0 moves up to y = 5. Written as a * x + b * y + c * z + d = 0, that makes d =
    // -5.
    Plane p = SpaceTransform::Plane(Plane(0, 1, 0, 0), up, identity);
    EXPECT_EQ(p.a, 0);
    EXPECT_EQ(p.b, 1);
    EXPECT_EQ(p.c, 0);
    EXPECT_EQ(p.d, -5);

    Mat4 turned;
    turned.SetRotationY(45);
    AABB box(Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f));
    // Turned by 45 degrees, the corners of the unit cube reach sqrt(0.5) to each side, so x and z
    // grow to about 1.414. The height along the axis stays 1.
    AABB carried = SpaceTransform::AABB(box, turned, identity);
    EXPECT_NEAR(carried.size.x, std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(carried.size.z, std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(carried.size.y, 1, 1e-6f);
}

TEST(SpaceTransforms, EntitySpaces)
{
    MorvantisTest::UsePlainGraphicsDriver();
    Entity* turned = new Entity;
    turned->mat.SetRotationY(45);
    AABB box(Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f));
    // The entity form reads the entity's mat, and a null destination means the world.
    AABB carried = SpaceTransform::AABB(box, turned, nullptr);
    EXPECT_NEAR(carried.size.x, std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(carried.size.z, std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(carried.size.y, 1, 1e-6f);
    EXPECT_NEAR(carried.center.x, 0, 1e-6f);

    Entity* moved = new Entity;
    moved->mat.SetTranslation(10, 0, 0);
    Mat4 before = moved->mat;
    EXPECT_EQ(Entity::TransformPoint(1, 2, 3, moved, nullptr), Vec3(11, 2, 3));
    EXPECT_EQ(Entity::TransformPoint(1, 2, 3, nullptr, moved), Vec3(-9, 2, 3));
    EXPECT_EQ(Entity::TransformPoint(1, 2, 3, nullptr, nullptr), Vec3(1, 2, 3));
    // The 45 degree turn takes (1, 0, 0) to about (0.707, 0, 0.707) in the world. Going into the
    // moved entity then subtracts 10 from x, about -9.293.
    EXPECT_TRUE(Near(Entity::TransformPoint(1, 0, 0, turned, moved), std::sqrt(0.5f) - 10, 0, std::sqrt(0.5f)));
    EXPECT_EQ(moved->mat, before);

    // The local matrix is built from the local placement.
    moved->position = Vec3(1, 2, 3);
    moved->scale = Vec3(2, 2, 2);
    // GetMatrix(false) follows the fields just set: 1 * 2 + 1 = 3 along x. Assigning position and
    // scale directly leaves the world matrix alone, so GetMatrix() still returns the old one.
    EXPECT_EQ(moved->GetMatrix(false) * Vec3(1, 0, 0), Vec3(3, 2, 3));
    EXPECT_EQ(moved->GetMatrix(), before);
    moved->Release();
    turned->Release();
}

// The carrier and the one-call forms give the very bits of the products with translation matrices
// that points used to go through, for rotated, scaled and moved spaces either way round.
TEST(SpaceTransforms, CarrierMatchesTheTranslationProducts)
{
    // The seed is fixed so that a failing n can be run again. The order in which function
    // arguments draw their numbers is up to the compiler, so another one may build other matrices
    // for the same n.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> number(-50, 50), size(0.1f, 4);
    // Puts the point into row t of an identity matrix; after a product, t.xyz() holds the carried
    // point.
    auto translation = [](const Vec3& v) {
        Mat4 m;
        m.SetTranslation(v);
        return m;
    };
    // Compares the bits of the three components, so 0 and -0 differ. It goes member by member
    // because Vec3 is an Object and may hold more than its numbers.
    auto same = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 &&
                                                          std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
                                                          std::memcmp(&a.z, &b.z, sizeof(float)) == 0; };
    for (int n = 0; n < 200; ++n)
    {
        Mat4 spaces[2];
        for (Mat4& m : spaces)
        {
            // In every fifth round both spaces are the identity. Sizes start at 0.1, which keeps
            // the other matrices invertible.
            m = n % 5 == 0 ? identity
                           : Placed(Vec3(number(random), number(random), number(random)),
                                    Vec3(number(random) * 3, number(random) * 3, number(random) * 3),
                                    Vec3(size(random), size(random), size(random)));
        }
        const Mat4 &src = spaces[0], &dst = spaces[1];
        SpaceCarrier carry(src, dst);
        Vec3 p(number(random), number(random), number(random));
        // The point goes to the world first and only then into dst. Joining the two matrices
        // beforehand would round differently and break the match in bits.
        Vec3 expected = (dst.Inverse() * translation((src * translation(p)).t.xyz())).t.xyz();
        EXPECT_TRUE(same(SpaceTransform::Point(p, src, dst), expected)) << n;
        EXPECT_TRUE(same(carry.Point(p), expected)) << n;
        // Vectors use the same products with the translation taken out of both matrices.
        Mat4 srcturn = src, inverseturn = dst.Inverse();
        srcturn.t.x = srcturn.t.y = srcturn.t.z = 0;
        inverseturn.t = Vec4(0, 0, 0, 1);
        Vec3 v = p;
        // An identity space is skipped instead of multiplied through: the product adds zeros, and
        // -0 + 0 is 0, which would change the bits of a -0.
        if (src != identity) v = (srcturn * translation(v)).t.xyz();
        if (dst != identity) v = (inverseturn * translation(v)).t.xyz();
        EXPECT_TRUE(same(SpaceTransform::Vector(p, src, dst), v)) << n;
        EXPECT_TRUE(same(carry.Vector(p), v)) << n;
    }
}

// A box's carried form is the box around its eight corners carried one by one as points, to the
// bit (signed zeros and NaN included), for the matrix form, the entity form and the in-place world
// form that moving entities use.
TEST(SpaceTransforms, BoxesEncloseTheCarriedCornersToTheBit)
{
    MorvantisTest::UsePlainGraphicsDriver();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> number(-50, 50), size(0.1f, 4);
    // As integers, equal NaNs compare equal and zeros of different sign do not, and a failure
    // prints the bit patterns.
    auto bits = [](const Vec3& v) {
        uint32_t b[3];
        std::memcpy(b, &v.x, 4), std::memcpy(b + 1, &v.y, 4), std::memcpy(b + 2, &v.z, 4);
        return std::vector<uint32_t>(b, b + 3);
    };
    // Each corner as a point, kept by the comparisons the box forms have always made.
    auto byCorners = [](const AABB& box, const Mat4& src, const Mat4& dst) {
        const Vec3 &lo = box.min, &hi = box.max;
        // The order of the corners is part of the result: when two corners tie as 0 and -0, the
        // one met first keeps its sign.
        const Vec3 corners[8] = {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(hi.x, hi.y, lo.z),
                                 Vec3(hi.x, hi.y, hi.z), Vec3(lo.x, hi.y, hi.z), Vec3(lo.x, lo.y, hi.z),
                                 Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, lo.y, hi.z)};
        // Corner 0 starts both bounds, so a NaN in it would stay, since no later comparison with
        // it is true. A NaN in a later corner fails both comparisons and is passed over.
        Vec3 low = SpaceTransform::Point(corners[0], src, dst), high = low;
        for (int c = 1; c < 8; ++c)
        {
            Vec3 p = SpaceTransform::Point(corners[c], src, dst);
            for (int axis = 0; axis < 3; ++axis)
            {
                if (p[axis] < low[axis]) low[axis] = p[axis];
                if (p[axis] > high[axis]) high[axis] = p[axis];
            }
        }
        return std::make_pair(low, high);
    };
    const float nan = std::nanf("");
    Entity* entity = new Entity;
    Entity* other = new Entity;
    for (int n = 0; n < 300; ++n)
    {
        Mat4 spaces[2];
        for (Mat4& m : spaces)
        {
            // In every fourth round both spaces are the identity. At n = 8 the first also receives
            // the signed zeros set below, so it equals the identity by value but not in bits.
            m = n % 4 == 0 ? identity
                           : Placed(Vec3(number(random), number(random), number(random)),
                                    Vec3(number(random) * 3, number(random) * 3, number(random) * 3),
                                    Vec3(size(random), size(random), size(random)));
        }
        // Zeros of both signs in the place and the box, and a NaN now and then.
        if (n % 7 == 1) spaces[0].t = Vec4(-0.0f, 0.0f, -0.0f, 1);
        // The corners are drawn independently, so min may exceed max on an axis; the carried box
        // must still match the corner by corner result.
        AABB box(Vec3(number(random), number(random), number(random)), Vec3(number(random), number(random), number(random)));
        if (n % 5 == 2) box.min = Vec3(-0.0f, 0.0f, -0.0f);
        if (n % 11 == 3) box.max.y = nan;
        // The corners were assigned directly, so size, center and radius have to be worked out
        // again.
        box.Update();
        // Both entities get the very matrices used above, so the entity form has to give the same
        // bits as the matrix form.
        entity->mat = spaces[0];
        other->mat = spaces[1];

        std::pair<Vec3, Vec3> expected = byCorners(box, spaces[0], spaces[1]);
        AABB carried = SpaceTransform::AABB(box, spaces[0], spaces[1]);
        EXPECT_EQ(bits(carried.min), bits(expected.first)) << n;
        EXPECT_EQ(bits(carried.max), bits(expected.second)) << n;
        carried = SpaceTransform::AABB(box, entity, other);
        EXPECT_EQ(bits(carried.min), bits(expected.first)) << n;
        EXPECT_EQ(bits(carried.max), bits(expected.second)) << n;

        std::pair<Vec3, Vec3> world = byCorners(box, spaces[0], identity);
        AABB inplace;
        // Writes into a box the caller owns. It must match the entity form with a null
        // destination, as both carry the box to the world.
        SpaceTransform::WorldAABB(box, spaces[0], inplace);
        carried = SpaceTransform::AABB(box, entity, nullptr);
        for (const AABB& b : {inplace, carried})
        {
            EXPECT_EQ(bits(b.min), bits(world.first)) << n;
            EXPECT_EQ(bits(b.max), bits(world.second)) << n;
            AABB updated = b;
            // Update works out size, center and radius from the corners. The carried boxes must
            // already hold those same bits, so that no caller needs a further Update.
            updated.Update();
            EXPECT_EQ(bits(b.size), bits(updated.size)) << n;
            EXPECT_EQ(bits(b.center), bits(updated.center)) << n;
            // Compared as memory because a NaN corner can make the radius NaN, which == would
            // reject.
            EXPECT_TRUE(std::memcmp(&b.radius, &updated.radius, sizeof(float)) == 0) << n;
        }
    }
    entity->Release();
    other->Release();
}

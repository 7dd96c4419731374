// Float, double and integer vectors: constructors, arithmetic, orderings and text forms.
#include "math/Quat.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "math/dVec3.h"
#include "math/dVec4.h"
#include "math/iVec2.h"
#include "support/Harness.h"

#include "Near.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Morvantis;

// Pins down how the float, double and integer vectors behave, down to the corners where sibling
// types differ: a zero vector's Normalize, an index out of range, the precision of a length. Each
// test builds its own values and shares no state, so they can run in any order. Results are
// compared exactly, except where Near allows a tolerance, so a change in rounding or in the width
// of an intermediate value shows up as a failure. The index test for Vec2 runs a separate probe
// program.
TEST(Vectors, ShortConstructorsRepeatTheLastValue)
{
    EXPECT_EQ(Vec3(1, 2), Vec3(1, 2, 2));
    EXPECT_EQ(Vec4(1, 2, 3), Vec4(1, 2, 3, 3));
    EXPECT_EQ(Vec4(1, 2), Vec4(1, 2, 2, 2));
    EXPECT_EQ(Vec4(0.5f), Vec4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(Vec3(7.0f), Vec3(7, 7, 7));
    EXPECT_EQ(dVec3(1.0, 2.0), dVec3(1.0, 2.0, 2.0));
    EXPECT_EQ(dVec4(1, 2, 3), dVec4(1, 2, 3, 3));
    EXPECT_EQ(Vec4(Vec3(1, 2, 3), 4), Vec4(1, 2, 3, 4));
    Vec2 v(3);
    EXPECT_EQ(v.x, 3);
    EXPECT_EQ(v.y, 3);
}

TEST(Vectors, TextConstructorsRepeatTheLastPiece)
{
    struct Case
    {
        const char* text;
        float x, y, z, w;
    };
    // A piece that is not a number counts as 0 and is then repeated like any other: "abc,2" gives
    // 0, 2, 2, 2, and " 0.5,x7" gives 0.5, 0, 0, 0. Pieces past the last component are dropped,
    // and empty text gives zeros.
    const Case cases[] = {
        {"4", 4, 4, 4, 4},
        {"1,2", 1, 2, 2, 2},
        {"1, 2, 3, 4", 1, 2, 3, 4},
        {"1, 2, 3, 4, 5", 1, 2, 3, 4},
        {"abc,2", 0, 2, 2, 2},
        {" 0.5,x7", 0.5f, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // One row serves every size: the shorter vectors check only its leading fields.
        EXPECT_EQ(Vec3(std::string(c.text)), Vec3(c.x, c.y, c.z)) << c.text;
        EXPECT_EQ(Vec4(std::string(c.text)), Vec4(c.x, c.y, c.z, c.w)) << c.text;
        EXPECT_EQ(dVec3(std::string(c.text)), dVec3(c.x, c.y, c.z)) << c.text;
        EXPECT_EQ(dVec4(std::string(c.text)), dVec4(c.x, c.y, c.z, c.w)) << c.text;
        Vec2 two{std::string(c.text)};
        EXPECT_EQ(two.x, c.x) << c.text;
        EXPECT_EQ(two.y, c.y) << c.text;
    }
    EXPECT_EQ(dVec4(std::string("7")), dVec4(7.0));
    // Fails if the text is read through float on the way, since double(0.1f) differs from 0.1.
    EXPECT_EQ(dVec3(std::string("0.1")).x, 0.1);
    EXPECT_EQ(Vec3(std::string("0.1")).x, 0.1f);
    // The text that ToString writes reads back.
    Vec3 v(1.5f, -2.25f, 1e6f);
    // Holds exactly because these values fit in six decimals; one such as 1e-7 would be written as
    // 0.000000.
    EXPECT_EQ(Vec3(v.ToString()), v);
}

TEST(Vectors, ArithmeticAndGeometry)
{
    EXPECT_EQ(Vec3(0, 0, 0).Normalize(), Vec3(0, 0, 0));
    Vec2 zero = Vec2(0, 0).Normalize();
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    // Unlike Vec3 and Vec2, Vec4 has no zero-length case, so 0 / 0 gives NaN in every component.
    // isnan is needed because NaN compares unequal even to itself.
    Vec4 nan4 = Vec4(0, 0, 0, 0).Normalize();
    EXPECT_TRUE(std::isnan(nan4.x) && std::isnan(nan4.y) && std::isnan(nan4.z) && std::isnan(nan4.w));
    EXPECT_TRUE(Near(Vec3(3, 0, 4).Normalize(), 0.6f, 0, 0.8f, 1e-7f));
    EXPECT_EQ(Vec3(1, 0, 0).Cross(Vec3(0, 1, 0)), Vec3(0, 0, 1));
    // v - 2(v.n)n: the dot product is -1, so (1, -1, 0) + (0, 2, 0) = (1, 1, 0).
    EXPECT_EQ(Vec3(1, -1, 0).Reflect(Vec3(0, 1, 0)), Vec3(1, 1, 0));
    // Inverse negates; it does not take reciprocals.
    EXPECT_EQ(Vec3(1, 2, 3).Inverse(), Vec3(-1, -2, -3));
    EXPECT_EQ(-Vec3(1, 2, 3), Vec3(-1, -2, -3));
    EXPECT_EQ(Vec3(1, 2, 3) + 1.0f, Vec3(2, 3, 4));
    EXPECT_EQ(Vec3(1, 2, 3) - 1.0f, Vec3(0, 1, 2));
    EXPECT_EQ(Vec3(1, 2, 3) * Vec3(2, 3, 4), Vec3(2, 6, 12));
    EXPECT_EQ(Vec3(2, 6, 12) / Vec3(2, 3, 4), Vec3(1, 2, 3));
    EXPECT_EQ(Vec3(2, 4, 6) / 2.0f, Vec3(1, 2, 3));
    EXPECT_EQ(Vec3(1, 2, 3).Dot(Vec3(4, 5, 6)), 32);
    EXPECT_EQ(Vec3(0, 0, 0).DistanceToPoint(Vec3(3, 4, 0)), 5);
    EXPECT_EQ(Vec2(3, 4).Length(), 5);
    Vec4 v(2, 4, 6, 8);
    v /= 2;
    EXPECT_EQ(v, Vec4(1, 2, 3, 4));
    EXPECT_EQ(Vec4(1, 2, 3, 4) * 2, Vec4(2, 4, 6, 8));
    Vec3 w(1, 2, 3);
    w *= Vec3(2, 2, 2);
    w -= Vec3(1, 1, 1);
    EXPECT_EQ(w, Vec3(1, 3, 5));
    dVec3 sum = Vec3(1, 2, 3) + dVec3(1.0, 1.0, 1.0);
    EXPECT_EQ(sum, dVec3(2.0, 3.0, 4.0));
    Vec2 swizzle = Vec3(1, 2, 3).zy();
    EXPECT_EQ(swizzle.x, 3);
    EXPECT_EQ(swizzle.y, 2);
    EXPECT_EQ(Vec4(1, 2, 3, 4).xyz(), Vec3(1, 2, 3));
}

TEST(Vectors, DoubleTwinsKeepTheirOwnPrecision)
{
    // dVec3 measures its length as a float, where 1e-50 becomes 0 and takes the zero-length case.
    // dVec4 stays in double, where the square 1e-100 still fits, and so gets a unit vector.
    EXPECT_EQ(dVec3(1e-50, 0.0, 0.0).Normalize(), dVec3(0.0, 0.0, 0.0));
    EXPECT_EQ(dVec4(1e-50, 0, 0, 0).Normalize(), dVec4(1, 0, 0, 0));
    dVec3 n = dVec3(3.0, 0.0, 4.0).Normalize();
    EXPECT_EQ(n.x, 3.0 / double(5.0f));
    EXPECT_EQ(dVec3(0.1, 0.0, 0.0).Length(), 0.1f);
    EXPECT_EQ(dVec4(0.1, 0, 0, 0).Length(), 0.1);
    // The expected values repeat the multiplication because 3 * 0.1 is not the same double as 0.3.
    EXPECT_EQ(dVec3(1.0, 2.0, 3.0) * 0.1, dVec3(1 * 0.1, 2 * 0.1, 3 * 0.1));
    EXPECT_EQ(dVec3(1.0, 2.0, 3.0) / 3, dVec3(1 / 3.0, 2 / 3.0, 3 / 3.0));
    EXPECT_EQ(dVec3(1.0, 2.0, 3.0) - Vec3(1, 1, 1), dVec3(0.0, 1.0, 2.0));
    EXPECT_EQ(dVec3(0.0, 0.0, 0.0).DistanceToPoint(Vec3(3, 4, 0)), 5);
    EXPECT_EQ(dVec4(0.1, 0.2, 0.3, 1).xyz(), Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(dVec4(1, 1, 1, 1) * 0.1, dVec4(0.1));
    EXPECT_EQ(Vec3(dVec3(0.1, 0.2, 0.3)), Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(Vec4(dVec4(0.1)), Vec4(0.1f));
}

TEST(Vectors, IndexRules)
{
    Vec3 v(1, 2, 3);
    EXPECT_EQ(v[2], 3);
    // An index out of range falls back to x in the three-component types and to w in the
    // four-component ones.
    EXPECT_EQ(v[3], 1);
    EXPECT_EQ(v[-1], 1);
    // The subscript gives a reference, so writing through it changes y.
    v[1] = 2.5f;
    EXPECT_EQ(v.y, 2.5f);
    Vec4 f(1, 2, 3, 4);
    EXPECT_EQ(f[7], 4);
    EXPECT_EQ(f[-1], 4);
    dVec3 d(1.0, 2.0, 3.0);
    EXPECT_EQ(d[5], 1);
    dVec4 d4(1, 2, 3, 4);
    EXPECT_EQ(d4[-1], 4);
    Vec2 two(1, 2);
    EXPECT_EQ(two[1], 2);
}

TEST(Vectors, Vec2IndexOutOfRangeIsFatal)
{
    // Vec2 has no fallback component: a bad index ends the process with status 1, so it runs in a
    // program of its own to keep this test run alive.
    MorvantisTest::RunResult result = MorvantisTest::RunProgram({MorvantisTest::ProbePath("Vec2IndexProbe")}, "/tmp");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Index out of range."), std::string::npos) << result.output;
}

TEST(Vectors, ComparisonsOrderAndNaNIsNeverEqual)
{
    // The first differing component decides: 1 < 2 settles it, although y is 5 against 0.
    EXPECT_TRUE(Vec3(1, 5, 0) < Vec3(2, 0, 0));
    EXPECT_FALSE(Vec3(1, 2, 3) < Vec3(1, 2, 3));
    EXPECT_FALSE(Vec3(1, 2, 3) > Vec3(1, 2, 3));
    EXPECT_TRUE(Vec3(1, 2, 4) > Vec3(1, 2, 3));
    EXPECT_TRUE(Vec4(1, 2, 3, 4) < Vec4(1, 2, 3, 5));
    EXPECT_TRUE(dVec3(1.0, 2.0, 3.0) < dVec3(1.0, 3.0, 0.0));
    Vec3 nan(NAN, 1, 0);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    EXPECT_TRUE(iVec2(1, 9) < iVec2(2, 0));
    EXPECT_TRUE(iVec2(2, 0) < iVec2(2, 1));
    EXPECT_FALSE(iVec2(2, 1) < iVec2(2, 1));
    EXPECT_TRUE(Vec2(1, 2) < Vec2(1, 3));
}

TEST(Vectors, NaNKeysKeepASortedMapSound)
{
    // NaN sorts after every number, so keys with NaN neither vanish nor break the tree.
    std::map<Vec3, int> keys;
    // Two keys share a NaN x and differ only in y, so the ordering must treat two NaNs as a tie
    // and go on to the next component.
    const Vec3 values[] = {Vec3(NAN, 1, 0), Vec3(1, 5, 0), Vec3(2, 0, 0), Vec3(0, 0, 0), Vec3(NAN, 0, 0),
                           Vec3(1, NAN, 2)};
    int n = 0;
    for (const Vec3& v : values) keys[v] = n++;
    EXPECT_EQ(keys.size(), 6u);
    n = 0;
    for (const Vec3& v : values)
    {
        // find relies on the ordering alone, so a NaN key is found even though == says it differs
        // from itself.
        auto found = keys.find(v);
        ASSERT_NE(found, keys.end());
        EXPECT_EQ(found->second, n++);
    }
    // Here y is 1 against 2, so an ordering that took NaN and 5 as a tie would wrongly answer
    // true.
    EXPECT_FALSE(Vec3(NAN, 1, 0) < Vec3(5, 2, 0));
    EXPECT_TRUE(Vec3(5, 2, 0) < Vec3(NAN, 1, 0));
}

TEST(Vectors, EulerAnglesFromAQuaternion)
{
    struct Case
    {
        Vec3 angles;
        Vec3 expected;
    };
    // Yaw comes back wrapped, 370 as 10. In the last row the float conversion gives roll 0 and
    // folds the turn into yaw, hence -6.565 instead of 20.
    const Case cases[] = {
        {Vec3(30, 45, 0), Vec3(30, 45, 0)},
        {Vec3(10, 20, 30), Vec3(10, 20, 30)},
        {Vec3(20, 370, 0), Vec3(20, 10, 0)},
        {Vec3(60, 20, 0), Vec3(60, 20, 0)},
        {Vec3(60, 20, 30), Vec3(60, -6.565f, 0)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(Vec3(Quat(c.angles)), c.expected.x, c.expected.y, c.expected.z, 2e-3f))
            << c.angles.x << ", " << c.angles.y << ", " << c.angles.z;
    // The double conversion keeps the roll at every pitch.
    dVec3 d(Quat(Vec3(60, 20, 30)));
    EXPECT_TRUE(Near(Vec3(d), 60, 20, 30, 2e-3f));
}

// Debug drops trailing zeros, while ToString writes six fixed decimals. For 1e300 that is 301
// digits, a point and 6 decimals, 308 characters per component, plus three two-character
// separators.
TEST(Vectors, TextForms)
{
    Vec3 a(1.5f, 2, 0.1f);
    EXPECT_EQ(a.Debug(), "_{1.5,2,0.1}");
    EXPECT_EQ(a.ToString(), "1.500000, 2.000000, 0.100000");
    Vec4 b(1, 0.5f, 0, 1);
    EXPECT_EQ(b.Debug(), "_{1,0.5,0,1}");
    EXPECT_EQ(b.ToString(), "1.000000, 0.500000, 0.000000, 1.000000");
    EXPECT_EQ(Vec2(1, 2).ToString(), "1.000000, 2.000000");
    EXPECT_EQ(dVec3(1.0, 2.0, 3.5).ToString(), "1.000000, 2.000000, 3.500000");
    EXPECT_EQ(dVec4(1, 2, 3, 4).Debug(), "_{1,2,3,4}");
    EXPECT_EQ(dVec4(1, 2, 3, 4).ToString(), "1.000000, 2.000000, 3.000000, 4.000000");
    EXPECT_EQ(Vec3().GetClassName(), "Vec3");
    EXPECT_EQ(iVec2().GetClassName(), "iVec2");
    EXPECT_EQ(iVec2().GetClass(), 0);
    EXPECT_EQ(Vec4().GetClass(), 0);
    // Huge doubles are not cut short.
    EXPECT_EQ(dVec4(1e300).ToString().size(), 4 * 308u + 3 * 2u);
}

// A double 4D vector divides by a number in double, all four components.
TEST(Vectors, DoubleVec4DividesByANumber)
{
    dVec4 v = dVec4(1, 2, 3, 4) / 4.0;
    EXPECT_EQ(v, dVec4(0.25, 0.5, 0.75, 1));
    dVec4 third = dVec4(1, 1, 1, 1) / 3.0;
    // A third is inexact, so a division done in float would not match.
    EXPECT_EQ(third.w, 1.0 / 3.0);
    // Division by zero is not caught: it follows floating-point rules and gives infinity.
    EXPECT_TRUE(std::isinf((dVec4(1) / 0.0).x));
}

// Scalar functions, constants and the random generator.
#include "math/Math.h"
#include "math/MersenneTwister.h"
#include "math/Vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Morvantis;

namespace
{
    // Tells -0.0f from 0 and lets NaN match NaN of the same sign; NaN payloads are not compared.
    bool SameBits(float a, float b) { return std::signbit(a) == std::signbit(b) && (a == b || (a != a && b != b)); }

    struct FloatCase
    {
        const char* name;
        float result;
        float expected;
    };
}

// Halves round upward, so 2.5 gives 3 and -2.5 gives -2, and -0.5 keeps its sign as -0.0f. When
// Clamp's bounds are crossed the upper one wins.
TEST(Math, ScalarFunctionsGiveTheExactFigures)
{
    // Inc, Curve and their angle forms take the target first, then the current value: Inc(0,8,5)
    // steps from 8 toward 0 and gives 3. Curve moves by the difference over the divisor, 10 / 4 =
    // 2.5, and a divisor below 1 jumps to the target. IncAngle goes the short way, ignores the
    // step's sign and does not wrap its result: 5 - 10 = -5.
    const FloatCase cases[] = {
        {"Sgn(0)", Math::Sgn(0), 1},
        {"Sgn(-0)", Math::Sgn(-0.0f), 1},
        {"Sgn(NaN)", Math::Sgn(NAN), 1},
        {"Sgn(-3)", Math::Sgn(-3), -1},
        {"Abs(-0)", Math::Abs(-0.0f), -0.0f},
        {"Abs(-2)", Math::Abs(-2), 2},
        {"Round(2.5)", Math::Round(2.5f), 3},
        {"Round(-2.5)", Math::Round(-2.5f), -2},
        {"Round(-0.5)", Math::Round(-0.5f), -0.0f},
        {"Round(0.4999999)", Math::Round(0.4999999f), 0},
        {"Clamp(5,10,0)", Math::Clamp(5, 10, 0), 0},
        {"Clamp(-3,0,1)", Math::Clamp(-3, 0, 1), 0},
        {"Min(1,2)", Math::Min(1, 2), 1},
        {"Max(1,2)", Math::Max(1, 2), 2},
        {"Log2(0)", Math::Log2(0), 0},
        {"Log2(8)", Math::Log2(8), 3.0000007f},
        {"Inc(10,8,5)", Math::Inc(10, 8, 5), 10},
        {"Inc(0,8,5)", Math::Inc(0, 8, 5), 3},
        {"Curve(10,0,0.5)", Math::Curve(10, 0, 0.5f), 10},
        {"Curve(10,0,4)", Math::Curve(10, 0, 4), 2.5f},
        {"Curve(10,0,0)", Math::Curve(10, 0, 0), 10},
        {"DeltaAngle(10,20)", Math::DeltaAngle(10, 20), 10},
        {"DeltaAngle(350,10)", Math::DeltaAngle(350, 10), 20},
        {"DeltaAngle(10,350)", Math::DeltaAngle(10, 350), -20},
        {"DeltaAngle(0,180)", Math::DeltaAngle(0, 180), 180},
        {"DeltaAngle(180,0)", Math::DeltaAngle(180, 0), -180},
        {"DeltaAngle(-90,90)", Math::DeltaAngle(-90, 90), -180},
        {"IncAngle(350,10,5)", Math::IncAngle(350, 10, 5), 5},
        {"IncAngle(350,5,10)", Math::IncAngle(350, 5, 10), -5},
        {"IncAngle(350,5,-10)", Math::IncAngle(350, 5, -10), -5},
        {"CurveAngle(350,10,2)", Math::CurveAngle(350, 10, 2), 360},
        {"CurveAngle(10,350,2)", Math::CurveAngle(10, 350, 2), 360},
        {"ATan2(0,-1)", Math::ATan2(0, -1), 180},
        {"Lerp(2,4,0.5)", Math::Lerp(2, 4, 0.5f), 3},
        {"Random(2,2)", Math::Random(2, 2), 2},
    };
    for (const FloatCase& c : cases) EXPECT_TRUE(SameBits(c.result, c.expected)) << c.name << " gave " << c.result;
}

TEST(Math, PowerOfTwoFollowsTheShortLogarithm)
{
    // Pow2 rounds down, but through a logarithm that comes out slightly high, as Log2(8) shows. So
    // 262143, one below 2^18, already gives 262144, while 262142 gives 131072.
    const int cases[][2] = {{0, 1},           {1, 1},           {5, 4},           {1024, 1024},
                            {262142, 131072}, {262143, 262144}, {16777200, 16777216}, {-5, 0}};
    for (const auto& c : cases) EXPECT_EQ(Math::Pow2(c[0]), c[1]) << "Pow2(" << c[0] << ")";
}

TEST(Math, ModGoesThroughTheQuotient)
{
    EXPECT_EQ(Math::Mod(-10, 360), 350);
    EXPECT_EQ(Math::Mod(720, 360), 0);
    double negative = Math::Mod(-360, 360);
    EXPECT_EQ(negative, 0);
    EXPECT_TRUE(std::signbit(negative));
    // The fraction of 370 / 360 is multiplied back by 360, and that rounding is why the result is
    // not exactly 10.
    EXPECT_EQ(Math::Mod(370, 360), 9.999999999999964);
    // A tiny negative value is lost when 360 is added, so the result can equal the divisor itself.
    EXPECT_EQ(Math::Mod(-1e-20, 360), 360);
    EXPECT_EQ(Math::Mod(5, 0), 0);
    EXPECT_TRUE(std::isnan(Math::Mod(0, 0)));
}

TEST(Math, AnglesUseTheEnginesFactors)
{
    EXPECT_EQ(Math::Radians(180), float(180 * 0.0174532925));
    EXPECT_EQ(Math::Degrees(1), float(57.2957795785523));
    EXPECT_NEAR(Math::Degrees(Math::Radians(90)), 90, 1e-4);
    double angle = 90;
    EXPECT_EQ(Math::Sin(angle), std::sin(0.0174532925 * 90));
    EXPECT_EQ(angle, 90);
    // The float overload works in double and narrows only at the end; computing in float could
    // change the last bit.
    EXPECT_EQ(Math::Cos(90.0f), float(std::cos(0.0174532925 * 90)));
    EXPECT_TRUE(std::isnan(Math::ASin(2)));
    EXPECT_TRUE(std::isnan(Math::Log2(-1)));
    EXPECT_EQ(Math::ACos(-1), float(std::acos(-1.0) * 57.2957795785523));
}

TEST(Math, VectorMinimumAndMaximumArePerComponent)
{
    EXPECT_EQ(Math::Min(Vec3(1, 5, 3), Vec3(2, 4, 3)), Vec3(1, 4, 3));
    EXPECT_EQ(Math::Max(Vec3(1, 5, 3), Vec3(2, 4, 3)), Vec3(2, 5, 3));
}

TEST(Math, GeneratorFollowsTheReferenceSequence)
{
    // An unseeded generator starts as the published one seeded with 5489.
    MersenneTwister fresh;
    std::mt19937 reference;
    // The generator's state holds 624 words, so 2000 draws cross three refills.
    for (int n = 0; n < 2000; ++n) ASSERT_EQ(fresh.NextUInt32(), reference()) << "draw " << n;

    MersenneTwister seeded;
    seeded.Seed(12345);
    std::mt19937 reference2(12345);
    for (int n = 0; n < 1300; ++n) ASSERT_EQ(seeded.NextUInt32(), reference2());
}

TEST(Math, RandomDrawsClosedIntervalReals)
{
    Math::SeedRandom(-1);
    // The seed -1 wraps to the largest unsigned 32-bit value.
    std::mt19937 reference(4294967295u);
    for (int n = 0; n < 100; ++n)
    {
        // Dividing by 2^32 - 1 rather than 2^32 lets a draw reach exactly 1.
        float u = float(double(reference()) * (1.0 / 4294967295.0));
        ASSERT_EQ(Math::Random(1), u);
    }
    Math::SeedRandom(7);
    // Reversed bounds are accepted: Random(5, 1) stays within 1 to 5. The calls after reseeding
    // must keep this order to repeat a and b.
    float a = Math::Random(5, 1), b = Math::Random(10);
    Math::SeedRandom(7);
    EXPECT_EQ(Math::Random(5, 1), a);
    EXPECT_EQ(Math::Random(10), b);
    EXPECT_GE(a, 1);
    EXPECT_LE(a, 5);
    MersenneTwister ends;
    EXPECT_GE(ends.NextClosed(), 0.0);
}

TEST(Math, HexGivesSixteenDigits)
{
    EXPECT_EQ(Math::Hex(0), "0x0000000000000000");
    EXPECT_EQ(Math::Hex(255), "0x00000000000000ff");
    EXPECT_EQ(Math::Hex(0x123456789abLL), "0x00000123456789ab");
}

// Wide results keep the nearer end of the ints; doubles truncate toward zero as a cast does.
TEST(Math, ClampToIntKeepsTheNearerEnd)
{
    // INT_MAX is widened before the arithmetic, which would otherwise overflow int.
    const int64_t wide[][2] = {{0, 0}, {-5, -5}, {INT_MAX, INT_MAX}, {int64_t(INT_MAX) + 1, INT_MAX}, {int64_t(INT_MAX) * 3, INT_MAX},
                               {INT_MIN, INT_MIN}, {int64_t(INT_MIN) - 1, INT_MIN}, {INT64_MIN, INT_MIN}};
    for (const auto& c : wide) EXPECT_EQ(Math::ClampToInt(c[0]), c[1]) << c[0];
    // NaN has no nearer end and gives 0.
    const double numbers[][2] = {{2.9, 2}, {-2.9, -2}, {2147483646.5, 2147483646}, {2147483648.0, INT_MAX}, {-2147483648.9, INT_MIN},
                                 {1e308, INT_MAX}, {-INFINITY, INT_MIN}, {INFINITY, INT_MAX}, {NAN, 0}};
    for (const auto& c : numbers) EXPECT_EQ(Math::ClampToInt(c[0]), c[1]) << c[0];
}

TEST(Math, LessIsAStrictWeakOrderWithNaN)
{
    const float values[] = {-1, 0, -0.0f, 2, NAN, INFINITY};
    // Tries all 216 triples for irreflexivity, asymmetry and transitivity; standard sorting with a
    // comparison that breaks these is undefined behaviour.
    for (float a : values)
    {
        EXPECT_FALSE(Math::Less(a, a));
        for (float b : values)
        {
            EXPECT_FALSE(Math::Less(a, b) && Math::Less(b, a));
            for (float c : values)
            {
                if (Math::Less(a, b) && Math::Less(b, c))
                {
                    EXPECT_TRUE(Math::Less(a, c));
                }
            }
        }
    }
}

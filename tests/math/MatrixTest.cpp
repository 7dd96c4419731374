// Mat3, Mat4, dMat4 and Quat: products in the engine's order, inverses, rotations and text forms.
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec3.h"
#include "math/dMat4.h"
#include "math/dVec3.h"

#include "Near.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Morvantis;

namespace
{
    ::testing::AssertionResult NearMatrix(const Mat4& a, const Mat4& b, float tolerance = 1e-5f)
    {
        // Written as not (difference <= tolerance) so that a NaN in either matrix fails;
        // difference > tolerance would be false for NaN and let it pass.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!(std::fabs(a[r][c] - b[r][c]) <= tolerance))
                    return ::testing::AssertionFailure() << "row " << r << " column " << c << ": " << a[r][c]
                                                         << " against " << b[r][c];
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult SameQuat(const Quat& q, float x, float y, float z, float w, float tolerance = 1e-6f)
    {
        // Compares the four numbers, not the rotation: q and its negative turn alike but differ
        // here. Even with tolerance 0, a -0 passes for 0.
        if (std::fabs(q.x - x) <= tolerance && std::fabs(q.y - y) <= tolerance && std::fabs(q.z - z) <= tolerance &&
            std::fabs(q.w - w) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
    }

    // Angles are in degrees. A letter other than x, y or z leaves the identity that Mat4 starts
    // as.
    Mat4 Rotated(char axis, float angle)
    {
        Mat4 m;
        if (axis == 'x') m.SetRotationX(angle);
        if (axis == 'y') m.SetRotationY(angle);
        if (axis == 'z') m.SetRotationZ(angle);
        return m;
    }

    // Moves, turns about three axes and scales each axis differently, so that swapped factors or a
    // transposed result show up.
    Mat4 Sample()
    {
        Mat4 m;
        m.SetTransform(Vec3(1, -2, 3), Quat(Vec3(10, 20, 30)), Vec3(2, 3, 4));
        return m;
    }
}

TEST(Matrices, ProductsApplyTheRightOperandFirst)
{
    Mat4 identity;
    Mat4 m = Sample();
    EXPECT_EQ(identity * m, m);
    EXPECT_EQ(m * identity, m);
    EXPECT_EQ(identity * Vec3(1, 2, 3), Vec3(1, 2, 3));
    Mat4 T;
    T.SetTranslation(1, 0, 0);
    // The turn takes (1, 0, 0) to (0, 1, 0), then T moves it to (1, 1, 0). With the factors
    // swapped, T gives (2, 0, 0) first and the turn makes that (0, 2, 0).
    EXPECT_TRUE(Near((T * Rotated('z', 90)) * Vec3(1, 0, 0), 1, 1, 0));
    EXPECT_TRUE(Near((Rotated('z', 90) * T) * Vec3(1, 0, 0), 0, 2, 0));
    Mat4 square = m;
    // Both operands are also the destination, so the product has to be formed from the old
    // elements before they are overwritten.
    square *= square;
    EXPECT_EQ(square, m * m);
    Mat3 a(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 10));
    Mat3 product = a * Mat3();
    EXPECT_EQ(product.i, a.i);
    EXPECT_EQ(product.k, a.k);
}

TEST(Matrices, ElementaryRotationsAndEulerAngles)
{
    struct Case
    {
        Mat4 matrix;
        Vec3 from, to;
    };
    Mat4 euler;
    euler.SetEuler(0, 90, 0);
    Mat4 quaternion;
    quaternion.SetQuaternion(Quat(Vec3(0, 90, 0)));
    // A quarter turn about y takes x to +z, the opposite of the usual right-handed turn;
    // SetRotationY and SetEuler agree on that.
    const Case cases[] = {
        {Rotated('x', 90), Vec3(0, 1, 0), Vec3(0, 0, 1)},
        {Rotated('y', 90), Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {Rotated('z', 90), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {euler, Vec3(1, 0, 0), Vec3(0, 0, 1)},
        // The yaw of a quaternion turns the other way.
        {quaternion, Vec3(1, 0, 0), Vec3(0, 0, -1)},
    };
    for (const Case& c : cases) EXPECT_TRUE(Near(c.matrix * c.from, c.to.x, c.to.y, c.to.z));

    // SetEuler(p, y, r) matches the quaternion of (p, -y, r).
    Mat4 a, b;
    a.SetEuler(10, 20, 30);
    b.SetQuaternion(Quat(Vec3(10, -20, 30)));
    EXPECT_TRUE(NearMatrix(a, b));
    Mat4 zero;
    zero.SetEuler(0, 0, 0);
    EXPECT_EQ(zero, Mat4());
}

TEST(Matrices, SettersKeepOrReplaceTheTranslation)
{
    // SetEuler, SetRotation and AlignToVector leave t alone; SetQuaternion, SetTransform and
    // SetScale write the whole matrix. Code that sets a position and then an orientation depends
    // on which kind it calls.
    Mat4 m;
    m.SetTranslation(1, 2, 3);
    m.SetEuler(10, 20, 30);
    EXPECT_EQ(m.t, Vec4(1, 2, 3, 1));
    m.SetRotation(Quat(Vec3(5, 5, 5)));
    EXPECT_EQ(m.t, Vec4(1, 2, 3, 1));
    m.AlignToVector(Vec3(1, 1, 0), 1);
    EXPECT_EQ(m.t, Vec4(1, 2, 3, 1));
    m.SetQuaternion(Quat());
    EXPECT_EQ(m.t, Vec4(0, 0, 0, 1));
    m.SetTranslation(1, 2, 3);
    m.SetTransform(Vec3(4, 5, 6), Quat(), Vec3(1, 1, 1));
    EXPECT_EQ(m.t, Vec4(4, 5, 6, 1));
    m.SetScale(Vec3(2, 3, 4));
    EXPECT_EQ(m, Mat4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1));
    EXPECT_EQ(m.GetScale(), Vec3(2, 3, 4));
}

TEST(Matrices, QuaternionReadBack)
{
    EXPECT_TRUE(SameQuat(Mat4().GetQuaternion(), 0, 0, 0, 1, 0));
    // A half turn about z has w = 0, since 4 * w * w = 1 + (-1 - 1 + 1) = 0, so the read-back
    // cannot divide by w here. The sign is fixed as well: z = 1 would be the same turn but fails.
    Mat4 half(Vec4(-1, 0, 0, 0), Vec4(0, -1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1));
    EXPECT_TRUE(SameQuat(half.GetQuaternion(), 0, 0, -1, 0, 0));
    const Vec3 rotations[] = {Vec3(10, 20, 30), Vec3(80, -40, 170), Vec3(0, 180, 0), Vec3(179, 1, 90)};
    for (const Vec3& angles : rotations)
    {
        Quat q = Quat(angles).Normalize();
        Mat4 scaled, plain;
        // The same rotation is stored with and without a scale. Both must read back alike, so the
        // scale has to be divided out first.
        scaled.SetTransform(Vec3(1, 2, 3), q, Vec3(2, 3, 4));
        plain.SetQuaternion(q);
        Mat4 before = scaled;
        Quat a = scaled.GetQuaternion(), b = plain.GetQuaternion();
        EXPECT_TRUE(SameQuat(a, b.x, b.y, b.z, b.w, 2e-6f));
        // The absolute value is needed because the read-back may return -q, which is the same
        // rotation with a dot product of -1.
        EXPECT_TRUE(std::fabs(std::fabs(a.Dot(q)) - 1) < 1e-5f);
        // Taking out the scale must not touch the matrix itself.
        EXPECT_EQ(scaled, before);
        Quat written;
        scaled.GetQuaternion(written);
        EXPECT_TRUE(SameQuat(written, a.x, a.y, a.z, a.w, 0));
    }
}

TEST(Matrices, InversesOfAffineMatrices)
{
    Mat4 m = Sample();
    EXPECT_TRUE(NearMatrix(m * m.Inverse(), Mat4(), 1e-5f));
    EXPECT_TRUE(NearMatrix(m.Inverse() * m, Mat4(), 1e-5f));
    // The frustum's w column is not read, so this is no 4x4 inverse.
    Mat4 frustum;
    frustum.SetFrustum(-1, 1, -1, 1, 1, 100);
    EXPECT_FALSE(NearMatrix(frustum * frustum.Inverse(), Mat4(), 1e-3f));
    Mat4 flat;
    flat.SetScale(Vec3(0, 1, 1));
    // The zero scale makes the determinant 0. Inverse does not report this: infinity or NaN lands
    // on the diagonal, so a caller has to rule out flat matrices beforehand.
    Mat4 broken = flat.Inverse();
    EXPECT_FALSE(std::isfinite(broken.i.x) && std::isfinite(broken.j.y) && std::isfinite(broken.k.z));
    Mat3 a(Vec3(2, 0, 0), Vec3(0, 4, 0), Vec3(1, 0, 8));
    Mat3 inverse = a.Inverse();
    Mat3 one = a * inverse;
    EXPECT_TRUE(Near(one.i, 1, 0, 0) && Near(one.j, 0, 1, 0) && Near(one.k, 0, 0, 1));
    // The rows are triangular, so the determinant is 2 * 4 * 8 = 64. Transposing moves the 1 from
    // x of row k to z of row i.
    EXPECT_EQ(a.GetDeterminant(), 64);
    EXPECT_EQ(a.Transpose().k, Vec3(0, 0, 8));
    EXPECT_EQ(a.Transpose().i, Vec3(2, 0, 1));
}

// The light volumes map screen positions back through a projection: the full inverse undoes one
// where the affine one cannot, and gives up on a singular matrix with the identity.
TEST(Matrices, InversesOfProjectiveMatrices)
{
    Mat4 frustum;
    frustum.SetFrustum(-1, 1, -0.75f, 0.75f, 0.5f, 200);
    Mat4 placed = frustum * Sample();
    for (const Mat4& m : {frustum, placed, Sample()})
    {
        EXPECT_TRUE(NearMatrix(m * m.InverseProjective(), Mat4(), 1e-4f));
        EXPECT_TRUE(NearMatrix(m.InverseProjective() * m, Mat4(), 1e-4f));
    }
    // For an affine matrix the two inverses must agree; they part once the w column holds a
    // projection.
    EXPECT_TRUE(NearMatrix(Sample().InverseProjective(), Sample().Inverse(), 1e-5f));
    Mat4 flat;
    flat.SetScale(Vec3(0, 1, 1));
    EXPECT_EQ(flat.InverseProjective(), Mat4());
}

TEST(Matrices, AlignToVector)
{
    Mat4 m;
    m.SetTranslation(7, 8, 9);
    m.AlignToVector(Vec3(0, 0, 5), 2);
    EXPECT_EQ(m, Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1));
    m.AlignToVector(Vec3(1, 0, 0), 2);
    EXPECT_TRUE(Near(m.k.xyz(), 1, 0, 0));
    Vec3 d(1, 2, 3);
    // The last argument picks the row that takes the direction: 0 for i, 1 for j, 2 for k. The
    // length is divided out: sqrt(14) is about 3.742, so j becomes about (0.267, 0.535, 0.802).
    m.AlignToVector(d, 1);
    EXPECT_TRUE(Near(m.j.xyz(), 1 / d.Length(), 2 / d.Length(), 3 / d.Length()));
    // A mirrored set of rows would give -1 here.
    EXPECT_TRUE(std::fabs(m.GetDeterminant() - 1) < 1e-5f);
    m.AlignToVector(d, 0);
    EXPECT_TRUE(Near(m.i.xyz(), 1 / d.Length(), 2 / d.Length(), 3 / d.Length()));
    EXPECT_TRUE(std::fabs(m.GetDeterminant() - 1) < 1e-5f);
    Mat4 before = m;
    // 3 names no row that can be aligned, and the matrix stays exactly as it was.
    m.AlignToVector(Vec3(0, 1, 0), 3);
    EXPECT_EQ(m, before);
    EXPECT_EQ(m.t, Vec4(7, 8, 9, 1));
}

TEST(Matrices, ProjectionsMapTheirBounds)
{
    Mat4 ortho;
    ortho.SetOrtho(0, 800, 0, 600, -1, 1);
    // Top (0) goes to +1: y grows downward from the top edge.
    EXPECT_TRUE(Near(ortho * Vec3(0, 0, -1), -1, 1, -1));
    // Depth keeps its sign, -1 to -1 and 1 to 1. The mapping is linear, so the middle (400, 300)
    // lands on (0, 0).
    EXPECT_TRUE(Near(ortho * Vec3(800, 600, 1), 1, -1, 1));
    Mat4 frustum;
    frustum.SetFrustum(-1, 1, -1, 1, 1, 100);
    // k.w = -1 with t.w = 0 puts -z into w, which the perspective divide then uses. t.z is -200 /
    // 99, about -2.0202, worked out in double and rounded to float once because the comparison is
    // exact.
    EXPECT_EQ(frustum.k.w, -1);
    EXPECT_EQ(frustum.t.w, 0);
    EXPECT_EQ(frustum.t.z, float(-(2.0 * 100 * 1) / 99));
}

TEST(Matrices, IndexRowsAndOrdering)
{
    Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m[3], Vec4(13, 14, 15, 16));
    // An index outside 0 to 3 gives row i instead of failing, so a loop that runs too far sees the
    // first row again.
    EXPECT_EQ(m[4], m.i);
    EXPECT_EQ(m[-1], m.i);
    m[2] = Vec4(0);
    EXPECT_EQ(m.k, Vec4(0));
    Mat3 three;
    EXPECT_EQ(three[3], three.i);
    EXPECT_EQ(Mat3(Mat4()).i, Vec3(1, 0, 0));
    EXPECT_EQ(Mat3(Mat4()).k, Vec3(0, 0, 1));
    // A strict ordering: one of two differing matrices comes first, never both.
    Mat4 a(1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Mat4 b(2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The first differing element decides, 1 against 2. The second elements, 2 against 1, say the
    // opposite and must not be asked, or each matrix would come before the other.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(b > a);
    Mat4 withNaN = a;
    withNaN.t.w = NAN;
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_TRUE(withNaN != withNaN);
    EXPECT_FALSE(withNaN < withNaN);
    // The two are equal up to t.w, where 0 meets NaN. A plain 0 < NaN is false, so the ordering
    // needs its own answer: the number comes first. Otherwise a sorted container would take the
    // two for the same key.
    EXPECT_TRUE(a < withNaN);
    EXPECT_TRUE(dMat4(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) < dMat4());
}

TEST(Matrices, TextForms)
{
    Mat4 identity;
    EXPECT_EQ(identity.ToString(),
              "1.000000, 0.000000, 0.000000, 0.000000;\n0.000000, 1.000000, 0.000000, 0.000000;\n"
              "0.000000, 0.000000, 1.000000, 0.000000;\n0.000000, 0.000000, 0.000000, 1.000000;");
    EXPECT_EQ(identity.Debug(), "{[0]=_{1,0,0,0},[1]=_{0,1,0,0},[2]=_{0,0,1,0},[3]=_{0,0,0,1}}");
    // Semicolons are no separators: each row's last number swallows the next row's first.
    Mat4 back(identity.ToString());
    // Cut at commas, the text holds 13 numbers, because "0.000000;\n0.000000" is one piece and
    // counts as a single 0. They run 1, 0, 0, 0 three times and then 1, and the missing three
    // become 0.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(back[r], Vec4(1, 0, 0, 0));
    // Numbers missing at the end become 0 and are not taken from the identity.
    EXPECT_EQ(Mat4(std::string("1,2,3")), Mat4(1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(Mat4(std::string("")), Mat4(static_cast<const float*>(nullptr)));
    EXPECT_EQ(Mat4(static_cast<const float*>(nullptr)).t, Vec4(0));
    EXPECT_EQ(Mat3().ToString(), "1.000000, 0.000000, 0.000000; 0.000000, 1.000000, 0.000000; 0.000000, 0.000000, 1.000000;");
    dMat4 d(std::string("1,2,3"));
    EXPECT_EQ(d, dMat4(1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // The text is read straight as a double; a detour through float would give about
    // 0.10000000149.
    EXPECT_EQ(dMat4(std::string("0.1")).i.x, 0.1);
    EXPECT_EQ(dMat4().ToString(), identity.ToString());
    EXPECT_EQ(dMat4().Debug(), identity.Debug());
    EXPECT_EQ(Mat4().GetClassName(), "Mat4");
    EXPECT_EQ(dMat4().GetClassName(), "dMat4");
    EXPECT_EQ(Mat3().GetClassName(), "Mat3");
    const float elements[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Mat4(elements), Mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    EXPECT_EQ(Mat4(elements).Transpose().i, Vec4(1, 5, 9, 13));
    EXPECT_EQ(Mat4(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9), Vec3(10, 11, 12)).t, Vec4(10, 11, 12, 1));
}

TEST(Matrices, DoubleMatrixDifferences)
{
    dMat4 z;
    z.SetRotationZ(90);
    EXPECT_NE(z.i.x, 0);
    // An accurate double quarter turn would leave about 6e-17 here. The value shows that the
    // converted angle misses 90 degrees by about 1.79e-9 radians, so results of dMat4 rotations
    // need tolerances above that.
    EXPECT_NEAR(z.i.x, 1.79e-9, 1e-10);
    EXPECT_EQ(z.i.x, z.j.y);
    dMat4 far;
    far.t.x = 100000000.5;
    // GetTranslation gives floats, which lie 8 apart at this size, so the half is lost. Reading
    // the row keeps it.
    EXPECT_EQ(far.GetTranslation().x, 100000000);
    EXPECT_EQ(far[3].x, 100000000.5);
    dMat4 identity;
    Quat q = identity.GetQuaternion();
    EXPECT_TRUE(SameQuat(q, 0, 0, 0, 1, 0));
    EXPECT_EQ(identity, dMat4());
    dMat4 tenth;
    tenth.i.x = 0.1;
    EXPECT_EQ(Mat4(tenth).i.x, 0.1f);
    dMat4 euler;
    euler.SetEuler(0, 90, 0);
    dVec3 p = euler * dVec3(1.0, 0.0, 0.0);
    EXPECT_NEAR(p.x, 0, 1e-8);
    EXPECT_NEAR(p.z, 1, 1e-8);
    dMat4 m;
    m.SetTransform(dVec3(1.0, 2.0, 3.0), Quat(Vec3(10, 20, 30)), dVec3(2.0, 2.0, 2.0));
    // The inverse has to undo m just as it is stored, so it meets a much tighter bound than the
    // scale and angles read back below.
    dMat4 one = m * m.Inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(one[r][c], r == c ? 1 : 0, 1e-12);
    dVec3 scale = m.GetScale();
    EXPECT_NEAR(scale.x, 2, 1e-6);
    dVec3 angles = m.GetRotation();
    EXPECT_NEAR(angles.x, 10, 1e-3);
    EXPECT_NEAR(angles.z, 30, 1e-3);
}

TEST(Quaternions, EulerAnglesAndWrapping)
{
    Quat identity(Vec3(0, 0, 0));
    EXPECT_TRUE(SameQuat(identity, 0, 0, 0, 1, 0));
    // Zero angles leave x as -0. It compares equal to 0, yet the sign appears in the text, which
    // matters to anyone comparing stored strings.
    EXPECT_TRUE(std::signbit(identity.x));
    EXPECT_EQ(identity.ToString(), "-0.000000,0.000000,0.000000,1.000000");
    Quat a(Vec3(370, 0, 0)), b(Vec3(10, 0, 0));
    // Without wrapping, the half angles would be 185 and 5 degrees, whose sines and cosines have
    // opposite signs, and the two would not match.
    EXPECT_TRUE(SameQuat(a, b.x, b.y, b.z, b.w, 0));
    // -90 is taken as 270: the opposite sign, the same rotation.
    Quat wrapped(Vec3(-90, 0, 0));
    // Half of 270 is 135 degrees, with sine 0.7071 and cosine -0.7071. x takes the sine negated,
    // so x and w both become -0.7071.
    EXPECT_TRUE(SameQuat(wrapped, -std::sqrt(0.5f), 0, 0, -std::sqrt(0.5f), 1e-6f));
    Quat axis(90, Vec3(0, 1, 0));
    EXPECT_NEAR(axis.y, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(axis.w, std::sqrt(0.5), 1e-6);
}

TEST(Quaternions, OperationsAndTheirQuirks)
{
    // Inverse flips x, y and z and leaves w at 2, where a full inverse would have 0.5. It undoes a
    // rotation only for quaternions of length 1.
    EXPECT_TRUE(SameQuat(Quat(0, 0, 0, 2).Inverse(), -0.0f, -0.0f, -0.0f, 2, 0));
    Quat q = Quat(Vec3(10, 20, 30));
    Quat minus(-q.x, -q.y, -q.z, -q.w);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        // The dot product of q and minus is -1, so Slerp has to flip one of them to go the short
        // way. Mixed as they stand, they would cancel out at t = 0.5.
        Quat s = q.Slerp(minus, t);
        EXPECT_TRUE(SameQuat(s, q.x, q.y, q.z, q.w, 1e-6f)) << t;
    }
    Quat r = Quat(Vec3(40, 0, 0));
    Quat start = q.Slerp(r, 0);
    EXPECT_TRUE(SameQuat(start, q.x, q.y, q.z, q.w, 0));
    Quat end = q.Slerp(r, 1);
    EXPECT_TRUE(SameQuat(end, r.x, r.y, r.z, r.w, 0));
    EXPECT_EQ(Quat::CalcAverageOmega(q, q, 1), Vec3(0, 0, 0));
    EXPECT_EQ(Quat::CalcAverageOmega(q, minus, 1), Vec3(0, 0, 0));
    // 90 degrees in 2 units of time gives 45, so the result is in degrees per unit, along the
    // axis.
    Vec3 omega = Quat::CalcAverageOmega(Quat(), Quat(90, Vec3(0, 0, 1)), 2);
    EXPECT_TRUE(Near(omega, 0, 0, 45, 1e-3f));
    Vec3 axis(5, 5, 5);
    Quat().GetAxisAngle(axis);
    EXPECT_EQ(axis, Vec3(0, 0, 0));
    // w lies just above 1, where an arc cosine would give NaN. It must count as no rotation, and
    // the axis is then set to zero instead of keeping its old value.
    Quat(0, 0, 0, 1.0000001f).GetAxisAngle(axis);
    EXPECT_EQ(axis, Vec3(0, 0, 0));
    Quat(90, Vec3(0, 1, 0)).GetAxisAngle(axis);
    EXPECT_TRUE(Near(axis, 0, 1, 0, 1e-5f));
    // The rows of a quaternion map points by its inverse rotation, so the Hamilton product
    // turns into the matrix product the other way round.
    Mat4 ab, a, b;
    Quat qa(Vec3(30, 0, 0)), qb(Vec3(0, 0, 60));
    ab.SetQuaternion(qa * qb);
    a.SetQuaternion(qa);
    b.SetQuaternion(qb);
    EXPECT_TRUE(NearMatrix(ab, b * a));
    EXPECT_EQ(Quat(1, 2, 3, 4).Dot(Quat(1, 1, 1, 1)), 10);
    EXPECT_TRUE(SameQuat(Quat(0, 0, 3, 4).Normalize(), 0, 0, 0.6f, 0.8f));
    // The vector part is (1, 2, 3) x (0, 0, 1) = (2, -1, 0), and w is carried over unchanged.
    EXPECT_TRUE(SameQuat(Quat(1, 2, 3, 4).Cross(Vec3(0, 0, 1)), 2, -1, 0, 4, 0));
}

TEST(Quaternions, TextForms)
{
    EXPECT_EQ(Quat().ToString(), "0.000000,0.000000,0.000000,1.000000");
    EXPECT_EQ(Quat().Debug(), "{}");
    EXPECT_EQ(Quat().GetClassName(), "Quat");
    // The last number given fills the rest, 1, 2, 2, 2, unlike the matrices, which fill with 0. A
    // fifth number is ignored.
    EXPECT_TRUE(SameQuat(Quat(std::string("1,2")), 1, 2, 2, 2, 0));
    EXPECT_TRUE(SameQuat(Quat(std::string("1,2,3,4,5")), 1, 2, 3, 4, 0));
    EXPECT_TRUE(SameQuat(Quat(std::string("")), 0, 0, 0, 1, 0));
    // These values are exact in six decimals, so the text returns them unchanged; a value such as
    // 1/3 would come back rounded.
    Quat q(0.5f, -0.25f, 0.125f, 1);
    EXPECT_TRUE(SameQuat(Quat(q.ToString()), q.x, q.y, q.z, q.w, 0));
}

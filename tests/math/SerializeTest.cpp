// The stored forms of the value types: exact byte counts, little-endian, bit-exact round trips.
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "math/dMat4.h"
#include "math/dVec3.h"
#include "math/dVec4.h"
#include "core/Bank.h"
#include "core/BankStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Morvantis;

namespace
{
    // Writes the value into a fresh bank and reads it back into target; returns the bytes written.
    std::string RoundTrip(Object& value, Object& target)
    {
        // The bank starts empty and takes what Serialize writes. The bytes are copied before
        // Release, since the returned string must outlive the stream, and the stream is rewound so
        // that reading starts at the first byte.
        BankStream* stream = BankStream::Create(Bank::Create(0), true);
        value.Serialize(stream);
        std::string bytes(stream->bank->buf ? stream->bank->buf : "", size_t(stream->bank->size));
        stream->Seek(0);
        target.Deserialize(stream);
        // Reading must use up exactly what was written, or a value stored after this one would be
        // read from the wrong place.
        EXPECT_EQ(stream->GetPos(), int64_t(bytes.size()));
        stream->Release();
        return bytes;
    }

    // Compares memory because == takes -0 for 0 and finds a NaN unequal to itself.
    template <class T> bool SameBits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
}

TEST(Serialization, VectorsWriteTheirComponents)
{
    Vec2 two(1.5f, -2), twoback;
    EXPECT_EQ(RoundTrip(two, twoback).size(), 8u);
    EXPECT_EQ(twoback.x, 1.5f);
    EXPECT_EQ(twoback.y, -2);

    Vec3 three(1, 2, 3), threeback;
    std::string bytes = RoundTrip(three, threeback);
    ASSERT_EQ(bytes.size(), 12u);
    // 1.0f is 0x3f800000, lowest byte first. The length 4 is needed because the literal starts
    // with a zero byte, which would otherwise end the string.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x80\x3f", 4));
    EXPECT_EQ(threeback, three);

    Vec4 four(1, 2, 3, 4), fourback;
    EXPECT_EQ(RoundTrip(four, fourback).size(), 16u);
    EXPECT_EQ(fourback, four);

    // dVec3 is stored as floats, dVec4 as doubles.
    dVec3 d3(0.1, 0.2, 0.3), d3back;
    EXPECT_EQ(RoundTrip(d3, d3back).size(), 12u);
    // Each number went through float, so 0.1 comes back as about 0.10000000149.
    EXPECT_EQ(d3back, dVec3(double(0.1f), double(0.2f), double(0.3f)));
    dVec4 d4(0.1, 0.2, 0.3, 0.4), d4back;
    EXPECT_EQ(RoundTrip(d4, d4back).size(), 32u);
    EXPECT_EQ(d4back, d4);
}

TEST(Serialization, MatricesAreBitExact)
{
    Mat4 m;
    m.SetTransform(Vec3(1, -2, 3), Quat(Vec3(10, 20, 30)), Vec3(2, 3, 4));
    m.t.w = -0.0f;
    // The target starts out without the identity's ones, so an element that is not read back
    // stands out.
    Mat4 back(static_cast<const float*>(nullptr));
    std::string bytes = RoundTrip(m, back);
    EXPECT_EQ(bytes.size(), 64u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(SameBits(back[r][c], m[r][c]));

    dMat4 d;
    d.SetEuler(10.123456789, 20, 30);
    // A float would lose the half and most digits of 1/3, and a plain comparison would miss the
    // sign of -0.0.
    d.t = dVec4(100000000.5, 1.0 / 3, -0.0, 1);
    dMat4 dback(static_cast<const double*>(nullptr));
    bytes = RoundTrip(d, dback);
    ASSERT_EQ(bytes.size(), 128u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(SameBits(dback[r][c], d[r][c]));
    double first;
    std::memcpy(&first, bytes.data(), 8);
    EXPECT_EQ(first, d.i.x);
    double tx;
    // Row t starts after three rows of four doubles: 3 * 4 * 8 = 96.
    std::memcpy(&tx, bytes.data() + 96, 8);
    EXPECT_EQ(tx, 100000000.5);
}

TEST(Serialization, BoxesStoreTheCornersAndRecomputeTheRest)
{
    AABB box(Vec3(0, 0, 0), Vec3(2, 4, 4)), back;
    std::string bytes = RoundTrip(box, back);
    ASSERT_EQ(bytes.size(), 24u);
    float maxx;
    // The three floats of min take 12 bytes, so max.x comes next.
    std::memcpy(&maxx, bytes.data() + 12, 4);
    EXPECT_EQ(maxx, 2);
    EXPECT_EQ(back, box);
    EXPECT_EQ(back.center, Vec3(1, 2, 2));
    EXPECT_EQ(back.size, Vec3(2, 4, 4));
    // The radius is half the diagonal: sqrt(1 + 4 + 4) = 3.
    EXPECT_EQ(back.radius, 3);
}

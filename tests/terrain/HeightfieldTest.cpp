// The standalone height grid: storage, sampling, normals, generators, shaping and erosion.
#include "terrain/Heightfield.h"

#include "math/Math.h"
#include "math/Near.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    const double Pi = 3.14159265358979323846;

    // One quantum of each format: the tolerance of a height read back from it.
    float Quantum(int bytesPerSample) { return bytesPerSample == 1 ? 1 / 255.0f : bytesPerSample == 2 ? 1 / 65535.0f : 1e-6f; }

    // Each value passes through SetHeight, so the grid keeps what its format can hold: a height of
    // 0.6 becomes 153 / 255 in an 8-bit grid. A test that needs the true starting heights has to
    // read them back with Heights instead of calling the function again. With a resolution of 0
    // neither loop runs and the function is not called.
    void Fill(Heightfield& grid, const std::function<float(int, int)>& height)
    {
        for (int x = 0; x < grid.resolution; ++x)
            for (int z = 0; z < grid.resolution; ++z) grid.SetHeight(x, z, height(x, z));
    }

    // Lists the samples with z running fastest, so the height at (x, z) lands at index x *
    // resolution + z. The grid's own array has x running fastest, so the two do not match index by
    // index. Comparing two of these lists with == also fails if a NaN is among them, since a NaN
    // differs from itself.
    std::vector<float> Heights(Heightfield& grid)
    {
        std::vector<float> heights;
        for (int x = 0; x < grid.resolution; ++x)
            for (int z = 0; z < grid.resolution; ++z) heights.push_back(grid.GetHeight(x, z));
        return heights;
    }

    // A float grid owning its samples, with a unit scale.
    std::unique_ptr<Heightfield> FloatGrid(int resolution, const std::function<float(int, int)>& height)
    {
        auto grid = std::make_unique<Heightfield>(4, resolution);
        // The allocating constructor leaves the scale at zero, and with a zero scale Terrace and
        // both erosions leave the grid as it is. Without this line the tests that shape a
        // FloatGrid would see no change at all.
        grid->scale = Vec3(1, 1, 1);
        Fill(*grid, height);
        return grid;
    }
}

// Integer formats round half up and clamp to their range: 0.5 gives 127.5 in 8 bits and is stored
// as 128, and 32767.5 in 16 bits, stored as 32768. NaN becomes 0 and the infinities go to the two
// ends. The float format stores what it is given, so -2.5 stays -2.5.
TEST(Heightfield, SetHeightQuantisesToEachFormatAndKeepsNaNOutOfIntegers)
{
    struct Case
    {
        int bytes;
        float height;
        // A double holds each byte, word and float exactly, so a single field serves the three
        // formats and the stored value can be compared with EXPECT_EQ, without a tolerance.
        double stored;
    };
    const Case cases[] = {
        {1, 0.5f, 128},       {1, 1.2f, 255},      {1, -0.1f, 0},         {1, 1.0f, 255},  {1, 0.0f, 0},
        {1, NAN, 0},          {1, INFINITY, 255},  {1, -INFINITY, 0},     {2, 1.0f, 65535}, {2, 0.5f, 32768},
        {2, NAN, 0},          {2, -1.0f, 0},       {2, 2.0f, 65535},      {2, 1e30f, 65535}, {4, 0.7f, 0.7f},
        {4, -2.5f, -2.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("bytes " + std::to_string(c.bytes) + " height " + std::to_string(c.height));
        // Each array has room for a 2 × 2 grid. The type of the pointer chooses the sample format,
        // and the grid works directly on the caller's array, which is why the test can look at the
        // raw stored value afterwards.
        uint8_t bytes[4] = {};
        uint16_t words[4] = {};
        float floats[4] = {};
        std::unique_ptr<Heightfield> grid;
        if (c.bytes == 1) grid = std::make_unique<Heightfield>(bytes, 2);
        if (c.bytes == 2) grid = std::make_unique<Heightfield>(words, 2);
        if (c.bytes == 4) grid = std::make_unique<Heightfield>(floats, 2);
        // Writing (1, 0) and then looking at element 1 fixes the layout as x + z * resolution.
        // With the axes swapped the value would land in element 2, and element 1 would still be 0.
        grid->SetHeight(1, 0, c.height);
        double stored = c.bytes == 1 ? bytes[1] : c.bytes == 2 ? words[1] : floats[1];
        EXPECT_EQ(stored, c.stored);
        // Reading divides by the largest integer of the format, so the 128 stored for 0.5 comes
        // back as 128 / 255 = 0.50196 and not as 0.5. The expectation is therefore worked out from
        // the stored value, not from the height that was asked for.
        EXPECT_NEAR(grid->GetHeight(1, 0), c.bytes == 4 ? c.stored : c.stored / (c.bytes == 1 ? 255 : 65535), 1e-7);
    }
}

TEST(Heightfield, ReadsAndWritesOutsideTheGridClampToItsEdge)
{
    const int n = 5;
    // Guard samples after the grid's own catch a write past the array.
    std::vector<uint16_t> buffer(n * n + 8, 7);
    Heightfield grid(buffer.data(), n);
    // Filling the buffer after the grid was made works because the grid reads through the same
    // memory. Each sample gets a different value, so a read clamped to the wrong cell shows up:
    // (-3, 10) has to give (0, 4), which is element 20 with the value 2000.
    for (int i = 0; i < n * n; ++i) buffer[i] = uint16_t(i * 100);
    EXPECT_EQ(grid.GetHeight(-3, n + 5), grid.GetHeight(0, n - 1));
    // The extreme coordinates make sure that they are clamped before they enter any index
    // arithmetic, where INT_MAX times the resolution would overflow.
    EXPECT_EQ(grid.GetHeight(INT_MIN, INT_MAX), grid.GetHeight(0, n - 1));
    // (15, -4) clamps to (4, 0), element 4, and the next call clamps to (4, 4), element 24, the
    // last one of the grid. Element 25 is the first guard.
    grid.SetHeight(n + 10, -4, 1.0f);
    grid.SetHeight(INT_MAX, INT_MAX, 1.0f);
    EXPECT_EQ(buffer[n - 1], 65535);
    EXPECT_EQ(buffer[n * n - 1], 65535);
    for (int i = n * n; i < int(buffer.size()); ++i) EXPECT_EQ(buffer[i], 7);
}

// At x = 2.25 the result is 0.75 × column 2 + 0.25 × column 3 = 0.25, and at 6.5 it is halfway
// between 0 and 0.5. Heights do not depend on z, so the odd z values only have to be survived. One
// quantum of tolerance is enough: 8 bits store 0.5 as 0.50196, which is off by 0.00196 against an
// allowed 0.0039.
TEST(Heightfield, InterpolatedHeightIsBilinearOverClampedSamples)
{
    // Column 3 holds 1, the last column 0.5, the rest 0.
    auto height = [](int x, int) { return x == 3 ? 1.0f : x == 7 ? 0.5f : 0.0f; };
    struct Case
    {
        float x, z, expected;
    };
    const Case cases[] = {
        {2.25f, 3, 0.25f},  {2.25f, 2.5f, 0.25f}, {3, 0, 1},          {3.5f, 6.75f, 0.5f},  {-5, 3, 0},
        {100, 3, 0.5f},     {NAN, 3, 0},          {6.5f, 1e30f, 0.25f}, {INFINITY, -INFINITY, 0.5f},
    };
    for (int bytes : {1, 2, 4})
    {
        Heightfield grid(bytes, 8);
        Fill(grid, height);
        for (const Case& c : cases)
        {
            SCOPED_TRACE("bytes " + std::to_string(bytes) + " at " + std::to_string(c.x) + ", " + std::to_string(c.z));
            EXPECT_NEAR(grid.GetInterpolatedHeight(c.x, c.z), c.expected, Quantum(bytes));
        }
    }
}

TEST(Heightfield, NormalsAndSlopesFollowTheScale)
{
    for (Vec3 scale : {Vec3(1, 1, 1), Vec3(2, 5, 3), Vec3(0.5f, 100, 0.5f)})
    {
        auto flat = FloatGrid(6, [](int, int) { return 0.4f; });
        flat->scale = scale;
        EXPECT_TRUE(Near(flat->GetNormal(2, 3), 0, 1, 0));
        EXPECT_EQ(flat->GetSlope(0, 5), 0);
    }
    // Rising 0.1 a sample along x with a height scale of 10: 45 degrees, facing back down the ramp.
    auto ramp = FloatGrid(6, [](int x, int) { return x * 0.1f; });
    ramp->scale = Vec3(1, 10, 1);
    EXPECT_TRUE(Near(ramp->GetNormal(2, 2), -0.70710678f, 0.70710678f, 0));
    EXPECT_NEAR(ramp->GetSlope(3, 4), 45, 1e-3);
    // At the border the edge sample repeats, but the rise is still taken over two spacings.
    EXPECT_NEAR(ramp->GetSlope(0, 2), std::atan(0.5) * 180 / Pi, 1e-3);
    // (-4, 9) has to be clamped to (0, 5) before its neighbours are taken. Clamping only the
    // neighbours, -5 and -3, would read column 0 twice and give a slope of 0.
    EXPECT_NEAR(ramp->GetSlope(-4, 9), std::atan(0.5) * 180 / Pi, 1e-3);
    auto along = FloatGrid(6, [](int, int z) { return z * 0.1f; });
    along->scale = Vec3(1, 10, 1);
    EXPECT_TRUE(Near(along->GetNormal(3, 3), 0, 0.70710678f, -0.70710678f));
}

// The expected formulas follow from the range of the input. The 16-bit ramp runs from 0.2 to 0.6,
// so x * 0.1 / 0.4 = x / 4. With the NaN at the corner the smallest remaining height is 3 and the
// largest 10, hence (x + z - 1) / 7. A flat grid has a range of 0, which must not be divided by.
TEST(Heightfield, NormalizeStretchesToZeroOneAndWritesZeroOnAFlatGrid)
{
    struct Case
    {
        const char* name;
        int bytes;
        std::function<float(int, int)> height;
        std::function<float(int, int)> expected;
    };
    const Case cases[] = {
        {"flat float", 4, [](int, int) { return 0.3f; }, [](int, int) { return 0.0f; }},
        {"flat 8-bit", 1, [](int, int) { return 0.6f; }, [](int, int) { return 0.0f; }},
        {"ramp 16-bit", 2, [](int x, int) { return 0.2f + x * 0.1f; }, [](int x, int) { return x / 4.0f; }},
        {"float beyond 0..1", 4, [](int x, int z) { return 2.0f + x + z; }, [](int x, int z) { return (x + z) / 8.0f; }},
        // A NaN sample takes no part in the range, and stays where it is.
        {"float with NaN", 4, [](int x, int z) { return x + z == 0 ? NAN : 2.0f + x + z; },
         [](int x, int z) { return x + z == 0 ? NAN : (x + z - 1) / 7.0f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Heightfield grid(c.bytes, 5);
        Fill(grid, c.height);
        grid.Normalize();
        for (int x = 0; x < 5; ++x)
            for (int z = 0; z < 5; ++z)
            {
                float expected = c.expected(x, z), h = grid.GetHeight(x, z);
                // Only a NaN differs from itself, so this tests for one on both sides. EXPECT_NEAR
                // cannot do it, because a comparison with NaN is false whatever the tolerance.
                if (expected != expected) EXPECT_TRUE(h != h);
                // The stored inputs' rounding is stretched with them.
                else EXPECT_NEAR(h, expected, 3 * Quantum(c.bytes)) << x << ", " << z;
            }
    }
}

// The window is 5 × 5: (8, 8) just reaches the spike at (10, 10) with its far corner and becomes 1
// / 25. It is the first sample of the pass to see the spike, so nothing raised earlier adds to it.
TEST(Heightfield, SmoothAveragesInPlaceWithSamplesAlreadySmoothed)
{
    auto grid = FloatGrid(32, [](int x, int z) { return x == 10 && z == 10 ? 1.0f : 0.0f; });
    grid->Smooth();
    EXPECT_NEAR(grid->GetHeight(8, 8), 1 / 25.0f, 1e-6);
    // (14, 14) sees (12, 12), raised earlier in the same pass; a copy-based filter would leave it 0.
    EXPECT_GT(grid->GetHeight(14, 14), 0);
    // This zero depends on the pass going through x in its outer loop, where only columns from 8
    // on can be raised. With z outside, raised samples would spread to lower x from one row to the
    // next and reach column 5 long before row 20.
    EXPECT_EQ(grid->GetHeight(5, 20), 0);
}

TEST(Heightfield, BlendOnSlopesLeavesGentleGroundAlone)
{
    // Flat for x < 8, then a 60-degree wall of 0.1 a sample (height scale 17.32).
    auto height = [](int x, int) { return x < 8 ? 0.0f : (x - 7) * 0.1f; };
    auto grid = FloatGrid(16, height);
    grid->scale = Vec3(1, 17.32f, 1);
    auto other = FloatGrid(16, [](int, int) { return 1.0f; });
    // The other grid is 1 everywhere, so over ground at 0 the result equals the weight used.
    // Column 3 has slope 0 and gets none of it. Column 10 rises 0.1 × 17.32 = 1.732 a spacing,
    // which is 60 degrees, and gets the full weight.
    grid->Blend(*other, true, 1);
    for (int z = 0; z < 16; ++z)
    {
        EXPECT_EQ(grid->GetHeight(3, z), 0);
        EXPECT_EQ(grid->GetHeight(10, z), 1);
    }
    auto plain = FloatGrid(16, height);
    plain->Blend(*other, false, 0.25f);
    EXPECT_NEAR(plain->GetHeight(3, 3), 0.25f, 1e-6);
    EXPECT_NEAR(plain->GetHeight(12, 3), 0.5f * 0.75f + 0.25f, 1e-6);
    // Another resolution is read with its own clamping.
    auto small = FloatGrid(2, [](int x, int) { return x * 1.0f; });
    auto wide = FloatGrid(4, [](int, int) { return 0.0f; });
    // Column 3 of the wide grid lies outside the 2 × 2 one and reads its last column, which holds
    // 1.
    wide->Blend(*small, false, 1);
    EXPECT_EQ(wide->GetHeight(0, 0), 0);
    EXPECT_EQ(wide->GetHeight(3, 0), 1);
}

TEST(Heightfield, DiamondSquareFillsAThreeByThreeGridInItsOrder)
{
    const float range = 0.8f, roughness = 0.5f;
    Math::SeedRandom(11);
    std::vector<float> draws;
    // Records the numbers the generator is about to use, then the seed is set again so that it
    // draws the same ones. The first four are corner heights, drawn up to the range, and the other
    // five are offsets, used as draw - 0.5. The replay holds only while each call takes one step
    // of the random sequence, whatever its argument.
    for (int i = 0; i < 9; ++i) draws.push_back(Math::Random(i < 4 ? range : 1.0f));
    Math::SeedRandom(11);
    Heightfield grid(4, 3);
    grid.GenerateDiamondSquare(roughness, range);
    auto h = [&](int x, int z) { return grid.GetHeight(x, z); };
    // Corners (0,0), (0,2), (2,2), (2,0) in that order.
    EXPECT_EQ(h(0, 0), draws[0]);
    EXPECT_EQ(h(0, 2), draws[1]);
    EXPECT_EQ(h(2, 2), draws[2]);
    EXPECT_EQ(h(2, 0), draws[3]);
    // The centre is the mean of the four corners plus its offset. Roughness does not enter any
    // expected value, since a grid of this size is done after a single round of centre and edges.
    float centre = (draws[0] + draws[1] + draws[2] + draws[3]) / 4 + draws[4] - 0.5f;
    EXPECT_NEAR(h(1, 1), centre, 1e-6);
    // Edge midpoints, row by row: each from its two corners and the centre twice (once wrapped).
    EXPECT_NEAR(h(1, 0), (h(0, 0) + h(2, 0) + 2 * centre) / 4 + draws[5] - 0.5f, 1e-6);
    EXPECT_NEAR(h(0, 1), (2 * centre + h(0, 0) + h(0, 2)) / 4 + draws[6] - 0.5f, 1e-6);
    EXPECT_NEAR(h(2, 1), (2 * centre + h(2, 0) + h(2, 2)) / 4 + draws[7] - 0.5f, 1e-6);
    EXPECT_NEAR(h(1, 2), (h(0, 2) + h(2, 2) + 2 * centre) / 4 + draws[8] - 0.5f, 1e-6);
    // Nothing more was drawn.
    float next = Math::Random(1.0f);
    // Skipping nine draws from the same seed gives the tenth, which must equal the number taken
    // right after the grid was made. A generator that drew once more or once less would shift it.
    Math::SeedRandom(11);
    for (int i = 0; i < 9; ++i) Math::Random(1.0f);
    EXPECT_EQ(next, Math::Random(1.0f));
}

// Sizes such as 4, 6 and 20 are not a power of two plus one, so halving the step does not divide
// them evenly. What matters is that the call returns: a 16-bit grid cannot hold a height below 0,
// so the last check adds little.
TEST(Heightfield, DiamondSquareEndsOnEverySize)
{
    for (int n : {1, 2, 4, 6, 17, 20, 33})
    {
        SCOPED_TRACE(n);
        Math::SeedRandom(3);
        Heightfield grid(2, n);
        grid.GenerateDiamondSquare(0.6f, 1);
        EXPECT_GE(grid.GetHeight(0, 0), 0);
    }
}

TEST(Heightfield, NoiseOfOneOctaveSpansZeroToOne)
{
    for (int n : {2, 3, 5, 17, 33})
        for (int bytes : {2, 4})
            // Among these seeds some give a 2 × 2 grid whose first value is its largest.
            for (int seed = 0; seed < 40; ++seed)
            {
                SCOPED_TRACE("size " + std::to_string(n) + " bytes " + std::to_string(bytes) + " seed " + std::to_string(seed));
                // Seeding before each grid makes the seed named in the trace enough to repeat a
                // failing case alone.
                Math::SeedRandom(seed);
                Heightfield grid(bytes, n);
                grid.GenerateNoise(1, 2.0f);
                std::vector<float> heights = Heights(grid);
                EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), 0);
                EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), 1);
            }
    // Several octaves, and a seed that repeats its grid.
    Math::SeedRandom(5);
    Heightfield a(4, 33), b(4, 33);
    a.GenerateNoise(6, 2.0f);
    Math::SeedRandom(5);
    b.GenerateNoise(6, 2.0f);
    EXPECT_EQ(Heights(a), Heights(b));
}

TEST(Heightfield, CellsRepeatUnderOneSeedingOfTheCLibrary)
{
    // The cells follow srand alone: the engine's generator is seeded differently before each grid.
    Heightfield a(4, 33), b(4, 33), c(4, 33), d(4, 33);
    // The order of these calls matters. c must come straight after b, continuing the sequence that
    // srand(7) started, and d only after the new seed. A call to rand placed between a seeding and
    // its grid would change the permutation.
    std::srand(7);
    Math::SeedRandom(1);
    a.GenerateCells();
    std::srand(7);
    Math::SeedRandom(2);
    b.GenerateCells();
    c.GenerateCells();
    std::srand(8);
    d.GenerateCells();
    EXPECT_EQ(Heights(a), Heights(b));
    EXPECT_TRUE(std::equal(a.permutation, a.permutation + 256, b.permutation));
    // Without reseeding the next call draws a new permutation, and so does another seed.
    for (Heightfield* other : {&c, &d})
    {
        EXPECT_FALSE(std::equal(a.permutation, a.permutation + 256, other->permutation));
        EXPECT_NE(Heights(a), Heights(*other));
        // Sorting shows that each number from 0 to 255 occurs exactly once. A shuffle that lost or
        // doubled an entry could still pass the comparisons above.
        std::vector<int> sorted(other->permutation, other->permutation + 256);
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 256; ++i) EXPECT_EQ(sorted[i], i);
    }
    std::vector<float> heights = Heights(a);
    EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), 0);
    EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), 1);
}

TEST(Heightfield, ShapingCurvesMapSampleBySample)
{
    struct Case
    {
        const char* name;
        std::function<void(Heightfield&)> shape;
        float height, expected;
    };
    const Case cases[] = {
        {"peaks 0.5,0", [](Heightfield& g) { g.ShapePeaks(0.5f, 0); }, 0.75f, 0.85355339f},
        {"peaks 0.5,1", [](Heightfield& g) { g.ShapePeaks(0.5f, 1); }, 0.9f, 0.5f},
        {"peaks below level", [](Heightfield& g) { g.ShapePeaks(0.5f, 0); }, 0.3f, 0.3f},
        {"peaks at level 0", [](Heightfield& g) { g.ShapePeaks(0, 0); }, 0.4f, 0},
        {"valleys 0.5,0", [](Heightfield& g) { g.ShapeValleys(0.5f, 0); }, 0.25f, 0.14644661f},
        {"valleys keep 0", [](Heightfield& g) { g.ShapeValleys(0.5f, 0); }, 0, 0},
        {"valleys 0.5,1", [](Heightfield& g) { g.ShapeValleys(0.5f, 1); }, 0.1f, 0.5f},
        {"lowlands 0.125", [](Heightfield& g) { g.RaiseLowlands(); }, 0.125f, 0.25f},
        {"lowlands leave 0.75", [](Heightfield& g) { g.RaiseLowlands(); }, 0.75f, 0.75f},
        {"terrace 0.3", [](Heightfield& g) { g.Terrace(0.25f, 1); }, 0.3f, 0.2738729f},
        {"terrace mid-step", [](Heightfield& g) { g.Terrace(0.25f, 1); }, 0.125f, 0.125f},
    };
    for (int bytes : {1, 2, 4})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + ", bytes " + std::to_string(bytes));
            Heightfield grid(bytes, 3);
            grid.scale = Vec3(1, 1, 1);
            Fill(grid, [&](int, int) { return c.height; });
            // An integer grid already starts a little off: 0.3 in 8 bits is stored as 77 / 255 =
            // 0.302. The tolerance below grows by twice that distance, because the curve is
            // applied to the stored height.
            float stored = grid.GetHeight(1, 1);
            c.shape(grid);
            // The curve applied to the height as stored, within the format's rounding.
            float slack = Quantum(bytes) * 2 + (bytes == 4 ? 1e-4f : 0) + std::fabs(stored - c.height) * 2;
            EXPECT_NEAR(grid.GetHeight(1, 1), c.expected, slack);
        }
    // A float grid's heights below 0 lie outside the lowland curve and stay.
    auto grid = FloatGrid(2, [](int, int) { return -0.5f; });
    grid->RaiseLowlands();
    EXPECT_EQ(grid->GetHeight(0, 0), -0.5f);
}

TEST(Heightfield, RaiseEdgesLiftsTheRimAroundABasin)
{
    auto grid = FloatGrid(9, [](int, int) { return 0.0f; });
    grid->RaiseEdges(1);
    EXPECT_NEAR(grid->GetHeight(4, 4), 0.5f, 1e-6);
    EXPECT_NEAR(grid->GetHeight(0, 0), 1.0f, 1e-6);
    // (4, 0) is 4 spacings from the centre of a grid whose half width is 4.5, so the angle is 80
    // degrees: (1 - cos 80°)² = 0.683, and half of that on top of 0.5 gives about 0.841.
    EXPECT_NEAR(grid->GetHeight(4, 0), 0.5f + 0.5f * std::pow(1 - std::cos(4 / 4.5 * Pi / 2), 2), 1e-4);
    auto high = FloatGrid(9, [](int, int) { return 0.9f; });
    high->RaiseEdges(1);
    // The basin's floor is at 0.5 here, but ground that is already higher is not pulled down to
    // it.
    EXPECT_EQ(high->GetHeight(4, 4), 0.9f);
}

TEST(Heightfield, ThermalErosionLevelsWithTheFirstOfEqualDrops)
{
    auto grid = FloatGrid(5, [](int x, int z) { return x == 2 && z == 2 ? 1.0f : 0.0f; });
    // All eight neighbours lie 1 lower, and half of the drop moves to the first one found, (1, 1).
    // The tie exists only because the plain height difference counts: divided by distance, the
    // diagonal would lose to the straight neighbours.
    grid->ErodeThermal(1, 0);
    for (int x = 0; x < 5; ++x)
        for (int z = 0; z < 5; ++z)
        {
            bool levelled = (x == 2 && z == 2) || (x == 1 && z == 1);
            EXPECT_EQ(grid->GetHeight(x, z), levelled ? 0.5f : 0.0f) << x << ", " << z;
        }
    // A drop within the angle's limit stays: 0.1 a spacing is below sin(30).
    auto gentle = FloatGrid(5, [](int x, int z) { return x == 2 && z == 2 ? 0.1f : 0.0f; });
    gentle->ErodeThermal(4, 30);
    EXPECT_EQ(gentle->GetHeight(2, 2), 0.1f);
}

TEST(Heightfield, HydraulicErosionWithOneStepChangesNothing)
{
    auto cone = [](int x, int z) { return 1.0f - std::sqrt(float((x - 16) * (x - 16) + (z - 16) * (z - 16))) / 16; };
    auto grid = FloatGrid(33, cone);
    grid->scale = Vec3(1, 40, 1);
    std::vector<float> before = Heights(*grid);
    Math::SeedRandom(2);
    grid->ErodeHydraulic(1, 200, 3);
    EXPECT_EQ(Heights(*grid), before);
    // More steps wear the steep flanks, never more than k = radius × 0.5 × spacing / height scale.
    Math::SeedRandom(2);
    grid->ErodeHydraulic(6, 200, 3);
    std::vector<float> after = Heights(*grid);
    EXPECT_NE(after, before);
    // k is 3 × 0.5 / 40 = 0.0375 of height. The list from before still describes the start of this
    // second run, because the one-step run left the grid as it was.
    float k = 3 * 0.5f / 40;
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_LE(after[i], before[i]);
        EXPECT_GE(after[i], before[i] - k - 1e-6f);
    }
}

TEST(Heightfield, WarpMovesSamplesWithinTheirRange)
{
    auto ramp = [](int x, int) { return x / 32.0f; };
    auto grid = FloatGrid(33, ramp);
    Math::SeedRandom(9);
    grid->Warp(1);
    std::vector<float> after = Heights(*grid);
    // The temporary grid lives until the end of the full expression, long enough for Heights to
    // copy its samples out.
    EXPECT_NE(after, Heights(*FloatGrid(33, ramp)));
    for (float h : after)
    {
        EXPECT_GE(h, 0);
        EXPECT_LE(h, 1);
    }
    auto unchanged = FloatGrid(33, ramp);
    unchanged->Warp(0);
    EXPECT_EQ(Heights(*unchanged), Heights(*FloatGrid(33, ramp)));
}

TEST(Heightfield, ZeroScaleLeavesTheGridInsteadOfWritingNaN)
{
    // The allocating constructor starts with a zero scale.
    Heightfield grid(2, 9);
    Fill(grid, [](int x, int z) { return (x * 9 + z) / 80.0f; });
    // Read back after storing, so the baseline has the 16-bit rounding in it and can be compared
    // exactly.
    std::vector<float> before = Heights(grid);
    grid.Terrace(0.1f, 1);
    grid.ErodeThermal(3, 10);
    Math::SeedRandom(1);
    grid.ErodeHydraulic(5, 20, 2);
    EXPECT_EQ(Heights(grid), before);
}

TEST(Heightfield, BadSizesMakeAGridWithoutSamples)
{
    struct Case
    {
        int bytes, resolution;
    };
    // The cases cover empty and negative sizes, sample widths that have no format, and sizes too
    // large to allocate. 1 << 20 squared is 2^40 samples, a product that would wrap to 0 in 32
    // bits and look like a tiny grid.
    const Case cases[] = {{2, 0}, {2, -5}, {3, 8}, {0, 8}, {4, INT_MAX}, {4, 1 << 20}, {1, INT_MIN}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("bytes " + std::to_string(c.bytes) + " resolution " + std::to_string(c.resolution));
        testing::internal::CaptureStdout();
        Heightfield grid(c.bytes, c.resolution);
        std::string output = testing::internal::GetCapturedStdout();
        // Searching backwards from position 0 can only match at the start, so this means that the
        // output begins with the error.
        EXPECT_EQ(output.rfind("Error: ", 0), 0u) << output;
        EXPECT_FALSE(grid.HasSamples());
        EXPECT_EQ(grid.data, nullptr);
        EXPECT_EQ(grid.resolution, 0);
        // Every operation is harmless on it.
        grid.scale = Vec3(1, 1, 1);
        grid.SetHeight(0, 0, 1);
        EXPECT_EQ(grid.GetHeight(0, 0), 0);
        EXPECT_EQ(grid.GetInterpolatedHeight(0.5f, 0.5f), 0);
        EXPECT_EQ(grid.GetSlope(0, 0), 0);
        grid.Normalize();
        grid.Smooth();
        grid.GenerateDiamondSquare(0.5f, 1);
        grid.GenerateNoise(4, 2);
        grid.GenerateCells();
        grid.Warp(1);
        grid.ErodeThermal(2, 10);
        grid.ErodeHydraulic(4, 10, 2);
        auto other = FloatGrid(4, [](int, int) { return 1.0f; });
        grid.Blend(*other, true, 1);
        // At full weight, an empty source read as zeros would turn the other grid to 0. It has to
        // stay at 1, so the blend must be skipped.
        other->Blend(grid, false, 1);
        EXPECT_EQ(other->GetHeight(1, 1), 1);
    }
    testing::internal::CaptureStdout();
    // The casts choose the constructor for each sample type, which a bare nullptr could not do.
    // Both grids are made under one capture, so the check on the output shows that at least one of
    // them reported an error.
    Heightfield wrapped(static_cast<float*>(nullptr), 16), negative(static_cast<uint8_t*>(nullptr), -1);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(wrapped.HasSamples());
    EXPECT_FALSE(negative.HasSamples());
    EXPECT_NE(output.find("Error: "), std::string::npos);
    // The default grid has no samples until its creator gives it some.
    Heightfield empty;
    EXPECT_FALSE(empty.HasSamples());
    EXPECT_EQ(empty.GetHeight(3, 3), 0);
}

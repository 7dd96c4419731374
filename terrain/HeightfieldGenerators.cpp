// The height grid's generators (diamond-square, simplex noise, cells, warp), shaping curves and erosion.
#include "terrain/Heightfield.h"

#include "core/System.h"
#include "math/Math.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace Morvantis
{
    namespace
    {
        // Gives null, after printing an error, where the memory is not there; callers test for
        // that and return before they touch a sample, so the grid stays as it was. The floats come
        // uninitialised: a caller must write the whole buffer before it reads any of it.
        std::unique_ptr<float[]> FloatBuffer(size_t count, const char* what)
        {
            std::unique_ptr<float[]> buffer(new (std::nothrow) float[count]);
            if (!buffer) System::Print(std::string("Error: Failed to allocate the heightfield buffer of ") + what + ".");
            return buffer;
        }

        // A table index 0..255 from the engine's generator; a draw of exactly 256 counts as 255.
        int RandomIndex()
        {
            int j = int(Math::Random(256));
            return j > 255 ? 255 : j;
        }

        // Two-dimensional simplex noise over a shuffled table. The constructor draws the shuffle
        // from the engine's generator, so two instances made one after the other, as in Warp, get
        // their own patterns, while the octaves of one GenerateNoise call share one.
        struct Simplex
        {
            int p[256];
            float gradient[8][2];

            Simplex()
            {
                for (int i = 0; i < 8; ++i)
                {
                    // Math::Cos and Math::Sin take degrees, so the eight gradients are unit
                    // vectors 45 degrees apart.
                    gradient[i][0] = Math::Cos(float(i * 45));
                    gradient[i][1] = Math::Sin(float(i * 45));
                }
                for (int i = 0; i < 256; ++i) p[i] = i;
                // Swapping entries keeps the table a permutation of 0..255, which lets Value use
                // an entry as part of the next index.
                for (int i = 0; i < 256; ++i)
                {
                    int j = RandomIndex();
                    int t = p[i];
                    p[i] = p[j];
                    p[j] = t;
                }
            }

            float Corner(int c, float x, float y) const
            {
                // The weight falls to 0 at a squared distance of 0.5 from the corner, so a
                // corner's share fades out without a seam. At the corner itself w is 0.5 but the
                // dot product is 0, so the share is 0 there too.
                float w = 0.5f - x * x - y * y;
                if (w < 0) return 0;
                const float* g = gradient[c & 7];
                return w * w * w * w * (g[0] * x + g[1] * y);
            }

            float Value(float x, float y) const
            {
                const float F = 0.36602542f, G = 0.21132487f;
                // F skews the point onto a square lattice to find its cell, and G takes the cell's
                // origin back, so that x0 and y0 are plain distances from the first corner.
                float s = (x + y) * F;
                // Far beyond any grid's frequencies; keeps the conversions defined for any lacunarity.
                float fi = std::floor(x + s), fj = std::floor(y + s);
                // Written as a negated test so that NaN also ends here. The bound also keeps i + j
                // below 2e9, inside the range of an int.
                if (!(std::fabs(fi) < 1e9 && std::fabs(fj) < 1e9)) return 0;
                int i = int(fi), j = int(fj);
                float g = float(i + j) * G;
                float x0 = x - float(i) + g, y0 = y - float(j) + g;
                // The skewed cell is two triangles, and the larger offset tells which one holds
                // the point. For (0.3, 0.1) the cell is (0, 0) and x0 > y0, so the middle corner
                // is (1, 0); otherwise it is (0, 1).
                int i1 = x0 > y0 ? 1 : 0, j1 = x0 > y0 ? 0 : 1;
                float x1 = x0 - float(i1) + G, y1 = y0 - float(j1) + G;
                float x2 = x0 - 1 + 2 * G, y2 = y0 - 1 + 2 * G;
                // The mask also brings negative cells into 0..255, so the pattern repeats after
                // 256 cells.
                int a = i & 255, b = j & 255;
                int c0 = p[(a + p[b]) & 255];
                int c1 = p[(a + i1 + p[(b + j1) & 255]) & 255];
                int c2 = p[(a + 1 + p[(b + 1) & 255]) & 255];
                return Corner(c0, x0, y0) + Corner(c1, x1, y1) + Corner(c2, x2, y2);
            }
        };

        // The ratio of a sample's height unit to its spacing, or false where the scale gives none.
        bool HeightPerSpacing(const Vec3& scale, float& ratio)
        {
            // Heights times this ratio are measured in sample spacings along x: a scale of (2,
            // 100, 2) gives 50. A zero spacing gives infinity or NaN, which the test below turns
            // into false.
            ratio = scale.y / scale.x;
            return std::isfinite(ratio) && ratio > 0;
        }
    }

    // Midpoint displacement: seeds the four corners, then halves the span m until neighbouring
    // samples are reached. With 5 samples a side t is 4, so m runs 4, 2. Heights go straight to
    // SetHeight, without the normalizing step that the noise and the cells end with.
    void Heightfield::GenerateDiamondSquare(float roughness, float range)
    {
        if (!HasSamples()) return;
        int n = resolution, t = n - 1;
        SetHeight(0, 0, Math::Random(range));
        SetHeight(0, t, Math::Random(range));
        SetHeight(t, t, Math::Random(range));
        SetHeight(t, 0, Math::Random(range));
        if (n <= 1) return;
        // The offsets start at a width of 1 whatever range the corners had, and shrink by
        // roughness a pass: with 0.5 they lie within 0.5 of the mean, then within 0.25.
        float s = 1;
        int m = t;
        for (;;)
        {
            int half = m / 2;
            // Between two neighbouring samples there is no midpoint (and the diamond rows would never advance).
            if (half == 0) break;
            // First half of a pass: the centre of a square takes the mean of its four corners plus
            // an offset centred on 0. It must finish before the loop below, which reads these
            // centres.
            for (int z = 0; z < t; z += m)
                for (int x = 0; x < t; x += m)
                {
                    float mean = (GetHeight(x, z) + GetHeight(x + m, z) + GetHeight(x, z + m) + GetHeight(x + m, z + m)) / 4;
                    SetHeight(x + half, z + half, mean + Math::Random(s) - s / 2);
                }
            // Second half: the samples midway along the squares' sides. The start column
            // alternates by row, so known samples are stepped over: with m 4 and half 2, row 0
            // starts at column 2, row 2 at column 0, row 4 at column 2.
            for (int v = 0; v < n; v += half)
                for (int a = (v + half) % m; a < n; a += m)
                {
                    // Neighbours wrap around the grid over its t spacings.
                    int left = a - half, right = a + half, above = v - half, below = v + half;
                    if (left < 0) left += t;
                    if (right > t) right -= t;
                    if (above < 0) above += t;
                    if (below > t) below -= t;
                    float mean = (GetHeight(left, v) + GetHeight(right, v) + GetHeight(a, above) + GetHeight(a, below)) / 4;
                    SetHeight(a, v, mean + Math::Random(s) - s / 2);
                }
            s *= roughness;
            if (half <= 1) break;
            m = half;
        }
    }

    // Sums octaves of simplex noise into a float buffer, since the raw sums can be negative or
    // above 1, and lets WriteNormalized fit them to 0..1. With no octaves the sums stay 0 and the
    // grid ends up flat at 0.
    void Heightfield::GenerateNoise(int octaves, float lacunarity)
    {
        if (!HasSamples()) return;
        int n = resolution;
        std::unique_ptr<float[]> values = FloatBuffer(SampleCount(), "its noise");
        if (!values) return;
        Simplex simplex;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                // The first octave covers one noise unit across the whole grid at any resolution.
                // With a lacunarity of 2 the next ones cover 2 and 4 units, at amplitudes 0.65 and
                // 0.4225.
                float v = 0, amplitude = 1, q = 1.0f / float(n);
                for (int o = 0; o < octaves; ++o)
                {
                    v += amplitude * simplex.Value(q * float(x), q * float(z));
                    amplitude *= 0.65f;
                    q *= lacunarity;
                }
                values[size_t(x) + size_t(z) * size_t(n)] = v;
            }
        WriteNormalized(values.get());
    }

    // Looks through the point's cell and its eight neighbours, with one feature point in each. The
    // truncation picks the right cell for coordinates from 0 up, which is what GenerateCells
    // passes. The permutation must have been filled before.
    float Heightfield::CellValue(float px, float pz) const
    {
        const int32_t* p = permutation;
        int cx0 = int(px), cz0 = int(pz);
        float f1 = FLT_MAX, f2 = FLT_MAX;
        for (int cx = cx0 - 1; cx <= cx0 + 1; ++cx)
            for (int cz = cz0 - 1; cz <= cz0 + 1; ++cz)
            {
                // Both offsets hash the same cell but start from different table entries, so x and
                // z vary separately. An offset is at most 255 / 256, which keeps the feature
                // inside its own cell.
                float fx = float(cx) + float(p[(p[(cz + p[1]) & 255] + cx) & 255]) / 256.0f;
                float fz = float(cz) + float(p[(p[(cz + p[2]) & 255] + cx) & 255]) / 256.0f;
                float dx = px - fx, dz = pz - fz;
                float d = dx * dx + dz * dz;
                // Keeps f1 <= f2: a new nearest distance pushes the old one into second place.
                if (d < f1)
                {
                    f2 = f1;
                    f1 = d;
                }
                else if (d < f2) f2 = d;
            }
        return (f1 + f2) * 0.5f;
    }

    void Heightfield::GenerateCells()
    {
        if (!HasSamples()) return;
        int n = resolution;
        std::unique_ptr<float[]> values = FloatBuffer(SampleCount(), "its cells");
        if (!values) return;
        // Starting again from the identity makes the shuffle depend on the C generator's state
        // alone, not on the table an earlier call left.
        for (int i = 0; i < 256; ++i) permutation[i] = i;
        // The C library's generator, not the engine's: a script's math.randomseed repeats the cells.
        for (int i = 0; i < 256; ++i)
        {
            int j = std::rand() & 255;
            int32_t t = permutation[i];
            permutation[i] = permutation[j];
            permutation[j] = t;
        }
        // The grid spans two cells a side. The second, weaker layer is three times as fine and
        // shifted by 7: at x = n / 2 the two layers are read at 1 and at 10.
        float d = 2.0f / float(n);
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
                values[size_t(x) + size_t(z) * size_t(n)] =
                    CellValue(d * float(x), d * float(z)) + 0.35f * CellValue(7 + 3 * d * float(x), 7 + 3 * d * float(z));
        WriteNormalized(values.get());
    }

    // Displaces the grid by two noise grids of the same resolution, one for x and one for z. Both
    // grids and the buffer are secured first, so a failed allocation changes nothing.
    void Heightfield::Warp(float amount)
    {
        if (!HasSamples()) return;
        int n = resolution;
        Heightfield a(2, n), b(2, n);
        std::unique_ptr<float[]> values = FloatBuffer(SampleCount(), "its warp");
        if (!a.HasSamples() || !b.HasSamples() || !values) return;
        a.GenerateNoise(6, 2.0f);
        b.GenerateNoise(6, 2.0f);
        // Into a buffer first, so that every read sees the unwarped grid.
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                // Noise of 0..1 becomes a shift of -25..25 samples: 0.75 moves the reading point
                // by 12.5. The point can fall outside the grid and goes to GetInterpolatedHeight
                // unclamped.
                float ox = (a.GetHeight(x, z) - 0.5f) * 50, oz = (b.GetHeight(x, z) - 0.5f) * 50;
                float w = GetInterpolatedHeight(float(x) + ox, float(z) + oz);
                values[size_t(x) + size_t(z) * size_t(n)] = GetHeight(x, z) * (1 - amount) + w * amount;
            }
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z) SetHeight(x, z, values[size_t(x) + size_t(z) * size_t(n)]);
    }

    void Heightfield::Terrace(float step, float strength)
    {
        if (!HasSamples()) return;
        float ratio;
        // Without a positive step in height units there are no terraces, only NaN.
        if (!HeightPerSpacing(scale, ratio)) return;
        // Turns the step from sample spacings into height units: a step of 10 with scale (1, 100,
        // 1) gives e = 0.1.
        float e = step / ratio;
        if (!(e > 0) || !std::isfinite(e)) return;
        int n = resolution;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                float h = GetHeight(x, z);
                // The sine flattens a height's way from one step to the next near both ends and
                // still meets the steps exactly. With e = 0.1, 0.27 has base 0.2 and f = 0.7, so
                // the target is about 0.279; strength mixes it with the old height.
                float base = std::floor(h / e) * e;
                float f = (h - base) / e;
                float target = base + e * (0.5f + 0.5f * Math::Sin(f * 180 - 90));
                SetHeight(x, z, h * (1 - strength) + target * strength);
            }
    }

    // Bends heights above level onto a sine that starts at level, so there is no jump. With level
    // 0.5 and softness 0.5, 0.75 becomes 0.5 + 0.25 * sin 45 = 0.677. The curve tops out at twice
    // the level; a softness of 1 flattens peaks to the level.
    void Heightfield::ShapePeaks(float level, float softness)
    {
        if (!HasSamples()) return;
        int n = resolution;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                float h = GetHeight(x, z);
                if (!(h > level)) continue;
                // At level 0 the cap has no height: the curve's limit is the level itself.
                float rise = level != 0 ? level * (1 - softness) * Math::Sin((h - level) / level * 90) : 0;
                SetHeight(x, z, level + rise);
            }
    }

    // The mirror of ShapePeaks for heights below level. A height of 0 ends at level * softness:
    // with both at 0.5 it rises to 0.25, and 0.25 rises to about 0.323.
    void Heightfield::ShapeValleys(float level, float softness)
    {
        if (!HasSamples()) return;
        int n = resolution;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                float h = GetHeight(x, z);
                if (!(h < level)) continue;
                float drop = level != 0 ? level * (1 - softness) * Math::Sin((level - h) / level * 90) : 0;
                SetHeight(x, z, level - drop);
            }
    }

    void Heightfield::RaiseLowlands()
    {
        if (!HasSamples()) return;
        int n = resolution;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                // The root lifts low ground and meets the untouched heights without a step: 0.125
                // becomes 0.25, while 0.5 would stay 0.5.
                float h = GetHeight(x, z);
                // The curve starts at 0: a float grid's heights below it are left, as those from 0.5 up.
                if (h < 0.5f && h >= 0) SetHeight(x, z, float(std::sqrt(2.0 * double(h)) * 0.5));
            }
    }

    void Heightfield::RaiseEdges(float amount)
    {
        if (!HasSamples()) return;
        int n = resolution, centre = n / 2;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                float dx = float(x - centre), dz = float(z - centre);
                // Distance from the centre over half the side; corners lie beyond 1 and are
                // clamped. At q = 0.5 the rim is 0.293 and the floor 0.543. The floor is already
                // 0.5 at the centre, so low ground there rises too.
                float q = Math::Clamp(std::sqrt(dx * dx + dz * dz) / (float(n) * 0.5f), 0, 1);
                float rim = 1 - Math::Cos(q * 90);
                float floor = 0.5f + 0.5f * rim * rim;
                float h = GetHeight(x, z);
                if (floor > h) SetHeight(x, z, h * (1 - amount) + floor * amount);
            }
    }

    void Heightfield::ErodeThermal(int iterations, float angle)
    {
        if (!HasSamples()) return;
        float ratio;
        if (!HeightPerSpacing(scale, ratio)) return;
        int n = resolution;
        float c = Math::Sin(angle);
        // Works in place, so later samples see what earlier ones moved. The border is left out as
        // a centre because its diagonal neighbours would lie outside the grid.
        for (int iteration = 0; iteration < iterations; ++iteration)
            for (int x = 1; x < n - 1; ++x)
                for (int z = 1; z < n - 1; ++z)
                {
                    float g = GetHeight(x, z) * ratio;
                    float drop = 0;
                    int tx = 0, tz = 0;
                    for (int dx = -1; dx <= 1; dx += 2)
                        for (int dz = -1; dz <= 1; dz += 2)
                        {
                            float d = g - GetHeight(x + dx, z + dz) * ratio;
                            if (d > drop)
                            {
                                drop = d;
                                tx = x + dx;
                                tz = z + dz;
                            }
                        }
                    // A positive drop also means that a target was found: without that test a
                    // negative c would write to sample (0, 0).
                    if (drop > 0 && drop > c)
                    {
                        // Both samples meet halfway, so what one loses the other gains. With ratio
                        // 50, heights 0.5 and 0.46 are 25 and 23 spacings, and both become 24 / 50
                        // = 0.48.
                        float middle = (g - drop / 2) / ratio;
                        SetHeight(x, z, middle);
                        SetHeight(tx, tz, middle);
                    }
                }
    }

    // Lets droplets walk downhill from random samples and carves a round window about the places
    // they reach. The copy in start fixes both their paths and the deepest cut, while the carving
    // adds up in the grid itself.
    void Heightfield::ErodeHydraulic(int steps, int droplets, float radius)
    {
        if (!HasSamples()) return;
        float ratio;
        if (!HeightPerSpacing(scale, ratio)) return;
        int n = resolution, t = n - 1;
        // The deepest cut below the starting height, in height units: radius 8 with ratio 50 gives
        // 0.08. A single pass takes at most a tenth of that from a sample.
        float k = radius * 0.5f / ratio;
        // A window wider than twice the grid only revisits the clamped edge samples.
        float window = radius < float(2 * n) ? radius : float(2 * n);
        int r = window > 0 ? int(window) : 0;
        std::unique_ptr<float[]> start = FloatBuffer(SampleCount(), "its starting heights");
        if (!start) return;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z) start[size_t(x) + size_t(z) * size_t(n)] = GetHeight(x, z);
        auto startHeight = [&](int x, int z) {
            x = x < 0 ? 0 : (x > t ? t : x);
            z = z < 0 ? 0 : (z > t ? t : z);
            return start[size_t(x) + size_t(z) * size_t(n)];
        };
        for (int droplet = 0; droplet < droplets; ++droplet)
        {
            int x = int(Math::Random(0, float(t)));
            int z = int(Math::Random(0, float(t)));
            for (int i = 0; i < steps; ++i)
            {
                // Droplets run down the starting relief, not the eroded one.
                float here = startHeight(x, z), drop = 0;
                int nx = x, nz = z;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dz = -1; dz <= 1; ++dz)
                    {
                        float d = here - startHeight(x + dx, z + dz);
                        if (d > drop)
                        {
                            drop = d;
                            nx = x + dx;
                            nz = z + dz;
                        }
                    }
                // A pit or flat ground ends the droplet, since no neighbour lies lower.
                if (drop <= 0) break;
                x = nx;
                z = nz;
                // The last step moves without carving, so a droplet of one step leaves no mark.
                if (i == steps - 1) break;
                // Carving weakens along the way: with 4 steps the fades are 1, 0.75 and 0.5.
                float fade = 1 - float(i) / float(steps);
                // With r = 0 this loop is empty, so the division by r below is not reached.
                for (int a = x - r; a < x + r; ++a)
                    for (int b = z - r; b < z + r; ++b)
                    {
                        float dx = float(a - x), dz = float(b - z);
                        float dist = std::sqrt(dx * dx + dz * dz);
                        float w = Math::Cos(Math::Min(dist / float(r), 1) * 90) * fade;
                        // Leaves slopes up to 35 alone and carves fully from 50 on; 42.5 gives
                        // 0.5.
                        float m = Math::Clamp((GetSlope(a, b) - 35) / 15, 0, 1);
                        float floor = startHeight(a, b) - k;
                        float eroded = GetHeight(a, b) - 0.1f * k * w * m;
                        SetHeight(a, b, eroded > floor ? eroded : floor);
                    }
            }
        }
    }
}

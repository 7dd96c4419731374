// The height grid: storage, clamped and bilinear reads, normals, slopes, normalising, smoothing, blending.
#include "terrain/Heightfield.h"

#include "core/String.h"
#include "core/System.h"
#include "math/Math.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace Morvantis
{
    namespace
    {
        // Beyond any machine's memory: refused before the allocator is asked (a sanitized build would
        // end the process on such a request rather than answer null).
        const uint64_t MaxGridBytes = uint64_t(1) << 40;

        // The sizes match the three sample types: uint8_t, uint16_t and float.
        bool ValidFormat(int bytesPerSample) { return bytesPerSample == 1 || bytesPerSample == 2 || bytesPerSample == 4; }

        // Needs n of at least 1. With n = 5, index 7 becomes 4 and index -2 becomes 0.
        int ClampIndex(int i, int n) { return i < 0 ? 0 : (i > n - 1 ? n - 1 : i); }

        // A quantised sample; NaN stores 0, so no conversion is undefined and no NaN reaches the grid.
        template <typename T>
        T Quantize(float height, double top)
        {
            // Adding 0.5 rounds to nearest: 0.5 * 255 + 0.5 = 128 is stored as 128. Heights above
            // 1 saturate at top, and negative results store 0.
            double v = double(height) * top + 0.5;
            if (!(v >= 0)) return 0;
            if (v >= top) return T(top);
            return T(v);
        }
    }

    Heightfield::Heightfield() {}

    Heightfield::Heightfield(int bytes, int size) : scale(0, 0, 0)
    {
        // The grid's fields are set only after a successful allocation, so a refused grid fails
        // HasSamples and its reads give 0.
        if (!ValidFormat(bytes) || size <= 0)
        {
            System::Print("Error: Heightfield of resolution " + String::FromInt(size) + " with " + String::FromInt(bytes) +
                          " bytes a sample is not a valid grid.");
            return;
        }
        // Widened before multiplying: 65536 * 65536 does not fit in 32 bits.
        uint64_t count = uint64_t(size) * uint64_t(size);
        // calloc clears the block, so a new grid is flat at height 0.
        void* block = count * uint64_t(bytes) <= MaxGridBytes ? calloc(size_t(count), size_t(bytes)) : nullptr;
        if (block == nullptr)
        {
            System::Print("Error: Failed to allocate a heightfield of resolution " + String::FromInt(size) + ".");
            return;
        }
        data = block;
        resolution = size;
        bytesPerSample = bytes;
        ownsData = true;
    }

    // These three work directly on the caller's buffer without copying it. It must hold size *
    // size samples and outlive the grid, whose destructor frees only a block it owns.
    Heightfield::Heightfield(uint8_t* buffer, int size) : scale(0, 0, 0) { Wrap(buffer, size, 1); }
    Heightfield::Heightfield(uint16_t* buffer, int size) : scale(0, 0, 0) { Wrap(buffer, size, 2); }
    Heightfield::Heightfield(float* buffer, int size) : scale(0, 0, 0) { Wrap(buffer, size, 4); }

    Heightfield::~Heightfield()
    {
        if (ownsData) free(data);
        data = nullptr;
    }

    void Heightfield::Wrap(void* buffer, int size, int bytes)
    {
        if (buffer == nullptr || size <= 0)
        {
            System::Print("Error: Heightfield of resolution " + String::FromInt(size) + " has no samples to work on.");
            return;
        }
        data = buffer;
        resolution = size;
        bytesPerSample = bytes;
    }

    bool Heightfield::HasSamples() const { return data != nullptr && resolution > 0 && ValidFormat(bytesPerSample); }

    size_t Heightfield::SampleIndex(int x, int z) const
    {
        // x runs fastest: at resolution 4, (2, 1) is sample 6. Outside coordinates are clamped, so
        // (9, 1) reads sample 7, the end of that row.
        return size_t(ClampIndex(x, resolution)) + size_t(ClampIndex(z, resolution)) * size_t(resolution);
    }

    // Integer samples are scaled to the range 0 to 1, while float samples come back as stored.
    // Coordinates outside the grid read the nearest edge sample.
    float Heightfield::GetHeight(int x, int z)
    {
        if (!HasSamples()) return 0;
        size_t i = SampleIndex(x, z);
        switch (bytesPerSample)
        {
        case 1: return static_cast<const uint8_t*>(data)[i] / 255.0f;
        case 2: return static_cast<const uint16_t*>(data)[i] / 65535.0f;
        default: return static_cast<const float*>(data)[i];
        }
    }

    void Heightfield::SetHeight(int x, int z, float height)
    {
        if (!HasSamples()) return;
        // Clamping applies to writes too: a position outside the grid changes the edge sample.
        size_t i = SampleIndex(x, z);
        switch (bytesPerSample)
        {
        case 1: static_cast<uint8_t*>(data)[i] = Quantize<uint8_t>(height, 255); break;
        case 2: static_cast<uint16_t*>(data)[i] = Quantize<uint16_t>(height, 65535); break;
        default: static_cast<float*>(data)[i] = height; break;
        }
    }

    float Heightfield::GetInterpolatedHeight(float x, float z)
    {
        if (!HasSamples()) return 0;
        // Clamping the coordinates first reads what clamped samples would give, and keeps NaN and huge
        // values out of the integer conversions.
        float top = float(resolution - 1);
        // NaN fails the comparison and becomes 0.
        x = x > 0 ? (x < top ? x : top) : 0;
        z = z > 0 ? (z < top ? z : top) : 0;
        // On a whole coordinate, floor and ceil agree and the fraction is 0, so the sample is
        // returned unchanged.
        float x0 = std::floor(x), x1 = std::ceil(x), z0 = std::floor(z), z1 = std::ceil(z);
        float fx = x - x0, fz = z - z0;
        int ix0 = int(x0), ix1 = int(x1), iz0 = int(z0), iz1 = int(z1);
        // Blends along x first, then along z. With x = 1.25 and heights 0.4 and 0.8, this gives
        // 0.8 * 0.25 + 0.4 * 0.75 = 0.5.
        float near = GetHeight(ix1, iz0) * fx + GetHeight(ix0, iz0) * (1 - fx);
        float far = GetHeight(ix1, iz1) * fx + GetHeight(ix0, iz1) * (1 - fx);
        return far * fz + near * (1 - fz);
    }

    // Takes the height differences across both neighbours along x and along z, and crosses the two
    // directions. The scale must be set beforehand, since it turns grid steps and heights into
    // lengths.
    Vec3 Heightfield::GetNormal(int x, int z)
    {
        if (!HasSamples()) return Vec3(0, 1, 0);
        int n = resolution;
        int cx = x < n - 1 ? x : n - 1;
        if (cx < 0) cx = 0;
        int cz = ClampIndex(z, n);
        // At a border the missing neighbour repeats the edge sample, still over two spacings.
        Vec3 a(-scale.x, GetHeight(cx - 1, cz) * scale.y, 0);
        Vec3 b(scale.x, GetHeight(cx + 1, cz) * scale.y, 0);
        Vec3 c(0, GetHeight(cx, cz - 1) * scale.y, -scale.z);
        Vec3 d(0, GetHeight(cx, cz + 1) * scale.y, scale.z);
        Vec3 u = (b - a).Normalize();
        Vec3 v = (d - c).Normalize();
        // z crossed with x points up in y, hence v before u. The test below flips the result if it
        // still points down.
        Vec3 normal = v.Cross(u);
        if (normal.y < 0) normal = -normal;
        return normal.Normalize();
    }

    float Heightfield::GetSlope(int x, int z)
    {
        // Rounding can leave y a hair above 1, where the arc cosine has no value.
        float y = GetNormal(x, z).y;
        return Math::ACos(y < 1 ? y : 1);
    }

    void Heightfield::Normalize()
    {
        if (!HasSamples()) return;
        int n = resolution;
        // NaN, which only a float grid can hold, takes no part in the range: it would spoil every sample.
        bool found = false;
        // The first valid sample sets both ends, so these zeros never widen the range of a grid
        // such as 0.2 to 0.7.
        float lo = 0, hi = 0;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                float h = GetHeight(x, z);
                if (h != h) continue;
                if (!found || h < lo) lo = h;
                if (!found || h > hi) hi = h;
                found = true;
            }
        float range = hi - lo;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                // A flat grid has no range to stretch: every sample becomes 0.
                float h = GetHeight(x, z);
                // With a range of 0.2 to 0.7, a height of 0.45 becomes 0.5. NaN stays NaN in both
                // branches.
                SetHeight(x, z, range > 0 ? (h - lo) / range : (h == h ? 0.0f : h));
            }
    }

    void Heightfield::Smooth()
    {
        if (!HasSamples()) return;
        int n = resolution;
        // In place on purpose: later samples average neighbours that are already smoothed.
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                // Averages a 5 by 5 block. At the borders clamped reads repeat edge samples, so
                // there are always 25 terms and the divisor holds.
                float sum = 0;
                for (int i = -2; i <= 2; ++i)
                    for (int j = -2; j <= 2; ++j) sum += GetHeight(x + i, z + j);
                SetHeight(x, z, sum / 25.0f);
            }
    }

    // Mixes other into this grid by amount, either evenly or only where the ground is steep.
    // Samples are paired by index without resampling, so a smaller other repeats its edge.
    void Heightfield::Blend(Heightfield& other, bool onSlopes, float amount)
    {
        if (!HasSamples() || !other.HasSamples()) return;
        int n = resolution;
        // Slopes are measured on the grid as it was before this pass.
        std::unique_ptr<float[]> before;
        Heightfield original;
        if (onSlopes)
        {
            // The nothrow form returns null on failure, and at that point the grid is still
            // unchanged.
            before.reset(new (std::nothrow) float[SampleCount()]);
            if (!before)
            {
                System::Print("Error: Failed to allocate the copy of a heightfield to blend on its slopes.");
                return;
            }
            for (int x = 0; x < n; ++x)
                for (int z = 0; z < n; ++z) before[size_t(x) + size_t(z) * size_t(n)] = GetHeight(x, z);
            // original is only a view of the copy: before owns the memory and, being declared
            // first, outlives it.
            original.data = before.get();
            original.resolution = n;
            original.bytesPerSample = 4;
            // GetSlope depends on the scale, so the view needs it as well.
            original.scale = scale;
        }
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                float f = amount;
                // Slopes up to 25 give nothing, 35 and above the full amount, with a straight ramp
                // between: a slope of 30 with amount 0.8 gives 0.4.
                if (onSlopes) f = amount * Math::Clamp((original.GetSlope(x, z) - 25) / 10, 0, 1);
                // With f at 0 the sample is not rewritten at all.
                if (f > 0) SetHeight(x, z, GetHeight(x, z) * (1 - f) + other.GetHeight(x, z) * f);
            }
    }

    // Stretches values to 0 to 1 and stores them. The array must hold SampleCount() floats with x
    // running fastest, as in SampleIndex.
    void Heightfield::WriteNormalized(const float* values)
    {
        int n = resolution;
        float lo = 0, hi = 0;
        bool found = false;
        for (size_t i = 0, count = SampleCount(); i < count; ++i)
        {
            float v = values[i];
            if (v != v) continue;
            if (!found || v < lo) lo = v;
            if (!found || v > hi) hi = v;
            found = true;
        }
        float range = hi - lo;
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z)
            {
                float v = values[size_t(x) + size_t(z) * size_t(n)];
                // Unlike Normalize, a range of 0 turns NaN into 0 as well. With a real range, NaN
                // stays NaN in a float grid and becomes 0 in an integer one.
                SetHeight(x, z, range > 0 ? (v - lo) / range : 0.0f);
            }
    }
}

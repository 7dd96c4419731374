// A standalone square grid of heights (fractions 0..1) with the tools to sample, generate and reshape it.
#pragma once

#include "math/Vec3.h"

#include <cstddef>
#include <cstdint>

namespace Morvantis
{
    class Heightfield
    {
    public:
        // Sample (x, z) sits at index x + z * resolution; bytesPerSample 1 and 2 hold value / 255 and
        // value / 65535, 4 holds the float itself. A grid without samples has data null and resolution 0.
        void* data = nullptr;
        int32_t resolution = 0;
        int32_t bytesPerSample = 0;
        int32_t permutation[256] = {};
        bool ownsData = false;
        // Spacing along x, height of a sample of 1.0, spacing along z: normals, slopes and erosion use it.
        Vec3 scale = Vec3(1, 1, 1);

        Heightfield();
        // Allocates resolution² zeroed samples; a size that is not positive, not 1, 2 or 4 bytes a sample,
        // or cannot be allocated leaves a grid without samples and prints an error.
        Heightfield(int bytesPerSample, int resolution);
        // Work on the caller's buffer, which must hold resolution² samples and outlive the grid.
        Heightfield(uint8_t* buffer, int resolution);
        Heightfield(uint16_t* buffer, int resolution);
        Heightfield(float* buffer, int resolution);
        virtual ~Heightfield();

        Heightfield(const Heightfield&) = delete;
        Heightfield& operator=(const Heightfield&) = delete;

        // Every operation checks this first: a grid without samples reads 0 and changes nothing.
        bool HasSamples() const;

        virtual void Normalize();
        virtual void RaiseEdges(float amount);
        virtual float GetInterpolatedHeight(float x, float z);
        virtual void Warp(float amount);
        virtual void ShapeValleys(float level, float softness);
        virtual void ShapePeaks(float level, float softness);
        virtual float GetSlope(int x, int z);
        virtual Vec3 GetNormal(int x, int z);
        virtual void GenerateNoise(int octaves, float lacunarity);
        virtual void Terrace(float step, float strength);
        virtual void RaiseLowlands();
        virtual float GetHeight(int x, int z);
        virtual void SetHeight(int x, int z, float height);
        virtual void GenerateDiamondSquare(float roughness, float range);
        virtual void ErodeThermal(int iterations, float angle);
        virtual void ErodeHydraulic(int steps, int droplets, float radius);
        virtual void Smooth();
        virtual void GenerateCells();
        virtual void Blend(Heightfield& other, bool onSlopes, float amount);

    protected:
        // The cellular generator's value at a point: the mean of the two nearest squared feature distances.
        float CellValue(float px, float pz) const;

    private:
        void Wrap(void* buffer, int resolution, int bytesPerSample);
        size_t SampleIndex(int x, int z) const;
        size_t SampleCount() const { return size_t(resolution) * size_t(resolution); }
        // Writes (v - min) / (max - min) for every value of a generator's buffer (0 everywhere when flat).
        void WriteNormalized(const float* values);
    };
}

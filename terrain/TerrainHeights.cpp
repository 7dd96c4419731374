// Terrain heights: samples, bilinear elevations, normals and slopes, editing with the patch
// bookkeeping that keeps their boxes right, and the raw heightmap loader.
#include "terrain/Terrain.h"

#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "terrain/TerrainPatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Morvantis
{
    namespace
    {
        constexpr int Size = Terrain::PatchSize;

        // A height in 0..1 as a stored sample, halves rounding up; NaN stores 0.
        uint16_t HeightSample(float height)
        {
            if (!(height > 0)) return 0;
            if (height >= 1) return 65535;
            return uint16_t(Math::Round(height * 65535));
        }

        // A converted file value as a stored sample: truncated, limited to 0..65535, NaN 0.
        uint16_t FileSample(double value)
        {
            if (!(value > 0)) return 0;
            if (value >= 65535) return 65535;
            return uint16_t(value);
        }

        // Where a world position falls between samples: the four corners and the weights. False when
        // it lies a whole sample or more outside the grid (or is not a number): all four read 0.
        struct Cell
        {
            int x0, x1, z0, z1;
            float fx, fz;
        };

        bool CellAt(float x, float z, const Vec3& scale, int resolution, Cell& cell)
        {
            float u = x / scale.x + float(resolution / 2), v = z / scale.z + float(resolution / 2);
            float limit = float(resolution);
            if (!(u > -1 && u < limit && v > -1 && v < limit)) return false;
            float fu = std::floor(u), fv = std::floor(v);
            cell.x0 = int(fu);
            cell.z0 = int(fv);
            cell.x1 = int(std::ceil(u));
            cell.z1 = int(std::ceil(v));
            cell.fx = u - fu;
            cell.fz = v - fv;
            return true;
        }
    }

    float Terrain::GetHeight(int x, int z)
    {
        if (!heights || !ValidSample(x, z)) return 0;
        return heights[size_t(x) + size_t(z) * size_t(resolution)] / 65535.0f;
    }

    void Terrain::SetHeight(int x, int z, float height, bool update)
    {
        if (!heights || !ValidSample(x, z)) return;
        uint16_t value = HeightSample(height);
        heights[size_t(x) + size_t(z) * size_t(resolution)] = value;
        TerrainPatch* found[4];
        int count = FindPatches(x, z, found);
        if (!update)
        {
            heightschanged = true;
            for (int n = 0; n < count; ++n) found[n]->dirty = true;
            patchesdirty = true;
            return;
        }
        if (heightmap) heightmap->WritePixel16(x, z, value);
        UpdateNormals();
        for (int n = 0; n < count; ++n)
        {
            found[n]->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
            found[n]->UpdateOctreeNode(false);
        }
    }

    void Terrain::SetElevation(int x, int z, float elevation, bool update)
    {
        SetHeight(x, z, elevation / scale.y, update);
    }

    float Terrain::GetElevation(float x, float z)
    {
        Cell c;
        if (!heights || !CellAt(x, z, scale, resolution, c)) return 0;
        // The samples are read here, not through the overridable GetHeight: a million points a frame
        // may come through.
        const int r = resolution;
        auto h = [this, r](int x, int z) {
            if (unsigned(x) >= unsigned(r) || unsigned(z) >= unsigned(r)) return 0.0f;
            return heights[size_t(x) + size_t(z) * size_t(r)] / 65535.0f;
        };
        float h00 = h(c.x0, c.z0), h10 = h(c.x1, c.z0), h01 = h(c.x0, c.z1), h11 = h(c.x1, c.z1);
        return ((h00 * (1 - c.fx) + h10 * c.fx) * (1 - c.fz) + (h01 * (1 - c.fx) + h11 * c.fx) * c.fz) * scale.y;
    }

    Vec3 Terrain::GetSampleNormal(int x, int z)
    {
        const float k = 0.70710677f, d = 2.4142137f;
        auto h = [this](int sx, int sz) { return GetHeight(sx, sz); };
        float nx = (h(x - 1, z) + k * (h(x - 1, z - 1) + h(x - 1, z + 1))) / d -
                   (h(x + 1, z) + k * (h(x + 1, z - 1) + h(x + 1, z + 1))) / d;
        float nz = (h(x, z - 1) + k * (h(x - 1, z - 1) + h(x + 1, z - 1))) / d -
                   (h(x, z + 1) + k * (h(x - 1, z + 1) + h(x + 1, z + 1))) / d;
        float s = Math::Clamp(nx * nx + nz * nz, 0, 1);
        // How far a unit of height stands above a sample's spacing; flat ground without one.
        float rise = scale.y * 100 / scale.x / 255;
        if (!(rise != 0) || !std::isfinite(rise)) return Vec3(0, 1, 0);
        float ny = std::sqrt(1 - s) / rise;
        float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!(length > 0)) return Vec3(0, 1, 0);
        return Vec3(nx / length, ny / length, nz / length);
    }

    Vec3 Terrain::GetNormal(float x, float z)
    {
        Cell c;
        if (!CellAt(x, z, scale, resolution, c)) return GetSampleNormal(-2, -2);
        Vec3 n00 = GetSampleNormal(c.x0, c.z0), n10 = GetSampleNormal(c.x1, c.z0);
        Vec3 n01 = GetSampleNormal(c.x0, c.z1), n11 = GetSampleNormal(c.x1, c.z1);
        return (n00 * (1 - c.fx) + n10 * c.fx) * (1 - c.fz) + (n01 * (1 - c.fx) + n11 * c.fx) * c.fz;
    }

    float Terrain::GetSlope(float x, float z)
    {
        float y = Math::Clamp(GetNormal(x, z).y, -1, 1);
        return 90 - std::asin(y) * 57.2957795f;
    }

    void Terrain::ReadHeightTexture()
    {
        if (heightmap && heights) heightmap->GetPixels(heights);
    }

    bool Terrain::LoadHeightmap(const std::string& path, float scale, int bytespersample)
    {
        if (!heights) return false;
        Held<Stream> stream(FileSystem::ReadFile(path));
        if (!stream) return false;
        const int64_t count = int64_t(resolution) * int64_t(resolution);
        const int64_t size = stream->GetSize();
        if (bytespersample == 0)
        {
            if (size == 2 * count) bytespersample = 2;
            else if (size == count) bytespersample = 1;
            else if (size == 3 * count) bytespersample = 3;
            else if (size == 4 * count) bytespersample = 4;
            else if (size == 12 * count) bytespersample = 12;
        }
        bool known = bytespersample == 1 || bytespersample == 2 || bytespersample == 3 || bytespersample == 4 ||
                     bytespersample == 12;
        if (!known || size != count * bytespersample || size > INT32_MAX) return false;
        if (bytespersample == 2)
        {
            // The file's layout is the samples' own: straight in.
            stream->Read(heights, int(size));
        }
        else
        {
            // Converted a band of rows at a time, so that the scratch stays small.
            const int bandrows = std::min(resolution, Size);
            const size_t bandcount = size_t(bandrows) * size_t(resolution);
            std::vector<unsigned char> scratch(bandcount * size_t(bytespersample));
            for (int band = 0; band < resolution / bandrows; ++band)
            {
                stream->Read(scratch.data(), int(scratch.size()));
                const unsigned char* in = scratch.data();
                uint16_t* out = heights + size_t(band) * bandcount;
                for (size_t n = 0; n < bandcount; ++n)
                {
                    double value;
                    if (bytespersample == 1) value = double(float(in[n]) / 255.0f * byteheightscale * scale);
                    else if (bytespersample == 3) value = double(float(in[n * 3]) / 255.0f * 65535.0f);
                    else
                    {
                        float f;
                        std::memcpy(&f, in + n * size_t(bytespersample), sizeof(float));
                        value = double(f * 65535.0f);
                    }
                    out[n] = FileSample(value);
                }
            }
        }
        HeightsLoaded();
        return true;
    }

    void Terrain::HeightsLoaded(bool update)
    {
        // The boxes follow at the next render (or UpdatePatches), as for every deferred edit: a
        // box pass over every sample would cost as much again as reading the samples.
        heightschanged = true;
        for (TerrainPatch* patch : patches)
        {
            if (patch) patch->dirty = true;
        }
        patchesdirty = true;
        if (!update) return;
        // The normals are computed from the height texture, which would otherwise catch up with
        // the samples only at the next render.
        if (heightmap && heights) heightmap->SetPixels(heights);
        UpdateNormals();
        UpdateShape();
    }

    int Terrain::FindPatches(int x, int z, TerrainPatch* found[4])
    {
        if (!ValidSample(x, z)) return 0;
        int px = x / Size, pz = z / Size;
        if (px >= patchgrid || pz >= patchgrid) return 0;
        auto patch = [this](int i, int j) { return patches[size_t(i) * size_t(patchgrid) + size_t(j)]; };
        found[0] = patch(px, pz);
        int count = 1;
        if (z % Size == 0 && pz > 0)
        {
            if (x % Size == 0 && px > 0)
            {
                found[1] = patch(px - 1, pz - 1);
                found[2] = patch(px - 1, pz);
                found[3] = patch(px, pz - 1);
                count = 4;
            }
            else
            {
                found[1] = patch(px, pz - 1);
                count = 2;
            }
        }
        else if (x % Size == 0 && px > 0)
        {
            found[1] = patch(px - 1, pz);
            count = 2;
        }
        // A patch that went early leaves a hole.
        int kept = 0;
        for (int n = 0; n < count; ++n)
        {
            if (found[n]) found[kept++] = found[n];
        }
        return kept;
    }

    void Terrain::UpdatePatches(int x0, int z0, int x1, int z1)
    {
        if (x0 == 0 && z0 == 0 && x1 == resolution - 1 && z1 == resolution - 1)
        {
            patchesdirty = false;
            for (TerrainPatch* patch : patches)
            {
                if (patch) patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
            }
            return;
        }
        // The patches whose meshes (shared borders included) meet the rectangle's samples in the grid.
        x0 = std::max(x0, 0);
        z0 = std::max(z0, 0);
        x1 = std::min(x1, resolution - 1);
        z1 = std::min(z1, resolution - 1);
        if (x0 <= x1 && z0 <= z1)
        {
            // A sample on a border between patches lies in the meshes on both sides.
            int i0 = x0 > 0 && x0 % Size == 0 ? x0 / Size - 1 : x0 / Size;
            int j0 = z0 > 0 && z0 % Size == 0 ? z0 / Size - 1 : z0 / Size;
            int i1 = std::min(patchgrid - 1, x1 / Size), j1 = std::min(patchgrid - 1, z1 / Size);
            for (int i = i0; i <= i1; ++i)
            {
                for (int j = j0; j <= j1; ++j)
                {
                    if (TerrainPatch* patch = patches[size_t(i) * size_t(patchgrid) + size_t(j)]) patch->dirty = true;
                }
            }
        }
        patchesdirty = false;
        for (TerrainPatch* patch : patches)
        {
            if (patch && patch->dirty) patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        }
    }
}

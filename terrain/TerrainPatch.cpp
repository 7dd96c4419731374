// Terrain patches: the five shared meshes, the patch boxes over the samples, and the per-camera
// choice of detail level and material.
#include "terrain/TerrainPatch.h"

#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "terrain/Terrain.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cmath>
#include <vector>

namespace Morvantis
{
    namespace
    {
        constexpr int Size = Terrain::PatchSize;

        // A mesh's vertices by grid position (x, z), 0..64 on both axes.
        class MeshBuilder
        {
        public:
            explicit MeshBuilder(Surface* surface) : surface(surface), indices((Size + 1) * (Size + 1), -1) {}

            int Vertex(int x, int z)
            {
                int& index = indices[x + z * (Size + 1)];
                if (index < 0) index = surface->AddVertex(float(x), 0, float(z), 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
                return index;
            }

            // Added with its normal pointing up, whatever order the corners come in.
            void Triangle(int ax, int az, int bx, int bz, int cx, int cz)
            {
                int a = Vertex(ax, az), b = Vertex(bx, bz), c = Vertex(cx, cz);
                // The y of (b - a) x (c - a).
                int up = (bz - az) * (cx - ax) - (bx - ax) * (cz - az);
                if (up >= 0) surface->AddTriangle(a, b, c);
                else surface->AddTriangle(a, c, b);
            }

        private:
            Surface* surface;
            std::vector<int> indices;
        };
    }

    TerrainPatch::TerrainPatch() : Entity(false)
    {
        classid = TerrainPatchClass;
        SetNavigationMode(true, false);
        renderable = true;
        renderablecount = 1;
    }

    TerrainPatch::~TerrainPatch()
    {
        if (!terrain) return;
        size_t slot = size_t(xindex) * size_t(terrain->patchgrid) + size_t(zindex);
        if (slot < terrain->patches.size() && terrain->patches[slot] == this) terrain->patches[slot] = nullptr;
    }

    std::string TerrainPatch::GetClassName() { return "TerrainPatch"; }

    void TerrainPatch::UpdateAABB(int flags)
    {
        if ((flags & LocalAABB) && terrain)
        {
            int x0 = Size * xindex, z0 = Size * zindex;
            // The mesh reaches the first row and column of the next patch: the box holds them too.
            int x1 = std::min(x0 + Size, terrain->resolution - 1), z1 = std::min(z0 + Size, terrain->resolution - 1);
            uint16_t lo = 65535, hi = 0;
            if (const uint16_t* samples = terrain->heights)
            {
                SampleRange(samples + size_t(z0) * size_t(terrain->resolution) + size_t(x0), x1 - x0 + 1, z1 - z0 + 1,
                            terrain->resolution, lo, hi);
            }
            else
            {
                lo = 0;
            }
            SetHeightRange(lo, hi);
        }
        if ((flags & GlobalAABB) && terrain)
        {
            // The matrix the patch draws with: the terrain's scale, the origin moved by it (the
            // height kept). Set with the box, which follows every change of the terrain's matrix.
            Vec3 s = terrain->scale;
            mat.i = Vec4(s.x, 0, 0, 0);
            mat.j = Vec4(0, s.y, 0, 0);
            mat.k = Vec4(0, 0, s.z, 0);
            mat.t = Vec4(origin.x * s.x, mat.t.y, origin.z * s.z, 1);
            // The box around the eight corners carried into world space by the terrain's matrix.
            const Mat4& m = terrain->mat;
            Vec3 c = (localaabb.min + localaabb.max) * 0.5f, e = (localaabb.max - localaabb.min) * 0.5f;
            Vec3 centre(m.i.x * c.x + m.j.x * c.y + m.k.x * c.z + m.t.x, m.i.y * c.x + m.j.y * c.y + m.k.y * c.z + m.t.y,
                        m.i.z * c.x + m.j.z * c.y + m.k.z * c.z + m.t.z);
            Vec3 half(std::fabs(m.i.x) * e.x + std::fabs(m.j.x) * e.y + std::fabs(m.k.x) * e.z,
                      std::fabs(m.i.y) * e.x + std::fabs(m.j.y) * e.y + std::fabs(m.k.y) * e.z,
                      std::fabs(m.i.z) * e.x + std::fabs(m.j.z) * e.y + std::fabs(m.k.z) * e.z);
            aabb.min = centre - half;
            aabb.max = centre + half;
            aabb.Update();
            recursiveaabbdirty = true;
            SetChangedFlag();
        }
        if (flags & RecursiveAABB)
        {
            recursiveaabb = aabb;
            recursiveaabbdirty = false;
        }
        flags &= ~(LocalAABB | GlobalAABB | RecursiveAABB);
        if (flags) Entity::UpdateAABB(flags);
    }

    void TerrainPatch::SetHeightRange(uint16_t lo, uint16_t hi)
    {
        dirty = false;
        if (!terrain) return;
        float left = float(Size * xindex - terrain->resolution / 2), near = float(Size * zindex - terrain->resolution / 2);
        localaabb.min = Vec3(left, lo / 65535.0f, near);
        localaabb.max = Vec3(left + Size, hi / 65535.0f, near + Size);
        localaabb.Update();
    }

    void TerrainPatch::SampleRange(const uint16_t* first, int width, int rows, int stride, uint16_t& lo, uint16_t& hi)
    {
        unsigned least = lo, most = hi;
        if (width <= 0 || rows <= 0) return;
#ifdef __SSE2__
        // Eight at a time, the last eight of a row overlapping the ones before (min and max do not
        // mind); SSE2 compares signed 16-bit values, so the sign bit is flipped around them.
        if (width >= 8)
        {
            const __m128i flip = _mm_set1_epi16(short(0x8000));
            __m128i low = _mm_set1_epi16(short(least ^ 0x8000)), high = _mm_set1_epi16(short(most ^ 0x8000));
            for (int row = 0; row < rows; ++row)
            {
                const uint16_t* line = first + size_t(row) * size_t(stride);
                for (int n = 0;; n += 8)
                {
                    if (n > width - 8) n = width - 8;
                    __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + n)), flip);
                    low = _mm_min_epi16(low, v);
                    high = _mm_max_epi16(high, v);
                    if (n == width - 8) break;
                }
            }
            alignas(16) uint16_t lows[8], highs[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(low, flip));
            _mm_store_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(high, flip));
            for (int k = 0; k < 8; ++k)
            {
                least = std::min<unsigned>(least, lows[k]);
                most = std::max<unsigned>(most, highs[k]);
            }
            lo = uint16_t(least);
            hi = uint16_t(most);
            return;
        }
#endif
        for (int row = 0; row < rows; ++row)
        {
            const uint16_t* line = first + size_t(row) * size_t(stride);
            for (int n = 0; n < width; ++n)
            {
                least = std::min<unsigned>(least, line[n]);
                most = std::max<unsigned>(most, line[n]);
            }
        }
        lo = uint16_t(least);
        hi = uint16_t(most);
    }

    int TerrainPatch::LevelForDistance(float distance, float scalex)
    {
        float level = Math::Round(distance / (128 * scalex * 5) * 5);
        if (!(level > 0)) return 0;
        return level >= Terrain::LevelCount - 1 ? Terrain::LevelCount - 1 : int(level);
    }

    int TerrainPatch::LevelForZoom(float zoom)
    {
        float t = Math::Clamp(1 - zoom / 10, 0, 1);
        if (!(t > 0)) return 0;
        return std::min(int(Math::Round(t * 5)), Terrain::LevelCount - 1);
    }

    void TerrainPatch::Draw(Camera* camera, bool recursive, bool flag)
    {
        if (!terrain)
        {
            Entity::Draw(camera, recursive, flag);
            return;
        }
        int level;
        if (camera->projectionmode == Camera::Perspective)
            level = LevelForDistance(camera->GetPosition(true).DistanceToPoint(aabb.center), terrain->scale.x);
        else
            level = LevelForZoom(camera->GetZoom());

        if (Surface* mesh = surfaces[level])
        {
            // The meshes are shared with every camera: a water reflection rendered since this
            // camera's Render gave them its own material.
            Material* material = terrain->ChooseMaterial(camera, false);
            if (material && material != mesh->material) mesh->SetMaterial(material);
            camera->AddSurfaceInstance(mesh, mat, color[0], this, false);
        }
        Entity::Draw(camera, recursive, flag);
    }

    Entity* TerrainPatch::Copy(bool, bool) { return nullptr; }

    Entity* TerrainPatch::Instance(bool, bool) { return nullptr; }

    void TerrainPatch::UpdateVertexHeights()
    {
        if (!terrain) return;
        for (Surface* surface : surfaces)
        {
            if (!surface) continue;
            int count = surface->CountVertices();
            for (int v = 0; v < count; ++v)
            {
                Vec3 p = surface->GetVertexPosition(v);
                int x = int(Math::Round(float(Size * xindex) + p.x)), z = int(Math::Round(float(Size * zindex) + p.z));
                surface->SetVertexPosition(v, p.x, terrain->GetHeight(x, z), p.z);
            }
        }
    }

    void TerrainPatch::BuildLevelMesh(Surface* surface, int level)
    {
        if (!surface || level < 0 || level >= Terrain::LevelCount) return;
        MeshBuilder mesh(surface);
        if (level == 0)
        {
            for (int z = 0; z < Size; ++z)
            {
                for (int x = 0; x < Size; ++x)
                {
                    mesh.Triangle(x, z, x, z + 1, x + 1, z + 1);
                    mesh.Triangle(x, z, x + 1, z + 1, x + 1, z);
                }
            }
            return;
        }
        const int step = 1 << level, n = Size / step, half = step / 2;
        // Interior vertex C(i, j) at (half + i * step, half + j * step).
        auto at = [&](int i) { return half + i * step; };
        // 1. Interior cells, cut from C(i, j) to C(i + 1, j + 1).
        for (int j = 0; j + 1 < n; ++j)
        {
            for (int i = 0; i + 1 < n; ++i)
            {
                mesh.Triangle(at(i), at(j), at(i), at(j + 1), at(i + 1), at(j + 1));
                mesh.Triangle(at(i), at(j), at(i + 1), at(j + 1), at(i + 1), at(j));
            }
        }
        // 2. Each unit edge of the border to the ring vertex of its column (or row), and 3. each two
        // neighbouring ring vertices to the border vertex between them. Sides: z = 0, z = 64, x = 0, x = 64.
        for (int side = 0; side < 4; ++side)
        {
            bool alongx = side < 2;
            int edge = (side % 2 == 0) ? 0 : Size;
            int ring = (side % 2 == 0) ? 0 : n - 1;
            auto border = [&](int t, int& x, int& z) {
                x = alongx ? t : edge;
                z = alongx ? edge : t;
            };
            auto ringvertex = [&](int i, int& x, int& z) {
                x = alongx ? at(i) : at(ring);
                z = alongx ? at(ring) : at(i);
            };
            for (int t = 0; t < Size; ++t)
            {
                int ax, az, bx, bz, cx, cz;
                border(t, ax, az);
                border(t + 1, bx, bz);
                ringvertex(t / step, cx, cz);
                mesh.Triangle(ax, az, bx, bz, cx, cz);
            }
            for (int i = 0; i + 1 < n; ++i)
            {
                int ax, az, bx, bz, cx, cz;
                ringvertex(i, ax, az);
                ringvertex(i + 1, bx, bz);
                border((i + 1) * step, cx, cz);
                mesh.Triangle(ax, az, bx, bz, cx, cz);
            }
        }
    }
}

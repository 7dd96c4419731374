// Terrain patches: the five shared meshes, the patch boxes over the samples, and the per-camera
// choice of detail level and material.
#include "terrain/TerrainPatch.h"

#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "scene/Transform.h"
#include "terrain/Terrain.h"

#include <algorithm>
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
        if (terrain)
        {
            size_t slot = size_t(xindex) * size_t(terrain->patchgrid) + size_t(zindex);
            if (slot < terrain->patches.size() && terrain->patches[slot] == this) terrain->patches[slot] = nullptr;
        }
        for (Surface*& surface : surfaces)
        {
            if (surface) surface->Release();
            surface = nullptr;
        }
    }

    std::string TerrainPatch::GetClassName() { return "TerrainPatch"; }

    void TerrainPatch::UpdateAABB(int flags)
    {
        if ((flags & LocalAABB) && terrain)
        {
            dirty = false;
            int x0 = Size * xindex, z0 = Size * zindex;
            // The mesh reaches the first row of the next patch: the box holds it too.
            int x1 = std::min(x0 + Size, terrain->resolution - 1), z1 = std::min(z0 + Size, terrain->resolution - 1);
            uint16_t lo = 65535, hi = 0;
            const uint16_t* samples = terrain->heights;
            if (samples)
            {
                for (int z = z0; z <= z1; ++z)
                {
                    const uint16_t* row = samples + size_t(z) * size_t(terrain->resolution);
                    for (int x = x0; x <= x1; ++x)
                    {
                        lo = std::min(lo, row[x]);
                        hi = std::max(hi, row[x]);
                    }
                }
            }
            else
            {
                lo = 0;
            }
            float left = float(x0 - terrain->resolution / 2), near = float(z0 - terrain->resolution / 2);
            localaabb.min = Vec3(left, lo / 65535.0f, near);
            localaabb.max = Vec3(left + Size, hi / 65535.0f, near + Size);
            localaabb.Update();
        }
        if ((flags & GlobalAABB) && terrain)
        {
            aabb = Transform::AABB(localaabb, terrain, nullptr, true);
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
        Vec3 s = terrain->scale;
        mat = Mat4();
        mat.i = Vec4(s.x, 0, 0, 0);
        mat.j = Vec4(0, s.y, 0, 0);
        mat.k = Vec4(0, 0, s.z, 0);
        mat.t = Vec4(origin.x * s.x, mat.t.y, origin.z * s.z, 1);

        int level;
        if (camera->projectionmode == Camera::Perspective)
            level = LevelForDistance(camera->GetPosition(true).DistanceToPoint(aabb.center), s.x);
        else
            level = LevelForZoom(camera->GetZoom());

        Surface* mesh = surfaces[level];
        if (mesh)
        {
            bool reflection = camera->reflectionowner != nullptr;
            Material* material = nullptr;
            switch (camera->rendermode)
            {
            case 3: material = reflection ? terrain->lowresmaterial : terrain->terrainmaterial; break;
            case 2: material = reflection ? terrain->texturedlowresmaterial : terrain->texturedmaterial; break;
            case 1: material = terrain->solidmaterial; break;
            case 0: material = terrain->wireframematerial; break;
            default: material = mesh->material; break;
            }
            if (material != mesh->material) mesh->SetMaterial(material);
            if (material)
            {
                if (Shader* shader = material->GetShader(0)) shader->SetFloat("terrainsize", terrain->resolution * s.x);
            }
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

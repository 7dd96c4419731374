// The convex hull's face: its vertex loop, plane and orientation.
#include "entities/Face.h"
#include "core/SlotBlocks.h"
#include "core/Debug.h"
#include "entities/ConvexHull.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"
#include "scene/PickInfo.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "math/SpaceCarrier.h"
#include "math/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvantis
{
    bool Face::keepaxes = false;

    namespace
    {
        // Owner class of every brush surface, which the decal pass reads.
        const int BrushOwner = BrushClass;

        // The world size of one texture repeat at scale 1: the material's first texture's size
        // (1024 texels square without one, as the map reader counts it) over 1024 times the
        // material's mapping scale.
        Vec2 TextureSize(Material* material)
        {
            if (!material) return Vec2(1, 1);
            double width = material->GetWidth(), height = material->GetHeight();
            Vec3 scale = material->GetMappingScale();
            return Vec2(float(width / 1024.0 * double(scale.x)), float(height / 1024.0 * double(scale.y)));
        }
    }

    namespace
    {
        // The carriers into and out of a mapping space, kept for the last matrix seen: a brush's faces
        // share one, and each carrier works out an inverse. Keyed by the matrix's bits, so that a
        // result is always the one a new carrier would give. A reference holds until the next matrix.
        struct MappingSpaces
        {
            uint32_t key[16] = {};
            bool valid = false;
            SpaceCarrier toworld = SpaceCarrier(Mat4(), Mat4());
            // Into the space: made when first asked for (FromWorld), as building a brush never does.
            SpaceCarrier fromworld = SpaceCarrier(Mat4(), Mat4());
            bool fromready = false;
            // toworld's two steps as plain rows (i, j, k, t): the matrix, then world's inverse.
            float into[16] = {};
            float out[16] = {};
        };

        // Mat4 * Vec3 on rows i, j, k, t, in the same order of operations, without the value objects.
        inline void CarryPoint(const float* r, float x, float y, float z, float* result)
        {
            result[0] = ((x * r[0] + y * r[4]) + z * r[8]) + r[12];
            result[1] = ((x * r[1] + y * r[5]) + z * r[9]) + r[13];
            result[2] = ((x * r[2] + y * r[6]) + z * r[10]) + r[14];
        }

        // Rows i, j, k, t.
        void Store(const Mat4& matrix, float* values)
        {
            const Vec4* rows[4] = {&matrix.i, &matrix.j, &matrix.k, &matrix.t};
            for (int r = 0; r < 4; ++r)
            {
                values[r * 4] = rows[r]->x, values[r * 4 + 1] = rows[r]->y;
                values[r * 4 + 2] = rows[r]->z, values[r * 4 + 3] = rows[r]->w;
            }
        }

        MappingSpaces& Spaces(const float* values)
        {
            static thread_local MappingSpaces spaces;
            uint32_t key[16];
            std::memcpy(key, values, sizeof key);
            if (!spaces.valid || std::memcmp(key, spaces.key, sizeof key) != 0)
            {
                const float* v = values;
                Mat4 matrix(Vec4(v[0], v[1], v[2], v[3]), Vec4(v[4], v[5], v[6], v[7]), Vec4(v[8], v[9], v[10], v[11]),
                            Vec4(v[12], v[13], v[14], v[15]));
                spaces.toworld = SpaceCarrier(matrix, Mat4());
                spaces.fromready = false;
                std::memcpy(spaces.into, values, sizeof spaces.into);
                static const Mat4 worldinverse = Mat4().Inverse();
                Store(worldinverse, spaces.out);
                std::memcpy(spaces.key, key, sizeof key);
                spaces.valid = true;
            }
            return spaces;
        }

        const SpaceCarrier& FromWorld(MappingSpaces& cache)
        {
            if (!cache.fromready)
            {
                const float* v = cache.into;
                Mat4 matrix(Vec4(v[0], v[1], v[2], v[3]), Vec4(v[4], v[5], v[6], v[7]), Vec4(v[8], v[9], v[10], v[11]),
                            Vec4(v[12], v[13], v[14], v[15]));
                cache.fromworld = SpaceCarrier(Mat4(), matrix);
                cache.fromready = true;
            }
            return cache.fromworld;
        }

        MappingSpaces& Spaces(const Mat4& matrix)
        {
            float values[16];
            Store(matrix, values);
            return Spaces(values);
        }
    }

    // A map makes tens of thousands of faces.
    void* Face::operator new(size_t size) { return SlotBlocks<Face, 48>::New(size); }

    void Face::operator delete(void* memory) { SlotBlocks<Face, 48>::Delete(memory); }

    Face::Face() {}

    Face::~Face()
    {
        PickInfo::Forget(this);
        if (fansurface) fansurface->Release();
        if (material) material->Release();
    }

    Texture* Face::GetTexture(int index) { return textures[index]; }

    Surface* Face::GetSurface()
    {
        if (!fansurface && surfacedue) MakeDueSurface();
        return fansurface;
    }

    void Face::MakeDueSurface()
    {
        if (fansurface || !surfacedue) return;
        Debug::Assert(hull && hull->driver, "A face's surface was made without its brush's graphics driver.");
        fansurface = hull->driver->CreateSurface();
        fansurface->ownerclass = BrushOwner;
        FillSurface();
        // The planes as the last UpdateTexCoords left them: settings changed since are not laid out yet.
        LayOutSurface(mappingspace);
        // Smoothed normals replace the plane's, as UpdateNormals would have written them.
        if (!normals.empty())
        {
            for (size_t i = 0; i < normals.size() && int(i) < fansurface->CountVertices(); ++i)
                fansurface->SetVertexNormal(int(i), normals[i].x, normals[i].y, normals[i].z);
        }
        normals.clear();
        normals.shrink_to_fit();
    }

    Vec2 Face::GetVertexTexCoords(int vertex, int set)
    {
        Surface* surface = GetSurface();
        return surface ? surface->GetVertexTexCoords(vertex, set) : Vec2();
    }

    void Face::SetVertexTexCoords(int vertex, float u, float v, int set)
    {
        if (Surface* surface = GetSurface()) surface->SetVertexTexCoords(vertex, u, v, set);
        if (hull && overlayoffset >= 0 && hull->overlaysurface)
            hull->overlaysurface->SetVertexTexCoords(overlayoffset + vertex, u, v, set);
        if (hull && batchindex >= 0 && batchindex < int(hull->batches.size()))
            hull->batches[batchindex]->SetVertexTexCoords(batchoffset + vertex, u, v, set);
    }

    void Face::SetVertexNormal(int vertex, float x, float y, float z)
    {
        if (fansurface)
        {
            fansurface->SetVertexNormal(vertex, x, y, z);
        }
        else if (surfacedue)
        {
            // Kept on the face until the fan is made; a face whose normals are all its plane's keeps none.
            if (vertex < 0 || vertex >= int(indices.size())) Debug::Error("Invalid vertex indice.");
            Vec3 normal(x, y, z), flat = plane.GetNormal();
            if (normals.empty() && normal.x == flat.x && normal.y == flat.y && normal.z == flat.z) return;
            if (normals.empty()) normals.assign(indices.size(), flat);
            normals[size_t(vertex)] = normal;
        }
        if (hull && overlayoffset >= 0 && hull->overlaysurface)
            hull->overlaysurface->SetVertexNormal(overlayoffset + vertex, x, y, z);
        if (hull && batchindex >= 0 && batchindex < int(hull->batches.size()))
            hull->batches[batchindex]->SetVertexNormal(batchoffset + vertex, x, y, z);
    }

    void Face::SetMaterial(Material* value)
    {
        if (value == material) return;
        if (material) material->Release();
        material = value;
        if (material) material->AddRef();
        if (fansurface) fansurface->SetMaterial(material);
        if (hull) hull->ReleaseBatches();
    }

    void Face::BuildSurface(const Mat4& matrix)
    {
        Debug::Assert(hull && hull->driver, "A face's surface was made without its brush's graphics driver.");
        normals.clear();
        if (!fansurface)
        {
            // Made when something needs it: merging reads the face itself.
            surfacedue = true;
            UpdateTexCoords(matrix);
            return;
        }
        FillSurface();
        UpdateTexCoords(matrix);
    }

    void Face::FillSurface()
    {
        Surface* surface = fansurface;
        surface->Clear();
        surface->SetTexture(textures[0], 0);
        surface->SetTexture(textures[1], 1);
        // The fan in one go: a map builds tens of thousands of faces.
        Vec3 normal = plane.GetNormal();
        size_t count = indices.size();
        std::vector<float> block(count * 8, 0.0f);
        float *positions = block.data(), *flat = positions + count * 3, *secondset = flat + count * 3;
        std::vector<int> fan;
        fan.reserve(count > 2 ? (count - 2) * 3 : 0);
        for (size_t i = 0; i < count; ++i)
        {
            const Vec3& p = hull->vertices[indices[i]];
            positions[i * 3] = p.x, positions[i * 3 + 1] = p.y, positions[i * 3 + 2] = p.z;
            flat[i * 3] = normal.x, flat[i * 3 + 1] = normal.y, flat[i * 3 + 2] = normal.z;
            if (i < texcoords1.size()) secondset[i * 2] = texcoords1[i].x, secondset[i * 2 + 1] = texcoords1[i].y;
            if (i >= 2) fan.insert(fan.end(), {0, int(i) - 1, int(i)});
        }
        surface->AddVertices(int(count), positions, flat, nullptr, secondset, nullptr, nullptr, nullptr);
        surface->AddIndices(int(fan.size()), fan.data());
        surface->SetMaterial(material);
    }

    void Face::SetSelected(bool value)
    {
        if (value == selected) return;
        selected = value;
        if (hull) hull->selectedfaces += value ? 1 : -1;
    }

    bool Face::GetSelected() { return selected; }
    bool Face::Hidden() { return !visible; }
    void Face::Hide()
    {
        // The hull's owed wireframe is made first: made ones keep the faces they were made with.
        if (hull) hull->MakeDueWireframe();
        visible = false;
    }

    void Face::Show()
    {
        if (hull) hull->MakeDueWireframe();
        visible = true;
    }
    void Face::SetSmoothGroups(int mask) { smoothgroups = mask; }
    int Face::GetSmoothGroups() { return smoothgroups; }
    Material* Face::GetMaterial() { return material; }

    Face* Face::Copy()
    {
        // Owned until whole: a copy that runs out of memory goes.
        std::unique_ptr<Face> face(new Face);
        face->plane = plane;
        face->vertexmap = vertexmap;
        face->indices = indices;
        face->axesset = axesset;
        for (int i = 0; i < 2; ++i)
        {
            face->mappingplanes[i] = mappingplanes[i];
            face->baseaxes[i] = baseaxes[i];
        }
        face->textureoffset = textureoffset;
        face->texturescale = texturescale;
        face->texturerotation = texturerotation;
        face->hull = hull;
        face->batchindex = batchindex;
        face->batchoffset = batchoffset;
        face->overlayoffset = overlayoffset;
        face->smoothgroups = smoothgroups;
        face->visible = visible;
        // Still on the source's hull: a material drops that hull's batches.
        face->SetMaterial(material);
        if (fansurface) face->fansurface = fansurface->Copy();
        face->surfacedue = surfacedue;
        face->normals = normals;
        std::memcpy(face->mappingspace, mappingspace, sizeof mappingspace);
        return face.release();
    }

    namespace
    {
        Plane Direction(float a, float b, float c) { return Plane(a, b, c, 0); }
    }

    void Face::UpdateTexCoords(const Mat4& matrix)
    {
        // Each inverse once per matrix rather than once per vertex; the results are the same.
        const SpaceCarrier& toworld = Spaces(matrix).toworld;
        // The normal of the plane carried into world space (its point plays no part).
        Vec3 n = toworld.Vector(plane.GetNormal());
        n /= n.Length();
        if (!keepaxes || !axesset)
        {
            axesset = true;
            float ax = Math::Abs(n.x), ay = Math::Abs(n.y), az = Math::Abs(n.z);
            if (ax > ay && ax > az)
            {
                float sign = n.x >= 0 ? 1.0f : -1.0f;
                baseaxes[0] = Direction(0, 0, sign);
                baseaxes[1] = Direction(0, -1, 0);
            }
            else if (ay > az)
            {
                float sign = n.y >= 0 ? 1.0f : -1.0f;
                baseaxes[0] = Direction(sign, 0, 0);
                baseaxes[1] = Direction(0, 0, -1);
            }
            else
            {
                float sign = n.z >= 0 ? 1.0f : -1.0f;
                baseaxes[0] = Direction(-sign, 0, 0);
                baseaxes[1] = Direction(0, -1, 0);
            }
        }
        mappingplanes[0] = baseaxes[0];
        mappingplanes[1] = baseaxes[1];

        float angle = texturerotation.x;
        if (angle != 0)
        {
            float s = Math::Sin(angle), c = Math::Cos(angle);
            Vec3 u = mappingplanes[0].GetNormal(), v = mappingplanes[1].GetNormal();
            Vec3 ru = u * c + v * s, rv = u * -s + v * c;
            mappingplanes[0] = Plane(ru.x, ru.y, ru.z, mappingplanes[0].d);
            mappingplanes[1] = Plane(rv.x, rv.y, rv.z, mappingplanes[1].d);
        }
        rotatedaxes[0] = mappingplanes[0];
        rotatedaxes[1] = mappingplanes[1];

        texturesize = TextureSize(material);
        float divisors[2] = {texturesize.x * texturescale.x, texturesize.y * texturescale.y};
        for (int i = 0; i < 2; ++i)
        {
            PlaneValues& p = mappingplanes[i];
            p = Plane(p.a / divisors[i], p.b / divisors[i], p.c / divisors[i], p.d / divisors[i]);
            scaledaxes[i] = p;
        }
        mappingplanes[0].d += textureoffset.x;
        mappingplanes[1].d += textureoffset.y;
        // An owed fan lays its coordinates out from these planes in this space when it is made.
        Store(matrix, mappingspace);
        if (fansurface) LayOutSurface(mappingspace);
    }

    void Face::LayOutSurface(const float* space)
    {
        Surface* surface = fansurface;
        MappingSpaces& spaces = Spaces(space);
        const SpaceCarrier& toworld = spaces.toworld;
        const SpaceCarrier& fromworld = FromWorld(spaces);
        Vec3 tangent = fromworld.Vector(mappingplanes[0].GetNormal());
        Vec3 binormal = fromworld.Vector(mappingplanes[1].GetNormal());
        Surface* batch = nullptr;
        if (hull && batchindex >= 0 && batchindex < int(hull->batches.size())) batch = hull->batches[batchindex];
        int count = surface->CountVertices();
        for (int i = 0; i < count; ++i)
        {
            Vec3 w = toworld.Point(surface->GetVertexPosition(i));
            float u = mappingplanes[0].DistanceToPoint(w), v = mappingplanes[1].DistanceToPoint(w);
            surface->SetVertexTexCoords(i, u, v, 0);
            surface->SetVertexBinormal(i, binormal.x, binormal.y, binormal.z);
            surface->SetVertexTangent(i, tangent.x, tangent.y, tangent.z);
            if (batch)
            {
                batch->SetVertexTexCoords(batchoffset + i, u, v, 0);
                batch->SetVertexBinormal(batchoffset + i, binormal.x, binormal.y, binormal.z);
                batch->SetVertexTangent(batchoffset + i, tangent.x, tangent.y, tangent.z);
            }
        }
    }

    void Face::GetPolygon(float* positions, float* normalsout, float* texcoords0, float* secondset, Vec3& tangent,
                          Vec3& binormal, const Mat4* carry)
    {
        if (fansurface)
        {
            int count = fansurface->CountVertices();
            for (int i = 0; i < count; ++i)
            {
                Vec3 p = fansurface->GetVertexPosition(i), n = fansurface->GetVertexNormal(i);
                if (carry) p = *carry * p;
                Vec2 t0 = fansurface->GetVertexTexCoords(i, 0), t1 = fansurface->GetVertexTexCoords(i, 1);
                positions[i * 3] = p.x, positions[i * 3 + 1] = p.y, positions[i * 3 + 2] = p.z;
                normalsout[i * 3] = n.x, normalsout[i * 3 + 1] = n.y, normalsout[i * 3 + 2] = n.z;
                texcoords0[i * 2] = t0.x, texcoords0[i * 2 + 1] = t0.y;
                secondset[i * 2] = t1.x, secondset[i * 2 + 1] = t1.y;
            }
            tangent = count > 0 ? fansurface->GetVertexTangent(0) : Vec3();
            binormal = count > 0 ? fansurface->GetVertexBinormal(0) : Vec3();
            return;
        }
        // What FillSurface and the smoothing would store, value for value, worked out on plain floats in
        // the order the carriers and planes use: a map merges tens of thousands of faces.
        MappingSpaces& spaces = Spaces(mappingspace);
        const SpaceCarrier& fromworld = FromWorld(spaces);
        tangent = fromworld.Vector(mappingplanes[0].GetNormal());
        binormal = fromworld.Vector(mappingplanes[1].GetNormal());
        float carried[16];
        if (carry) Store(*carry, carried);
        // The merge usually carries by the mapping's own matrix: one product serves both.
        bool same = carry && std::memcmp(carried, mappingspace, sizeof carried) == 0;
        const float u[4] = {mappingplanes[0].a, mappingplanes[0].b, mappingplanes[0].c, mappingplanes[0].d};
        const float v[4] = {mappingplanes[1].a, mappingplanes[1].b, mappingplanes[1].c, mappingplanes[1].d};
        const float flat[3] = {plane.a, plane.b, plane.c};
        const Vec3* vertices = hull->vertices.data();
        size_t count = indices.size(), stored = texcoords1.size();
        const int* loop = indices.data();
        for (size_t i = 0; i < count; ++i)
        {
            const Vec3& p = vertices[loop[i]];
            float* position = positions + i * 3;
            float* normal = normalsout + i * 3;
            if (normals.empty())
                normal[0] = flat[0], normal[1] = flat[1], normal[2] = flat[2];
            else
                normal[0] = normals[i].x, normal[1] = normals[i].y, normal[2] = normals[i].z;
            float mapped[3], w[3];
            CarryPoint(spaces.into, p.x, p.y, p.z, mapped);
            CarryPoint(spaces.out, mapped[0], mapped[1], mapped[2], w);
            if (same)
                position[0] = mapped[0], position[1] = mapped[1], position[2] = mapped[2];
            else if (carry)
                CarryPoint(carried, p.x, p.y, p.z, position);
            else
                position[0] = p.x, position[1] = p.y, position[2] = p.z;
            texcoords0[i * 2] = ((u[0] * w[0] + u[1] * w[1]) + u[2] * w[2]) + u[3];
            texcoords0[i * 2 + 1] = ((v[0] * w[0] + v[1] * w[1]) + v[2] * w[2]) + v[3];
            secondset[i * 2] = i < stored ? texcoords1[i].x : 0;
            secondset[i * 2 + 1] = i < stored ? texcoords1[i].y : 0;
        }
    }

    void Face::Orient()
    {
        if (!hull) return;
        const std::vector<Vec3>& positions = hull->vertices;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            if (FindVertex(int(i)) >= 0) continue;
            const Vec3& p = positions[i];
            double distance = double(plane.a) * p.x + double(plane.b) * p.y + double(plane.c) * p.z + double(plane.d);
            if (distance > 0.001)
            {
                Flip();
                return;
            }
        }
    }

    void Face::Flip()
    {
        // A made fan keeps its loop and normals; owed edges read the loop reversed back.
        MakeDueSurface();
        if (hull && hull->edgesdue) flippedsinceowed = !flippedsinceowed;
        int count = int(indices.size());
        for (int& entry : vertexmap)
        {
            if (entry >= 0) entry = count - 1 - entry;
        }
        plane.Invert();
        std::reverse(indices.begin(), indices.end());
    }

    void Face::UpdatePlane()
    {
        if (!hull || indices.size() < 3)
        {
            plane = Plane(0, 0, 0, 0);
            return;
        }
        const std::vector<Vec3>& positions = hull->vertices;
        const Vec3& p0 = positions[indices[0]];
        const Vec3& p1 = positions[indices[1]];
        // The first three corners give the plane. When they lie on one line (a corner left in the middle
        // of an edge, or a repeated corner) the next fan triangle that spans an area does, so that a
        // sound polygon never gets a zero plane that no point test can fail. Cross, Normalize and Dot on
        // plain floats, in their order of operations: every face of a map comes here.
        float n[3] = {0, 0, 0};
        for (size_t k = 1; k + 1 < indices.size(); ++k)
        {
            const Vec3 &a = positions[indices[k]], &b = positions[indices[k + 1]];
            const float u[3] = {a.x - p0.x, a.y - p0.y, a.z - p0.z}, v[3] = {b.x - p0.x, b.y - p0.y, b.z - p0.z};
            n[0] = u[1] * v[2] - v[1] * u[2], n[1] = u[2] * v[0] - v[2] * u[0], n[2] = u[0] * v[1] - v[0] * u[1];
            float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length == 0)
                n[0] = n[1] = n[2] = 0;
            else
                n[0] = n[0] / length, n[1] = n[1] / length, n[2] = n[2] / length;
            if (n[0] != 0 || n[1] != 0 || n[2] != 0) break;
        }
        Vec3 normal(n[0], n[1], n[2]);
        plane = Plane(n[0], n[1], n[2], -((n[0] * p1.x + n[1] * p1.y) + n[2] * p1.z));
        // Every normal of the fan becomes the plane's, made or owed.
        normals.clear();
        if (fansurface)
        {
            int count = fansurface->CountVertices();
            for (int i = 0; i < count; ++i) fansurface->SetVertexNormal(i, normal.x, normal.y, normal.z);
        }
    }

    int Face::FindVertex(int hullvertex)
    {
        if (hullvertex < 0 || hullvertex >= int(vertexmap.size())) return -1;
        return vertexmap[hullvertex];
    }

    int Face::CountVertices() { return int(indices.size()); }

    int Face::AddVertex(int hullvertex)
    {
        // Maps are outside input: an index the hull does not have would write past the vertex map.
        if (hullvertex < 0 || hullvertex >= int(vertexmap.size())) return int(indices.size());
        // A made fan keeps its loop, and owed edges theirs.
        MakeDueSurface();
        if (hull) hull->MakeDueEdges();
        indices.push_back(hullvertex);
        vertexmap[hullvertex] = int(indices.size()) - 1;
        return int(indices.size());
    }

    int Face::GetVertex(int vertex) { return indices[vertex]; }

    void Face::SetTextureOffset(float u, float v) { textureoffset = Vec2(u, v); }
    void Face::SetTextureRotation(float x, float y) { texturerotation = Vec2(x, y); }
    void Face::SetTextureScale(float u, float v) { texturescale = Vec2(u, v); }
    Vec2 Face::GetTextureOffset() { return textureoffset; }
    Vec2 Face::GetTextureRotation() { return texturerotation; }
    Vec2 Face::GetTextureScale() { return texturescale; }

    void Face::SetTextureAxis(const Plane& axis, int index, int mode)
    {
        if (mode == 1)
        {
            // A made fan keeps the coordinates of the planes it was laid out from.
            MakeDueSurface();
            mappingplanes[index] = axis;
            return;
        }
        baseaxes[index] = axis;
        axesset = true;
    }

    Plane Face::GetTextureAxis(int index, int mode) { return mode == 1 ? mappingplanes[index] : baseaxes[index]; }

    int Face::GetIndex()
    {
        if (!hull) return -1;
        for (size_t i = 0; i < hull->faces.size(); ++i)
        {
            if (hull->faces[i] == this) return int(i);
        }
        return -1;
    }
}

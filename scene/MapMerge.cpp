// Static brushes merged into models as the map is read: faces of equal settings within one octree
// node go into one model's surfaces, written in one append per surface once all are read.
#include "scene/Map.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "core/Room.h"
#include "core/System.h"
#include "entities/Brush.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "entities/Model.h"
#include "entities/Sprite.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "math/Mat4.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvantis
{
    Model* Map::GetCollapseModel(Brush* brush)
    {
        if (!brush->world) return CollapseModelAmong(&collapsedmodels, brush);
        OctreeNode* octree = brush->world->octree;
        if (!octree) return CollapseModelAmong(&collapsedmodelsbynode[nullptr], brush);
        Vec3 p = brush->GetPosition(true);
        // A point strictly inside the last leaf found lies in no other node's closed box, so the search
        // from the root finds that leaf again, making nothing on the way: it is skipped.
        if (lastleaf && lastleafroot == octree)
        {
            const AABB& box = lastleaf->box;
            if (p.x > box.min.x && p.y > box.min.y && p.z > box.min.z && p.x < box.max.x && p.y < box.max.y &&
                p.z < box.max.z)
                return CollapseModelAmong(lastleafmodels, brush);
        }
        OctreeNode* node = octree->FindNode(p);
        std::vector<Model*>* candidates = &collapsedmodelsbynode[node];
        lastleaf = node->depth < 1 ? node : nullptr;
        lastleafroot = octree;
        lastleafmodels = candidates;
        return CollapseModelAmong(candidates, brush);
    }

    Model* Map::CollapseModelAmong(std::vector<Model*>* candidates, Brush* brush)
    {
        Vec4 color = brush->GetColor(0);
        for (Model* model : *candidates)
        {
            if (model->collisiontype == brush->collisiontype && model->navigationmode == brush->navigationmode &&
                model->shadowmode == brush->shadowmode && model->GetColor(0) == color &&
                model->GetIntensity(0) == brush->GetIntensity(0) && model->hidden == brush->hidden)
                return model;
        }
        // Room first: the model is the world's from its making, and a failed push would lose it.
        MakeRoom(*candidates);
        Model* model = Model::Create();
        model->collapsedfrombrushes = true;
        model->SetCollisionType(brush->collisiontype);
        model->SetNavigationMode(brush->navigationmode, false);
        model->SetColor(color, 0, false);
        model->SetIntensity(brush->GetIntensity(0), 0, false);
        model->SetShadowMode(brush->shadowmode, false);
        model->shadowmode = brush->shadowmode;
        if (brush->hidden) model->Hide();
        candidates->push_back(model);
        return model;
    }

    namespace
    {
        Vec3 Carry(const Mat4& m, const Vec3& v, float w)
        {
            return Vec3(m.i.x * v.x + m.j.x * v.y + m.k.x * v.z + m.t.x * w, m.i.y * v.x + m.j.y * v.y + m.k.y * v.z + m.t.y * w,
                        m.i.z * v.x + m.j.z * v.y + m.k.z * v.z + m.t.z * w);
        }

        // Carry(m, v, 0) made unit length (Vec3::Length, then each coordinate divided), on plain floats
        // in the same order of operations: the merge carries every face's normal.
        void CarryNormal(const Mat4& m, const float* v, float* out)
        {
            const float w = 0;
            float x = m.i.x * v[0] + m.j.x * v[1] + m.k.x * v[2] + m.t.x * w;
            float y = m.i.y * v[0] + m.j.y * v[1] + m.k.y * v[2] + m.t.y * w;
            float z = m.i.z * v[0] + m.j.z * v[1] + m.k.z * v[2] + m.t.z * w;
            float length = std::sqrt(x * x + y * y + z * z);
            if (length > 0) x = x / length, y = y / length, z = z / length;
            out[0] = x, out[1] = y, out[2] = z;
        }

        // A merged surface's new vertices, gathered before one append: positions, normals, binormals,
        // tangents (3 floats each), both texture sets (2 each) and, when a face has them, colours (4).
        struct Staging
        {
            // Left unset: every value is written by the staging of its face (a missing texture set
            // as zeros), so the block is not cleared first.
            std::unique_ptr<float[]> block;
            size_t capacity = 0;
            float *positions = nullptr, *normals = nullptr, *binormals = nullptr, *tangents = nullptr,
                  *texcoords0 = nullptr, *texcoords1 = nullptr, *colors = nullptr;
            std::unique_ptr<int[]> indices;
            size_t indicecapacity = 0;
            // Per face: which of its vertices a triangle gave a tangent.
            std::vector<unsigned char> finished;

            void Size(size_t vertices, size_t indicecount, bool withcolors)
            {
                size_t n = vertices, floats = n * (withcolors ? 20 : 16);
                if (floats > capacity)
                {
                    block.reset(new float[floats]);
                    capacity = floats;
                }
                if (indicecount > indicecapacity)
                {
                    indices.reset(new int[indicecount]);
                    indicecapacity = indicecount;
                }
                positions = block.get(), normals = positions + n * 3, binormals = normals + n * 3;
                tangents = binormals + n * 3, texcoords0 = tangents + n * 3, texcoords1 = texcoords0 + n * 2;
                colors = withcolors ? texcoords1 + n * 2 : nullptr;
                if (colors) std::fill(colors, colors + n * 4, 1.0f);
            }
        };

        void Put(float* into, size_t v, const Vec3& value)
        {
            float* out = into + v * 3;
            out[0] = value.x, out[1] = value.y, out[2] = value.z;
        }

        // The tangents and binormals UpdateTangentsAndBinormals gives the staged face's vertices in the
        // merged surface, so that the surface need not work them out again: a face's triangles name
        // its own vertices only, so face by face, in triangle order, gives the whole surface's values.
        // A vertex that no triangle gives one keeps its staged value, as there: out.finished tells
        // which; returns how many are left. A made face surface whose indices a script pointed past
        // its own vertices gets nothing here and -1: its merged surface is worked out whole.
        int StageTangents(Staging& out, size_t at, int count, size_t indiceat, int indices, int first)
        {
            if (count <= 0) return 0;
            const int* list = out.indices.get() + indiceat;
            for (int i = 0; i < indices; ++i)
            {
                if (list[i] < first || list[i] - first >= count) return -1;
            }
            int left = count;
            out.finished.assign(size_t(count), 0);
            unsigned char* finished = out.finished.data();
            for (int i = 0; i + 2 < indices; i += 3)
            {
                int a = list[i] - first, b = list[i + 1] - first, c = list[i + 2] - first;
                if (a == b || b == c || a == c) continue;
                if (finished[a] && finished[b] && finished[c]) continue;
                size_t pa = at + size_t(a), pb = at + size_t(b), pc = at + size_t(c);
                float tangent[3], binormal[3];
                if (!Surface::TriangleTangents(out.positions + pa * 3, out.positions + pb * 3, out.positions + pc * 3,
                                               out.texcoords0 + pa * 2, out.texcoords0 + pb * 2, out.texcoords0 + pc * 2,
                                               tangent, binormal))
                    continue;
                for (int v : {a, b, c})
                {
                    if (finished[v]) continue;
                    finished[v] = 1;
                    left -= 1;
                    std::memcpy(out.tangents + (at + size_t(v)) * 3, tangent, sizeof tangent);
                    std::memcpy(out.binormals + (at + size_t(v)) * 3, binormal, sizeof binormal);
                }
            }
            return left;
        }

        // A made face surface read straight from its arrays, with the getters' defaults where one is
        // missing (zero vectors and texture coordinates, white), carried into world space at vertex at.
        void StageSurface(Surface* face, const Mat4& m, Staging& out, size_t at, size_t indiceat, int base)
        {
            int count = face->CountVertices(), indices = face->CountIndices();
            size_t n = size_t(count);
            auto read3 = [](VertexArray* array, int v) {
                float f[3] = {0, 0, 0};
                if (array) std::memcpy(f, array->data->buf + size_t(v) * 12, 12);
                return Vec3(f[0], f[1], f[2]);
            };
            VertexArray* sets[2] = {face->texcoordsarray[0], face->texcoordsarray[1]};
            float* setsout[2] = {out.texcoords0 + at * 2, out.texcoords1 + at * 2};
            for (int set = 0; set < 2; ++set)
            {
                if (sets[set] && count > 0)
                    std::memcpy(setsout[set], sets[set]->data->buf, n * 8);
                else
                    std::fill(setsout[set], setsout[set] + n * 2, 0.0f);
            }
            const unsigned char* bytes =
                face->colorarray ? reinterpret_cast<const unsigned char*>(face->colorarray->data->buf) : nullptr;
            for (int v = 0; v < count; ++v)
            {
                size_t o = at + size_t(v);
                Put(out.positions, o, Carry(m, read3(face->positionarray, v), 1));
                VertexArray* directions[3] = {face->normalarray, face->binormalarray, face->tangentarray};
                float* into[3] = {out.normals, out.binormals, out.tangents};
                for (int k = 0; k < 3; ++k)
                {
                    float d[3] = {0, 0, 0};
                    if (directions[k]) std::memcpy(d, directions[k]->data->buf + size_t(v) * 12, 12);
                    CarryNormal(m, d, into[k] + o * 3);
                }
                if (bytes && out.colors)
                {
                    const unsigned char* c = bytes + size_t(v) * 4;
                    float* rgba = out.colors + o * 4;
                    rgba[0] = 1 - c[0] / 255.0f, rgba[1] = 1 - c[1] / 255.0f, rgba[2] = 1 - c[2] / 255.0f;
                    rgba[3] = c[3] / 255.0f;
                }
            }
            for (int i = 0; i < indices; ++i) out.indices[indiceat + size_t(i)] = base + face->GetIndiceVertex(i);
        }

        // A face whose surface is owed, read from the face itself (the values its surface would hold)
        // and carried as a made one is.
        void StageFace(Face* face, const Mat4& m, Staging& out, size_t at, size_t indiceat, int base, bool facetangents)
        {
            int count = face->CountVertices();
            if (count <= 0) return;
            size_t n = size_t(count);
            float *positions = out.positions + at * 3, *normals = out.normals + at * 3;
            Vec3 tangent, binormal;
            // Positions come out in world space already.
            face->GetPolygon(positions, normals, out.texcoords0 + at * 2, out.texcoords1 + at * 2, tangent, binormal, &m);
            // A flat face's normals are all its plane's: each new one carried, a repeat reused.
            float last[3], lastworld[3] = {0, 0, 0};
            for (size_t v = 0; v < n; ++v)
            {
                float* q = normals + v * 3;
                if (v == 0 || std::memcmp(q, last, sizeof last) != 0)
                {
                    std::memcpy(last, q, sizeof last);
                    CarryNormal(m, q, lastworld);
                }
                std::memcpy(q, lastworld, sizeof lastworld);
            }
            int* list = out.indices.get() + indiceat;
            for (int i = 2; i < count; ++i, list += 3)
                list[0] = base, list[1] = base + i - 1, list[2] = base + i;
            // The face's own tangent and binormal only for the vertices that no triangle gave theirs.
            int indices = count >= 3 ? (count - 2) * 3 : 0;
            if (facetangents && StageTangents(out, at, count, indiceat, indices, base) == 0) return;
            const float facetangent[3] = {tangent.x, tangent.y, tangent.z}, facebinormal[3] = {binormal.x, binormal.y, binormal.z};
            float t[3], b[3];
            CarryNormal(m, facetangent, t);
            CarryNormal(m, facebinormal, b);
            float *binormals = out.binormals + at * 3, *tangents = out.tangents + at * 3;
            for (size_t v = 0; v < n; ++v)
            {
                if (facetangents && out.finished[v]) continue;
                std::memcpy(binormals + v * 3, b, sizeof b);
                std::memcpy(tangents + v * 3, t, sizeof t);
            }
        }

        int MergedVertices(Face* face) { return face->fansurface ? face->fansurface->CountVertices() : face->CountVertices(); }

        int MergedIndices(Face* face)
        {
            if (face->fansurface) return face->fansurface->CountIndices();
            int count = face->CountVertices();
            return count >= 3 ? (count - 2) * 3 : 0;
        }

        // The file name "caulk.mat" in any case, after any folders: String::Lower(FileSystem::StripDir(path))
        // without the copies, as every face of a map asks.
        bool CaulkName(const std::string& path)
        {
            static const char name[] = "caulk.mat";
            size_t slash = path.find_last_of("/\\");
            size_t start = slash == std::string::npos ? 0 : slash + 1;
            if (path.size() - start != sizeof(name) - 1) return false;
            for (size_t i = 0; i < sizeof(name) - 1; ++i)
            {
                if (char(std::tolower(static_cast<unsigned char>(path[start + i]))) != name[i]) return false;
            }
            return true;
        }
    }

    void Map::Merge(Brush* brush)
    {
        // Looked up once per brush, at its first drawn face: an all-caulk brush makes no model.
        Model* model = nullptr;
        // A brush's faces mostly share a material: its name is looked at once for them, and its
        // surface found once.
        Material* last = nullptr;
        bool lastcaulk = false;
        Material* lastsurfacematerial = nullptr;
        int slot = -1;
        for (Face* face : brush->hull->faces)
        {
            if (!face->HasSurface()) continue;
            Material* material = face->fansurface ? face->fansurface->GetMaterial() : face->GetMaterial();
            if (material && material != last)
            {
                last = material;
                lastcaulk = material->caulk || CaulkName(material->path);
            }
            if (material && lastcaulk) continue;
            if (!model)
            {
                model = GetCollapseModel(brush);
                const Mat4& m = brush->GetMatrix(true);
                mergedmatrices.insert(mergedmatrices.end(), {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w,
                                                             m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y, m.t.z, m.t.w});
            }
            if (slot < 0 || material != lastsurfacematerial)
            {
                Surface* surface = model->FindSurface(material);
                if (!surface)
                {
                    surface = model->AddSurface();
                    if (!surface) continue;
                    surface->ownerclass = BrushClass;
                    surface->SetMaterial(material);
                }
                auto found = mergeslots.find(surface);
                if (found == mergeslots.end())
                {
                    found = mergeslots.emplace(surface, int(mergetargets.size())).first;
                    mergetargets.push_back(surface);
                }
                slot = found->second;
                lastsurfacematerial = material;
            }
            // Written by AppendMergedFaces, while the reader still holds the brush.
            bool colors = face->fansurface && face->fansurface->colorarray;
            mergedfaces.push_back(
                {face, slot, mergedmatrices.size() / 16 - 1, MergedVertices(face), MergedIndices(face), colors});
        }
        // The kids stay where they are, at the top level.
        while (!brush->kids.empty()) brush->kids.front()->SetParent(nullptr, true);
    }

    void Map::AppendMergedFaces()
    {
        // Each surface's faces in merge order, the surfaces in the order of their first face: the
        // faces sorted by their surface's place, counted first.
        size_t targets = mergetargets.size();
        std::vector<size_t> starts(targets + 1, 0);
        for (const MergedFace& merged : mergedfaces) starts[size_t(merged.slot) + 1] += 1;
        for (size_t t = 0; t < targets; ++t) starts[t + 1] += starts[t];
        std::vector<size_t> sorted(mergedfaces.size());
        {
            std::vector<size_t> next(starts.begin(), starts.end() - 1);
            for (size_t i = 0; i < mergedfaces.size(); ++i) sorted[next[size_t(mergedfaces[i].slot)]++] = i;
        }
        Staging staging;
        for (size_t slot = 0; slot < targets; ++slot)
        {
            Surface* target = mergetargets[slot];
            const size_t* list = sorted.data() + starts[slot];
            size_t faces = starts[slot + 1] - starts[slot];
            size_t vertices = 0, indices = 0;
            bool colors = false;
            for (size_t n = 0; n < faces; ++n)
            {
                const MergedFace& merged = mergedfaces[list[n]];
                vertices += size_t(merged.vertices);
                indices += size_t(merged.indices);
                colors = colors || merged.colors;
            }
            // Brushes merged past what one surface can number are left out, not the whole map.
            size_t held = size_t(target->CountVertices()), heldindices = size_t(target->CountIndices());
            if (held + vertices > size_t(INT32_MAX / 12) || heldindices + indices > size_t(INT32_MAX / 4))
            {
                System::Print("Error: Map file \"" + path +
                              "\" merges more brush faces into one surface than it can hold.");
                continue;
            }
            staging.Size(vertices, indices, colors);
            int base = target->CountVertices();
            // Face by face tangents give the surface's own only when its triangles are the faces' ones:
            // nothing in it before, and every face whole triangles.
            bool facetangents = base == 0 && target->CountIndices() == 0 && target->drawmode == Surface::Triangles;
            size_t at = 0, indiceat = 0, current = SIZE_MAX;
            Mat4 matrix;
            for (size_t n = 0; n < faces; ++n)
            {
                const MergedFace& merged = mergedfaces[list[n]];
                // The next face's settings are far apart in memory: fetched while this one is written.
                if (n + 1 < faces)
                {
                    const char* next = reinterpret_cast<const char*>(mergedfaces[list[n + 1]].face);
                    for (size_t line = 0; line < sizeof(Face); line += 64) __builtin_prefetch(next + line);
                }
                // A brush's faces follow each other: its matrix is made once for them.
                if (merged.matrix != current)
                {
                    current = merged.matrix;
                    const float* v = mergedmatrices.data() + current * 16;
                    matrix = Mat4(Vec4(v[0], v[1], v[2], v[3]), Vec4(v[4], v[5], v[6], v[7]), Vec4(v[8], v[9], v[10], v[11]),
                                  Vec4(v[12], v[13], v[14], v[15]));
                }
                int first = base + int(at);
                if (merged.indices % 3 != 0) facetangents = false;
                if (merged.face->fansurface)
                {
                    StageSurface(merged.face->fansurface, matrix, staging, at, indiceat, first);
                    if (facetangents && StageTangents(staging, at, merged.vertices, indiceat, merged.indices, first) < 0)
                        facetangents = false;
                }
                else
                {
                    StageFace(merged.face, matrix, staging, at, indiceat, first, facetangents);
                }
                at += size_t(merged.vertices);
                indiceat += size_t(merged.indices);
            }
            target->AddVertices(int(vertices), staging.positions, staging.normals, staging.texcoords0, staging.texcoords1,
                                staging.colors, staging.binormals, staging.tangents);
            target->AddIndices(int(indices), staging.indices.get());
            if (facetangents) target->tangentsdirty = false;
            // The positions were just written: their bounds are cheapest now.
            target->UpdateAABB();
        }
        mergedfaces.clear();
        mergedmatrices.clear();
        mergetargets.clear();
        mergeslots.clear();
    }

    void Map::FinishMergeModel(Model* model, bool refresh)
    {
        if (refresh)
        {
            // Bounds and tangents made at the append are not worked out again.
            for (Surface* surface : model->surfaces) surface->Update();
        }
        // The merged scenery collides as one polygon mesh of all its surfaces.
        if (PhysicsDriver::GetCurrent() && !model->surfaces.empty())
        {
            Shape* shape = nullptr;
            if (model->surfaces.size() > 1)
            {
                // The mesh reads positions and triangles only: the surfaces' own arrays, end to end.
                size_t vertices = 0, count = 0;
                for (Surface* surface : model->surfaces)
                {
                    vertices += size_t(surface->CountVertices()) * 3;
                    count += size_t(surface->CountIndices());
                }
                std::vector<float> positions;
                std::vector<int> indices;
                positions.reserve(vertices);
                indices.reserve(count);
                for (Surface* surface : model->surfaces) surface->AppendMeshArrays(positions, indices);
                shape = PhysicsDriver::GetCurrent()->CreatePolyMeshFromArrays(std::move(positions), std::move(indices));
            }
            else
                shape = Shape::PolyMesh(model->surfaces[0]);
            if (shape)
            {
                model->SetShape(shape);
                shape->Release();
            }
        }
        model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
        model->UpdateOctreeNode(false);
    }
}

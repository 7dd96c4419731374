// The whole-surface geometry operations: tangents, welding, unwelding, normals, transforms,
// merging and texture mapping. Each reads vertices into records and adds them back in order.
#include "graphics/Surface.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "graphics/IndiceArray.h"
#include "graphics/Vertex.h"
#include "graphics/VertexArray.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "math/SpaceCarrier.h"
#include "math/SpaceTransform.h"
#include "render/GraphicsDriver.h"
#include "scene/Transform.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // Groups values whose positions lie within a tolerance, deterministically: a value joins
        // the earliest group whose key matches, found through a grid of cells as large as the
        // tolerance (a tolerant comparison is not an order, so it never keys a map).
        class ToleranceGrid
        {
        public:
            // Coordinate divides by the tolerance, so it must be above 0; both users of the class
            // pass 1 when theirs is not.
            explicit ToleranceGrid(float tolerance) : cell(tolerance) {}

            // Looks through the 27 cells around p and returns the lowest group number that matches
            // accepts, or -1. The neighbours are needed because close values can straddle a
            // border: with a tolerance of 0.5, x = 0.9 falls in cell 1 and x = 1.1 in cell 2.
            template <class Matches> int Find(const Vec3& p, Matches matches)
            {
                Cell centre = CellOf(p);
                int found = -1;
                for (int64_t dx = -1; dx <= 1; ++dx)
                    for (int64_t dy = -1; dy <= 1; ++dy)
                        for (int64_t dz = -1; dz <= 1; ++dz)
                        {
                            auto entry = cells.find(Cell(std::get<0>(centre) + dx, std::get<1>(centre) + dy,
                                                         std::get<2>(centre) + dz));
                            if (entry == cells.end()) continue;
                            for (int group : entry->second)
                            {
                                // Comparing the numbers first spares a call of matches for a group
                                // that could not win, and makes the result independent of the
                                // order in which the cells are visited.
                                if ((found < 0 || group < found) && matches(group)) found = group;
                            }
                        }
                return found;
            }

            // A group is filed under the position it is inserted with and never moved, so the
            // caller must keep comparing against that same position.
            void Insert(const Vec3& p, int group) { cells[CellOf(p)].push_back(group); }

        private:
            typedef std::tuple<int64_t, int64_t, int64_t> Cell;
            double cell;
            std::map<Cell, std::vector<int>> cells;

            int64_t Coordinate(float x) const
            {
                // Floor keeps the cells equally wide across zero: with a cell of 0.5, x = -0.1
                // gives -1 and x = 0.1 gives 0, where truncation would put both in cell 0.
                double c = std::floor(double(x) / cell);
                // Converting a NaN or a huge double to int64_t is undefined, so NaN gets a cell of
                // its own far outside the limits below, and infinities end at plus or minus 1e15.
                // Both leave room for the -1 and +1 steps in Find.
                if (std::isnan(c)) return INT64_MIN / 2;
                const double limit = 1e15;
                return int64_t(c < -limit ? -limit : c > limit ? limit : c);
            }

            Cell CellOf(const Vec3& p) const { return Cell(Coordinate(p.x), Coordinate(p.y), Coordinate(p.z)); }
        };

        // Positions grouped as one when closer than the distance (exactly equal for 0).
        class PositionGroups
        {
        public:
            // The grid is not consulted when the distance is 0, negative or NaN; the 1 only gives
            // it a valid cell size then.
            explicit PositionGroups(float distance) : distance(distance), grid(distance > 0 ? distance : 1) {}

            // The first position of a group stays its key, so groups do not creep along a chain.
            // With a distance of 1 and x = 0, 0.9 and 1.8 in that order, 0.9 joins group 0 but 1.8
            // starts group 1, being 1.8 from the key. Asking again for a known position gives the
            // same group, since groups made later have higher numbers and the lowest match wins.
            int FindOrAdd(const Vec3& p)
            {
                if (!(distance > 0))
                {
                    auto found = exact.find(p);
                    if (found != exact.end()) return found->second;
                    int group = int(keys.size());
                    keys.push_back(p);
                    exact.emplace(p, group);
                    return group;
                }
                int group = grid.Find(p, [&](int g) { return keys[g].DistanceToPoint(p) < distance; });
                if (group >= 0) return group;
                group = int(keys.size());
                keys.push_back(p);
                grid.Insert(p, group);
                return group;
            }

            int Count() const { return int(keys.size()); }

        private:
            float distance;
            ToleranceGrid grid;
            std::map<Vec3, int> exact;
            std::vector<Vec3> keys;
        };

        // The binormal and tangent are not read: a caller that must keep them, such as Unweld,
        // fills them in itself, and others have them worked out again.
        Vertex ReadVertex(Surface* surface, int v)
        {
            Vertex record(surface->GetVertexPosition(v), surface->GetVertexNormal(v), surface->GetVertexTexCoords(v, 0),
                          surface->GetVertexTexCoords(v, 1), surface->GetVertexColor(v));
            int indices[4];
            for (int n = 0; n < 4; ++n)
            {
                indices[n] = surface->GetVertexBoneIndex(v, n);
                record.boneweights[n] = surface->GetVertexBoneWeight(v, n);
            }
            record.boneindices = iVec4(indices[0], indices[1], indices[2], indices[3]);
            return record;
        }

        // Adds the record as a vertex with its bone slots of weight above 0.
        int AddRecord(Surface* surface, const Vertex& record)
        {
            int j = surface->AddVertex(record.position, record.normal, record.texcoords0, record.texcoords1, record.color);
            const int indices[] = {record.boneindices.x, record.boneindices.y, record.boneindices.z, record.boneindices.w};
            for (int n = 0; n < 4; ++n)
            {
                // A slot without weight is left unwritten, so its bone index is not carried over
                // to the new vertex.
                if (record.boneweights[n] > 0)
                {
                    surface->SetVertexBoneWeight(j, n, record.boneweights[n]);
                    surface->SetVertexBoneIndex(j, n, indices[n]);
                }
            }
            return j;
        }
    }

    bool Surface::TriangleTangents(const float* pa, const float* pb, const float* pc, const float* ua, const float* ub,
                                   const float* uc, float* tangent, float* binormal)
    {
        // Worked out on plain floats in the order the vector operations use.
        const float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const float e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        // Solves for the directions in which s and t grow across the triangle. With edges e1 = (1,
        // 0, 0) and e2 = (0, 0, 1) and texture coordinates (0, 0), (1, 0), (0, 1), s1 = t2 = 1 and
        // s2 = t1 = 0, so the tangent is e1 and the binormal is e2.
        float s1 = ub[0] - ua[0], s2 = uc[0] - ua[0], t1 = ub[1] - ua[1], t2 = uc[1] - ua[1];
        float r = 1.0f / (s1 * t2 - s2 * t1);
        if (r == 0) return false;
        // Only the sign of r matters, as the lengths are normalised below. Mirroring the example
        // with ub = (-1, 0) makes r = -1, which turns the tangent to (-1, 0, 0) and leaves the
        // binormal at (0, 0, 1).
        float sign = r < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 3; ++k)
        {
            tangent[k] = (t2 * e1[k] - t1 * e2[k]) * sign;
            binormal[k] = (s1 * e2[k] - s2 * e1[k]) * sign;
        }
        // Three corners sharing one texture coordinate end here, not at the test of r: the
        // determinant is 0, r is infinite and both vectors come out zero. The output arrays have
        // been written by then, so a caller must ignore them when the result is false.
        if ((tangent[0] == 0 && tangent[1] == 0 && tangent[2] == 0) ||
            (binormal[0] == 0 && binormal[1] == 0 && binormal[2] == 0))
            return false;
        // Vec3::Normalize.
        for (float* v : {tangent, binormal})
        {
            float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // Components too small to square in a float can still give a length of 0 here, and
            // dividing by it would store NaN or infinity.
            if (l == 0)
                v[0] = v[1] = v[2] = 0;
            else
                v[0] = v[0] / l, v[1] = v[1] / l, v[2] = v[2] / l;
        }
        return true;
    }

    // Each vertex takes the vectors of the first triangle that yields any; nothing is averaged.
    // For triangles (0, 1, 2) and (2, 1, 3), vertices 0 to 2 follow the first and only vertex 3
    // follows the second. Vertices that no usable triangle reaches are not written.
    bool Surface::UpdateTangentsAndBinormals()
    {
        tangentsdirty = false;
        int vertices = CountVertices();
        std::vector<unsigned char> finished(static_cast<size_t>(vertices), 0);
        int triangles = CountTriangles();
        // Read straight from the banks, as GetTriangleVertex, GetVertexPosition and GetVertexTexCoords
        // would, and worked out on plain floats in the order the vector operations use: merged map
        // surfaces hold tens of thousands of triangles.
        const char* indices = triangles > 0 ? indicearray->data->buf : nullptr;
        const char* positions = positionarray ? positionarray->data->buf : nullptr;
        const char* texcoords = texcoordsarray[0] ? texcoordsarray[0]->data->buf : nullptr;
        auto corner = [&](int i) { return StoredIndice(indices, bytesperindice, size_t(i)); };
        auto position = [&](int v, float* p) { std::memcpy(p, positions + size_t(v) * 12, 12); };
        auto uv = [&](int v, float* t) {
            t[0] = t[1] = 0;
            if (texcoords) std::memcpy(t, texcoords + size_t(v) * 8, 8);
        };
        bool wrote[2] = {false, false};
        // The array is made at the first non-zero value, so a surface without a usable mapping
        // gains no tangent or binormal array. Once the array exists, zeros are written too.
        auto store = [&](VertexArray*& array, int kind, int v, const float* value, bool& written) {
            // SetVertexTangent and SetVertexBinormal: a zero value makes no array.
            if (!array && value[0] == 0 && value[1] == 0 && value[2] == 0) return;
            MakeArray(array, kind, VertexArray::Float, 3, driver);
            std::memcpy(array->data->buf + size_t(v) * 12, value, 12);
            written = true;
        };
        for (int t = 0; t < triangles; ++t)
        {
            int a = corner(t * 3), b = corner(t * 3 + 1), c = corner(t * 3 + 2);
            // A triangle naming one vertex twice has no area and therefore no tangent; its corners
            // stay open for another triangle to fill.
            if (a == b || b == c || a == c) continue;
            // This must come before finished and the positions are touched: both are indexed
            // directly, with no check of their own.
            for (int v : {a, b, c})
            {
                if (v < 0 || v >= vertices) Debug::Error("Invalid vertex indice.");
            }
            if (finished[a] && finished[b] && finished[c]) continue;
            float pa[3], pb[3], pc[3], ua[2], ub[2], uc[2];
            position(a, pa), position(b, pb), position(c, pc);
            uv(a, ua), uv(b, ub), uv(c, uc);
            float tangent[3], binormal[3];
            if (!TriangleTangents(pa, pb, pc, ua, ub, uc, tangent, binormal)) continue;
            for (int v : {a, b, c})
            {
                if (finished[v]) continue;
                finished[v] = 1;
                store(tangentarray, VertexArray::Tangent, v, tangent, wrote[0]);
                store(binormalarray, VertexArray::Binormal, v, binormal, wrote[1]);
            }
        }
        // Marked once after the loop instead of per vertex, and only when something was written,
        // so an untouched array is not flagged as changed.
        if (wrote[0]) tangentarray->SetModified();
        if (wrote[1]) binormalarray->SetModified();
        return true;
    }

    // Walks the index entries, not the vertices: vertices that no index names disappear, and one
    // used by three corners counts three times in its group's average. The index array is
    // rewritten during the walk, but the vertices are replaced only after all have been read.
    void Surface::WeldVertices(float tolerance)
    {
        // The key is the group's first record and is what later records are compared with; it
        // stays fixed while sum grows, so a group does not drift. The count is of index entries.
        struct Group
        {
            Vertex key;
            Vertex sum;
            Vertex last;
            int count = 0;
        };
        std::vector<Group> groups;
        std::map<Vertex, int> exact;
        ToleranceGrid grid(tolerance > 0 ? tolerance : 1);
        int indices = CountIndices();
        for (int i = 0; i < indices; ++i)
        {
            Vertex record = ReadVertex(this, GetIndiceVertex(i));
            int group;
            if (!(tolerance > 0))
            {
                auto found = exact.find(record);
                group = found != exact.end() ? found->second : -1;
            }
            else
            {
                // The grid narrows the candidates by position alone; Vertex::Same then decides on
                // the records.
                group = grid.Find(record.position,
                                  [&](int g) { return Vertex::Same(groups[g].key, record, tolerance); });
            }
            if (group < 0)
            {
                group = int(groups.size());
                Group added;
                added.key = record;
                // The colour sum has to start at zero, because any other starting colour would be
                // mixed into the average.
                added.sum.color = Vec4(0, 0, 0, 0);
                groups.push_back(added);
                if (!(tolerance > 0)) exact.emplace(record, group);
                else grid.Insert(record.position, group);
            }
            Group& g = groups[group];
            g.sum.position += record.position;
            g.sum.normal += record.normal;
            g.sum.texcoords0 += record.texcoords0;
            g.sum.texcoords1 += record.texcoords1;
            g.sum.color += record.color;
            g.last = record;
            g.count += 1;
            // Entry i has already been read, so overwriting it does not disturb the walk. From
            // here until the vertices are rebuilt, the entry holds a group number and not a
            // current vertex.
            SetIndiceVertex(i, group);
        }
        // The index array survives this and already holds group numbers, so the groups must be
        // added in order from an empty surface: group g has to become vertex g.
        DeleteVertexArrays();
        for (const Group& g : groups)
        {
            float m = float(g.count);
            // Turns the sums into means: two entries with red 1 and 0.5 add up to 1.5 and give
            // 0.75.
            Vertex merged(g.sum.position / m, g.sum.normal / m, Vec2(g.sum.texcoords0.x / m, g.sum.texcoords0.y / m),
                          Vec2(g.sum.texcoords1.x / m, g.sum.texcoords1.y / m), g.sum.color);
            merged.color /= m;
            // Bone slots are taken whole from the last record, since bone indices are names and
            // cannot be averaged: the mean of bones 2 and 6 would name bone 4.
            merged.boneweights = g.last.boneweights;
            merged.boneindices = g.last.boneindices;
            AddRecord(this, merged);
        }
        // The rebuilt vertices carry no tangents or binormals, as the records did not hold them.
        UpdateTangentsAndBinormals();
    }

    // Gives every index entry a vertex of its own, entry i naming vertex i. Indices 0, 1, 2, 2, 1,
    // 3 over 4 vertices become 0 to 5 over 6 vertices. Vertices without an index are dropped.
    void Surface::Unweld()
    {
        int indices = CountIndices();
        std::vector<Vertex> records;
        records.reserve(size_t(indices));
        // The new vertex numbers run up to the index count: make room for them first.
        if (indices > 65536) WidenIndices();
        for (int i = 0; i < indices; ++i)
        {
            // Read before SetIndiceVertex replaces the entry below; the old vertices themselves
            // stay until every record has been taken.
            int v = GetIndiceVertex(i);
            Vertex record = ReadVertex(this, v);
            record.binormal = GetVertexBinormal(v);
            record.tangent = GetVertexTangent(v);
            records.push_back(record);
            SetIndiceVertex(i, i);
        }
        DeleteVertexArrays();
        for (const Vertex& record : records)
        {
            int j = AddRecord(this, record);
            SetVertexTangent(j, record.tangent.x, record.tangent.y, record.tangent.z);
            SetVertexBinormal(j, record.binormal.x, record.binormal.y, record.binormal.z);
        }
    }

    // Gives each triangle three vertices carrying its face normal; corner k of triangle t becomes
    // vertex t * 3 + k. Tangents and binormals go with the old arrays and are not rebuilt here:
    // UpdateNormals does that after its calls.
    void Surface::SplitFaces()
    {
        // Only triangles have faces; other primitives keep their vertices.
        if (drawmode != Triangles) return;
        SetModified();
        int triangles = CountTriangles();
        if (triangles * 3 > 65536) WidenIndices();
        std::vector<Vertex> records;
        records.reserve(size_t(triangles) * 3);
        int n = 0;
        for (int t = 0; t < triangles; ++t)
        {
            // Has to be taken before the corner loop, which points the triangle's indices at
            // vertices that are only added at the end.
            Vec3 normal = GetTriangleNormal(t);
            for (int k = 0; k < 3; ++k)
            {
                Vertex record = ReadVertex(this, GetTriangleVertex(t, k));
                record.normal = normal;
                records.push_back(record);
                SetTriangleVertex(t, k, n);
                n += 1;
            }
        }
        // Index slots after the last whole triangle would name vertices that no longer exist.
        if (indicearray) indicearray->data->Resize(triangles * 3 * bytesperindice);
        DeleteVertexArrays();
        for (const Vertex& record : records) AddRecord(this, record);
    }

    // Without mode, triangles smooth together only where they share a vertex. With mode, they
    // smooth wherever corners lie within distance: across all faces from 180 degrees up, not at
    // all from 0 down, and in between only across faces whose normals differ by less than angle.
    // The last two ways replace the surface's vertices, so vertex numbers held by a caller no
    // longer apply.
    void Surface::UpdateNormals(bool mode, float distance, float angle)
    {
        SetModified();
        float coslimit = Math::Cos(Math::Clamp(angle, 0, 180));
        if (!mode)
        {
            std::vector<Vec3> sums(static_cast<size_t>(CountVertices()));
            int triangles = CountTriangles();
            for (int t = 0; t < triangles; ++t)
            {
                Vec3 normal = GetTriangleNormal(t);
                for (int k = 0; k < 3; ++k)
                {
                    int v = GetTriangleVertex(t, k);
                    // The sums are indexed directly, so a bad index must be caught first.
                    CheckVertex(v);
                    sums[size_t(v)] += normal;
                }
            }
            for (int v = 0; v < int(sums.size()); ++v)
            {
                Vec3 n = sums[v].Normalize();
                SetVertexNormal(v, n.x, n.y, n.z);
            }
        }
        else if (angle >= 180)
        {
            // Grouping by position smooths over texture and colour seams, where several vertices
            // share one place.
            PositionGroups positions(distance);
            std::vector<Vec3> sums;
            int triangles = CountTriangles();
            for (int t = 0; t < triangles; ++t)
            {
                Vec3 normal = GetTriangleNormal(t);
                for (int k = 0; k < 3; ++k)
                {
                    int group = positions.FindOrAdd(GetVertexPosition(GetTriangleVertex(t, k)));
                    // New groups are numbered consecutively, so the sums grow by one entry as each
                    // appears.
                    if (group >= int(sums.size())) sums.resize(size_t(group) + 1);
                    sums[group] += normal;
                }
            }
            int count = CountVertices();
            for (int v = 0; v < count; ++v)
            {
                int group = positions.FindOrAdd(GetVertexPosition(v));
                // A vertex used by no triangle may open a new group in this pass; that group has
                // no sum and gets the default vector instead of a read past the end.
                Vec3 n = group < int(sums.size()) ? sums[group].Normalize() : Vec3();
                SetVertexNormal(v, n.x, n.y, n.z);
            }
        }
        else if (angle <= 0)
        {
            SplitFaces();
        }
        else
        {
            // Splitting first gives each corner its own face normal, which the comparison below
            // needs.
            SplitFaces();
            PositionGroups positions(distance);
            std::vector<std::vector<Vec3>> normals;
            int count = CountVertices();
            std::vector<int> groupof(static_cast<size_t>(count));
            for (int v = 0; v < count; ++v)
            {
                int group = positions.FindOrAdd(GetVertexPosition(v));
                if (group >= int(normals.size())) normals.resize(size_t(group) + 1);
                normals[group].push_back(GetVertexNormal(v));
                groupof[v] = group;
            }
            // Every vertex is read before any is written: each sums its position's face normals.
            std::vector<Vec3> results(static_cast<size_t>(count));
            for (int v = 0; v < count; ++v)
            {
                Vec3 own = GetVertexNormal(v), sum;
                for (const Vec3& n : normals[groupof[v]])
                {
                    // Compares cosines, so a larger dot product means a smaller angle. At a box
                    // corner the face normals have dot products of 0: a limit of 60 degrees (0.5)
                    // keeps every face flat, while 100 degrees (about -0.17) blends them.
                    if (own.Dot(n) > coslimit) sum += n;
                }
                results[v] = sum.Normalize();
            }
            for (int v = 0; v < count; ++v) SetVertexNormal(v, results[v]);
            // Joins again the corners that ended up identical; those whose normals differ stay
            // apart and form the hard edge.
            WeldVertices(0);
        }
        UpdateTangentsAndBinormals();
    }

    // Rewrites the vertices in place and rebuilds the bounding box from the new positions in the
    // same pass. Without vertices, the box keeps its old corners.
    void Surface::TransformVertices(const Mat4& matrix)
    {
        Mat4 identity;
        int count = CountVertices();
        for (int v = 0; v < count; ++v)
        {
            Vec3 p = SpaceTransform::Point(GetVertexPosition(v), matrix, identity);
            SetVertexPosition(v, p);
            // Each direction is carried only when its array exists, so moving a surface does not
            // write attributes it never had.
            if (normalarray) SetVertexNormal(v, SpaceTransform::Vector(GetVertexNormal(v), matrix, identity));
            if (binormalarray)
            {
                Vec3 b = SpaceTransform::Vector(GetVertexBinormal(v), matrix, identity);
                SetVertexBinormal(v, b.x, b.y, b.z);
            }
            if (tangentarray)
            {
                Vec3 t = SpaceTransform::Vector(GetVertexTangent(v), matrix, identity);
                SetVertexTangent(v, t.x, t.y, t.z);
            }
            // The box starts at the first vertex so that neither the old box nor the origin is
            // included: vertices at x = 5 and 7 give 5 to 7, not 0 to 7.
            if (v == 0)
            {
                aabb.min = p;
                aabb.max = p;
            }
            else
            {
                aabb.min = Math::Min(aabb.min, p);
                aabb.max = Math::Max(aabb.max, p);
            }
        }
        // The corners were written directly, so Update has to follow the last change to them.
        aabb.Update();
    }

    void Surface::TranslateVertices(float x, float y, float z)
    {
        Mat4 matrix;
        matrix.SetTranslation(x, y, z);
        TransformVertices(matrix);
    }

    void Surface::RotateVertices(float pitch, float yaw, float roll)
    {
        Mat4 matrix;
        matrix.SetEuler(pitch, yaw, roll);
        TransformVertices(matrix);
    }

    // Scales about the origin of the surface's own space, not its centre: with x = 2, a vertex at
    // 3 moves to 6 and one at 0 stays.
    void Surface::ScaleVertices(float x, float y, float z)
    {
        Mat4 matrix;
        matrix.SetScale(Vec3(x, y, z));
        TransformVertices(matrix);
    }

    void Surface::Add(Surface* target, const Mat4& matrix)
    {
        Mat4 identity;
        AppendTo(target, matrix, identity, false);
    }

    // Positions must hold whole vertices of 3 floats. With 12 floats already there, base is 4 and
    // stored indices 0, 1, 2 are appended as 4, 5, 6. No transform is applied.
    void Surface::AppendMeshArrays(std::vector<float>& positions, std::vector<int>& indices)
    {
        size_t vertices = positions.size(), first = indices.size();
        int base = int(vertices / 3);
        positions.resize(vertices + size_t(CountVertices()) * 3);
        // A surface without vertices may have no position array, so it must not be read then.
        if (positions.size() > vertices)
            std::memcpy(positions.data() + vertices, positionarray->data->buf, (positions.size() - vertices) * sizeof(float));
        indices.resize(first + size_t(CountIndices()));
        const char* stored = indices.size() > first ? indicearray->data->buf : nullptr;
        for (size_t i = first; i < indices.size(); ++i) indices[i] = base + StoredIndice(stored, bytesperindice, i - first);
    }

    void Surface::AppendTo(Surface* target, const Mat4& from, const Mat4& to, bool positionsonly)
    {
        int base = target->CountVertices();
        // Read whole first, so that a surface appended to itself copies what it had.
        int count = CountVertices(), indices = CountIndices();
        if (count == 0 && indices == 0) return;
        // The inverse of to once for the whole surface, not once per vertex.
        SpaceCarrier carry(from, to);
        // The matrices may scale, so directions are brought back to unit length. A zero vector,
        // which is what a missing array reads as, stays zero instead of being divided by 0.
        auto normal = [&carry](const Vec3& d) {
            Vec3 v = carry.Vector(d);
            float length = v.Length();
            if (length > 0) v /= length;
            return v;
        };
        // The vector at vertex v of a 3-float array, (0, 0, 0) without one.
        auto read3 = [](VertexArray* array, int v) {
            float f[3] = {0, 0, 0};
            if (array) std::memcpy(f, array->data->buf + size_t(v) * 12, 12);
            return Vec3(f[0], f[1], f[2]);
        };
        // One block: positions, normals, binormals, tangents (3 floats each), both texture sets (2
        // each), colours (4); only the positions when that is all that is asked for.
        size_t n = size_t(count);
        // The 20 floats are 4 x 3 + 2 x 2 + 4. For 10 vertices the parts start at 0, 30, 60, 90,
        // 120, 140 and 160 and end at 200. The vector starts zeroed, so a missing texture set is
        // appended as zeros. With positionsonly the other pointers stay null, which AddVertices
        // takes as defaults.
        std::vector<float> block(positionsonly ? n * 3 : n * 20);
        float* positions = block.data();
        float *normals = nullptr, *binormals = nullptr, *tangents = nullptr, *texcoords[2] = {nullptr, nullptr},
              *colors = nullptr;
        if (!positionsonly)
        {
            normals = positions + n * 3;
            binormals = normals + n * 3;
            tangents = binormals + n * 3;
            texcoords[0] = tangents + n * 3;
            texcoords[1] = texcoords[0] + n * 2;
            colors = texcoords[1] + n * 2;
            for (int set = 0; set < 2; ++set)
            {
                if (texcoordsarray[set] && count > 0) std::memcpy(texcoords[set], texcoordsarray[set]->data->buf, n * 8);
            }
        }
        for (int v = 0; v < count; ++v)
        {
            Vec3 p = carry.Point(read3(positionarray, v));
            float* out = positions + size_t(v) * 3;
            out[0] = p.x, out[1] = p.y, out[2] = p.z;
            if (positionsonly) continue;
            Vec3 directions[3] = {normal(read3(normalarray, v)), normal(read3(binormalarray, v)),
                                  normal(read3(tangentarray, v))};
            float* into[3] = {normals, binormals, tangents};
            for (int k = 0; k < 3; ++k)
            {
                float* d = into[k] + size_t(v) * 3;
                d[0] = directions[k].x, d[1] = directions[k].y, d[2] = directions[k].z;
            }
            float* c = colors + size_t(v) * 4;
            if (colorarray)
            {
                const unsigned char* bytes = reinterpret_cast<const unsigned char*>(colorarray->data->buf) + size_t(v) * 4;
                // Red, green and blue are stored inverted and alpha is not: a byte of 51 reads as
                // 0.8 in red but 0.2 in alpha. AddVertices expects the plain values.
                c[0] = 1 - bytes[0] / 255.0f, c[1] = 1 - bytes[1] / 255.0f, c[2] = 1 - bytes[2] / 255.0f;
                c[3] = bytes[3] / 255.0f;
            }
            else
            {
                c[0] = c[1] = c[2] = c[3] = 1;
            }
        }
        // GetIndiceVertex for each, read straight from the bank: surfaces are appended whole.
        std::vector<int> list(static_cast<size_t>(indices));
        const char* stored = indices > 0 ? indicearray->data->buf : nullptr;
        for (int i = 0; i < indices; ++i) list[size_t(i)] = StoredIndice(stored, bytesperindice, size_t(i));
        // What the target's indices need is made before its vertices grow: running out of memory for
        // it, or for the vertices' own arrays, leaves the target as it was. Wider indices read the same.
        bool wide = int64_t(base) + count > 65536;
        std::unique_ptr<IndiceArray> madeindices;
        if (indices > 0 && !target->indicearray)
            madeindices.reset(target->driver->CreateIndiceArray(7, 4));
        else if (indices > 0 && wide)
            target->WidenIndices();
        target->AddVertices(count, positions, normals, texcoords[0], texcoords[1], colors, binormals, tangents);
        // Ownership passes to the target only once AddVertices has returned; until then the
        // pointer frees the new array if an exception leaves the method.
        if (madeindices)
        {
            target->indicearray = madeindices.release();
            // An empty array widens without a copy.
            if (wide && target->bytesperindice == 2) target->bytesperindice = 4;
        }
        target->AddIndices(indices, list.data(), base);
    }

    // Modes 0, 1, 3 and 4 work vertex by vertex; mode 2 picks an axis for each triangle. Any other
    // mode only scales the coordinates already there, as sx and sy apply in every case.
    void Surface::MapTexCoords(int mode, const Mat4& projector, int set, float sx, float sy)
    {
        Mat4 identity;
        if (mode != 2)
        {
            int count = CountVertices();
            for (int v = 0; v < count; ++v)
            {
                Vec3 q = SpaceTransform::Point(GetVertexPosition(v), identity, projector);
                Vec2 uv = GetVertexTexCoords(v, set);
                if (mode == 0)
                {
                    // Mode 0 moves the existing coordinates themselves, as the point (u, v, 0),
                    // and ignores the vertex position.
                    Vec3 moved = SpaceTransform::Point(Vec3(uv.x, uv.y, 0), identity, projector);
                    uv = Vec2(moved.x, moved.y);
                }
                else if (mode == 1)
                {
                    uv = Vec2(q.x, q.z);
                }
                else if (mode == 3)
                {
                    Vec3 d = q.Normalize();
                    // The direction from the projector's origin gives u from 0 to 1 and v from 1
                    // to 2: straight up (0, 1, 0) maps to (0.5, 1) and straight down to (0.5, 2).
                    uv = Vec2(0.5f * d.x + 0.5f, 1.5f - 0.5f * d.y);
                }
                else if (mode == 4)
                {
                    Vec3 d = q.Normalize();
                    // Only u comes from the direction here; v is the unnormalised height in the
                    // projector's space.
                    uv = Vec2(0.5f * d.x + 0.5f, q.y);
                }
                SetVertexTexCoords(v, uv.x * sx, uv.y * sy, set);
            }
        }
        else
        {
            // Neighbouring triangles may pick different axes, so a shared vertex could need two
            // coordinates. Each corner gets its own vertex first, and the exact weld below joins
            // those that still agree.
            Unweld();
            int triangles = CountTriangles();
            for (int t = 0; t < triangles; ++t)
            {
                Vec3 m = SpaceTransform::Normal(GetTriangleNormal(t), identity, projector);
                float a = Math::Abs(m.x), b = Math::Abs(m.y), c = Math::Abs(m.z);
                // Picks the axis the face points along most, whatever its sign: a normal of (0.2,
                // -0.9, 0.3) gives axis 1 and so the coordinates (q.x, q.z). On ties, y wins over
                // x and z, and z wins over x.
                int axis = a > b ? (a <= c ? 2 : 0) : (c > b ? 2 : 1);
                for (int k = 0; k < 3; ++k)
                {
                    int v = GetTriangleVertex(t, k);
                    Vec3 q = SpaceTransform::Point(GetVertexPosition(v), identity, projector);
                    Vec2 uv = axis == 0 ? Vec2(q.z, q.y) : axis == 1 ? Vec2(q.x, q.z) : Vec2(q.x, q.y);
                    SetVertexTexCoords(v, uv.x * sx, uv.y * sy, set);
                }
            }
            WeldVertices(0);
        }
        UpdateTangentsAndBinormals();
    }

    namespace
    {
        // A x B: A's rows carried by B (x, y and z of each row; B's translation added to A's t).
        Mat4 Carry(const Mat4& a, const Mat4& b)
        {
            // Each row keeps A's w and B's w values are never read, so both matrices are taken to
            // be affine. Only the t row is a point: with B moving by (10, 0, 0) and no rotation,
            // A's t of (1, 0, 0) becomes (11, 0, 0), while i, j and k are unchanged.
            auto row = [&](const Vec4& r, bool point) {
                Vec4 out(r.x * b.i.x + r.y * b.j.x + r.z * b.k.x, r.x * b.i.y + r.y * b.j.y + r.z * b.k.y,
                         r.x * b.i.z + r.y * b.j.z + r.z * b.k.z, r.w);
                if (point)
                {
                    out.x += b.t.x;
                    out.y += b.t.y;
                    out.z += b.t.z;
                }
                return out;
            };
            return Mat4(row(a.i, false), row(a.j, false), row(a.k, false), row(a.t, true));
        }

        // The fourth float of each row (3, 7, 11 and 15) is not written and keeps what the
        // destination held.
        void StoreRows(const Mat4& m, float* floats)
        {
            const Vec4* rows[] = {&m.i, &m.j, &m.k, &m.t};
            for (int r = 0; r < 4; ++r)
            {
                floats[r * 4] = rows[r]->x;
                floats[r * 4 + 1] = rows[r]->y;
                floats[r * 4 + 2] = rows[r]->z;
            }
        }
    }

    void Surface::UpdateBoneMatrices(const Mat4& modelglobal, const std::vector<BoneSlot>& skeleton,
                                     std::vector<float>& matrices, int glslversion, bool storeinbones)
    {
        if (!boneindicesarray) return;
        Mat4 inverse = modelglobal.Inverse();
        // Vertices name bones by a byte: slots past 255 are never used.
        int count = skeleton.size() > 256 ? 256 : int(skeleton.size());
        // The 0 fills only floats that are new. When the same vector is passed again, a slot
        // skipped below keeps its earlier matrix.
        matrices.resize(size_t(count) * 16, 0.0f);
        for (int s = 0; s < count; ++s)
        {
            const BoneSlot& slot = skeleton[size_t(s)];
            // An empty slot still takes up its 16 floats, so the bone numbers stored in the
            // vertices keep matching.
            if (!slot.global || !slot.inversebind) continue;
            // The order matters: inverse bind first, then the bone's global matrix, then out of
            // the model's space. With pure moves along x of -5, 7 and a model at 1, the result is
            // -5 + 7 - 1 = 1, so a bind-pose vertex at 5 goes to 6.
            Mat4 skin = Carry(*slot.inversebind, Carry(*slot.global, inverse));
            // Version 330 writes to the bones alone, 400 to matrices alone, and 400 with
            // storeinbones to both.
            if ((glslversion < 400 || storeinbones) && slot.skin) StoreRows(skin, slot.skin);
            if (glslversion >= 400) StoreRows(skin, &matrices[size_t(s) * 16]);
        }
    }
}

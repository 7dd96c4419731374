// Cutting a brush by a plane into a back and a front piece, each closed by a cap face.
#include "entities/Brush.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "math/Math.h"
#include "math/iVec2.h"
#include "scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace Morvantis
{
    namespace
    {
        // Points of a piece within this distance of each other are one; a piece no thicker is none.
        const float WeldTolerance = 0.001f;

        // What a piece of a face, or a cap face, takes over from its source.
        void CopyFaceSettings(Face* source, Face* target)
        {
            target->SetMaterial(source->GetMaterial());
            for (int k = 0; k < 2; ++k)
            {
                target->mappingplanes[k] = source->mappingplanes[k];
                target->scaledaxes[k] = source->scaledaxes[k];
            }
            target->texturerotation = source->texturerotation;
            target->texturescale = source->texturescale;
            target->textureoffset = source->textureoffset;
            target->smoothgroups = source->smoothgroups;
        }

        Plane Unit(const Plane& plane)
        {
            float length = plane.GetNormal().Length();
            if (length <= 0) return plane;
            return Plane(plane.a / length, plane.b / length, plane.c / length, plane.d / length);
        }

        // Repeats next to each other (across the wrap too) go: merged vertices leave them.
        void DropRepeats(std::vector<int>& loop)
        {
            std::vector<int> kept;
            for (size_t i = 0; i < loop.size(); ++i)
            {
                if (loop[i] != (kept.empty() ? loop.back() : kept.back())) kept.push_back(loop[i]);
            }
            if (kept.size() > 1 && kept.front() == kept.back()) kept.pop_back();
            loop.swap(kept);
        }

        // Brush::Build takes a face's plane from its first three corners: a loop starts at the corner
        // whose triangle with the next two spans the most area, so that a corner a cut left close
        // beside another cannot tilt the plane when the piece is built again.
        void StartAtWidestCorner(std::vector<int>& loop, const std::vector<Vec3>& positions)
        {
            size_t n = loop.size(), best = 0;
            float widest = -1;
            for (size_t i = 0; i < n; ++i)
            {
                const Vec3& a = positions[loop[i]];
                float area = (positions[loop[(i + 1) % n]] - a).Cross(positions[loop[(i + 2) % n]] - a).Length();
                if (area > widest)
                {
                    widest = area;
                    best = i;
                }
            }
            std::rotate(loop.begin(), loop.begin() + best, loop.end());
        }

        // A corner of a source face, or the point where one of its edges crosses the plane.
        struct Corner
        {
            // The source vertex, or -1 for a crossing of the edge between these two.
            int vertex = -1;
            iVec2 edge;
            Vec3 position;
            int side = 0;
            // How far it lies from the plane.
            double off = 0;
        };

        // The points of both pieces, merged as Brush::FindOrAddVertex would merge them. Both pieces
        // take theirs from here, so that a point on the plane is the same point in each.
        struct Points
        {
            std::vector<Vec3> positions;
            std::vector<int> index;
            std::map<iVec2, int> edges;

            int Point(const Vec3& position)
            {
                for (size_t i = 0; i < positions.size(); ++i)
                {
                    if (positions[i].DistanceToPoint(position) < WeldTolerance) return int(i);
                }
                positions.push_back(position);
                return int(positions.size()) - 1;
            }

            int Vertex(int source, const Vec3& position)
            {
                if (index[source] < 0) index[source] = Point(position);
                return index[source];
            }

            int Cut(const iVec2& key, const Vec3& crossing)
            {
                auto found = edges.find(key);
                if (found != edges.end()) return found->second;
                return edges[key] = Point(crossing);
            }
        };

        // One target's working state.
        struct Piece
        {
            Brush* brush = nullptr;
            // Which way the piece lies from the plane: -1 behind, +1 in front.
            int side = 0;
            std::vector<std::pair<Face*, std::vector<int>>> loops;

            // The rims of the hole the pieces of faces leave: every edge that no other loop runs back
            // along, turned round. Each rim is a cap loop; a plane cut gives one.
            std::vector<std::vector<int>> Rims() const
            {
                std::map<std::pair<int, int>, int> runs;
                for (const auto& loop : loops)
                {
                    const std::vector<int>& l = loop.second;
                    for (size_t i = 0; i < l.size(); ++i) ++runs[std::make_pair(l[i], l[(i + 1) % l.size()])];
                }
                std::map<int, int> next;
                for (const auto& run : runs)
                {
                    if (runs.count(std::make_pair(run.first.second, run.first.first))) continue;
                    next[run.first.second] = run.first.first;
                }
                std::vector<std::vector<int>> rims;
                while (!next.empty())
                {
                    std::vector<int> rim;
                    int v = next.begin()->first;
                    while (true)
                    {
                        auto step = next.find(v);
                        if (step == next.end()) break;
                        rim.push_back(v);
                        v = step->second;
                        next.erase(step);
                    }
                    rims.push_back(rim);
                }
                return rims;
            }
        };
    }

    bool Brush::Slice(Plane& plane, Brush* back, Brush* front, Face* capface, float epsilon)
    {
        if (!back && !front) return false;
        // Unit normals before and after the conversion: the conversion carries the plane's nearest
        // point, which is only right for a unit normal, and epsilon is a true distance only then.
        plane = Transform::Plane(Unit(plane), nullptr, this);
        plane = Unit(plane);
        // The plane is no thinner than the merge distance: a corner nearer to it would merge with the
        // points cut beside it, and a piece that thin would fold onto its own cap.
        epsilon = Math::Max(epsilon, WeldTolerance);
        if (!hull->IntersectsPlane(plane, epsilon)) return false;

        int count = hull->CountVertices();
        std::vector<int> side(count);
        std::vector<double> distance(count);
        for (int i = 0; i < count; ++i)
        {
            const Vec3& v = hull->vertices[i];
            distance[i] = double(plane.a) * v.x + double(plane.b) * v.y + double(plane.c) * v.z + double(plane.d);
            side[i] = distance[i] > epsilon ? 1 : (distance[i] < -epsilon ? -1 : 0);
        }
        Piece pieces[2];
        pieces[0].brush = back;
        pieces[0].side = -1;
        pieces[1].brush = front;
        pieces[1].side = 1;
        Points points;
        points.index.assign(count, -1);

        // Each face is walked once into its corners and the points where its edges cross the plane,
        // then split between the pieces along one chord, which both pieces share: its ends are the
        // corners or crossings nearest the plane where the face passes from one side to the other.
        // Corners within epsilon of the plane lie on either side of the chord, never on both: a face
        // nearly in the plane would otherwise be in both pieces over the area between its corners.
        std::vector<Corner> corners;
        for (Face* face : hull->faces)
        {
            int n = face->CountVertices();
            corners.clear();
            int plus = -1, minus = 0;
            for (int i = 0; i < n; ++i)
            {
                int vf = face->GetVertex(i), vg = face->GetVertex(i == 0 ? n - 1 : i - 1);
                int sf = side[vf], sg = side[vg];
                if (sf * sg < 0)
                {
                    // The crossing from the signed distances, which never fails however steeply the
                    // edge meets the plane.
                    Vec3 pf = hull->vertices[vf], pg = hull->vertices[vg];
                    double t = distance[vg] / (distance[vg] - distance[vf]);
                    Corner cut;
                    cut.position = Vec3(float(pg.x + (pf.x - pg.x) * t), float(pg.y + (pf.y - pg.y) * t),
                                        float(pg.z + (pf.z - pg.z) * t));
                    cut.edge = iVec2(Math::Min(vf, vg), Math::Max(vf, vg));
                    corners.push_back(cut);
                }
                Corner corner;
                corner.vertex = vf;
                corner.position = hull->vertices[vf];
                corner.side = sf;
                corner.off = std::fabs(distance[vf]);
                // The first corner of a run in front, where the front part starts.
                if (sf > 0 && sg <= 0 && plus < 0) plus = int(corners.size());
                minus += sf < 0;
                corners.push_back(corner);
            }
            int m = int(corners.size());
            // Split along a chord, or whole: a face on one side only goes to that piece, one all on
            // the plane to neither (the caps cover it).
            int split[2] = {-1, -1};
            if (plus >= 0 && minus > 0)
            {
                // From the start of the run in front, a convex face has in loop order: corners in
                // front, a run on the plane, corners behind, a run on the plane. Each run gives the
                // chord the corner nearest the plane.
                std::rotate(corners.begin(), corners.begin() + plus, corners.end());
                int k = 0;
                auto skip = [&](int beyond) {
                    int from = k;
                    while (k < m && corners[k].side == beyond) ++k;
                    return k > from;
                };
                auto nearest = [&]() {
                    int best = k;
                    while (k < m && corners[k].side == 0)
                    {
                        if (corners[k].off < corners[best].off) best = k;
                        ++k;
                    }
                    return best;
                };
                skip(1);
                split[0] = nearest();
                bool behind = skip(-1);
                split[1] = nearest();
                // A face that changes side more often (not flat) keeps its corners on the plane in
                // both parts.
                if (!behind || k != m || split[1] >= m) split[0] = split[1] = -1;
            }
            for (Piece& piece : pieces)
            {
                if (!piece.brush) continue;
                std::vector<int> taken;
                if (split[0] >= 0)
                {
                    // Back: from the first chord end through the corners behind to the second;
                    // front: from the second through the corners in front back to the first.
                    if (piece.side < 0)
                        for (int i = split[0]; i <= split[1]; ++i) taken.push_back(i);
                    else
                        for (int i = split[1]; i <= split[0] + m; ++i) taken.push_back(i % m);
                }
                else
                {
                    bool beyond = false;
                    for (int i = 0; i < m; ++i)
                    {
                        if (corners[i].side == piece.side) beyond = true;
                        if (corners[i].side == piece.side || corners[i].side == 0) taken.push_back(i);
                    }
                    if (!beyond) continue;
                }
                std::vector<int> loop;
                for (int i : taken)
                {
                    const Corner& c = corners[i];
                    loop.push_back(c.vertex >= 0 ? points.Vertex(c.vertex, c.position)
                                                 : points.Cut(c.edge, c.position));
                }
                DropRepeats(loop);
                if (loop.size() >= 3) piece.loops.push_back(std::make_pair(face, loop));
            }
        }

        // A piece whose cap merged into a line or a point has no volume (a sharp edge shaved thinner
        // than the merge distance across): no piece, and the plane cuts nothing.
        std::vector<std::vector<int>> rims[2];
        for (int p = 0; p < 2; ++p)
        {
            if (!pieces[p].brush) continue;
            rims[p] = pieces[p].Rims();
            bool capped = false;
            for (const std::vector<int>& rim : rims[p]) capped = capped || rim.size() >= 3;
            if (!capped) return false;
        }

        for (int p = 0; p < 2; ++p)
        {
            Piece& piece = pieces[p];
            if (!piece.brush) continue;
            Brush* target = piece.brush;
            // The source's placement, so that the local coordinates below mean the same world positions.
            target->SetMatrix(GetMatrix(true));
            std::vector<int> vertex(points.positions.size(), -1);
            auto place = [&](std::vector<int>& loop) {
                StartAtWidestCorner(loop, points.positions);
                for (int& v : loop)
                {
                    if (vertex[v] < 0) vertex[v] = target->AddVertex(points.positions[v]);
                    v = vertex[v];
                }
            };
            std::vector<std::pair<Face*, Plane>> planes;
            // The cap faces out of the piece: along the normal for the back one.
            Plane outward = piece.side < 0 ? plane : plane.Inverse();
            for (auto& loop : piece.loops)
            {
                Face* pieceface = target->AddFace();
                CopyFaceSettings(loop.first, pieceface);
                place(loop.second);
                for (int v : loop.second) pieceface->AddVertex(v);
                planes.push_back(std::make_pair(pieceface, loop.first->plane));
            }
            for (std::vector<int>& rim : rims[p])
            {
                if (rim.size() < 3) continue;
                place(rim);
                if (BuildCapFace(outward, rim, target, capface))
                    planes.push_back(std::make_pair(target->hull->faces.back(), outward));
            }
            // Brush::Build, with the planes known rather than taken from three corners and oriented:
            // a cap's corners lie only within epsilon of the cutting plane, and a piece of a face as
            // small as the merge distance holds three corners too close together to tilt by. Either
            // could turn a face inward. The pieces of faces keep their source's winding.
            target->ReleaseSurfaces();
            target->hull->Update();
            for (const auto& known : planes) known.first->plane = known.second;
            target->FinishBuild();
        }
        return true;
    }

    bool Brush::BuildCapFace(const Plane& plane, const std::vector<int>& indices, Brush* target, Face* capface)
    {
        std::vector<int> loop = indices;
        DropRepeats(loop);
        if (loop.size() < 3) return false;
        Face* face = target->AddFace();
        if (capface) CopyFaceSettings(capface, face);
        for (int v : loop) face->AddVertex(v);
        face->plane = plane;
        return true;
    }
}

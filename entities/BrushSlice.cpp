// Cutting a brush by a plane into a back and a front piece, each closed by a cap face.
#include "entities/Brush.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "math/Math.h"
#include "math/iVec2.h"
#include "scene/Transform.h"

#include <algorithm>
#include <map>

namespace Morvantis
{
    namespace
    {
        // Vertices of a piece within this distance of each other are one.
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

        void RemoveFace(Brush* target, Face* face)
        {
            target->hull->MakeDueEdges();
            std::vector<Face*>& faces = target->hull->faces;
            faces.erase(std::remove(faces.begin(), faces.end(), face), faces.end());
            delete face;
        }

        // One target's working state.
        struct Piece
        {
            Brush* brush = nullptr;
            std::vector<int> index;
            std::map<iVec2, int> edges;
            std::vector<int> polygon;
            std::vector<int> cap;

            // A vertex on the plane joins the cap as well: one that is on no edge lying in the plane
            // (the plane only passing through it) would otherwise leave the cap open beside it.
            int Vertex(int source, const Vec3& position, bool onplane)
            {
                if (index[source] < 0) index[source] = brush->FindOrAddVertex(position, WeldTolerance);
                if (onplane) cap.push_back(index[source]);
                return index[source];
            }

            int Cut(const iVec2& key, const Vec3& crossing)
            {
                auto found = edges.find(key);
                int v = found != edges.end() ? found->second : brush->FindOrAddVertex(crossing, WeldTolerance);
                edges[key] = v;
                cap.push_back(v);
                return v;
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
        pieces[1].brush = front;
        for (Piece& piece : pieces)
        {
            piece.index.assign(count, -1);
            if (piece.brush) piece.brush->SetMatrix(GetMatrix(true));
        }
        Piece& b = pieces[0];
        Piece& f = pieces[1];

        for (Face* face : hull->faces)
        {
            b.polygon.clear();
            f.polygon.clear();
            int n = face->CountVertices();
            for (int i = 0; i < n; ++i)
            {
                int vf = face->GetVertex(i), vg = face->GetVertex(i == 0 ? n - 1 : i - 1);
                Vec3 pf = GetVertexPosition(vf), pg = GetVertexPosition(vg);
                int sf = side[vf], sg = side[vg];
                if (sf == 0 && sg == 0)
                {
                    for (Piece* piece : {&b, &f})
                    {
                        if (!piece->brush) continue;
                        piece->polygon.push_back(piece->Vertex(vf, pf, true));
                    }
                }
                else if (sf + sg >= 1 || sf + sg <= -1)
                {
                    Piece& piece = sf + sg >= 1 ? f : b;
                    if (!piece.brush) continue;
                    if (sg == 0) piece.polygon.push_back(piece.Vertex(vg, pg, true));
                    piece.polygon.push_back(piece.Vertex(vf, pf, sf == 0));
                }
                else
                {
                    // Opposite sides: the crossing from the signed distances, which never fails
                    // however steeply the edge meets the plane.
                    double t = distance[vg] / (distance[vg] - distance[vf]);
                    Vec3 c(float(pg.x + (pf.x - pg.x) * t), float(pg.y + (pf.y - pg.y) * t),
                           float(pg.z + (pf.z - pg.z) * t));
                    iVec2 key(Math::Min(vf, vg), Math::Max(vf, vg));
                    int cb = b.brush ? b.Cut(key, c) : -1;
                    int cf = f.brush ? f.Cut(key, c) : -1;
                    if (sf == -1)
                    {
                        if (b.brush)
                        {
                            b.polygon.push_back(cb);
                            b.polygon.push_back(b.Vertex(vf, pf, false));
                        }
                        if (f.brush) f.polygon.push_back(cf);
                    }
                    else
                    {
                        if (f.brush)
                        {
                            f.polygon.push_back(cf);
                            f.polygon.push_back(f.Vertex(vf, pf, false));
                        }
                        if (b.brush) b.polygon.push_back(cb);
                    }
                }
            }
            for (Piece* piece : {&b, &f})
            {
                if (!piece->brush || piece->polygon.size() < 3) continue;
                Face* pieceface = piece->brush->AddFace();
                CopyFaceSettings(face, pieceface);
                const std::vector<int>& polygon = piece->polygon;
                int previous = polygon.back();
                for (int v : polygon)
                {
                    if (v != previous) pieceface->AddVertex(v);
                    previous = v;
                }
                if (pieceface->CountVertices() < 3) RemoveFace(piece->brush, pieceface);
            }
        }
        for (Piece* piece : {&b, &f})
        {
            if (!piece->brush) continue;
            BuildCapFace(plane, piece->cap, piece->brush, capface);
            piece->brush->Build();
        }
        return true;
    }

    bool Brush::BuildCapFace(const Plane& plane, const std::vector<int>& indices, Brush* target, Face* capface)
    {
        if (indices.size() < 3) return false;
        Face* face = target->AddFace();
        if (capface) CopyFaceSettings(capface, face);
        Mat4 frame;
        frame.AlignToVector(plane.GetNormal(), 2);
        const Mat4 identity;
        std::vector<Vec3> points;
        for (int v : indices) points.push_back(Transform::Point(target->GetVertexPosition(v), identity, frame));
        Vec3 lo = points[0], hi = points[0];
        for (const Vec3& p : points)
        {
            lo = Vec3(Math::Min(lo.x, p.x), Math::Min(lo.y, p.y), 0);
            hi = Vec3(Math::Max(hi.x, p.x), Math::Max(hi.y, p.y), 0);
        }
        float cx = lo.x + (hi.x - lo.x) * 0.5f, cy = lo.y + (hi.y - lo.y) * 0.5f;
        std::map<float, int> around;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            Vec3 d = Vec3(points[i].x - cx, points[i].y - cy, 0).Normalize();
            around[Math::ATan2(d.y, d.x)] = indices[i];
        }
        if (around.size() <= 2)
        {
            // A cap with no area would leave a face without vertices in the piece.
            RemoveFace(target, face);
            return false;
        }
        for (const auto& entry : around) face->AddVertex(entry.second);
        return true;
    }
}

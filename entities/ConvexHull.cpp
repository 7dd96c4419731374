// The convex hull: its upkeep, its tests and its ready-made shapes. Its render data (face
// surfaces, batches, the wireframe) is in ConvexHullSurfaces.cpp.
#include "entities/ConvexHull.h"
#include "core/Held.h"

#include "core/Debug.h"
#include "core/SlotBlocks.h"
#include "entities/Edge.h"
#include "entities/Face.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "scene/PickInfo.h"

namespace Morvantis
{
    namespace
    {
        // How far outside another face plane a crossing point may lie and still be on the hull.
        const float PlaneTolerance = 0.0001f;
    }

    ConvexHull::~ConvexHull()
    {
        if (linesurface) linesurface->Release();
        if (overlaysurface) overlaysurface->Release();
        linesurface = overlaysurface = nullptr;
        // The faces go too: their places in the batches need no resetting first.
        for (Surface* batch : batches) batch->Release();
        batches.clear();
        // The hull owns its faces. The edge list holds only pointers into one block, so it is
        // cleared and the block itself is destroyed by DeleteEdges.
        for (Face* face : faces) delete face;
        edges.clear();
        DeleteEdges();
    }

    namespace
    {
        // A box's twelve edges, the block most hulls of a map get, take slots of shared blocks; blocks of
        // other sizes come from the heap.
        struct BoxEdges
        {
            alignas(Edge) unsigned char bytes[12 * sizeof(Edge)];
        };
        typedef SlotBlocks<BoxEdges, 32> EdgeSlots;
    }

    // Undoes NewEdges: the edges were built in place in raw memory, so each destructor is called
    // by hand, last edge first, before the block goes back. The pointers in the edge list dangle
    // afterwards, so callers clear that list first.
    void ConvexHull::DeleteEdges()
    {
        if (!edgeblock) return;
        for (size_t i = edgeblocksize; i > 0; --i) edgeblock[i - 1].~Edge();
        EdgeSlots::Delete(edgeblock);
        edgeblock = nullptr;
        edgeblocksize = 0;
    }

    // Replaces all edges by count fresh ones in a single block and returns its start, or null for
    // a count of 0. Edge pointers taken before the call are no longer valid.
    Edge* ConvexHull::NewEdges(size_t count)
    {
        edges.clear();
        DeleteEdges();
        if (count > 0)
        {
            Edge* block = static_cast<Edge*>(EdgeSlots::New(count * sizeof(Edge)));
            for (size_t i = 0; i < count; ++i) new (block + i) Edge;
            // Recorded before the list grows: if reserve runs out of memory, the hull already owns
            // the block and its destructor frees it.
            edgeblock = block;
            edgeblocksize = count;
        }
        edges.reserve(count);
        for (size_t i = 0; i < count; ++i) edges.push_back(edgeblock + i);
        return edgeblock;
    }

    void* ConvexHull::operator new(size_t size) { return SlotBlocks<ConvexHull, 32>::New(size); }

    void ConvexHull::operator delete(void* memory) { SlotBlocks<ConvexHull, 32>::Delete(memory); }

    ConvexHull* ConvexHull::Create() { return new ConvexHull; }

    // Tests whether the segment meets the hull's surface on this face: it finds the crossing with
    // the face's plane, then wants that point behind all other planes, within the tolerance. The
    // face's own plane is left out, as the point lies on it. The crossing is written only on
    // success.
    bool ConvexHull::EntersThrough(Face* face, const Vec3& p0, const Vec3& p1, Vec3& crossing)
    {
        Vec3 point;
        if (!face->plane.IntersectsLine(p0, p1, point)) return false;
        for (Face* other : faces)
        {
            if (other != face && other->plane.DistanceToPoint(point) > PlaneTolerance) return false;
        }
        crossing = point;
        return true;
    }

    // Tries the faces in list order and reports the first one whose surface the segment crosses;
    // pick stays untouched when there is none. A face without a material can be picked, in shadow
    // tests too.
    bool ConvexHull::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, bool, bool shadowtest, float)
    {
        for (Face* face : faces)
        {
            Material* material = face->GetMaterial();
            if (material && !material->GetPickMode()) continue;
            if (material && shadowtest && !material->GetShadowMode()) continue;
            Vec3 crossing;
            if (!EntersThrough(face, p0, p1, crossing)) continue;
            pick.face = face;
            pick.position = crossing;
            pick.normal = face->plane.GetNormal();
            return true;
        }
        return false;
    }

    ConvexHull* ConvexHull::Copy()
    {
        // Owed edges are gathered here so that the loop below has real ones to copy; the new hull
        // then starts with its edges made.
        MakeDueEdges();
        // Held until whole: a copy that runs out of memory lets the hull and the faces copied so far go.
        Held<ConvexHull> hull(new ConvexHull);
        hull->aabb = aabb;
        hull->vertices = vertices;
        hull->driver = driver;
        hull->faces.reserve(faces.size());
        for (Face* face : faces)
        {
            Face* copy = face->Copy();
            copy->hull = hull;
            // The copy has no batches until they are built for it.
            copy->batchindex = -1;
            copy->batchoffset = -1;
            hull->faces.push_back(copy);
        }
        Edge* copies = hull->NewEdges(edges.size());
        for (size_t e = 0; e < edges.size(); ++e)
        {
            Edge* edge = edges[e];
            Edge* copy = copies + e;
            copy->vertex0 = edge->vertex0;
            copy->vertex1 = edge->vertex1;
            // Edges point at faces of the source hull, so each is carried over by its index: faces
            // were copied in order, and face 3 here matches face 3 there. An edge with one face
            // keeps null on the other side.
            int index0 = edge->face0 ? edge->face0->GetIndex() : -1;
            int index1 = edge->face1 ? edge->face1->GetIndex() : -1;
            copy->face0 = index0 >= 0 ? hull->faces[index0] : nullptr;
            copy->face1 = index1 >= 0 ? hull->faces[index1] : nullptr;
        }
        // Copied whole, so that the faces' overlay offsets stay valid; an owed one is owed by the copy.
        if (linesurface) hull->linesurface = linesurface->Copy();
        if (overlaysurface) hull->overlaysurface = overlaysurface->Copy();
        hull->wireframedue = wireframedue;
        return hull.Give();
    }

    // Moves the vertices and the bounding box by the offset. The face planes are not touched, so
    // UpdatePlanes or Update has to follow before the point and line tests are used.
    void ConvexHull::Translate(float x, float y, float z)
    {
        // The surfaces stay where they were made.
        MakeDueWireframe();
        MakeDueFaceSurfaces(-1);
        Vec3 offset(x, y, z);
        for (Vec3& v : vertices) v = v + offset;
        aabb.min = aabb.min + offset;
        aabb.max = aabb.max + offset;
        aabb.center = aabb.center + offset;
    }

    // Scales about the centre of the bounding box, so the hull grows or shrinks in place. Vertices
    // go through SetVertexPosition, which moves the surfaces made from them too. As in Translate,
    // the planes keep their old values until they are updated.
    void ConvexHull::Scale(float x, float y, float z)
    {
        // A copy, since the box is rewritten below while the lambda still refers to the centre.
        Vec3 c = aabb.center;
        auto scaled = [&](const Vec3& v) {
            return Vec3((v.x - c.x) * x + c.x, (v.y - c.y) * y + c.y, (v.z - c.z) * z + c.z);
        };
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            Vec3 v = scaled(vertices[i]);
            SetVertexPosition(int(i), v.x, v.y, v.z, true);
        }
        Vec3 a = scaled(aabb.min), b = scaled(aabb.max);
        // A negative factor swaps the ends: a box from 0 to 4 has its centre at 2, and a factor of
        // -2 maps 0 to 6 and 4 to -2, so the smaller and larger are picked afresh.
        aabb.min = Vec3(Math::Min(a.x, b.x), Math::Min(a.y, b.y), Math::Min(a.z, b.z));
        aabb.max = Vec3(Math::Max(a.x, b.x), Math::Max(a.y, b.y), Math::Max(a.z, b.z));
        aabb.Update();
    }

    Face* ConvexHull::GetFace(int index)
    {
        if (index < 0 || index >= int(faces.size())) Debug::Error("Face index out of range.");
        return faces[index];
    }

    int ConvexHull::CountVertices() { return int(vertices.size()); }

    int ConvexHull::AddVertex(float x, float y, float z)
    {
        // Room for a box's corners at once: a map's brushes add theirs one by one.
        if (vertices.capacity() == 0) vertices.reserve(8);
        vertices.push_back(Vec3(x, y, z));
        // Each face keeps one map entry per hull vertex; the new vertex belongs to no face yet,
        // hence -1.
        for (Face* face : faces) face->vertexmap.push_back(-1);
        return int(vertices.size()) - 1;
    }

    Face* ConvexHull::AddFace()
    {
        // Edges owed from earlier are gathered before the list grows, so that they don't include
        // the new face. Edges already made are not extended by it either; BuildEdges does that.
        MakeDueEdges();
        Face* face = new Face;
        face->hull = this;
        face->vertexmap.assign(vertices.size(), -1);
        if (faces.capacity() == 0) faces.reserve(8);
        faces.push_back(face);
        return face;
    }

    Edge* ConvexHull::FindEdge(int a, int b)
    {
        MakeDueEdges();
        for (Edge* edge : edges)
        {
            if ((edge->vertex0 == a && edge->vertex1 == b) || (edge->vertex0 == b && edge->vertex1 == a)) return edge;
        }
        return nullptr;
    }

    void ConvexHull::UpdateAABB()
    {
        if (!vertices.empty())
        {
            // Math::Min and Math::Max on plain floats: every brush of a map comes here.
            float low[3] = {vertices[0].x, vertices[0].y, vertices[0].z}, high[3] = {low[0], low[1], low[2]};
            for (const Vec3& v : vertices)
            {
                const float p[3] = {v.x, v.y, v.z};
                for (int k = 0; k < 3; ++k)
                {
                    low[k] = low[k] < p[k] ? low[k] : p[k];
                    high[k] = p[k] > high[k] ? p[k] : high[k];
                }
            }
            aabb.min = Vec3(low[0], low[1], low[2]);
            aabb.max = Vec3(high[0], high[1], high[2]);
        }
        aabb.Update();
    }

    void ConvexHull::UpdatePlanes()
    {
        for (Face* face : faces) face->UpdatePlane();
    }

    // Brings planes and box in line with the vertices. Edges are made, or marked as owed, only
    // when there are none: after a change to the faces of a hull that has edges, BuildEdges must
    // be called.
    void ConvexHull::Update()
    {
        if (edges.empty() && !edgesdue)
        {
            if (oweedges)
            {
                // As BuildEdges would: a line surface owed keeps the edges it was owed with.
                MakeDueWireframe();
                edgesdue = true;
            }
            else
                BuildEdges();
        }
        // The permission to owe edges holds for one Update only.
        oweedges = false;
        UpdatePlanes();
        UpdateAABB();
    }

    int ConvexHull::CountFaces() { return int(faces.size()); }

    // Moves one vertex and its copies. The wireframe shares the hull's vertex numbers, while
    // overlay, fan and batch surfaces hold one copy per face, found through the face's local index
    // and its offset: a box corner lies in three faces and so has three copies. Planes and box are
    // not updated.
    void ConvexHull::SetVertexPosition(int index, float x, float y, float z, bool updatesurfaces)
    {
        // Owed face surfaces are made first, so that they hold what made ones would: the position below
        // and the texture coordinates from before. An owed wireframe made later reads the same positions.
        MakeDueFaceSurfaces(index);
        vertices[index] = Vec3(x, y, z);
        if (linesurface && index < linesurface->CountVertices()) linesurface->SetVertexPosition(index, x, y, z);
        if (!updatesurfaces) return;
        for (Face* face : faces)
        {
            int local = face->FindVertex(index);
            if (local < 0) continue;
            if (overlaysurface && face->visible && face->overlayoffset >= 0)
                overlaysurface->SetVertexPosition(face->overlayoffset + local, x, y, z);
            if (face->fansurface) face->fansurface->SetVertexPosition(local, x, y, z);
            if (face->batchindex >= 0 && face->batchindex < int(batches.size()))
                batches[face->batchindex]->SetVertexPosition(face->batchoffset + local, x, y, z);
        }
    }

    bool ConvexHull::IntersectsPoint(const Vec3& p) { return IntersectsPoint(p.x, p.y, p.z, 0); }

    bool ConvexHull::IntersectsPoint(const Vec3& p, float radius) { return IntersectsPoint(p.x, p.y, p.z, radius); }

    // A point is inside when it lies no further than radius in front of every plane. For a box 2
    // wide, x = 1.5 is 0.5 outside: refused with radius 0, accepted with 0.5. Near corners this is
    // generous, as each plane is judged alone. A hull without faces accepts every point.
    bool ConvexHull::IntersectsPoint(float x, float y, float z, float radius)
    {
        for (Face* face : faces)
        {
            if (face->plane.DistanceToPoint(x, y, z) > radius) return false;
        }
        return true;
    }

    bool ConvexHull::IntersectsLine(const Vec3& p0, const Vec3& p1)
    {
        if (!aabb.IntersectsLine(p0, p1, 0)) return false;
        // A segment that lies wholly inside crosses no face, so the ends are tested before the
        // faces.
        if (IntersectsPoint(p0) || IntersectsPoint(p1)) return true;
        Vec3 crossing;
        for (Face* face : faces)
        {
            if (EntersThrough(face, p0, p1, crossing)) return true;
        }
        return false;
    }

    // Runs from cheap to costly: bounding boxes, the centre with the box's radius as reach, then
    // points of each in the other, and last the edges of each against the other. The order changes
    // only the cost, except that the two early refusals must come first.
    bool ConvexHull::IntersectsAABB(const AABB& box)
    {
        if (!aabb.IntersectsAABB(box)) return false;
        const Vec3 &lo = box.min, &hi = box.max, &c = box.center;
        if (!IntersectsPoint(c.x, c.y, c.z, box.radius)) return false;
        if (IntersectsPoint(c)) return true;
        const Vec3 corners[8] = {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(lo.x, lo.y, hi.z),
                                 Vec3(hi.x, lo.y, hi.z), Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, hi.y, lo.z),
                                 Vec3(lo.x, hi.y, hi.z), Vec3(hi.x, hi.y, hi.z)};
        for (const Vec3& corner : corners)
        {
            if (IntersectsPoint(corner)) return true;
        }
        // Covers a small hull, or one corner of it, inside the box, where none of the box's own
        // corners is in the hull.
        for (const Vec3& v : vertices)
        {
            if (box.IntersectsPoint(v)) return true;
        }
        // The box's edges: the bottom rectangle, the top one, then the four uprights.
        for (float y : {lo.y, hi.y})
        {
            const Vec3 ring[4] = {Vec3(lo.x, y, lo.z), Vec3(hi.x, y, lo.z), Vec3(hi.x, y, hi.z), Vec3(lo.x, y, hi.z)};
            for (int i = 0; i < 4; ++i)
            {
                // The remainder closes the ring: at i = 3 the last corner is joined to corner 0.
                if (IntersectsLine(ring[i], ring[(i + 1) % 4])) return true;
            }
        }
        const float uprights[4][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {lo.x, hi.z}, {hi.x, hi.z}};
        for (const auto& xz : uprights)
        {
            if (IntersectsLine(Vec3(xz[0], lo.y, xz[1]), Vec3(xz[0], hi.y, xz[1]))) return true;
        }
        MakeDueEdges();
        for (Edge* edge : edges)
        {
            if (box.IntersectsLine(vertices[edge->vertex0], vertices[edge->vertex1], 0)) return true;
        }
        return false;
    }

    // Eight corners are enough: a convex hull that holds all of them holds everything between. The
    // bits of the counter choose the sides, so corner 5 (binary 101) is high x, low y, high z.
    bool ConvexHull::ContainsAABB(const AABB& box)
    {
        const Vec3 &lo = box.min, &hi = box.max;
        for (int corner = 0; corner < 8; ++corner)
        {
            Vec3 p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
            if (!IntersectsPoint(p)) return false;
        }
        return true;
    }

    // Compares the coordinates of both hulls directly, so they must be given in the same space.
    bool ConvexHull::IntersectsConvexHull(ConvexHull* other)
    {
        if (!aabb.IntersectsAABB(other->aabb)) return false;
        MakeDueEdges();
        other->MakeDueEdges();
        for (const Vec3& v : vertices)
        {
            if (other->IntersectsPoint(v)) return true;
        }
        for (const Vec3& v : other->vertices)
        {
            if (IntersectsPoint(v)) return true;
        }
        // Needed for hulls that cross without either holding a vertex of the other, such as two
        // long bars laid as a plus sign.
        for (Edge* edge : edges)
        {
            if (other->IntersectsLine(vertices[edge->vertex0], vertices[edge->vertex1])) return true;
        }
        for (Edge* edge : other->edges)
        {
            if (IntersectsLine(other->vertices[edge->vertex0], other->vertices[edge->vertex1])) return true;
        }
        return false;
    }

    bool ConvexHull::IntersectsHull(ConvexHull* other) { return IntersectsConvexHull(other); }

    void ConvexHull::SetVertex(int index, float x, float y, float z) { SetVertex(index, Vec3(x, y, z)); }

    void ConvexHull::SetVertex(int index, const Vec3& p)
    {
        // Only the position: surfaces made before, or owed from before, keep theirs.
        MakeDueWireframe();
        MakeDueFaceSurfaces(index);
        vertices[index] = p;
    }

    Vec3 ConvexHull::GetVertexPosition(int index) { return vertices[index]; }

    void ConvexHull::UpdateTexCoords(const Mat4& matrix)
    {
        for (Face* face : faces) face->UpdateTexCoords(matrix);
    }

    void ConvexHull::OrientFaces()
    {
        for (Face* face : faces) face->Orient();
    }

    // Settles edges that Update only marked as owed. Code that reads the edge list has to call
    // this first, or it may find the list empty.
    void ConvexHull::MakeDueEdges()
    {
        if (!edgesdue) return;
        edgesdue = false;
        GatherEdges();
    }

    void ConvexHull::BuildEdges()
    {
        // A made line surface keeps the edges it was made from, owed ones included.
        MakeDueEdges();
        MakeDueWireframe();
        GatherEdges();
    }

    // Walks every face's loop and joins each side with the same side of its neighbour. A box has 6
    // faces of 4 sides, 24 in all; each edge is met twice, which leaves 12.
    void ConvexHull::GatherEdges()
    {
        // Gathered first, then made in one block.
        struct Found
        {
            int vertex0, vertex1;
            Face *face0, *face1;
        };
        // Kept per thread so that its memory is reused from hull to hull; it must be cleared on
        // each run.
        static thread_local std::vector<Found> found;
        found.clear();
        for (Face* face : faces)
        {
            // The loop itself (reversed back after a flip since the edges were owed): every face of a
            // map's brushes comes here.
            const int* loop = face->indices.data();
            int count = int(face->indices.size());
            bool back = face->flippedsinceowed;
            // Reset once read, so that a second run, as in BuildEdges, takes the loop as it now
            // stands.
            face->flippedsinceowed = false;
            if (count < 2) continue;
            for (int k = 0; k < count; ++k)
            {
                int next = k + 1 < count ? k + 1 : 0;
                // Reading backwards restores the loop from before the flip: for {0, 1, 2, 3}, k =
                // 0 gives the side from 3 to 2. That fixes which end becomes vertex0.
                int a = back ? loop[count - 1 - k] : loop[k], b = back ? loop[count - 1 - next] : loop[next];
                // FindEdge: the first edge joining a and b in either direction.
                Found* edge = nullptr;
                for (Found& f : found)
                {
                    if ((f.vertex0 == a && f.vertex1 == b) || (f.vertex0 == b && f.vertex1 == a))
                    {
                        edge = &f;
                        break;
                    }
                }
                if (edge)
                {
                    // The first face to use an edge is face0 and the next one face1; a side with
                    // no neighbour keeps face1 null.
                    edge->face1 = face;
                    continue;
                }
                found.push_back({a, b, face, nullptr});
            }
        }
        Edge* made = NewEdges(found.size());
        for (size_t e = 0; e < found.size(); ++e)
        {
            made[e].vertex0 = found[e].vertex0;
            made[e].vertex1 = found[e].vertex1;
            made[e].face0 = found[e].face0;
            made[e].face1 = found[e].face1;
        }
    }

    // True only when vertices lie on both sides, each further than radius from the plane. With
    // vertices at distances 1 and -1, radius 0.5 gives true and radius 1 false; merely touching
    // the plane doesn't count.
    bool ConvexHull::IntersectsPlane(const Plane& plane, float radius)
    {
        bool front = false, back = false;
        for (const Vec3& v : vertices)
        {
            float distance = plane.DistanceToPoint(v);
            if (distance > radius) front = true;
            if (distance < -radius) back = true;
            if (front && back) return true;
        }
        return false;
    }

    // The vertices must have been added before, as the loop refers to them by index.
    void ConvexHull::AddFaceLoop(const std::vector<int>& loop, int smoothgroups)
    {
        Face* face = AddFace();
        for (int vertex : loop) face->AddVertex(vertex);
        face->SetSmoothGroups(smoothgroups);
    }

    void ConvexHull::Finish()
    {
        Update();
        OrientFaces();
        // Gathers the edges once more after Orient, so that their direction follows the loops as
        // they finally are.
        BuildEdges();
    }

    ConvexHull* ConvexHull::Box(float width, float height, float depth)
    {
        float x = width / 2, y = height / 2, z = depth / 2;
        ConvexHull* hull = new ConvexHull;
        // Vertices 0 to 3 go round the bottom and 4 to 7 round the top, so i + 4 lies straight
        // above i. The loops below depend on this numbering.
        hull->AddVertex(-x, -y, -z);
        hull->AddVertex(x, -y, -z);
        hull->AddVertex(x, -y, z);
        hull->AddVertex(-x, -y, z);
        hull->AddVertex(-x, y, -z);
        hull->AddVertex(x, y, -z);
        hull->AddVertex(x, y, z);
        hull->AddVertex(-x, y, z);
        hull->AddFaceLoop({3, 2, 1, 0});
        hull->AddFaceLoop({4, 5, 6, 7});
        hull->AddFaceLoop({0, 3, 7, 4});
        hull->AddFaceLoop({1, 2, 6, 5});
        hull->AddFaceLoop({0, 1, 5, 4});
        hull->AddFaceLoop({6, 7, 3, 2});
        hull->Finish();
        return hull;
    }

    ConvexHull* ConvexHull::Wedge(float width, float height, float depth)
    {
        float x = width / 2, y = height / 2, z = depth / 2;
        ConvexHull* hull = new ConvexHull;
        hull->AddVertex(-x, -y, -z);
        hull->AddVertex(x, -y, -z);
        hull->AddVertex(x, -y, z);
        hull->AddVertex(-x, -y, z);
        // Only the low x side has top vertices: 4 above 0 and 5 above 3. The loop {1, 2, 5, 4} is
        // the slope, running from the bottom edge at high x up to them.
        hull->AddVertex(-x, y, -z);
        hull->AddVertex(-x, y, z);
        hull->AddFaceLoop({3, 2, 1, 0});
        hull->AddFaceLoop({0, 3, 5, 4});
        hull->AddFaceLoop({1, 2, 5, 4});
        hull->AddFaceLoop({0, 1, 4});
        hull->AddFaceLoop({3, 5, 2});
        hull->Finish();
        return hull;
    }

    namespace
    {
        // Angle i of n around the circle, in degrees.
        float Around(int i, int n) { return float(i) / float(n) * 360.0f; }
    }

    ConvexHull* ConvexHull::Cylinder(int sides, float width, float height, float depth)
    {
        if (sides < 3) return nullptr;
        float x = width / 2, y = height / 2, z = depth / 2;
        int n = sides;
        ConvexHull* hull = new ConvexHull;
        for (float level : {-y, y})
        {
            // The bottom ring takes 0 to n - 1 and the top ring n to 2n - 1, so n + i lies above
            // i.
            for (int i = 0; i < n; ++i)
            {
                float a = Around(i, n);
                hull->AddVertex(Math::Cos(a) * x, level, Math::Sin(a) * z);
            }
        }
        std::vector<int> bottom, top;
        for (int i = 0; i < n; ++i)
        {
            bottom.push_back(i);
            top.push_back(n + i);
        }
        hull->AddFaceLoop(bottom);
        hull->AddFaceLoop(top);
        for (int i = 0; i < n; ++i)
        {
            int next = (i + 1) % n;
            // The last side wraps round: with 4 sides and i = 3 the loop is {3, 0, 4, 7}. The
            // sides share smooth group 1, which the two caps are not given.
            hull->AddFaceLoop({i, next, n + next, n + i}, 1);
        }
        hull->Finish();
        return hull;
    }

    ConvexHull* ConvexHull::Cone(int sides, float width, float height, float depth)
    {
        if (sides < 3) return nullptr;
        float x = width / 2, y = height / 2, z = depth / 2;
        int n = sides;
        ConvexHull* hull = new ConvexHull;
        std::vector<int> base;
        for (int i = 0; i < n; ++i)
        {
            float a = Around(i, n);
            hull->AddVertex(Math::Cos(a) * x, -y, Math::Sin(a) * z);
            base.push_back(i);
        }
        // The tip follows the n base vertices, so its index is n, as the side loops below expect.
        hull->AddVertex(0, y, 0);
        hull->AddFaceLoop(base);
        for (int i = 0; i < n; ++i) hull->AddFaceLoop({i, (i + 1) % n, n}, 1);
        hull->Finish();
        return hull;
    }

    // Stacks r - 1 rings of n vertices between two poles, with r half of sides rounded down. Fewer
    // than 4 sides would leave no ring at all, so null is returned.
    ConvexHull* ConvexHull::Sphere(int sides, float width, float height, float depth)
    {
        if (sides < 4) return nullptr;
        float x = width / 2, y = height / 2, z = depth / 2;
        int n = sides, r = sides / 2;
        ConvexHull* hull = new ConvexHull;
        hull->AddVertex(0, y, 0);
        for (int k = 1; k < r; ++k)
        {
            // The angle from the top pole: with 8 sides r is 4, and the rings lie at 45, 90 and
            // 135 degrees.
            float t = float(k) / float(r) * 180.0f;
            for (int j = 0; j < n; ++j)
            {
                float a = Around(j, n);
                hull->AddVertex(Math::Sin(t) * Math::Cos(a) * x, Math::Cos(t) * y, Math::Sin(t) * Math::Sin(a) * z);
            }
        }
        hull->AddVertex(0, -y, 0);
        // First vertex of ring k, counted from 1 because the top pole is vertex 0. With 8 sides
        // the rings start at 1, 9 and 17, and the bottom pole is 25.
        auto ring = [n](int k) { return 1 + (k - 1) * n; };
        int last = ring(r - 1), pole = last + n;
        for (int j = 0; j < n; ++j) hull->AddFaceLoop({0, 1 + j, 1 + (j + 1) % n}, 1);
        for (int j = 0; j < n; ++j) hull->AddFaceLoop({pole, last + j, last + (j + 1) % n}, 1);
        // Bands of four-sided faces between neighbouring rings. Each face is flat, as its upper
        // and lower sides are parallel. With 4 or 5 sides there is one ring and no band.
        for (int k = 1; k + 1 < r; ++k)
        {
            for (int j = 0; j < n; ++j)
            {
                int next = (j + 1) % n;
                hull->AddFaceLoop({ring(k) + j, ring(k) + next, ring(k + 1) + next, ring(k + 1) + j}, 1);
            }
        }
        hull->Finish();
        return hull;
    }
}

// Brushes: life cycle, editing, building, boxes, picking and geometry moves.
#include "entities/Brush.h"
#include "core/Debug.h"
#include "core/SlotBlocks.h"
#include "entities/ConvexHull.h"
#include "entities/Edge.h"
#include "entities/Face.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "math/Triangle.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "render/GraphicsDriver.h"
#include "scene/PickInfo.h"
#include "scene/Transform.h"
#include "scene/World.h"

namespace Morvantis
{
    // Gives a convex hull a place in the world: the hull holds vertices, edges and faces in the
    // brush's own space, and the brush adds the matrix, boxes, material and picking. Vertices and
    // faces added one by one go straight to the hull, and Build then updates it and refreshes the
    // boxes and the octree node; ready-made shapes go through Finish instead. Queries carry points
    // into the brush's space and mostly leave the test to the hull. A brush holds one reference to
    // its hull and one to its material, and gives up both when it dies.
    AABB Brush::searchbox;
    std::vector<Brush*> Brush::neighbours;

    // Must name the same SlotBlocks type as operator delete: another count in one of them would be
    // a different template instance.
    void* Brush::operator new(size_t size) { return SlotBlocks<Brush, 16>::New(size); }

    void Brush::operator delete(void* memory) { SlotBlocks<Brush, 16>::Delete(memory); }

    Brush::Brush() : Brush(true) {}

    // Makes no hull; Create does. Most methods read the hull without testing for null, so a brush
    // is to be made through Create or one of the shape makers.
    Brush::Brush(bool withbody) : Entity(withbody)
    {
        classid = BrushClass;
        collisiontype = 2;
        navigationmode = true;
        shadowmode = 1;
        shadowcapable = true;
        renderable = true;
        renderablecount = 1;
        if (world) world->brushes.push_front(this, brushentry);
    }

    Brush::~Brush()
    {
        // Comes first, while the hull and the material are still held.
        ReleaseSurfaces();
        if (world) world->brushes.erase(brushentry);
        if (hull) hull->Release();
        hull = nullptr;
        if (brushmaterial) brushmaterial->Release();
        brushmaterial = nullptr;
    }

    Brush* Brush::Create(Entity* parent) { return Create(parent, true); }

    Brush* Brush::Create(Entity* parent, bool withbody)
    {
        Held<Brush> brush(new Brush(withbody));
        brush->hull = ConvexHull::Create();
        brush->hull->driver = brush->graphicsdriver;
        if (parent) brush->SetParent(parent, false);
        return brush.Give();
    }

    // Takes over the caller's reference to shape: it is stored without an AddRef, and the hull
    // that Create made is released in exchange. The caller must not release shape afterwards.
    Brush* Brush::Finish(Brush* brush, ConvexHull* shape, bool octreenow, bool smooth, Entity* parent)
    {
        brush->hull->Release();
        brush->hull = shape;
        shape->driver = brush->graphicsdriver;
        shape->PrepareSurfaces(brush->GetMatrix(true));
        if (smooth) brush->UpdateNormals();
        // Copies the new hull's box; until then the local box is still that of the hull just
        // released.
        brush->UpdateAABB(LocalAABB);
        brush->UpdateAABB(GlobalAABB | RecursiveAABB);
        brush->UpdateOctreeNode(octreenow);
        if (parent) brush->SetParent(parent, false);
        brush->BuildShape();
        return brush;
    }

    Brush* Brush::Box(float width, float height, float depth, Entity* parent)
    {
        Brush* brush = Create();
        return Finish(brush, ConvexHull::Box(width, height, depth), true, false, parent);
    }

    Brush* Brush::Wedge(float width, float height, float depth, Entity* parent)
    {
        Brush* brush = Create();
        return Finish(brush, ConvexHull::Wedge(width, height, depth), false, false, parent);
    }

    Brush* Brush::Cylinder(int sides, float width, float height, float depth, Entity* parent)
    {
        // The shape is made before the brush, so that a null shape returns with no brush made and
        // none left in the world's list. Cone and Sphere keep the same order.
        ConvexHull* shape = ConvexHull::Cylinder(sides, width, height, depth);
        if (!shape) return nullptr;
        return Finish(Create(), shape, false, true, parent);
    }

    Brush* Brush::Cone(int sides, float width, float height, float depth, Entity* parent)
    {
        ConvexHull* shape = ConvexHull::Cone(sides, width, height, depth);
        if (!shape) return nullptr;
        return Finish(Create(), shape, false, true, parent);
    }

    Brush* Brush::Sphere(int sides, float width, float height, float depth, Entity* parent)
    {
        ConvexHull* shape = ConvexHull::Sphere(sides, width, height, depth);
        if (!shape) return nullptr;
        return Finish(Create(), shape, false, true, parent);
    }

    void Brush::CopyGeometryTo(Brush* target, bool copy)
    {
        ConvexHull* geometry = hull->Copy();
        target->hull->Release();
        target->hull = geometry;
        target->smoothangle = smoothangle;
        // Has to follow the hull swap: SetMaterial hands the material to the faces of whichever
        // hull the target holds, and takes the target's own reference to it.
        target->SetMaterial(brushmaterial);
        CopyTo(target, copy ? 1 : 0);
    }

    Brush* Brush::Copy(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Brush> held(Create());
        CopyGeometryTo(held, true);
        return static_cast<Brush*>(hold.Result(CopyKidsAndStart(held.Give(), 1, recursive, callstart)));
    }

    Brush* Brush::Instance(bool recursive, bool callstart)
    {
        // An instance shares nothing: editing its vertices must not change the source.
        MakerHold hold;
        Held<Brush> held(Create());
        CopyGeometryTo(held, false);
        // Queued for its octree node now: the node is found at the world's next update, after the kids.
        if (held->Kept()) held->UpdateOctreeNode(false);
        return static_cast<Brush*>(hold.Result(CopyKidsAndStart(held.Give(), 0, recursive, callstart)));
    }

    bool Brush::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, bool recursive,
                     int type)
    {
        Vec3 a = Transform::Point(p0, nullptr, this), b = Transform::Point(p1, nullptr, this);
        bool shadowtest = false;
        bool tested = true;
        // Type -1 is a shadow test, which only a brush of shadow mode 1 answers. A type above 0
        // reaches the hull only when the physics driver says Collide for the two collision types.
        // With type 0 the hull is tested whatever its modes. A brush left out still passes the
        // pick on to Entity::Pick.
        if (type == -1)
        {
            tested = shadowmode == 1;
            shadowtest = true;
        }
        else if (type > 0)
        {
            tested = PhysicsDriver::GetCurrent()->GetCollisionResponse(GetCollisionType(), type) == Collision::Collide;
        }
        // Faces only, as a thin segment: the radius is not used by the hull test.
        if (!tested || !hull->Pick(a, b, pick, closest, shadowtest))
            return Entity::Pick(p0, p1, pick, radius, closest, recursive, type);
        pick.entity = this;
        pick.mat = GetMatrix(true);
        // The hull answers in the brush's space, so the position and the normal are carried back
        // to the world. This must come before the kids are asked, as their segment ends at the
        // world position of this hit.
        pick.position = Entity::TransformPoint(pick.position, this, nullptr);
        pick.normal = Transform::Normal(pick.normal.x, pick.normal.y, pick.normal.z, this, nullptr);
        // Kids nearer than the hit may still replace it.
        if (closest) Entity::Pick(p0, pick.position, pick, radius, closest, recursive, type);
        // True whatever the kids answered, since the brush itself was hit. Without closest the
        // first hit is enough and the kids are not asked.
        return true;
    }

    void Brush::SetMaterial(Material* material, bool)
    {
        // Done before the early return below: a face may have been given a material of its own,
        // and setting the brush's present material again brings it back in line.
        for (Face* face : hull->faces) face->SetMaterial(material);
        // Going on with the same material would release it before adding the new reference, which
        // could drop its last one.
        if (material == brushmaterial) return;
        if (brushmaterial) brushmaterial->Release();
        brushmaterial = material;
        if (brushmaterial) brushmaterial->AddRef();
    }

    Material* Brush::GetMaterial() { return brushmaterial; }

    bool Brush::BuildShape(bool, bool)
    {
        // The body gets a convex hull of the line surface's vertices once the physics driver makes
        // hull shapes.
        return true;
    }

    Face* Brush::GetFace(int index) { return hull->GetFace(index); }

    // Moves the brush's position to the centre of its world box while the geometry stays where it
    // is. With the position at x = 0 and the centre at 4, d is 4: a vertex at world 5 is rewritten
    // to local 1, and once the brush stands at 4 it is at 5 again. The world box must be up to
    // date, as the centre is read from it.
    void Brush::CenterPivot()
    {
        Vec3 centre = aabb.center;
        Vec3 d = centre - GetPosition(true);
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            Vec3 w = Transform::Point(hull->vertices[i], this, nullptr);
            Vec3 v = Transform::Point(w - d, nullptr, this);
            SetVertexPosition(i, v.x, v.y, v.z);
        }
        // Only after the loop: both transforms in it need the matrix from before the move.
        SetPosition(centre, true);
        hull->Update();
        // The local box is the hull's, recomputed: subtracting a world offset from a local box is
        // wrong for a rotated or scaled brush.
        localaabb = hull->aabb;
    }

    // Bakes the matrix into the vertices, then resets it. For a brush without a parent at x = 3, a
    // vertex at local 1 becomes 4, and under the identity matrix it still stands at 4.
    void Brush::ApplyMatrix()
    {
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            Vec3 w = Entity::TransformPoint(hull->vertices[i], this, nullptr);
            hull->SetVertexPosition(i, w.x, w.y, w.z, true);
        }
        // The planes still describe the old vertex positions, so they are worked out again from
        // the new ones.
        for (Face* face : hull->faces) face->UpdatePlane();
        SetMatrix(Mat4());
    }

    void Brush::SetVertexPosition(int index, float x, float y, float z)
    {
        hull->SetVertexPosition(index, x, y, z, true);
        SetChangedFlag();
    }

    Vec3 Brush::GetVertexPosition(int index) { return hull->GetVertexPosition(index); }

    int Brush::AddVertex(float x, float y, float z) { return hull->AddVertex(x, y, z); }

    int Brush::AddVertex(const Vec3& position) { return hull->AddVertex(position.x, position.y, position.z); }

    Face* Brush::AddFace()
    {
        // The surfaces were made for the faces the hull had before this one.
        ReleaseSurfaces();
        Face* face = hull->AddFace();
        // SetMaterial reaches only the faces present when it is called, so a later face is given
        // the brush's material here.
        face->SetMaterial(brushmaterial);
        return face;
    }

    void Brush::Build()
    {
        ReleaseSurfaces();
        hull->Update();
        hull->OrientFaces();
        FinishBuild();
    }

    // Expects a hull already updated and with its faces oriented, as Build leaves it.
    void Brush::FinishBuild()
    {
        // The face surfaces and the editor's wireframe are owed: a merged brush never needs them.
        hull->PrepareSurfaces(GetMatrix(true));
        // Copied here because the next call does not pass LocalAABB and would leave the old local
        // box standing.
        localaabb = hull->aabb;
        UpdateAABB(GlobalAABB | RecursiveAABB);
        UpdateNormals();
        // Brush::UpdateTexCoords: the surfaces are released already, and PrepareSurfaces has just laid
        // out every face's mapping from this matrix, these planes and axes, which normals do not touch;
        // a second pass would write the same values into every vertex of a map's brushes again.
        ReleaseSurfaces();
        BuildShape();
        UpdateOctreeNode(false);
    }

    int Brush::CountFaces() { return hull->CountFaces(); }

    void Brush::ScaleAboutCenter(float x, float y, float z) { hull->Scale(x, y, z); }

    void Brush::TranslateVertices(float x, float y, float z)
    {
        Vec3 offset(x, y, z);
        // A shift leaves the box's size and radius alone, so moving three points is enough: -1 to
        // 1 shifted by 3 becomes 2 to 4, with its centre at 3.
        localaabb.min = localaabb.min + offset;
        localaabb.max = localaabb.max + offset;
        localaabb.center = localaabb.center + offset;
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            Vec3 v = hull->vertices[i] + offset;
            hull->SetVertexPosition(i, v.x, v.y, v.z, true);
        }
        // The brush's matrix has not changed, but its vertices have moved under it, so the world
        // box and the octree node must follow.
        UpdateAABB(GlobalAABB);
        UpdateOctreeNode(false);
    }

    void Brush::RotateVertices(float, float, float) {}

    void Brush::ScaleVertices(float x, float y, float z)
    {
        auto scaled = [&](const Vec3& v) { return Vec3(v.x * x, v.y * y, v.z * z); };
        // A negative factor swaps the ends of an axis: min and max are sorted again and the box's
        // size and radius follow.
        Vec3 a = scaled(localaabb.min), b = scaled(localaabb.max);
        // With x = -2, a box from -1 to 3 gives the ends 2 and -6, which are sorted into -6 to 2.
        localaabb.min = Vec3(Math::Min(a.x, b.x), Math::Min(a.y, b.y), Math::Min(a.z, b.z));
        localaabb.max = Vec3(Math::Max(a.x, b.x), Math::Max(a.y, b.y), Math::Max(a.z, b.z));
        localaabb.Update();
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            Vec3 v = scaled(hull->vertices[i]);
            hull->SetVertexPosition(i, v.x, v.y, v.z, true);
        }
        UpdateAABB(GlobalAABB);
        UpdateOctreeNode(false);
    }

    // Serves the local and global boxes from the hull and clears each flag once served, so that
    // Entity sees only the rest: GlobalAABB | RecursiveAABB reaches it as RecursiveAABB alone.
    void Brush::UpdateAABB(int flags)
    {
        if (flags & LocalAABB)
        {
            localaabb = hull->aabb;
            flags &= ~LocalAABB;
        }
        if (flags & GlobalAABB)
        {
            // A hull without vertices has nothing to measure: the world box stays as it was, and
            // the flag is cleared all the same.
            if (!hull->vertices.empty())
            {
                // Transform::Point(vertex, this, null) as SpaceCarrier works it out (the matrix, then the
                // world's inverse), on plain floats: every brush of a map comes here.
                static const Mat4 worldinverse = Mat4().Inverse();
                // The matrix's i, j and k are scaled by the point's x, y and z and added to t:
                // with unit axes and t.x = 10, a point at x = 1 lands at 11. Keep the brackets as
                // they are, since float sums grouped otherwise can round differently.
                auto carry = [](const Mat4& m, const float* p, float* out) {
                    out[0] = ((p[0] * m.i.x + p[1] * m.j.x) + p[2] * m.k.x) + m.t.x;
                    out[1] = ((p[0] * m.i.y + p[1] * m.j.y) + p[2] * m.k.y) + m.t.y;
                    out[2] = ((p[0] * m.i.z + p[1] * m.j.z) + p[2] * m.k.z) + m.t.z;
                };
                // These zeros never enter the box, because the first vertex replaces both ends.
                // Were they kept, a brush from 5 to 7 would get a box from 0 to 7.
                float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
                for (size_t i = 0; i < hull->vertices.size(); ++i)
                {
                    const Vec3& v = hull->vertices[i];
                    const float p[3] = {v.x, v.y, v.z};
                    float m[3], w[3];
                    carry(mat, p, m);
                    carry(worldinverse, m, w);
                    for (int k = 0; k < 3; ++k)
                    {
                        // Math::Min and Math::Max.
                        low[k] = i == 0 ? w[k] : (low[k] < w[k] ? low[k] : w[k]);
                        high[k] = i == 0 ? w[k] : (w[k] > high[k] ? w[k] : high[k]);
                    }
                }
                aabb.min = Vec3(low[0], low[1], low[2]);
                aabb.max = Vec3(high[0], high[1], high[2]);
                aabb.Update();
                // Here the recursive box is only marked as out of date.
                recursiveaabbdirty = true;
            }
            flags &= ~GlobalAABB;
        }
        if (flags) Entity::UpdateAABB(flags);
    }

    // Returns the first vertex closer than the tolerance, not the nearest: with vertices at 0 and
    // 0.012 and a tolerance of 0.01, a position at 0.008 gives the one at 0. The comparison is
    // strict, so a tolerance of 0 adds a vertex even on top of another. The position is in the
    // brush's own space.
    int Brush::FindOrAddVertex(const Vec3& position, float tolerance)
    {
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            if (hull->vertices[i].DistanceToPoint(position) < tolerance) return i;
        }
        return AddVertex(position);
    }

    bool Brush::IntersectsPoint(const Vec3& point, float radius)
    {
        // Only the point is carried into the brush's space; the radius is taken in the brush's own
        // units.
        return hull->IntersectsPoint(Transform::Point(point, nullptr, this), radius);
    }

    // Without a face, tests the two solids against each other. With one, which must belong to the
    // other brush, tests that face alone against this solid.
    bool Brush::IntersectsBrush(Brush* other, Face* face)
    {
        if (!face)
        {
            // The other hull's vertices are moved into this brush's space on a copy, so that the
            // other brush stays unchanged.
            ConvexHull* copy = other->hull->Copy();
            for (int i = 0; i < copy->CountVertices(); ++i)
            {
                Vec3 p = Transform::Point(copy->vertices[i], other, this);
                copy->SetVertexPosition(i, p.x, p.y, p.z, true);
            }
            // Brings the copy in line with its moved vertices before it is tested.
            copy->Update();
            bool result = hull->IntersectsHull(copy);
            copy->Release();
            return result;
        }
        int count = face->CountVertices();
        std::vector<Vec3> corners;
        for (int i = 0; i < count; ++i)
        {
            Vec3 p = Transform::Point(other->GetVertexPosition(face->GetVertex(i)), other, this);
            // A corner inside the solid settles it. If none is, either the face's outline passes
            // through the solid or an edge of this brush pierces the face; the two loops below
            // look for these in turn.
            if (hull->IntersectsPoint(p, 0)) return true;
            corners.push_back(p);
        }
        for (int i = 0; i < count; ++i)
        {
            // The remainder closes the outline: with four corners, the last segment runs from
            // corner 3 to corner 0.
            if (hull->IntersectsLine(corners[i], corners[(i + 1) % count])) return true;
        }
        // Edges may still be owed, so they are made before the list is read.
        hull->MakeDueEdges();
        for (Edge* edge : hull->edges)
        {
            // The edge goes into the other brush's space, where the face's plane and its
            // neighbours' planes are.
            Vec3 a = Transform::Point(GetVertexPosition(edge->vertex0), this, other);
            Vec3 b = Transform::Point(GetVertexPosition(edge->vertex1), this, other);
            Vec3 c;
            if (!face->plane.IntersectsLine(a, b, c, true)) continue;
            bool within = true;
            for (Face* side : other->hull->faces)
            {
                // The crossing point lies on the face's plane but perhaps beyond its rim, and the
                // solid's other planes bound the face. On a cube's top, a point at x = 1.5 is 0.5
                // in front of the side at x = 1 and is turned down. The small slack keeps points
                // on the rim.
                if (side != face && side->plane.DistanceToPoint(c) > 0.0001f)
                {
                    within = false;
                    break;
                }
            }
            if (within) return true;
        }
        return false;
    }

    bool Brush::IntersectsModel(Model* model)
    {
        if (!model) return false;
        hull->MakeDueEdges();
        std::vector<Vec3> local;
        for (int s = 0; s < model->CountSurfaces(); ++s)
        {
            Surface* surface = model->GetSurface(s);
            int count = surface->CountVertices();
            local.resize(count);
            for (int v = 0; v < count; ++v)
            {
                local[v] = Transform::Point(surface->GetVertexPosition(v), model, this);
                // All of a surface's vertices are tested before its triangles, so the triangle
                // tests below can count on no corner being inside.
                if (hull->IntersectsPoint(local[v], 0)) return true;
            }
            // Only a surface of triangles has triangles: a query leaves the way a surface draws as it is.
            int triangles = surface->CountTriangles();
            for (int t = 0; t < triangles; ++t)
            {
                int a = surface->GetTriangleVertex(t, 0), b = surface->GetTriangleVertex(t, 1),
                    c = surface->GetTriangleVertex(t, 2);
                // An index outside the vertex list would read past the end of local, so such a
                // triangle is passed over.
                if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
                const Vec3 &pa = local[a], &pb = local[b], &pc = local[c];
                if (hull->IntersectsLine(pa, pb) || hull->IntersectsLine(pb, pc) || hull->IntersectsLine(pc, pa))
                    return true;
                // The triangle test counts a segment entering from its front only. Enough: with no corner
                // inside and no edge through, the triangle holds the whole cut through the solid, and any
                // face crossing its plane has one edge crossing it each way.
                Triangle triangle(pa, pb, pc);
                // Finds what the tests above cannot: a thin post through the middle of a large
                // triangle has none of the triangle's corners inside it and crosses none of its
                // sides.
                for (Edge* edge : hull->edges)
                {
                    const Vec3 &p = hull->vertices[edge->vertex0], &q = hull->vertices[edge->vertex1];
                    Vec3 hit;
                    if (triangle.IntersectsLine(p, q, hit, 0)) return true;
                }
            }
        }
        // Only contact with the surfaces counts: a brush wholly inside a closed model, touching no
        // triangle, gives false.
        return false;
    }
}

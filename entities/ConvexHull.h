// A convex polyhedron: vertices, the faces that index them, the edges the faces share, and bounds.
// The geometry of brushes and the camera's view volume; answers point, segment, box, plane and
// hull-against-hull tests and line picks, all in the hull's own space.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"
#include "math/Plane.h"
#include "math/Vec3.h"

#include <vector>

namespace Morvantis
{
    class Edge;
    class Face;
    class GraphicsDriver;
    class Mat4;
    class Material;
    class PickInfo;
    class Surface;

    class ConvexHull : public Object
    {
    public:
        // Makes the surfaces of the hull and its faces; not held. The brush sets it, Copy carries it.
        GraphicsDriver* driver = nullptr;
        AABB aabb;
        // Owned; a face's or vertex's position in its list is its index.
        std::vector<Face*> faces;
        std::vector<Edge*> edges;
        std::vector<Vec3> vertices;
        // Render data (held): the wireframe lines and the visible faces in one surface, made when first
        // asked for (GetLineSurface, GetOverlaySurface) after the brush is built, and one batch per material.
        Surface* linesurface = nullptr;
        Surface* overlaysurface = nullptr;
        // Set when the wireframe and overlay are owed: only the editor draws them.
        bool wireframedue = false;
        // Set by the map reader: the next Update owes the edges instead of making them (a merged brush
        // never needs them). Owed edges are made from the loops as they stood then, before anything
        // reads them or changes a face or loop (MakeDueEdges); a flip only marks its face.
        bool oweedges = false;
        bool edgesdue = false;
        std::vector<Surface*> batches;
        // Faces whose selection flag is set; kept by Face::SetSelected.
        int selectedfaces = 0;

        // Hulls take slots of shared blocks, as faces do: a map makes thousands.
        static void* operator new(size_t size);
        static void operator delete(void* memory);

        ConvexHull() {}
        ConvexHull(const ConvexHull&) = delete;
        ConvexHull& operator=(const ConvexHull&) = delete;
        ~ConvexHull() override;

        std::string GetClassName() override { return "ConvexHull"; }

        // A segment entering the hull through a face: the first such face in face order fills the pick's
        // face, position and normal. A segment that starts inside misses. closest and radius play no part.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest = false,
                          bool shadowtest = false, float radius = 0);
        // Releases every batch surface; faces lose their places in them.
        virtual void ReleaseBatches();
        // One surface per material of the visible faces that have surfaces, in face order.
        virtual void BuildBatches();
        // The index of the batch of this material (by identity), -1 when there is none.
        virtual int FindBatch(Material* material);
        // A deep copy: faces and edges refer only to the copy; batches are not copied.
        virtual ConvexHull* Copy();
        // Planes are left as they are: the owner rebuilds them.
        virtual void Translate(float x, float y, float z);
        // About the bounds' centre, which stays; planes are left as they are.
        virtual void Scale(float x, float y, float z);
        // An index outside the list is fatal.
        virtual Face* GetFace(int index);
        virtual int CountVertices();
        // Every face's vertex map grows by one entry, -1; returns the new index.
        virtual int AddVertex(float x, float y, float z);
        virtual Face* AddFace();
        // The first edge joining a and b, in either direction; null when there is none.
        virtual Edge* FindEdge(int a, int b);
        virtual void UpdateAABB();
        virtual void UpdatePlanes();
        // Edges when there are none, then planes and bounds.
        virtual void Update();
        virtual int CountFaces();
        virtual void SetVertexPosition(int index, float x, float y, float z, bool updatesurfaces);
        // Inside when no face plane lies nearer than -radius to the point; a hull without faces holds
        // every point.
        virtual bool IntersectsPoint(const Vec3& p);
        virtual bool IntersectsPoint(const Vec3& p, float radius);
        virtual bool IntersectsPoint(float x, float y, float z, float radius);
        virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1);
        virtual bool IntersectsAABB(const AABB& box);
        // Every corner of the box inside.
        virtual bool ContainsAABB(const AABB& box);
        virtual bool IntersectsConvexHull(ConvexHull* other);
        // Only the position changes.
        virtual void SetVertex(int index, float x, float y, float z);
        virtual void SetVertex(int index, const Vec3& p);
        virtual Vec3 GetVertexPosition(int index);
        // The faces' surfaces (built or remapped), the line surface over the edges of visible faces
        // and the overlay surface of the visible faces.
        virtual void BuildWireframe(const Mat4& matrix);
        // As BuildWireframe, with the face surfaces, line surface and overlay owed until first needed.
        virtual void PrepareSurfaces(const Mat4& matrix);
        // Makes an owed wireframe now: before an edit that would otherwise reach one made later.
        virtual void MakeDueWireframe();
        // Made now when owed; null when the hull was never built.
        virtual Surface* GetLineSurface();
        virtual Surface* GetOverlaySurface();
        // Face::UpdateTexCoords on every face.
        virtual void UpdateTexCoords(const Mat4& matrix);
        virtual void OrientFaces();
        // One edge per pair of neighbouring faces, face0 the earlier one.
        virtual void BuildEdges();
        // Makes owed edges now: before the edges are read, or a face or a loop changes.
        void MakeDueEdges();
        virtual bool IntersectsHull(ConvexHull* other);
        // Vertices on both sides of the plane beyond the radius.
        virtual bool IntersectsPlane(const Plane& plane, float radius);

        static ConvexHull* Create();
        // Shapes centred on the origin within +-width/2, +-height/2, +-depth/2, faces facing outward.
        static ConvexHull* Box(float width, float height, float depth);
        static ConvexHull* Wedge(float width, float height, float depth);
        // Null with fewer than 3 sides (Sphere: 4).
        static ConvexHull* Cylinder(int sides, float width, float height, float depth);
        static ConvexHull* Cone(int sides, float width, float height, float depth);
        static ConvexHull* Sphere(int sides, float width, float height, float depth);

    private:
        // The one array every edge of the list lives in, of edgeblocksize edges: a map makes thousands of hulls.
        Edge* edgeblock = nullptr;
        size_t edgeblocksize = 0;
        // Destroys the edges of the block and frees it.
        void DeleteEdges();
        // Replaces the edge list with count new edges in one block.
        Edge* NewEdges(size_t count);
        // BuildEdges without the wireframe it keeps.
        void GatherEdges();
        // A front-to-back crossing of the face's plane that lies within every other face plane.
        bool EntersThrough(Face* face, const Vec3& p0, const Vec3& p1, Vec3& crossing);
        // Faces, then update, orientation and edges, as every shape is finished.
        void AddFaceLoop(const std::vector<int>& loop, int smoothgroups = 0);
        void Finish();
        // The line and overlay surfaces from the faces, vertices and edges as they are now.
        void FillWireframe();
        // Makes the owed surfaces of the faces that hold the vertex (of every face for -1).
        void MakeDueFaceSurfaces(int vertex);
    };
}

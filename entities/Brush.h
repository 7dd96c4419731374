// The CSG building block of maps: a convex solid of planar faces, each with its own material and
// texture mapping, held in a ConvexHull in the brush's local space.
#pragma once

#include "scene/Entity.h"
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Plane.h"
#include "math/Vec3.h"

#include <vector>

namespace Morvantis
{
    class ConvexHull;
    class Face;
    class Material;
    class Model;
    class PickInfo;
    class Surface;

    class Brush : public Entity
    {
    public:
        // Owned (one reference); never null.
        ConvexHull* hull = nullptr;
        // Degrees; faces sharing a smoothing group whose normals differ by less are smoothed.
        float smoothangle = 45;
        // Held render surfaces, at most one per material, filled at the first draw after a release.
        std::vector<Surface*> surfaces;
        bool surfacesbuilt = false;
        // Held; given to new faces. Entities carry no material of their own yet.
        Material* brushmaterial = nullptr;

        // Shared by every brush during UpdateNormals only.
        static AABB searchbox;
        static std::vector<Brush*> neighbours;

        // Brushes take slots of shared blocks, as faces do: a map makes thousands.
        static void* operator new(size_t size);
        static void operator delete(void* memory);

        Brush();
        // Without a body until Entity::MakeBody (see Entity(bool)).
        explicit Brush(bool withbody);
        ~Brush() override;

        int GetClass() override { return BrushClass; }
        std::string GetClassName() override { return "Brush"; }
        void UpdateAABB(int flags) override;

        // A new brush with an empty hull made by the brush's graphics driver.
        static Brush* Create(Entity* parent = nullptr);
        static Brush* Create(Entity* parent, bool withbody);
        // Shapes centred on the brush's origin; null when the hull factory gives none.
        static Brush* Box(float width, float height, float depth, Entity* parent = nullptr);
        static Brush* Wedge(float width, float height, float depth, Entity* parent = nullptr);
        static Brush* Cylinder(int sides, float width, float height, float depth, Entity* parent = nullptr);
        static Brush* Cone(int sides, float width, float height, float depth, Entity* parent = nullptr);
        static Brush* Sphere(int sides, float width, float height, float depth, Entity* parent = nullptr);

        // An independent brush with its own hull; Instance shares nothing either.
        Brush* Copy(bool recursive = true, bool callstart = true) override;
        Brush* Instance(bool recursive = true, bool callstart = true) override;
        // The segment is tested against the faces in the brush's space; the hit comes back in world space.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;
        // Every face takes the material.
        void SetMaterial(Material* material, bool recursive = false) override;
        Material* GetMaterial() override;
        // Brushes build their own shape: none until the physics driver offers hulls; always true.
        bool BuildShape(bool dynamic = false, bool recursive = true) override;

        virtual void UpdateTexCoords();
        virtual void CopyGeometryTo(Brush* target, bool copy);
        virtual Face* GetFace(int index);
        virtual void CenterPivot();
        virtual void ApplyMatrix();
        virtual void SetVertexPosition(int index, float x, float y, float z);
        virtual Vec3 GetVertexPosition(int index);
        virtual int AddVertex(float x, float y, float z);
        virtual int AddVertex(const Vec3& position);
        virtual Face* AddFace();
        // Planes, orientation, edges, surfaces, boxes, normals, mapping and the octree place.
        virtual void Build();
        virtual int CountFaces();
        virtual void ScaleAboutCenter(float x, float y, float z);
        virtual void TranslateVertices(float x, float y, float z);
        virtual void RotateVertices(float x, float y, float z);
        virtual void ScaleVertices(float x, float y, float z);
        virtual void UpdateNormals();
        virtual void ApplyTextureRotation();
        virtual void LockTextureMapping(int mode, bool aroundpoint, float x, float y, float z, float px, float py,
                                        float pz);
        virtual void TransformTextureMapping(const Mat4& from, const Mat4& to);
        virtual bool IntersectsBrush(Brush* other, Face* face = nullptr);
        // A vertex of the model's surfaces inside, an edge of their triangles through the solid, or an
        // edge of the brush through a triangle; surfaces of lines or points are tested by their vertices.
        virtual bool IntersectsModel(Model* model);
        virtual bool IntersectsPoint(const Vec3& point, float radius = 0);
        // Cuts by a world-space plane (converted in place into local space) into back and front pieces,
        // each closed by a cap face in the plane; false when no target is given or the plane does not
        // cut. Corners within epsilon of the plane lie on it; epsilon is at least the 0.001 at which
        // the pieces' points merge, so no piece is thinner than that.
        virtual bool Slice(Plane& plane, Brush* back, Brush* front, Face* capface = nullptr, float epsilon = 0.001f);
        // A face on the target over the loop of its vertex indices, which runs counter-clockwise about the
        // plane's normal; the face takes the plane itself. False, and no face, with fewer than 3 corners.
        virtual bool BuildCapFace(const Plane& plane, const std::vector<int>& indices, Brush* target, Face* capface);
        // The first vertex strictly nearer than the tolerance, else a new one.
        virtual int FindOrAddVertex(const Vec3& position, float tolerance);
        virtual void ReleaseSurfaces();
        virtual Surface* GetSurface(Material* material);
        // Fills the per-material surfaces from the faces (the first draw after a release does it).
        virtual void BuildSurfaces();

        // The neighbour search's callback.
        static void CollectNeighbours(Entity* entity, void* extra);

        // SetMatrix(matrix) is the entity's, global by default, as brushes need it.

    private:
        EntityLink brushentry;
        // Build after the planes and their orientation: surfaces, boxes, normals, shape and octree place.
        void FinishBuild();
        // Puts the shape creators' hull in place and finishes the brush.
        static Brush* Finish(Brush* brush, ConvexHull* shape, bool octreenow, bool smooth, Entity* parent);
    };
}

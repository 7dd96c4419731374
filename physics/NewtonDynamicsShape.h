// The driver's shape: its collisions are Bullet collision shapes, kept with the points and
// triangles they were built from so that they can be saved and rebuilt at a body's scale.
#pragma once

#include "physics/Shape.h"

#include <cstdint>
#include <map>
#include <vector>

class btCollisionObject;
class btCollisionShape;
class btStridingMeshInterface;

namespace Morvantis
{
    class NewtonDynamicsShape : public Shape
    {
    public:
        // A library collision and the mesh data it reads, owned together.
        struct LibraryCollision
        {
            btCollisionShape* shape = nullptr;
            btStridingMeshInterface* mesh = nullptr;
        };

        std::vector<LibraryCollision> collisions;
        int trianglecount = 0;
        int heightfieldresolution = 0;
        Vec3 heightfieldscale = Vec3(1, 1, 1);     // per axis: sample spacing in x and z, full height in y
        std::vector<uint16_t> heightsamples;       // a height field's samples, x fastest; read in place
        std::vector<std::vector<float>> hullpoints;
        // Hulls and meshes rebuilt for a body scale, by exact scale and collision index.
        std::map<Vec3, std::map<int, LibraryCollision>> scaledcollisions;
        void* heightfielddata = nullptr;
        // An instanced shape's template: x, y, z positions and three indices a triangle.
        std::vector<float> templatepositions;
        std::vector<int> templatetriangles;
        void* GetInfo(int index) override;

        NewtonDynamicsShape();
        ~NewtonDynamicsShape() override;
        void Reset() override;
        Asset* Copy() override;
        void Update() override;
        bool RayCast(const Vec3& p0, const Vec3& p1, PickInfo* pick, const Vec3& radius, bool closest) override;
        bool SweptCollide(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo* pick, bool closest) override;
        Surface* GetTriangles(const AABB& box) override;
        void ForEachPolygon(PolygonCallback callback, void* data) override;
        int CountCollisions() override { return int(collisions.size()); }
        std::vector<std::vector<float>> GetHullPoints() override { return hullpoints; }
        // Every mesh triangle's three corners, read from the arrays the meshes keep.
        std::vector<float> GetMeshTriangles() override;

        // The collision of the index at the body scale; owned says whether the caller must delete it
        // (shared collisions stay with the shape, which the body holds a reference on).
        btCollisionShape* Build(const Vec3& scale, int index, bool& owned);
        void UpdateAABB();

        // A height field of resolution x resolution samples (zeros without heights), kept by the shape.
        static Shape* CreateHeightfield(int resolution, const uint16_t* heights, void* data, const Vec3& scale);
        // Copies of the template placed by the source's matrices, within the bounds (shape space).
        static Shape* CreateInstanced(const AABB& bounds, std::vector<float> positions, std::vector<int> triangles,
                                      InstanceSource* source);
        // Library rays pass through instanced collisions (plants do not stop them).
        static bool IgnoresRays(const btCollisionObject* object);
        // Helpers of the driver's factories.
        static btCollisionShape* CreatePrimitive(int kind, const Vec3& position, const Vec3& rotation, const Vec3& size);
        static btCollisionShape* CreateHull(const std::vector<float>& points);
        // A mesh of the triangles (three indices each, all within the positions), keeping both arrays.
        static LibraryCollision CreateMesh(std::vector<float> positions, std::vector<int> indices);
        static void Destroy(LibraryCollision& collision);
        // Meshes made on this thread from DeferMeshTrees on get their search trees only in
        // BuildDeferredMeshTrees, which builds them on several threads at once, and throws
        // std::bad_alloc when memory for one runs out; DropDeferredMeshTrees forgets them.
        static void DeferMeshTrees();
        static void BuildDeferredMeshTrees();
        static void DropDeferredMeshTrees() noexcept;
        // Deletes a library collision with the primitive an offset compound holds for it.
        static void DeleteCollision(btCollisionShape* shape);
    };
}

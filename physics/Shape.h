// A collision shape: primitives, convex hulls, triangle meshes or a height field, loaded from and
// saved to ".phy" shape files and cached by path in the physics driver.
#pragma once

#include "core/Asset.h"
#include "math/AABB.h"
#include "math/Vec3.h"

#include <string>
#include <vector>

namespace Morvantis
{
    class InstanceSource;
    class PickInfo;
    class Stream;
    class Surface;

    class Shape : public Asset
    {
    public:
        static constexpr int Empty = 0;
        static constexpr int BoxKind = 1;
        static constexpr int CylinderKind = 2;
        static constexpr int ConeKind = 3;
        static constexpr int SphereKind = 4;
        static constexpr int ConvexHullKind = 5;
        static constexpr int PolyMeshKind = 6;
        static constexpr int HeightfieldKind = 9;
        static constexpr int CapsuleKind = 10;
        // Copies of one template mesh placed by an InstanceSource's matrices (vegetation).
        static constexpr int InstancedKind = 11;
        static constexpr int DirectKind = -1;

        int kind = Empty;
        Vec3 position;
        Vec3 rotation;
        Vec3 size;
        Surface* debugsurfaces[2] = {nullptr, nullptr};
        AABB bounds;
        // The owner of an instanced shape's placements; not counted, cleared by the owner when it goes.
        InstanceSource* instances = nullptr;

        Shape();
        virtual ~Shape();
        std::string GetClassName() override { return "Shape"; }
        bool Reload(int flags) override;
        void Reset() override;
        virtual void Update() = 0;
        // Writes the shape file; false when the shape holds nothing a file can carry.
        virtual bool Write(Stream* stream) = 0;
        virtual bool Save(const std::string& path);
        // Reads a shape file into this shape; false (with an "Error: " line) on bad data.
        virtual bool Read(Stream* stream);

        // Hit tests in the shape's own space: a ray (or a sphere of that radius swept along it), and
        // another shape swept from p0 to p1. A miss leaves the pick as it was.
        virtual bool RayCast(const Vec3& p0, const Vec3& p1, PickInfo* pick, const Vec3& radius, bool closest) = 0;
        virtual bool SweptCollide(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo* pick, bool closest) = 0;

        // Index 0: a height field's samples (unsigned 16-bit, x fastest), which the terrain reads and
        // writes in place; anything else null.
        virtual void* GetInfo(int) { return nullptr; }
        // The shape's polygons as a surface it keeps: index 0 solid, 1 lines. A height field has none
        // (its grid is the terrain's to draw): null.
        virtual Surface* GetDebugModel(int index);
        // A new surface of the mesh triangles that touch the box; null for other kinds or none.
        virtual Surface* GetTriangles(const AABB&) { return nullptr; }
        // Calls back with each polygon of the shape's collisions, corners in order, in shape space.
        typedef void (*PolygonCallback)(const std::vector<Vec3>& corners, void* data);
        virtual void ForEachPolygon(PolygonCallback, void*) {}

        // What a shape holds, for the writer and for tests: points of each hull, triangles of the meshes.
        virtual int CountCollisions() = 0;
        virtual std::vector<std::vector<float>> GetHullPoints() = 0;
        virtual std::vector<float> GetMeshTriangles() = 0;

        static Shape* Box(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0, float width = 1, float height = 1, float depth = 1);
        static Shape* Cylinder(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0, float width = 1, float height = 1, float depth = 1);
        static Shape* Cone(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0, float width = 1, float height = 1, float depth = 1);
        static Shape* Sphere(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0, float width = 1, float height = 1, float depth = 1);
        static Shape* Capsule(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0, float width = 1, float height = 1, float depth = 1);
        static Shape* ConvexHull(Surface* surface);
        static Shape* PolyMesh(Surface* surface);
        static Shape* ConvexDecomposition(Surface* surface);
        static Shape* Load(const std::string& path, int flags = 0, uint64_t source = 0);
    };
}

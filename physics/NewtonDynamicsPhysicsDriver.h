// The physics driver over Bullet (its script name stays NewtonDynamicsPhysicsDriver): it makes the
// simulations, bodies and shapes whose library objects are Bullet's.
#pragma once

#include "physics/PhysicsDriver.h"

namespace Morvantis
{
    // Implements the PhysicsDriver factory on Bullet and hands results back as base-class
    // pointers, so callers need no Bullet types. Mesh creation can be bracketed: DeferMeshTrees
    // first, then the meshes, then BuildDeferredMeshTrees or DropDeferredMeshTrees on the same
    // thread, since the waiting list is per thread.
    class NewtonDynamicsPhysicsDriver : public PhysicsDriver
    {
    public:
        NewtonDynamicsPhysicsDriver();
        ~NewtonDynamicsPhysicsDriver() override;
        std::string GetClassName() override { return "NewtonDynamicsPhysicsDriver"; }

        Simulation* CreateSimulation() override;
        Shape* CreateShape() override;
        Body* CreateBody() override;
        Shape* CreateBoxShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth) override;
        Shape* CreateCylinderShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth) override;
        Shape* CreateConeShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth) override;
        Shape* CreateSphereShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth) override;
        Shape* CreateConvexHullShape(Surface* surface, Shape* shape = nullptr) override;
        Shape* CreatePolyMeshShape(Surface* surface, Shape* shape = nullptr) override;
        Shape* CreateConvexDecompositionShape(Surface* surface) override;
        // Points are x, y, z triples; NewtonDynamicsShape::CreateHull gives no hull for fewer than
        // four points (12 floats) or for points on one plane.
        Shape* CreateConvexHullFromPoints(const std::vector<float>& points, Shape* shape = nullptr) override;
        // Height includes both caps: width 1 and height 3 give radius 0.5 and a straight part of 3
        // - 2 * 0.5 = 2, clamped at 0 for short capsules.
        Shape* CreateCapsuleShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth) override;
        bool AddPrimitiveCollision(Shape* shape, int kind, const Vec3& position, const Vec3& rotation, const Vec3& size) override;
        Joint* CreateJoint() override;
        Vehicle* CreateVehicle(Entity* entity) override;
        // NewtonDynamicsShape::CreateHeightfield returns null unless resolution is 2 to 8192, x
        // and z scales are positive and y is finite; null heights mean all zeros.
        Shape* CreateHeightfieldShape(int resolution, const uint16_t* heights, void* data, const Vec3& scale) override;
        // The shape keeps the source pointer and queries it on each collision test, so the source
        // must stay valid meanwhile.
        Shape* CreateInstancedShape(const AABB& bounds, std::vector<float> positions, std::vector<int> triangles,
                                    InstanceSource* source) override;
        CharacterController* CreateCharacterController(Entity* entity, float radius, float height, float step, float maxslope, float crouchheight) override;
        Shape* CreatePolyMeshFromArrays(std::vector<float> positions, std::vector<int> triangles, Shape* shape = nullptr) override;
        void DeferMeshTrees() override;
        // Ends deferral before building, and throws std::bad_alloc once all helper threads have
        // joined if a tree failed.
        void BuildDeferredMeshTrees() override;
        void DropDeferredMeshTrees() noexcept override;

        static NewtonDynamicsPhysicsDriver* Create();

    private:
        Shape* CreatePrimitiveShape(int kind, float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth);
        // Appends a mesh collision of the triangles (indices within the positions) to the shape,
        // made when null.
        Shape* AppendMesh(std::vector<float> positions, std::vector<int> indices, Shape* shape);
    };
}

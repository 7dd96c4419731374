// The physics driver interface: the process's current driver, which makes bodies, simulations and
// shapes, keeps the table of how collision types respond to each other and buffers the collisions
// recorded during a step.
#pragma once

#include "core/Driver.h"
#include "math/AABB.h"
#include "physics/Collision.h"

#include <cstdint>
#include <vector>

namespace Morvantis
{
    class Body;
    class CharacterController;
    class Entity;
    class InstanceSource;
    class Joint;
    class Material;
    class Shape;
    class Simulation;
    class Surface;
    class Vehicle;

    class PhysicsDriver : public Driver
    {
    public:
        static const int MaxCollisionTypes = 100;
        static const int MaxThreads = 32;

        // The current driver; null until one is made or set.
        static PhysicsDriver* current;

        std::vector<Collision> collisionbuffers[MaxThreads];
        int collisioncounts[MaxThreads] = {};
        int responses[MaxCollisionTypes][MaxCollisionTypes];
        Shape* picksphere = nullptr;   // owned
        Material* debugmaterial = nullptr;  // counted; the material of shapes' debug surfaces

        PhysicsDriver();
        virtual ~PhysicsDriver();
        std::string GetClassName() override;
        std::string GetName() override { return ""; }

        virtual void AddCollision(Body* a, Body* b, const Vec3& position, const Vec3& normal, int threadindex, float speed);
        virtual void ClearCollisionResponses();
        // Types outside 0..99 never reach the table: the set is ignored and the look-up answers None.
        virtual void SetCollisionResponse(int a, int b, int response);
        // Inline: the physics step asks for every pair of bodies that touch.
        int GetCollisionResponse(int a, int b) const
        {
            if (!ValidType(a) || !ValidType(b)) return Collision::None;
            return a < b ? responses[a][b] : responses[b][a];
        }
        static bool ValidType(int type) { return type >= 0 && type < MaxCollisionTypes; }
        virtual Simulation* CreateSimulation();
        virtual Shape* CreateShape();
        virtual Body* CreateBody();
        virtual Shape* CreateBoxShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth);
        virtual Shape* CreateCylinderShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth);
        virtual Shape* CreateConeShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth);
        virtual Shape* CreateSphereShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth);
        virtual Shape* CreateConvexHullShape(Surface* surface, Shape* shape = nullptr);
        virtual Shape* CreatePolyMeshShape(Surface* surface, Shape* shape = nullptr);
        virtual Shape* CreateConvexDecompositionShape(Surface* surface);
        virtual Shape* CreateConvexHullFromPoints(const std::vector<float>& points, Shape* shape = nullptr);
        virtual Shape* CreateCapsuleShape(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth);
        // The shape file's entries: one primitive replaces whatever primitive the shape held.
        virtual bool AddPrimitiveCollision(Shape* shape, int kind, const Vec3& position, const Vec3& rotation, const Vec3& size);
        virtual Joint* CreateJoint();
        virtual Vehicle* CreateVehicle(Entity*) { return nullptr; }
        // A height field of the terrain: resolution x resolution unsigned 16-bit samples (copied;
        // zeros when null), spaced by scale x and z, 65535 standing scale y high.
        virtual Shape* CreateHeightfieldShape(int, const uint16_t*, void*, const Vec3&) { return nullptr; }
        // A concave shape over the box whose faces are the template triangles (three indices each
        // into the x, y, z positions) moved by each matrix the source lists for a query box. Rays
        // of the library pass through it; null where the driver has none.
        virtual Shape* CreateInstancedShape(const AABB&, std::vector<float>, std::vector<int>, InstanceSource*) { return nullptr; }
        virtual CharacterController* CreateCharacterController(Entity* entity, float radius, float height, float step, float maxslope, float crouchheight);
        // A triangle mesh from a position list and a triangle list (the shape file's poly meshes).
        virtual Shape* CreatePolyMeshFromArrays(std::vector<float> positions, std::vector<int> triangles, Shape* shape = nullptr);
        // Mesh shapes made on this thread between the two build their search trees together at the
        // end, side by side; nothing may cast against them in between. A build that runs out of
        // memory throws std::bad_alloc. DropDeferredMeshTrees ends the deferral of a load that
        // failed, whose meshes go with it, and allocates nothing.
        virtual void DeferMeshTrees() {}
        virtual void BuildDeferredMeshTrees() {}
        virtual void DropDeferredMeshTrees() noexcept {}

        // The current driver; when there is none, the Bullet-backed driver is made and made current.
        static PhysicsDriver* GetCurrent();
        static void SetCurrent(PhysicsDriver* driver);
    };
}

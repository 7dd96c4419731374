// The Bullet-backed physics driver: its factories and the friction rule of its contacts.
#include "physics/NewtonDynamicsPhysicsDriver.h"

#include "core/Held.h"
#include "core/Room.h"
#include "core/SetBack.h"
#include "graphics/Surface.h"
#include "physics/LibraryHeap.h"
#include "physics/NewtonDynamicsBody.h"
#include "physics/NewtonDynamicsCharacterController.h"
#include "physics/NewtonDynamicsJoint.h"
#include "scene/Entity.h"
#include "scene/World.h"
#include "physics/NewtonDynamicsShape.h"
#include "physics/NewtonDynamicsSimulation.h"
#include "physics/NewtonDynamicsVehicle.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <utility>

namespace Morvantis
{
    NewtonDynamicsPhysicsDriver::NewtonDynamicsPhysicsDriver()
    {
        LibraryHeap::Install();
        picksphere = CreateSphereShape(0, 0, 0, 0, 0, 0, 2, 2, 2);
    }

    NewtonDynamicsPhysicsDriver::~NewtonDynamicsPhysicsDriver() {}

    NewtonDynamicsPhysicsDriver* NewtonDynamicsPhysicsDriver::Create() { return new NewtonDynamicsPhysicsDriver; }

    Simulation* NewtonDynamicsPhysicsDriver::CreateSimulation()
    {
        NewtonDynamicsSimulation* simulation = new NewtonDynamicsSimulation;
        simulation->driver = this;
        return simulation;
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateShape()
    {
        NewtonDynamicsShape* shape = new NewtonDynamicsShape;
        shape->owner = this;
        return shape;
    }

    Body* NewtonDynamicsPhysicsDriver::CreateBody()
    {
        NewtonDynamicsBody* body = new NewtonDynamicsBody;
        body->driver = this;
        return body;
    }

    // Box, cylinder, cone, sphere and capsule come through here, differing in the kind they pass.
    // The rotation travels as one vector in the order pitch, yaw, roll and the size as width,
    // height, depth.
    Shape* NewtonDynamicsPhysicsDriver::CreatePrimitiveShape(int kind, float x, float y, float z, float pitch, float yaw,
                                                             float roll, float width, float height, float depth)
    {
        Shape* shape = CreateShape();
        AddPrimitiveCollision(shape, kind, Vec3(x, y, z), Vec3(pitch, yaw, roll), Vec3(width, height, depth));
        return shape;
    }

    // Leaves the shape with a single collision: whatever it held is destroyed first, so repeated
    // calls replace the primitive instead of adding one. The placement, size and kind are kept on
    // the shape beside it.
    bool NewtonDynamicsPhysicsDriver::AddPrimitiveCollision(Shape* base, int kind, const Vec3& position, const Vec3& rotation, const Vec3& size)
    {
        NewtonDynamicsShape* shape = static_cast<NewtonDynamicsShape*>(base);
        shape->owner = this;
        shape->position = position;
        shape->rotation = rotation;
        shape->size = size;
        shape->kind = kind;
        for (auto& collision : shape->collisions) NewtonDynamicsShape::Destroy(collision);
        // The slot exists before the primitive is made, so a failed allocation of the list cannot
        // lose the new library shape.
        shape->collisions.assign(1, NewtonDynamicsShape::LibraryCollision());
        shape->collisions[0].shape = NewtonDynamicsShape::CreatePrimitive(kind, position, rotation, size);
        shape->Update();
        return true;
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateBoxShape(float x, float y, float z, float pitch, float yaw, float roll, float w, float h, float d)
    {
        return CreatePrimitiveShape(Shape::BoxKind, x, y, z, pitch, yaw, roll, w, h, d);
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateCylinderShape(float x, float y, float z, float pitch, float yaw, float roll, float w, float h, float d)
    {
        return CreatePrimitiveShape(Shape::CylinderKind, x, y, z, pitch, yaw, roll, w, h, d);
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateConeShape(float x, float y, float z, float pitch, float yaw, float roll, float w, float h, float d)
    {
        return CreatePrimitiveShape(Shape::ConeKind, x, y, z, pitch, yaw, roll, w, h, d);
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateSphereShape(float x, float y, float z, float pitch, float yaw, float roll, float w, float h, float d)
    {
        return CreatePrimitiveShape(Shape::SphereKind, x, y, z, pitch, yaw, roll, w, h, d);
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateCapsuleShape(float x, float y, float z, float pitch, float yaw, float roll, float w, float h, float d)
    {
        return CreatePrimitiveShape(Shape::CapsuleKind, x, y, z, pitch, yaw, roll, w, h, d);
    }

    namespace
    {
        // Puts one hull and its points on the base, or on a new shape when there is none, and
        // returns the shape it used. It owns the hull until the list takes it.
        Shape* AppendHull(NewtonDynamicsPhysicsDriver* driver, std::vector<float> points, std::unique_ptr<btCollisionShape> hull,
                          Shape* base, bool update)
        {
            // The shape and the lists' room are made before anything changes: memory running out lets a
            // new shape and the hull go and leaves a base as it was, with no empty slot.
            Held<Shape> made(base ? nullptr : driver->CreateShape());
            NewtonDynamicsShape* shape = static_cast<NewtonDynamicsShape*>(base ? base : made.Get());
            // The hull's points stand at its collision's index; collisions without points have none.
            size_t n = shape->collisions.size();
            MakeRoom(shape->collisions);
            MakeRoomFor(shape->hullpoints, n + 1);
            shape->owner = driver;
            shape->kind = Shape::ConvexHullKind;
            // Fills in empty point lists for earlier collisions without points: after two meshes n
            // is 2, the resize makes two empty lists and the hull's points land at index 2, beside
            // its collision.
            shape->hullpoints.resize(n);
            shape->hullpoints.push_back(std::move(points));
            NewtonDynamicsShape::LibraryCollision collision;
            // The hull leaves its owner only now that the list has room, so the push_back does not
            // allocate and nothing throws in between.
            collision.shape = hull.release();
            shape->collisions.push_back(collision);
            if (update) shape->Update();
            return base ? base : made.Give();
        }
    }

    // A new shape is updated at once; a base is not, so a caller adding surfaces to one has to
    // call Update itself after the last.
    Shape* NewtonDynamicsPhysicsDriver::CreateConvexHullShape(Surface* surface, Shape* base)
    {
        if (!surface) return nullptr;
        std::vector<float> points;
        int count = surface->CountVertices();
        points.reserve(size_t(count) * 3);
        for (int v = 0; v < count; ++v)
        {
            Vec3 p = surface->GetVertexPosition(v);
            points.insert(points.end(), {p.x, p.y, p.z});
        }
        // A hull the library cannot make is kept as an empty collision.
        std::unique_ptr<btCollisionShape> hull(NewtonDynamicsShape::CreateHull(points));
        // The placeholder still takes a slot, so each surface adds one collision and its points.
        if (!hull) hull.reset(new btEmptyShape);
        return AppendHull(this, std::move(points), std::move(hull), base, !base);
    }

    // Unlike the surface version it gives up when no hull can be made: it returns null and the
    // base is untouched, still the caller's. A base that is added to is updated here.
    Shape* NewtonDynamicsPhysicsDriver::CreateConvexHullFromPoints(const std::vector<float>& points, Shape* base)
    {
        if (points.size() < 4) return nullptr;
        std::unique_ptr<btCollisionShape> hull(NewtonDynamicsShape::CreateHull(points));
        if (!hull) return nullptr;
        return AppendHull(this, points, std::move(hull), base, true);
    }

    // Expects indices already checked against the positions, as CreatePolyMeshFromArrays leaves
    // them. A base gathers meshes without an Update; just a new shape gets one.
    Shape* NewtonDynamicsPhysicsDriver::AppendMesh(std::vector<float> positions, std::vector<int> indices, Shape* base)
    {
        // A new shape is held, and the list's room made before the library mesh: memory running out
        // lets the shape go, loses no mesh and leaves a base as it was.
        Held<Shape> made(base ? nullptr : CreateShape());
        NewtonDynamicsShape* shape = static_cast<NewtonDynamicsShape*>(base ? base : made.Get());
        MakeRoom(shape->collisions);
        // Counted before the indices are moved away; 6 indices are 2 triangles.
        int triangles = int(indices.size() / 3);
        shape->collisions.push_back(NewtonDynamicsShape::CreateMesh(std::move(positions), std::move(indices)));
        shape->owner = this;
        shape->kind = Shape::PolyMeshKind;
        shape->trianglecount += triangles;
        if (!base) shape->Update();
        return base ? base : made.Give();
    }

    // Gathers a surface's arrays and passes them on. No surface, no triangles or primitives other
    // than triangles give null, and a given shape is then untouched.
    Shape* NewtonDynamicsPhysicsDriver::CreatePolyMeshShape(Surface* surface, Shape* shape)
    {
        if (!surface || surface->CountTriangles() == 0 || surface->GetPrimitiveVertexCount() != 3) return nullptr;
        std::vector<float> positions;
        std::vector<int> indices;
        surface->AppendMeshArrays(positions, indices);
        // Only whole triangles: a trailing index or two is no triangle.
        indices.resize(size_t(surface->CountTriangles()) * 3);
        return CreatePolyMeshFromArrays(std::move(positions), std::move(indices), shape);
    }

    // Filters the triangles, then hands the rest to AppendMesh. When none is left it returns null
    // before the shape is touched.
    Shape* NewtonDynamicsPhysicsDriver::CreatePolyMeshFromArrays(std::vector<float> positions, std::vector<int> indices, Shape* shape)
    {
        // Triangles with a corner past the positions are left out, in place.
        int vertexcount = int(positions.size() / 3);
        size_t kept = 0;
        // Written as i + 2 < size because size - 2 would wrap round on an empty list.
        for (size_t i = 0; i + 2 < indices.size(); i += 3)
        {
            bool inside = true;
            for (int corner = 0; corner < 3; ++corner) inside = inside && indices[i + corner] >= 0 && indices[i + corner] < vertexcount;
            if (!inside) continue;
            // kept is at most i, so a copy never lands on an index not yet read. With 4 vertices,
            // the triangles 0 1 2, 1 2 7, 0 2 3 lose the middle one and the last moves to places 3
            // to 5.
            for (int corner = 0; corner < 3; ++corner) indices[kept + corner] = indices[i + corner];
            kept += 3;
        }
        indices.resize(kept);
        if (indices.empty()) return nullptr;
        return AppendMesh(std::move(positions), std::move(indices), shape);
    }

    // These three pass to static functions of the shape class, so deferring is not tied to one
    // driver.
    void NewtonDynamicsPhysicsDriver::DeferMeshTrees() { NewtonDynamicsShape::DeferMeshTrees(); }
    void NewtonDynamicsPhysicsDriver::BuildDeferredMeshTrees() { NewtonDynamicsShape::BuildDeferredMeshTrees(); }
    void NewtonDynamicsPhysicsDriver::DropDeferredMeshTrees() noexcept { NewtonDynamicsShape::DropDeferredMeshTrees(); }

    // Comes back without a constraint: Build makes it once the child and type are set.
    Joint* NewtonDynamicsPhysicsDriver::CreateJoint() { return new NewtonDynamicsJoint; }

    Vehicle* NewtonDynamicsPhysicsDriver::CreateVehicle(Entity* entity) { return new NewtonDynamicsVehicle(entity); }

    Shape* NewtonDynamicsPhysicsDriver::CreateHeightfieldShape(int resolution, const uint16_t* heights, void* data, const Vec3& scale)
    {
        Shape* shape = NewtonDynamicsShape::CreateHeightfield(resolution, heights, data, scale);
        if (shape) shape->owner = this;
        return shape;
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateInstancedShape(const AABB& bounds, std::vector<float> positions,
                                                             std::vector<int> triangles, InstanceSource* source)
    {
        Shape* shape = NewtonDynamicsShape::CreateInstanced(bounds, std::move(positions), std::move(triangles), source);
        if (shape) shape->owner = this;
        return shape;
    }

    // Makes the walker, then gives the entity's body the matching shape. The unnamed float is
    // ignored: controllers made here get a slope of 45.
    CharacterController* NewtonDynamicsPhysicsDriver::CreateCharacterController(Entity* entity, float radius, float height, float step, float, float crouchheight)
    {
        NewtonDynamicsSimulation* simulation = nullptr;
        // Without an entity in a world the walker is made with a null simulation.
        if (entity && entity->world) simulation = static_cast<NewtonDynamicsSimulation*>(entity->world->simulation);
        auto* controller = new NewtonDynamicsCharacterController(simulation, radius, height, step, crouchheight);
        // A controller whose body could not be built leaves the simulation's step at once.
        bool made = false;
        SetBack unmade([&] {
            if (!made) Object::Destroy(controller);
        });
        // The driver keeps the walkable slope at 45 degrees.
        controller->maxSlope = 45;
        // The entity's body stands as the walker's full cylinder (kinematic in this mode).
        if (entity && entity->body)
        {
            // Raised by half its height so its foot is at the entity's origin: radius 0.4 and
            // height 1.8 give a cylinder 0.8 wide centred at 0.9.
            Held<Shape> standing(CreateCylinderShape(0, height * 0.5f, 0, 0, 0, 0, radius * 2, height, radius * 2));
            entity->body->Build(standing, Mat4());
        }
        // Set last: an exception from the body's part leaves it false, and unmade destroys the
        // controller on the way out.
        made = true;
        return controller;
    }

    Shape* NewtonDynamicsPhysicsDriver::CreateConvexDecompositionShape(Surface*) { return nullptr; }
}

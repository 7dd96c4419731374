// Entity physics: mass, shape, forces and velocities forwarded to the body, the placement between
// two physics steps, and the physics modes.
#include "scene/Entity.h"

#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/System.h"
#include "core/String.h"
#include "entities/Brush.h"
#include "entities/CharacterController.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "entities/Model.h"
#include "graphics/Surface.h"
#include "physics/Body.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "physics/Vehicle.h"
#include "scene/Transform.h"
#include "scene/World.h"

#include <lua.hpp>

namespace Morvantis
{
    // Passes mass, forces and velocities on to the entity's body or, for some calls in character
    // mode, to its controller; without a receiver they have no effect there. Local vectors are
    // turned into world space first. SetPhysicsMode switches between the two and restores the old
    // mode if a build fails. The shape builders gather geometry from the entity and its kids and
    // hand the result to SetShape, which rebuilds the body in the rigid and kinematic modes.
    // UpdatePhysicsInterpolation blends the last two step results into the entity's matrix, with
    // the body detached so that the placement is not pushed back into it.
    Mat4 Entity::GetPhysicsMatrix() { return body ? body->GetMatrix() : mat; }

    void Entity::SetFriction(float staticfriction, float kineticfriction)
    {
        if (body) body->SetFriction(staticfriction, kineticfriction);
    }

    bool Entity::GetGravityMode() { return body ? body->GetGravityMode() != 0 : false; }

    void Entity::SetGravityMode(bool mode)
    {
        if (body) body->SetGravityMode(mode ? 1 : 0);
    }

    void Entity::SetSweptCollisionMode(bool mode)
    {
        if (body) body->SetSweptCollisionMode(mode);
    }

    bool Entity::GetSweptCollisionMode() { return body ? body->GetSweptCollisionMode() : false; }

    void Entity::SetMass(float value)
    {
        // Kept even without a body, since SetPhysicsMode and copying read the entity's own value.
        mass = value;
        masscenterset = false;
        if (body) body->SetMass(value);
    }

    void Entity::SetMass(float value, float cx, float cy, float cz, float ix, float iy, float iz)
    {
        mass = value;
        // Tells CopyTo to hand on the centre and inertia as well; the overload with the mass alone
        // clears it again.
        masscenterset = true;
        masscenter = Vec3(cx, cy, cz);
        inertia = Vec3(ix, iy, iz);
        if (body) body->SetMass(value, cx, cy, cz, ix, iy, iz);
    }

    void Entity::AddForce(float x, float y, float z, bool global) { AddForce(Vec3(x, y, z), global); }

    void Entity::AddForce(const Vec3& force, bool global)
    {
        // A null entity stands for world space, so a local force is turned from this entity's axes
        // into the world's.
        Vec3 f = global ? force : TransformVector(force, this, nullptr);
        // In a mode without a matching receiver the force is dropped, not stored for later.
        if ((physicsmode == RigidBodyPhysics || physicsmode == KinematicPhysics) && body) body->AddForce(f);
        else if (physicsmode == CharacterPhysics && charactercontroller) charactercontroller->AddForce(f);
    }

    void Entity::AddTorque(const Vec3& torque, bool global)
    {
        // Unlike AddForce, this goes to the body whatever the physics mode is.
        if (body) body->AddTorque(global ? torque : TransformVector(torque, this, nullptr));
    }

    void Entity::AddTorque(float x, float y, float z, bool global) { AddTorque(Vec3(x, y, z), global); }

    Vec3 Entity::GetVelocity(bool global)
    {
        Vec3 v;
        if ((physicsmode == RigidBodyPhysics || physicsmode == KinematicPhysics) && body) v = body->GetVelocity();
        else if (physicsmode == CharacterPhysics && charactercontroller) v = charactercontroller->GetVelocity();
        // The body and the controller both answer in world space, so the conversion runs the other
        // way round from AddForce. Without either, the result is a zero vector.
        return global ? v : TransformVector(v, nullptr, this);
    }

    Vec3 Entity::GetPointVelocity(const Vec3& point) { return body ? body->GetPointVelocity(point) : Vec3(); }

    Vec3 Entity::GetPointVelocity(float x, float y, float z) { return GetPointVelocity(Vec3(x, y, z)); }

    Vec3 Entity::GetOmega(bool global)
    {
        if (!body) return Vec3();
        Vec3 w = body->GetOmega();
        return global ? w : TransformRotation(w.x, w.y, w.z, nullptr, this);
    }

    void Entity::SetVelocity(const Vec3& velocity, bool global)
    {
        if (!body) return;
        Vec3 v = global ? velocity : TransformVector(velocity, this, nullptr);
        body->SetVelocity(v.x, v.y, v.z);
    }

    void Entity::SetOmega(const Vec3& omega, bool global)
    {
        if (!body) return;
        // The counterpart of the conversion in GetOmega, with source and target exchanged.
        Vec3 w = global ? omega : TransformRotation(omega.x, omega.y, omega.z, this, nullptr);
        body->SetOmega(w.x, w.y, w.z);
    }

    void Entity::OnCollision(Entity*, const Vec3&, const Vec3&, float) {}

    void Entity::PhysicsSetRotation(float pitch, float yaw, float roll, float strength)
    {
        PhysicsSetRotation(Quat(Vec3(pitch, yaw, roll)), strength);
    }

    void Entity::PhysicsSetRotation(const Quat& target, float strength)
    {
        if (!body) return;
        // Starts from the rotation of the last physics step, not from the blended one the entity
        // shows. Strength is passed on as its inverse, so 0.5 becomes 2, and it must not be 0.
        Vec3 omega = Quat::CalcAverageOmega(body->GetStepRotation(), target, 1.0 / strength);
        body->SetOmega(omega.x, omega.y, omega.z);
    }

    void Entity::PhysicsSetPosition(float x, float y, float z, float strength)
    {
        if (!body) return;
        // 60 steps a second: strength 1 reaches the point in one step.
        const float* t = body->steptranslation;
        // The speed closes the given share of the gap in one step. From x = 1 to x = 3 with
        // strength 0.5 it is 2 * 60 * 0.5 = 60 units a second, or 1 unit in a sixtieth of a
        // second.
        body->SetVelocity((x - t[0]) * 60 * strength, (y - t[1]) * 60 * strength, (z - t[2]) * 60 * strength);
    }

    void Entity::AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global)
    {
        AddPointForce(Vec3(fx, fy, fz), Vec3(px, py, pz), global);
    }

    void Entity::AddPointForce(const Vec3& force, const Vec3& position, bool global)
    {
        if (!body) return;
        if (!global)
        {
            // The force is a direction and the position a point, so only the position takes the
            // entity's translation. The second call is global and does not come back here.
            AddPointForce(TransformVector(force, this, nullptr), TransformPoint(position, this, nullptr), true);
            return;
        }
        // The lever arm is measured from the centre of mass in world space, not from the entity's
        // origin.
        Vec3 center = body->GetMatrix() * body->GetCenterOfMass();
        Vec3 r = position - center;
        // The factor turns radian measure into degrees. An arm of (1, 0, 0) and a force of (0, 1,
        // 0) give (0, 0, 1), which becomes about 57.3 around z.
        Vec3 torque = r.Cross(force) * 57.2957795785523f;
        AddForce(force, true);
        AddTorque(torque, true);
    }

    void Entity::SetShape(Shape* newshape) { SetShape(newshape, Mat4()); }

    void Entity::SetShape() { SetShape(nullptr, Mat4()); }

    void Entity::SetShape(Shape* newshape, const Mat4& matrix)
    {
        // The same shape with another matrix also returns here, so the matrix alone does not cause
        // a rebuild.
        if (newshape == shape) return;
        // The entity holds one reference to its shape. The new one is taken before the old one is
        // given up, so that releasing the old shape cannot take the new one with it.
        if (newshape) newshape->AddRef();
        if (shape) shape->Release();
        shape = newshape;
        // In the other modes the shape is only kept, and SetPhysicsMode builds the body from it
        // when one of these two is chosen.
        if ((physicsmode == RigidBodyPhysics || physicsmode == KinematicPhysics) && body) body->Build(shape, matrix);
    }

    Shape* Entity::GetShape() { return shape; }

    void Entity::AddBuoyancyForce(float a, float b, float c, float d, float e, float f)
    {
        if (body) body->AddBuoyancyForce(a, b, c, d, e, f);
    }

    void Entity::SetPhysicsMode(int mode)
    {
        if (mode < 0 || mode > 3) Debug::Error("Invalid physics mode.");
        // Choosing the present mode again must not create a second controller.
        if (mode == physicsmode) return;
        // A failure on the way leaves the entity in its old mode, on its old body: the body's
        // builds change it only once they are whole.
        const int oldmode = physicsmode;
        Held<Shape> oldshape;
        // Holds the shape the body has now, which a build may release, so that the way back still
        // has it.
        oldshape.Set(body ? body->shape : nullptr);
        // The body's mass can differ from the entity's: character mode sets it to 0 while the
        // entity keeps its own.
        const float oldmass = body ? body->mass : 0;
        physicsmode = mode;
        try
        {
            if (mode == RigidBodyPhysics || mode == KinematicPhysics)
            {
                // The body takes the entity's own shape again, as a body of the new mode.
                if (body && body->shape != shape) body->Build(shape, Mat4());
                // Brings back the entity's own mass after character mode has set the body's to 0.
                if (body) body->SetMass(mass);
            }
            else if (mode == CharacterPhysics)
            {
                if (body) body->SetMass(0);
                // If this throws, nothing has been assigned, and the catch below only has to put
                // back the mode and the body.
                charactercontroller = CharacterController::Create(this, 0.4f, 1.8f, 0.51f, 45, 1.2f);
            }
        }
        catch (...)
        {
            physicsmode = oldmode;
            try
            {
                if (body && body->shape != oldshape.Get()) body->Build(oldshape, Mat4());
                if (body) body->SetMass(oldmass);
            }
            catch (...)
            {
                // The body keeps what it has: the first failure is the one reported.
            }
            // The inner handler has ended by now, so this throws the first failure again, not one
            // from the way back.
            throw;
        }
        if (mode != CharacterPhysics)
        {
            // The controller goes only after the new mode has been set up, so a failed switch
            // still has it.
            if (charactercontroller) charactercontroller->Release();
            charactercontroller = nullptr;
        }
    }

    void Entity::SetInput(float angle, float move, float strafe, float jump, bool crouch, float maxaccel, float maxdecel, bool detailed)
    {
        if (physicsmode == CharacterPhysics && charactercontroller)
            charactercontroller->SetInput(crouch, detailed, angle, move, strafe, jump, maxaccel, maxdecel);
    }

    bool Entity::GetAirborne() { return physicsmode == CharacterPhysics && charactercontroller && charactercontroller->GetAirborne(); }

    bool Entity::GetCrouched() { return physicsmode == CharacterPhysics && charactercontroller && charactercontroller->GetCrouched(); }

    // A static shape is one triangle mesh of all the pieces, a dynamic one a convex hull for each
    // piece. When nothing can be built the result is false and the present shape stays.
    bool Entity::BuildShape(bool dynamic, bool recursive)
    {
        std::vector<Surface*> list;
        Shape* made = nullptr;
        if (!dynamic)
        {
            Surface* surface = Surface::Create();
            if (!surface) return false;
            // AddKidShape appends each static piece to the first surface of the list, so this one
            // has to be there before the call.
            list.push_back(surface);
            AddKidShape(list, this, false, recursive);
            if (surface->CountTriangles() > 0) made = Shape::PolyMesh(surface);
            surface->Release();
        }
        else
        {
            AddKidShape(list, this, true, recursive);
            PhysicsDriver* driver = PhysicsDriver::GetCurrent();
            for (Surface* surface : list)
            {
                // A hull with volume needs at least four points. Without a driver the loop still
                // runs, because the surfaces have to be released.
                if (driver && surface->CountVertices() > 3)
                {
                    // Each hull is added to what was made so far; a failed one leaves the earlier
                    // result in place.
                    if (Shape* hull = driver->CreateConvexHullShape(surface, made)) made = hull;
                }
                surface->Release();
            }
            if (made) made->Update();
        }
        if (!made) return false;
        SetShape(made);
        // SetShape has taken its own reference, so the one from the creation is given up.
        made->Release();
        return true;
    }

    void Entity::AddKidShape(std::vector<Surface*>& list, Entity* root, bool dynamic, bool recursive)
    {
        // Models add their own surfaces in their override; a brush adds its hull here.
        if (GetClass() == BrushClass)
        {
            Brush* brush = static_cast<Brush*>(this);
            if (dynamic)
            {
                // A hull needs the points only: every vertex, no triangles.
                if (Surface* piece = Surface::Create())
                {
                    for (const Vec3& v : brush->hull->vertices)
                    {
                        // All pieces must share the root's space, as they end up in one shape.
                        Vec3 p = TransformPoint(v, this, root);
                        piece->AddVertex(p.x, p.y, p.z);
                    }
                    list.push_back(piece);
                }
            }
            else if (!list.empty())
            {
                // Without a root the target matrix is the identity, and the points end up in world
                // space.
                Mat4 from = GetMatrix(true), to = root ? root->GetMatrix(true) : Mat4();
                for (Face* face : brush->hull->faces)
                {
                    if (Surface* surface = face->GetSurface()) surface->AppendTo(list.front(), from, to, false);
                }
            }
        }
        if (!recursive) return;
        // The kids may change while they are visited: walk a copy.
        std::vector<Entity*> children(kids.begin(), kids.end());
        for (Entity* kid : children) kid->AddKidShape(list, root, dynamic, true);
    }

    // The outermost call, given no shape, creates one and is the one that updates, assigns and
    // releases it; the calls for the kids only add to it. The result tells whether anything was
    // added at or below this entity.
    bool Entity::BuildShapeFromCollisionKids(Shape* shape, Entity* root, bool hulls)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (!driver) return false;
        Shape* made = nullptr;
        if (!shape) shape = made = driver->CreateShape();
        if (!shape) return false;
        // The kids are handed the same base, so that points from each depth land in one space.
        Entity* base = root ? root : this;
        bool added = false;
        // Only the first nine letters count, in either case: "Collision_02" matches, "collider"
        // does not.
        if (GetClass() == ModelClass && String::Lower(GetKeyValue("name").substr(0, 9)) == "collision")
        {
            for (Surface* surface : static_cast<Model*>(this)->surfaces)
            {
                if (!surface || surface->CountVertices() <= 3) continue;
                int count = surface->CountVertices();
                if (hulls)
                {
                    std::vector<float> points;
                    points.reserve(size_t(count) * 3);
                    for (int v = 0; v < count; ++v)
                    {
                        Vec3 p = TransformPoint(surface->GetVertexPosition(v), this, base);
                        points.insert(points.end(), {p.x, p.y, p.z});
                    }
                    if (driver->CreateConvexHullFromPoints(points, shape)) added = true;
                    continue;
                }
                // Indices come from the model file as stored: only sizes the surface reads are taken,
                // and triangles that reach past the vertices are left out.
                if (surface->bytesperindice != 2 && surface->bytesperindice != 4) continue;
                Surface* mesh = Surface::Create();
                if (!mesh) continue;
                for (int v = 0; v < count; ++v)
                {
                    Vec3 p = TransformPoint(surface->GetVertexPosition(v), this, base);
                    // No vertex is left out, so the model's triangle indices fit the new mesh
                    // unchanged.
                    mesh->AddVertex(p.x, p.y, p.z);
                }
                for (int t = 0; t < surface->CountTriangles(); ++t)
                {
                    int a = surface->GetTriangleVertex(t, 0), b = surface->GetTriangleVertex(t, 1), c = surface->GetTriangleVertex(t, 2);
                    // With 8 vertices the valid indices are 0 to 7; a triangle that names 8 is
                    // passed over and the rest are kept.
                    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
                    mesh->AddTriangle(a, b, c);
                }
                if (driver->CreatePolyMeshShape(mesh, shape)) added = true;
                mesh->Release();
            }
            // A collision model is there for physics only and is not to be seen, even if none of
            // its surfaces could be used.
            Hide();
        }
        // The kids may change while they are visited: walk a copy.
        std::vector<Entity*> children(kids.begin(), kids.end());
        for (Entity* kid : children)
        {
            // The call is the condition itself, so each kid is visited even after something has
            // been added.
            if (kid->BuildShapeFromCollisionKids(shape, base, hulls)) added = true;
        }
        if (made)
        {
            // If nothing was found, the entity keeps the shape it had.
            if (added)
            {
                made->Update();
                SetShape(made);
            }
            made->Release();
        }
        return added;
    }

    bool Entity::BuildShapeFromMeshes()
    {
        // The old shape goes first, so a false result leaves the entity without one.
        SetShape();
        std::vector<Entity*> meshes;
        bool models = false;
        for (Entity* kid : kids)
        {
            if (!kid->collisionmesh) continue;
            meshes.push_back(kid);
            // One model among the meshes is enough to turn the whole shape into a triangle mesh,
            // brushes included.
            if (kid->GetClass() == ModelClass) models = true;
        }
        if (meshes.empty()) return false;
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (!driver) return false;
        Shape* made = nullptr;
        bool built = false;
        if (!models)
        {
            // Brushes alone: each one convex hull of its corners.
            for (Entity* kid : meshes)
            {
                if (kid->GetClass() != BrushClass) continue;
                ConvexHull* hull = static_cast<Brush*>(kid)->hull;
                if (!hull) continue;
                std::vector<float> points;
                points.reserve(hull->vertices.size() * 3);
                for (const Vec3& vertex : hull->vertices)
                {
                    Vec3 p = Transform::Point(vertex, kid, this);
                    points.insert(points.end(), {p.x, p.y, p.z});
                }
                // Created at the first usable brush, so that no empty shape is made when there is
                // none.
                if (!made) made = driver->CreateShape();
                if (driver->CreateConvexHullFromPoints(points, made)) built = true;
            }
        }
        else if (Surface* surface = Surface::Create())
        {
            for (Entity* kid : meshes)
            {
                // The meshes are direct kids, so their local matrix leads straight into this
                // entity's space.
                Mat4 local = kid->GetMatrix(false);
                if (kid->GetClass() == ModelClass)
                {
                    for (Surface* piece : static_cast<Model*>(kid)->surfaces)
                    {
                        if (piece && piece->drawmode == Surface::Triangles) piece->Add(surface, local);
                    }
                }
                else if (kid->GetClass() == BrushClass && static_cast<Brush*>(kid)->hull)
                {
                    for (Face* face : static_cast<Brush*>(kid)->hull->faces)
                    {
                        if (Surface* fan = face->GetSurface()) fan->Add(surface, local);
                    }
                }
            }
            if (surface->CountTriangles() > 0) made = Shape::PolyMesh(surface);
            built = made != nullptr;
            surface->Release();
        }
        if (built) SetShape(made);
        // A shape may have been created without any hull succeeding, so the release does not
        // depend on the result.
        if (made) made->Release();
        return built;
    }

    bool Entity::GoToPoint(float x, float y, float z, float speed, float maxaccel)
    {
        if (physicsmode != CharacterPhysics || !charactercontroller) return false;
        CharacterController* controller = charactercontroller;
        // A request for about the same point stands.
        if (controller->navigating && controller->goal.DistanceToPoint(Vec3(x, y, z)) < 0.1f) return true;
        return controller->GoToPoint(x, y, z, speed, maxaccel);
    }

    bool Entity::GoToPoint(const Vec3& point, float speed, float maxaccel) { return GoToPoint(point.x, point.y, point.z, speed, maxaccel); }

    bool Entity::Follow(Entity* target, float speed, float maxaccel)
    {
        if (physicsmode != CharacterPhysics || !charactercontroller) return false;
        // Following the same target again keeps the speed and acceleration of the first request.
        if (target == charactercontroller->followTarget) return true;
        charactercontroller->maxAcceleration = maxaccel;
        return charactercontroller->Follow(target, speed, maxaccel);
    }

    void Entity::Stop()
    {
        if (physicsmode == CharacterPhysics && charactercontroller) charactercontroller->Stop();
    }

    // Only stored here; UpdatePhysicsInterpolation turns the entity by it when it places a walker.
    void Entity::SetCharacterControllerAngle(float angle) { charactercontrollerangle = angle; }

    float Entity::GetCharacterControllerAngle() { return charactercontrollerangle; }

    // A fraction of 0 gives the previous step and 1 the last one: from x = 2 to x = 4, a fraction
    // of 0.25 gives 2.5. The tires are blended first, since the branches below may return.
    void Entity::UpdatePhysicsInterpolation(double fraction)
    {
        float f = float(fraction);
        if (vehicle)
        {
            for (size_t i = 0; i < vehicle->tireMatrices.size(); ++i)
            {
                Vec3 p = vehicle->previousTirePositions[i] * (1 - f) + vehicle->tirePositions[i] * f;
                vehicle->tireMatrices[i].SetTransform(p, vehicle->previousTireRotations[i].Slerp(vehicle->tireRotations[i], f), Vec3(1, 1, 1));
            }
        }
        if (physicsmode == CharacterPhysics && charactercontroller)
        {
            CharacterController* controller = charactercontroller;
            Vec3 p = controller->matrix.GetTranslation() * f + controller->previousMatrix.GetTranslation() * (1 - f);
            Quat q = Quat(Vec3(controller->previousRotation.Slerp(controller->rotation, f)));
            Mat4 m;
            m.SetTransform(p, q, scale);
            // Detached while it is placed, and attached again however the placing ends: a walker
            // left without its body and controller would stand still for good.
            SetFor<Body*> detached(body, nullptr);
            SetFor<CharacterController*> walking(charactercontroller, nullptr);
            SetMatrix(m, true);
            // The matrix has just been set afresh, so the angle does not add up from call to call.
            // The body and controller are still detached here.
            if (charactercontrollerangle != 0) Turn(0, charactercontrollerangle, 0, false);
            return;
        }
        if (!body) return;
        // Every body the last step moved passes here each frame: the blend is done in floats.
        const float* current = body->steptranslation;
        const float* previous = body->previoustranslation;
        float g = 1 - f;
        // A root of the kinds whose matrix setter is the plain one, without hooks, is placed in
        // place: the values the setter leaves (the body detached and the scale kept, as below),
        // without building the matrix twice or reading the scale back. The quaternion is the blend
        // itself, which the setter would read back from the matrix to within rounding.
        int kind = GetClass();
        // Entities with a parent or hooks, and those of other classes, take the longer way through
        // SetMatrix below.
        if (!parent && !hooks && (kind == PivotClass || kind == ModelClass || kind == BrushClass))
        {
            position.x = current[0] * f + previous[0] * g;
            position.y = current[1] * f + previous[1] * g;
            position.z = current[2] * f + previous[2] * g;
            quaternion = body->GetPreviousStepRotation().Slerp(body->GetStepRotation(), f);
            mat.SetTransform(position, quaternion, scale);
            // The setter copies a new matrix in, user data and all.
            mat.userdata = mat.i.userdata = mat.j.userdata = mat.k.userdata = mat.t.userdata = nullptr;
            FollowQuaternion();
            // The blend has been read from the body by now; only the notice that follows has to
            // run without it.
            SetFor<Body*> detached(body, nullptr);
            MatrixPlaced();
            return;
        }
        Vec3 p(current[0] * f + previous[0] * g, current[1] * f + previous[1] * g, current[2] * f + previous[2] * g);
        quaternion = body->GetPreviousStepRotation().Slerp(body->GetStepRotation(), f);
        Vec3 kept = scale;
        Mat4 m;
        m.SetTransform(p, quaternion, kept);
        // Detached, so that placing the entity does not push the matrix back into the body.
        {
            SetFor<Body*> detached(body, nullptr);
            // SetMatrix may read a slightly rounded scale back from the matrix. Putting the old
            // value back at the end of the block keeps such errors from adding up frame after
            // frame.
            SetFor<Vec3> keptscale(scale, kept);
            SetMatrix(m, true);
        }
    }

    bool Entity::CallCollision(Entity* other, const Vec3& position, const Vec3& normal, float speed)
    {
        if (!component || !hascollisionfunction || !Interpreter::L) return false;
        lua_State* L = Interpreter::L;
        int n = lua_gettop(L);
        // Puts the Lua stack back to its old height on each way out below, including the early
        // return and a thrown error.
        SetBack restore([L, n] { lua_settop(L, n); });
        if (!ThrowingPushFunction("Collision")) return false;
        Interpreter::Throwing::PushObject(other);
        Interpreter::Throwing::PushVec3(position);
        Interpreter::Throwing::PushVec3(normal);
        Interpreter::PushFloat(speed);
        return Interpreter::Throwing::Invoke(5, 0, 0);
    }

    bool Entity::CallCollisionHooks(Entity* other, const Vec3& position, const Vec3& normal, float speed)
    {
        if (!hooks) return false;
        auto range = hooks->equal_range(CollisionHook);
        if (range.first == range.second) return false;
        std::vector<void*> functions;
        // The functions are copied first, because a hook may add or remove hooks while it runs.
        // One removed during the round is still called in it.
        for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
        typedef void (*CollisionFunction)(Entity*, Entity*, const Vec3&, const Vec3&, float);
        // The hooks are stored as plain pointers, so a function registered for collisions must
        // have exactly this signature; the compiler cannot check it.
        for (void* function : functions) reinterpret_cast<CollisionFunction>(function)(this, other, position, normal, speed);
        return true;
    }
}
